// What simhost reads out of what others wrote, to tell the user the cause of a problem: the
// coupling's lines on items missing in the server's supply, the elements of a configuration file
// the coupling does not read, and the error lines of a VELX server's log.
#include "simhost/ConfigCheck.h"
#include "simhost/CouplingTexts.h"
#include "simhost/SupplyPlans.h"
#include "simhost/VelxServers.h"

#include "SimhostTestSupport.h"

#include "server_client/StgMavoDM.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace simhost;

// Each line goes through both readers: MissingOnServer takes lines ending in the MAVO+ supply, and
// MissingInSimulation takes those ending in the VISSIM supply. Where a case gives no pair for one
// side, that reader must return nothing. The number comes from the parentheses just before
// "existiert", so "K1 (links) (7)" must give 7, and a line break inside the name, as in "D91
// Zählstelle\n(91)", must still be read.
TEST(CouplingTextsTest, LinesOnItemsMissingInTheSupplyAreRecognised) {
    using Kind = MissingItem::Kind;
    // expected holds the MissingOnServer answer and inSimulation the MissingInSimulation answer;
    // inSimulation defaults to empty, so most cases give only two fields.
    struct Case {
        std::string line;
        std::optional<std::pair<Kind, int32_t>> expected;
        std::optional<std::pair<Kind, int32_t>> inSimulation = {};
    };
    // The last three cases must give nothing on either side: a number that is no number, text
    // before the sentence, and an empty line.
    for (const Case& c : {
             // The core names the supply's item, which it does not have: no name.
             Case{"Die Signalgruppe  (24) existiert nicht in der MAVO+-Versorgung.",
                  std::pair{Kind::SignalGroup, 24}},
             Case{"Die Signalgruppe K1 (links) (7) existiert nicht in der MAVO+-Versorgung.",
                  std::pair{Kind::SignalGroup, 7}},
             Case{"Der Detektor D11 K1 (11) existiert nicht in der MAVO+-Versorgung.",
                  std::pair{Kind::Detector, 11}},
             Case{"Der Detektor D91 Zählstelle\n(91) existiert nicht in der MAVO+-Versorgung.\n",
                  std::pair{Kind::Detector, 91}},
             // The other way round: the simulator lacks what the supply has.
             Case{"Die Signalgruppe K9 (9) existiert nicht in der VISSIM-Versorgung.",
                  {},
                  std::pair{Kind::SignalGroup, 9}},
             Case{"Der Detektor D13 (13) existiert nicht in der VISSIM-Versorgung.",
                  {},
                  std::pair{Kind::Detector, 13}},
             Case{"Die Signalgruppe K9 (x) existiert nicht in der MAVO+-Versorgung.", {}},
             Case{"Vorher: Die Signalgruppe (9) existiert nicht in der MAVO+-Versorgung.", {}},
             Case{"", {}},
         }) {
        // onServer chooses the reader and the matching expectation together, so every case is
        // checked both ways.
        for (const bool onServer : {true, false}) {
            const std::optional<MissingItem> item =
                onServer ? MissingOnServer(c.line) : MissingInSimulation(c.line);
            const auto& expected = onServer ? c.expected : c.inSimulation;
            // ASSERT rather than EXPECT, so that a found item with no expectation stops here
            // before expected is dereferenced below.
            ASSERT_EQ(item.has_value(), expected.has_value()) << c.line;
            if (!item) continue;
            EXPECT_EQ(item->kind, expected->first) << c.line;
            EXPECT_EQ(item->number, expected->second) << c.line;
        }
    }
}

// The supply's plans as simhost reads them to compare the scenario's cycle times: what the
// server would refuse is left out, and a text that is no supply gives nothing.
TEST(SupplyPlansTest, PlansPerControllerAndTheCycleTimeWarning) {
    // Only plans 1 and 2 of controller 101 may survive: plan "x" has no numeric number, plan 4 has
    // a negative cycle and plan 5 has no cycle. The third controller has no fnr and must vanish
    // entirely, which leaves two keys.
    const std::string supply =
        "<VelxSupply>\n"
        "  <Controller znr=\"1\" fnr=\"101\"><Plan number=\"1\" name=\"SP1\" cycle=\"90\"/>"
        "<Plan number=\"2\" cycle=\"100\"/><Plan number=\"x\" cycle=\"60\"/>"
        "<Plan number=\"4\" cycle=\"-1\"/><Plan number=\"5\"/></Controller>\n"
        "  <Controller znr=\"1\" fnr=\"102\" relKnoten=\"2\"><Plan number=\"1\" "
        "cycle=\"70.5\"/></Controller>\n"
        "  <Controller znr=\"1\"><Plan number=\"1\" cycle=\"80\"/></Controller>\n"
        "</VelxSupply>\n";
    const auto plans = ReadSupplyPlans(supply);
    ASSERT_TRUE(plans);
    ASSERT_EQ(plans->size(), 2u);
    // The key is {znr, fnr, relKnoten}, and a missing relKnoten counts as 0, so controller 101 is
    // {1, 101, 0} and controller 102 is {1, 102, 2}.
    const std::vector<SupplyPlan>& k101 = plans->at({1, 101, 0});
    ASSERT_EQ(k101.size(), 2u);
    EXPECT_EQ(k101[0].name, "SP1");
    EXPECT_DOUBLE_EQ(k101[1].cycle, 100.0);
    // 70.5 shows that cycles are kept as doubles, not cut to whole seconds.
    EXPECT_DOUBLE_EQ(plans->at({1, 102, 2}).at(0).cycle, 70.5);
    // Each of these must be refused: empty text, an unclosed root, a wrong root name, text that is
    // no XML, and a text one byte longer than kLargestSupplyFile. substr keeps the failure message
    // short for the long input.
    for (const std::string& bad :
         {std::string(), std::string("<VelxSupply>"), std::string("<Supply/>"),
          std::string("not xml"), std::string(kLargestSupplyFile + 1, ' ')})
        EXPECT_FALSE(ReadSupplyPlans(bad)) << bad.substr(0, 20);

    // No warning when a plan has the scenario's cycle (100 matches plan 2) or when there is no
    // plan to compare with.
    EXPECT_FALSE(CycleTimeWarning(101, 100, k101)) << "a plan has that cycle";
    EXPECT_FALSE(CycleTimeWarning(101, 95, {})) << "no plan to compare with";
    // Otherwise each plan is listed as "plan N (name) C s", and the parentheses are left out when
    // a plan has no name, as for plan 2.
    EXPECT_EQ(CycleTimeWarning(101, 95, k101).value_or(""),
              "controller 101: the scenario's cycle time of 95 s is the cycle of none of the VELX "
              "server's plans for it (plan 1 (SP1) 90 s, plan 2 100 s): the simulator's cycle "
              "time does not fit the signal program that runs");
}

std::string Config(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MavoConfig>\n" + body + "</MavoConfig>\n";
}

// Each UnknownElement carries its line, its name, its parent, the known name it most likely stands
// for (empty if none) and the SCNr of the enclosing SignalControl (empty outside one or when SCNr
// is no number).
TEST(ConfigCheckTest, ElementsTheCouplingDoesNotReadAreNamedWithTheirLine) {
    struct Case {
        std::string text;
        std::vector<UnknownElement> expected;
    };
    const std::string control = "  <SignalControl>\n    <SCNr>101</SCNr>\n";
    for (const Case& c : {
             // Every element the check knows, most with empty values, at its proper place: nothing
             // may be reported.
             Case{Config("  <BTSettings>1</BTSettings>\n  <VELXServerMode>0</VELXServerMode>\n"
                         "  <Zentrale><UseZentrale>true</UseZentrale><DataDir/></Zentrale>\n" +
                         control +
                         "    <ZNr>1</ZNr><FNr>2</FNr><RelKnoten>0</RelKnoten>\n"
                         "    <VELXServerIP/><VELXServerPort>1</VELXServerPort>\n"
                         "    <JavaMaxHeapSize/><VELXServer/><VELXServerMode/>\n"
                         "  </SignalControl>\n"),
                  {}},
             // The reader compares names without regard to case and namespace prefix.
             Case{Config(control + "    <fnr>2</fnr><x:ZNr xmlns:x=\"u\">1</x:ZNr>\n"
                                   "  </SignalControl>\n"),
                  {}},
             Case{Config(control + "    <ZNr>1</ZNr>\n    <FNo>101</FNo>\n  </SignalControl>\n"),
                  {{6, "FNo", "SignalControl", "FNr", 101}}},
             // FNr is there: the misspelt name is only extra.
             Case{Config(control + "    <FNr>1</FNr>\n    <FNo>101</FNo>\n  </SignalControl>\n"),
                  {{6, "FNo", "SignalControl", "", 101}}},
             Case{Config("  <BTSetings>1</BTSetings>\n  <Zentrale>\n    <UseZentral>1</UseZentral>"
                         "\n    <Comment/>\n  </Zentrale>\n  <SignalKontrol/>\n"),
                  {{3, "BTSetings", "MavoConfig", "BTSettings", std::nullopt},
                   {5, "UseZentral", "Zentrale", "UseZentrale", std::nullopt},
                   {6, "Comment", "Zentrale", "", std::nullopt},
                   {8, "SignalKontrol", "MavoConfig", "SignalControl", std::nullopt}}},
             // Children of the values are not looked at; an SCNr that is no number is nobody's.
             Case{Config("  <SignalControl><SCNr>x</SCNr><ZNr><a/></ZNr><Port/></SignalControl>\n"),
                  {{3, "Port", "SignalControl", "", std::nullopt}}},
             Case{"<MavoConfig><SignalControl>", {}},
             Case{"", {}},
         }) {
        const std::vector<UnknownElement> found = UnknownConfigElements(c.text);
        // Sizes are asserted first so that the loop below never indexes past c.expected.
        ASSERT_EQ(found.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].line, c.expected[i].line) << c.text;
            EXPECT_EQ(found[i].element, c.expected[i].element) << c.text;
            EXPECT_EQ(found[i].parent, c.expected[i].parent) << c.text;
            EXPECT_EQ(found[i].meant, c.expected[i].meant) << c.text;
            EXPECT_EQ(found[i].controller, c.expected[i].controller) << c.text;
        }
    }
}

// Every element the check takes for known, the coupling's reader takes a value from: a value
// there changes what the reader reads.
TEST(ConfigCheckTest, TheKnownElementsAreThoseTheCouplingReads) {
    // Each case writes its configuration to the same file in this directory and has the client
    // library's own reader read it back. In this way the check's list of known elements is tied to
    // what TDMStgMavo actually reads.
    simtest::TempDir dir("config-known");
    struct Case {
        std::string body; // the element with a value other than the default, in its place
        // True only if the reader took the non-default value from the body into its field.
        std::function<bool(const TSC_XMLData&)> read;
    };
    // SCNr 5 matches data.FSCNr set below, so the block belongs to the controller the reader is
    // asked for.
    const auto inControl = [](const std::string& e) {
        return "<SignalControl><SCNr>5</SCNr>" + e + "</SignalControl>";
    };
    const auto inCentral = [](const std::string& e) { return "<Zentrale>" + e + "</Zentrale>"; };
    for (const Case& c : {
             Case{"<BTSettings>104;x</BTSettings>",
                  [](const TSC_XMLData& d) { return d.FBTSettings == "104;x"; }},
             Case{"<VELXServerMode>1</VELXServerMode>",
                  [](const TSC_XMLData& d) { return d.FVELXServerMode == 1; }},
             Case{inCentral("<UseZentrale>true</UseZentrale>"),
                  [](const TSC_XMLData& d) { return d.FZentrale; }},
             Case{inCentral("<ZentraleZNr>7</ZentraleZNr>"),
                  [](const TSC_XMLData& d) { return d.FZentraleZNr == 7; }},
             Case{inCentral("<ZentraleFNr>7</ZentraleFNr>"),
                  [](const TSC_XMLData& d) { return d.FZentraleFNr == 7; }},
             Case{inCentral("<VELXServerIP>h</VELXServerIP>"),
                  [](const TSC_XMLData& d) { return d.FVELXServerIP == "h"; }},
             Case{inCentral("<VELXServerPort>7</VELXServerPort>"),
                  [](const TSC_XMLData& d) { return d.FVELXServerPort == 7; }},
             Case{inCentral("<JavaMaxHeapSize>7</JavaMaxHeapSize>"),
                  [](const TSC_XMLData& d) { return d.FJavaMaxHeapSize == 7; }},
             Case{inCentral("<VELXServer>s</VELXServer>"),
                  [](const TSC_XMLData& d) { return d.FVELXServer == "s"; }},
             Case{inCentral("<DataDir>d</DataDir>"),
                  [](const TSC_XMLData& d) { return d.FZentraleDataDir == "d"; }},
             Case{inControl("<ZNr>7</ZNr>"), [](const TSC_XMLData& d) { return d.FZNr == 7; }},
             Case{inControl("<FNr>7</FNr>"), [](const TSC_XMLData& d) { return d.FFNr == 7; }},
             Case{inControl("<RelKnoten>7</RelKnoten>"),
                  [](const TSC_XMLData& d) { return d.FRelKnoten == 7; }},
             Case{inControl("<VELXServerIP>h</VELXServerIP>"),
                  [](const TSC_XMLData& d) { return d.FVELXServerIP == "h"; }},
             Case{inControl("<VELXServerPort>7</VELXServerPort>"),
                  [](const TSC_XMLData& d) { return d.FVELXServerPort == 7; }},
             Case{inControl("<JavaMaxHeapSize>7</JavaMaxHeapSize>"),
                  [](const TSC_XMLData& d) { return d.FJavaMaxHeapSize == 7; }},
             Case{inControl("<VELXServer>s</VELXServer>"),
                  [](const TSC_XMLData& d) { return d.FVELXServer == "s"; }},
             Case{inControl("<VELXServerMode>1</VELXServerMode>"),
                  [](const TSC_XMLData& d) { return d.FVELXServerMode == 1; }},
         }) {
        const std::string text = Config(c.body + "\n");
        // First half: the check must know the element and report nothing for it.
        EXPECT_TRUE(UnknownConfigElements(text).empty()) << c.body;
        const std::string file = dir / "k.xml";
        simtest::WriteFile(file, text);
        // A new client and a new data object per case, so no value from an earlier case can make
        // c.read pass.
        TDMStgMavo client;
        TSC_XMLData data;
        data.FXMLDataFile = file;
        data.FSCNr = 5;
        // The read must report 1; ASSERT stops the case before c.read inspects a failed read.
        ASSERT_EQ(client.ReadConfigurationFile(data, false), 1) << c.body;
        EXPECT_TRUE(c.read(data)) << "the reader ignores " << c.body;
    }
}

// ErrorLinesInLog removes the timestamp and level from ERROR lines. It keeps indented lines that
// follow an error as its continuation, but not those after a non-error line, and it reports a
// repeated block once. Lines from the Java launcher ("Error:", "Exception in thread") are taken
// too; a trailing \r is dropped and a leading tab becomes two spaces. An INFO line is not taken,
// even if it mentions a fault or missing supply data.
TEST(ServerLogTest, ErrorLinesAreTakenWithTheirContinuationOnce) {
    const std::string supply =
        "2026-12-13 18:25:47.647 ERROR supply of /d not usable: /d/velx_supply.xml has 1 "
        "problem:\n"
        "  Controller ZNr 1 FNr 101, PartialNode: unknown attribute colour\n";
    struct Case {
        std::string log;
        std::vector<std::string> expected;
    };
    // Thirty error lines go past the limit: the answer holds faults 0 to 18 and then one line that
    // counts the remaining 30 - 19 = 11.
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "2026-12-13 10:00:00.000 ERROR fault " + std::to_string(i) + "\n";
    std::vector<std::string> firstOfMany;
    for (int i = 0; i < 19; ++i)
        firstOfMany.push_back("fault " + std::to_string(i));
    firstOfMany.push_back("... and 11 more line(s) in the log");
    for (const Case& c : {
             // The supply block appears twice in this log, but its two lines must be returned only
             // once.
             Case{supply +
                      "2026-12-13 18:25:47.707 INFO  VELX server listening on x\n"
                      "  indented, but after a line that is no error\n" +
                      supply + "2026-12-13 18:25:48.053 INFO  VELX server stopped\n",
                  {"supply of /d not usable: /d/velx_supply.xml has 1 problem:",
                   "  Controller ZNr 1 FNr 101, PartialNode: unknown attribute colour"}},
             Case{"Error: Unable to access jarfile /x/Zolquin.jar\r\n",
                  {"Error: Unable to access jarfile /x/Zolquin.jar"}},
             Case{"Exception in thread \"main\" java.net.BindException: Address already in use\n"
                  "\tat sun.nio.ch.Net.bind0(Native Method)\n",
                  {"Exception in thread \"main\" java.net.BindException: Address already in use",
                   "  at sun.nio.ch.Net.bind0(Native Method)"}},
             Case{"2026-12-13 18:25:47.707 INFO  fault 11 for /x: No supply data\n", {}},
             Case{many, firstOfMany},
             Case{"", {}},
         })
        EXPECT_EQ(ErrorLinesInLog(c.log), c.expected) << c.log;
}

} // namespace
