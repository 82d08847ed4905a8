// The core driven through its exports, as the controller library drives it, against a real HTTP
// server in the test process that plays the VELX server.
#include "CoreRunFixture.h"
#include "abi/Export.h"
#include "abi/HostHooks.h"
#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "server_client/BTProps.h"
#include "server_client/StgMavoDM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using coretest::Between;
using coretest::CoreRun;
using coretest::FakeTelegram;
using coretest::Obj;
using coretest::Vissim;

namespace {

// Compares the exact Init, Run and Exit payloads. The leading 7 is the task ID taken from
// setTaskReply, and the Run payload carries the detector, telegram and modification parts built in
// the second step.
TEST_F(CoreRun, InitRunAndExitMessagesByteForByte) {
    supply_.objectList = Obj(1, "Sgr", "K1") + Obj(2, "Sgr", "K2") + Obj(10, "Det", "D10") +
                         Obj(11, "Det", "D11") + Obj(12, "Det", "D12") + Obj(13, "Det", "D13") +
                         Obj(20, "APWert", "AP20") + Obj(21, "APWert", "AP21") +
                         Obj(1, "Modif", "M1") + Obj(2, "Modif", "M2");
    // operator[] creates controller 5 in the model; the reference stays valid because it points
    // into a std::map node.
    auto& sc = Vissim().controllers[5];
    sc.signalGroups = {1, 2};
    sc.detectors = {{10, "D10", 1, {}, {}},
                    {11, "D11", 1, {}, {}},
                    {12, "D12", 1, {}, {}},
                    {13, "D13", 1, {}, {}}};
    // This reply ends in {0/4}; the expected Run payload shows the same {0/4} in the part after
    // the telegrams.
    supply_.run = [](const std::string&) {
        return std::string("<R>5400:{12.5}{0,5390,1,2,1,0,1,0,0,1}{48/3}{}{}{0/4}</R>");
    };
    // StartUp does not calculate; the first mavoCalculate sends the "Init" message.
    StartUp({5});
    mavoCalculate(5);

    // Second step: detector events, telegrams, a modification wish.
    Vissim().simTime = 1.0;
    // Traced into the detector part: a front end at 11.0 becomes 12 and a rear end at 14.0 becomes
    // -15, joined by "!". Detector 3 follows after a gap, so it is written as (3)20, giving
    // {12!-15/(3)20}.
    sc.detectors[0].frontTimes = {11.0};
    sc.detectors[0].rearTimes = {14.0};
    sc.detectors[3].frontTimes = {19.0};
    // Only the first eight fields are sent and trailing zeros are dropped, so
    // {101,5,3,0,0,0,0,0,9} becomes 101;5;3 (the 9 in the last field never appears) and {102}
    // becomes 102.
    Vissim().telegrams = {{{101, 5, 3, 0, 0, 0, 0, 0, 9}}, {{102}}};
    // Modification 2 wishes 2 while modification 1 keeps 0, which gives the last part {1;0/2;2}.
    ActiveVissimSCList()->VissimSCBySC_No(5)->WunschModifs()[2] = 2;
    mavoCalculate(5);
    mavoCleanup(5);

    const std::vector<std::string> expected = {
        "7 1403079330 1 0:1403079330{\"Init\"}{5;1;0;2;1;0;0;0}{}{}",
        "7 1403079331 1 0:1403079331{\"Run\"}{5;1;0;2;1;0;0;0}{12!-15/(3)20}{101;5;3/102}{0/4}"
        "{1;0/2;2}",
        "7 1403079331 1 0:1403079331{\"Exit\"}"};
    // Payloads() also holds the Exit message, which mavoCleanup sends.
    EXPECT_EQ(Payloads(), expected);
}

// Each case sets the events of one step and checks only the detector part and the telegram part of
// the next Run payload.
TEST_F(CoreRun, DetectorAndTelegramPartsFollowTheirRules) {
    supply_.objectList = Obj(10, "Det", "D10") + Obj(11, "Det", "D11") + Obj(12, "Det", "D12") +
                         Obj(13, "Det", "D13") + Obj(14, "Det", "D14");
    auto& sc = Vissim().controllers[5];
    for (uint32_t nr = 10; nr <= 14; ++nr)
        sc.detectors.push_back({nr, "D" + std::to_string(nr), 1, {}, {}});
    StartUp({5});
    mavoCalculate(5); // the "Init" message
    struct Case {
        const char* name;
        std::vector<std::pair<std::vector<double>, std::vector<double>>> events; // per detector
        std::vector<FakeTelegram> telegrams;
        std::string parts; // detector part and telegram part
    };
    using E = std::vector<double>;
    // Encoding, as these cases show: a front end at t is written as t+1 and a rear end as -(t+1).
    // The events of one detector are sorted by time and joined by "!", with front before rear on
    // equal times. Detectors are joined by "/", and (n) marks the position n when positions are
    // skipped.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, "{}{}"},
        {"rear end at 0", {{E{}, E{0}}}, {}, "{-1}{}"},
        {"positions 0 and 1", {{E{11}, E{}}, {E{13}, E{}}}, {}, "{12/14}{}"},
        {"positions 0 and 2", {{E{11}, E{}}, {E{}, E{}}, {E{13}, E{}}}, {}, "{12/(2)14}{}"},
        {"first at position 4", {{}, {}, {}, {}, {E{3}, E{}}}, {}, "{(4)4}{}"},
        {"front end first on equal times", {{E{5}, E{5}}}, {}, "{6!-6}{}"},
        {"events sorted", {{E{30, 2}, E{20}}}, {}, "{3!-21!31}{}"},
        {"time below -1 left out", {{E{-3, 4}, E{}}}, {}, "{5}{}"},
        {"only the delay", {}, {{{101, 0, 0, 0, 0, 0, 0, 7, 3}}}, "{}{101;0;0;0;0;0;0;7}"},
        {"trailing zeros left out", {}, {{{101, 5, 3}}, {{102}}}, "{}{101;5;3/102}"},
    };
    for (const Case& c : cases) {
        // Every detector is reset in each case, so events from an earlier case cannot leak into a
        // later one.
        for (std::size_t d = 0; d < sc.detectors.size(); ++d) {
            const bool given = d < c.events.size();
            sc.detectors[d].frontTimes = given ? c.events[d].first : E{};
            sc.detectors[d].rearTimes = given ? c.events[d].second : E{};
        }
        // Telegram indices count from 1 at the front of this vector (Tele in FakeVissim.cpp).
        Vissim().telegrams = c.telegrams;
        mavoCalculate(5);
        const std::string payload = Payloads().back();
        // wishes, detectors, telegrams, AP values, modifications
        const std::size_t wishesEnd = payload.find("}{", payload.find("{\"Run\"}") + 7);
        // The last "}{" starts the modification part; searching again before it finds the start of
        // the AP value part.
        const std::size_t apStart = payload.rfind("}{", payload.rfind("}{") - 1);
        // The substring runs from the '{' of the detector part to the '}' at apStart, which closes
        // the telegram part.
        EXPECT_EQ(payload.substr(wishesEnd + 1, apStart - wishesEnd), c.parts) << c.name;
    }
}

// A reply carries the cycle second first, then a group whose third value is the operating mode and
// whose fourth is the program, followed by signal codes per signal group and phase values. A fault
// or an empty first group applies nothing, and the cycle second stays 12.5.
TEST_F(CoreRun, ResponsesAreAppliedToTheSimulator) {
    supply_.objectList = Obj(1, "Sgr", "K1") + Obj(2, "Sgr", "K2") + Obj(3, "Sgr", "K3") +
                         Obj(31, "Pha", "P1") + Obj(32, "Pha", "P2") + Obj(33, "Pha", "P3") +
                         Obj(20, "APWert", "AP20");
    Vissim().controllers[5].signalGroups = {1, 2, 3, 4};
    struct Case {
        std::string reply;
        std::vector<std::string> calls; // SG_SetState and program calls in order
        double cycleSecond;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> records;
    };
    // Program and mode are cut to 8 bits: 257 becomes 1 and 259 becomes 3. A signal group without
    // a code (4 always, and 2 and 3 in the last case) is set to state 4. Phase 33 has no value and
    // gets 0.
    const std::vector<Case> cases = {
        // well formed: codes positional over the server's signal groups, 4 is simulator-only
        {"<R>5400:{12.5}{0,5390,1,2,1,0,1,0,0,1}{48/3}{}{5/6}{7}</R>",
         {"program 5=2", "state 1=1", "state 2=2", "state 3=4", "state 4=4"},
         12.5,
         {{30001, 31, 5}, {30001, 32, 6}, {30001, 33, 0}, {30101, 20, 0}}},
        // fault: nothing applied
        {"<Fault><faultstring>kaputt</faultstring></Fault>",
         {},
         12.5,
         {{30001, 31, 5}, {30001, 32, 6}, {30001, 33, 0}, {30101, 20, 7}}},
        // empty Tx: nothing applied
        {"<R>5401:{}{0,1,1,3}{3/3/3}{}{}{}</R>",
         {},
         12.5,
         {{30001, 31, 5}, {30001, 32, 6}, {30001, 33, 0}, {30101, 20, 7}}},
        // garbage codes and states above 255 (cut to 8 bits)
        {"<R>x:{1.25}{0,0,257,259}{abc/12/60/0}{}{}{}</R>",
         {"program 5=3", "state 1=4", "state 2=8", "state 3=13", "state 4=4"},
         1.25,
         {{30001, 31, 5}, {30001, 32, 6}, {30001, 33, 0}, {30101, 20, 7}}},
        // fewer codes than signal groups
        {"<R>5402:{2}{0,0,1,3}{12}{}{}{}</R>",
         {"program 5=3", "state 1=8", "state 2=4", "state 3=4", "state 4=4"},
         2.0,
         {{30001, 31, 5}, {30001, 32, 6}, {30001, 33, 0}, {30101, 20, 7}}},
    };
    // The lambda below reads step by reference, so each mavoCalculate gets the current case's
    // reply; the first case answers the Init message.
    std::size_t step = 0;
    supply_.run = [&](const std::string&) { return cases[step].reply; };
    StartUp({5});
    for (step = 0; step < cases.size(); ++step) {
        Vissim().calls.clear();
        // Records are cleared per step, yet every step writes all four, even when nothing is
        // applied. AP20 shows 0 in the first step and 7 from the second on.
        Vissim().controllers[5].records.clear();
        mavoCalculate(5);
        std::vector<std::string> calls;
        // ReadInputChannel logs into the same calls list, so those lines are filtered out.
        for (const auto& c : Vissim().calls)
            if (!c.starts_with("input")) calls.push_back(c);
        EXPECT_EQ(calls, cases[step].calls) << step;
        EXPECT_DOUBLE_EQ(Vissim().controllers[5].cycleSecond, cases[step].cycleSecond) << step;
        EXPECT_EQ(Vissim().controllers[5].records, cases[step].records) << step;
    }
    TVissimSC* sc = ActiveVissimSCList()->VissimSCBySC_No(5);
    // The mode is 1 after the first case, 257 cut to 1 later, and 1 again, so it never changes.
    EXPECT_EQ(sc->Betriebsart(), 1) << "257 is stored as 1";
    EXPECT_EQ(sc->SignalProgramm(), 3);
    EXPECT_TRUE(ProtocolHas("FEHLER: kaputt")) << "the fault text is extracted";
    EXPECT_TRUE(ProtocolHas("SC 5 (Sim=0;tx=12): Signalprogramm 0 -> 2"));
    EXPECT_TRUE(ProtocolHas("SC 5 (Sim=0;tx=1): Signalprogramm 2 -> 3"));
    EXPECT_FALSE(ProtocolHas("Betriebsart 1 ->")) << "unchanged values are not logged";
}

// The server has K3 and K9 and the simulator has 3 and 4, so the matched list is {3, 4, 9}. Each
// element records its index on either side, or -1 where it exists on only one side.
TEST_F(CoreRun, InitializationMatchesBothSidesAndWarnsAboutEachGap) {
    supply_.objectList = Obj(1, "Tk", "TK1") + Obj(3, "Sgr", "K3") + Obj(9, "Sgr", "K9") +
                         Obj(12, "Det", "D12") + Obj(14, "Det", "D14") + Obj(1, "Spl", "P1") +
                         Obj(5, "Modif", "M5");
    auto& sc = Vissim().controllers[5];
    sc.signalGroups = {3, 4};
    sc.detectors = {{12, "d12", 2, {}, {}}, {13, "D13", 1, {}, {}}, {14, "D14a", 1, {}, {}}};
    StartUp({5});
    TVissimSC* c = ActiveVissimSCList()->VissimSCBySC_No(5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->TaskListID(), 7);
    ASSERT_EQ(c->SgrList().Count(), 3);
    const TMavoElement* k4 = c->SgrList().MavoElementByNr(4);
    ASSERT_NE(k4, nullptr);
    EXPECT_EQ(k4->IxMavo(), -1);
    // The simulator's signal groups are {3, 4}, so 4 sits at index 1.
    EXPECT_EQ(k4->IxVissim(), 1);
    EXPECT_EQ(c->SgrList().MavoElementByNr(9)->IxVissim(), -1);
    // The element type comes from the simulator's detector (type 2), not from the server.
    EXPECT_EQ(c->DetList().MavoElementByNr(12)->ElementType(), 2);
    // The double space follows from an empty name: signal group 4 has no server object to take a
    // name from.
    EXPECT_TRUE(ProtocolHas("Die Signalgruppe  (4) existiert nicht in der MAVO+-Versorgung."));
    EXPECT_TRUE(ProtocolHas("Die Signalgruppe K9 (9) existiert nicht in der VISSIM-Versorgung."));
    EXPECT_TRUE(ProtocolHas("Der Detektor D13 (13) existiert nicht in der MAVO+-Versorgung."));
    EXPECT_TRUE(ProtocolHas("Unterschiedliche Detektornamen in MAVO+ und VISSIM (D14 - D14a)"));
    EXPECT_FALSE(ProtocolHas("(D12 - d12)")) << "names compare without case";
    EXPECT_TRUE(ProtocolHas("Teilknoten: 1 - TK1"));
    EXPECT_TRUE(ProtocolHas("Modifikation: 5 - M5"));
    EXPECT_EQ(c->WunschModifs().count(5), 1u);
}

// Covers an ID of 0, a reply without an ID and an empty reply; none of them may lead to an object
// list request.
TEST_F(CoreRun, FailedTaskRegistrationFetchesNoObjectList) {
    const std::string replies[] = {"<SetTaskResponse><ID>0</ID></SetTaskResponse>",
                                   "<SetTaskResponse>no id</SetTaskResponse>", ""};
    for (const std::string& reply : replies) {
        supply_.setTaskReply = reply;
        Vissim().controllers[5].signalGroups = {1};
        // The server is kept across iterations, so requests from earlier iterations are checked as
        // well; none may ask for the object list.
        StartUp({5});
        bool asked = false;
        for (const auto& r : server_->requests())
            asked |= r.path.ends_with("getObjectList");
        EXPECT_FALSE(asked) << reply;
        mavoCleanup(5);
        // The cleanup of the only controller frees the whole list, which lets the next iteration
        // start afresh.
        EXPECT_EQ(ActiveVissimSCList(), nullptr);
    }
}

// Controller 7 is initialized first and 3 last, and that order holds for every later step.
TEST_F(CoreRun, FirstStepSkipsTheInputChannelsAndTwoControllersKeepTheirOrder) {
    supply_.objectList = Obj(20, "APWert", "AP20");
    Vissim().controllers[7].inputs[20] = 4;
    Vissim().controllers[3].inputs[20] = 6;
    StartUp({7, 3});
    TVissimSCList* list = ActiveVissimSCList();
    EXPECT_TRUE(list->IsFirstSC(7));
    EXPECT_TRUE(list->IsLastSC(3));
    Vissim().calls.clear();
    mavoCalculate(7);
    mavoCalculate(3);
    mavoCalculate(7);
    mavoCalculate(3);
    std::vector<std::string> inputs;
    for (const auto& c : Vissim().calls)
        if (c.starts_with("input")) inputs.push_back(c);
    // Four calculations give only three reads: the very first one, controller 7's, reads no input
    // channel.
    EXPECT_EQ(inputs, (std::vector<std::string>{"input 3/20", "input 7/20", "input 3/20"}));
    const std::vector<std::string> p = Payloads();
    ASSERT_EQ(p.size(), 4u);
    // p[3] is controller 3's second payload. Its AP part {6} is the value of input channel 20, and
    // the modification part is empty.
    EXPECT_TRUE(p[3].ends_with("{6}{}")) << p[3] << ": the input channel value goes to the server";
}

TEST_F(CoreRun, PanelSettingsAreAppliedAgainAfterTheLastControllerAndSavedAtTheEnd) {
    // Controller selection 2: the second controller's entry, which does not exist yet when the
    // first controller's files are read.
    // (How the panel applies them is the panel's own test.)
    btSettings_ = "104;;3;60000;0;0;0;;0;2;-1;0;1;0;0;0";
    StartUp({7, 3});
    coretest::RecordingPanel* panel = coretest::Windows().panel;
    // Applied at least twice: when the data files are read, and again once the last controller is
    // initialized.
    ASSERT_GE(panel->settingsApplied.size(), 2u);
    EXPECT_EQ(panel->settingsApplied.front(), btSettings_) << "when the files are read";
    EXPECT_EQ(panel->settingsApplied.back(), btSettings_) << "after the last controller";
    EXPECT_EQ(panel->controllers, (std::vector<uint32_t>{7, 3}));
    // The user selects the first controller: the panel's settings change.
    panel->settings = "104;;3;60000;0;0;0;;0;1;-1;0;1;0;0;0";
    // Only the panel's current settings at cleanup are written back, so the selection made after
    // start-up is the one saved.
    mavoCleanup(7);
    mavoCleanup(3);
    // Reads the saved string back from the configuration file and parses it, so the check does not
    // depend on the string's layout.
    TDMStgMavo client;
    const std::string saved = client.ReadBTSettings((dir_ / "config.xml").string());
    TBTProps props;
    props.SetSettings(saved);
    EXPECT_EQ(props.FVersion, 104) << saved;
    EXPECT_EQ(props.FIxSC, 1) << saved << ": the selection at the end is saved";
    EXPECT_EQ(props.FIxLogLevel, 3) << saved;
}

TEST_F(CoreRun, ServerUnreachableLeavesTheSimulatorAlone) {
    Vissim().controllers[5].signalGroups = {1};
    WriteConfig({5});
    // Same sequence as StartUp up to reading the files, so the server can be dropped before
    // mavoInit.
    coretest::InstallCallbacks(
        [](uint32_t i, void* fn) { mavoInitVissimFkt(static_cast<int32_t>(i), fn); });
    mavoReadDataFiles(5, "config.xml", "config.xml");
    // Destroying the test server closes its port, so every later request fails to connect.
    server_.reset(); // nobody answers any more
    // The server start fails at once: the configured program does not exist.
    ActiveVissimSCList()->VissimSCBySC_No(5);
    mavoInit(5);
    mavoCalculate(5);
    // No SG_SetState reached the model, because there was no reply to apply.
    EXPECT_TRUE(Vissim().controllers[5].states.empty());
    EXPECT_TRUE(ProtocolHas("Fehler bei der Datenanforderung"));
}

// The fault on controller 5's Init is answered with Stop. From then on no run is sent for either
// controller, yet each cleanup still sends its Exit.
TEST_F(CoreRun, AbbrechenInTheErrorDialogStopsFurtherRunsButNotTheCleanup) {
    supply_.objectList = Obj(1, "Sgr", "K1");
    Vissim().controllers[5].signalGroups = {1};
    Vissim().controllers[6].signalGroups = {1};
    int dialogs = 0;
    coretest::Windows().answer = [&dialogs](const coretest::ShownError& dialog) {
        ++dialogs;
        EXPECT_EQ(dialog.message, "kaputt");
        return TErrorAnswer::Stop; // "Abbrechen"
    };
    // Exit gets a well-formed reply, so only the Init and Run messages fault.
    supply_.run = [](const std::string& payload) {
        return payload.find("Exit") != std::string::npos
                   ? std::string("<R>0:{0}{2}{}{}{}{}</R>")
                   : std::string("<Fault><faultstring>kaputt</faultstring></Fault>");
    };
    StartUp({5, 6});
    mavoCalculate(5);
    mavoCalculate(6);
    mavoCalculate(5);
    coretest::Windows().answer = nullptr;
    // The answer hook is removed before the cleanup below, so the Exit messages cannot open
    // dialogs.
    EXPECT_EQ(dialogs, 1) << "no further error dialogs after Abbrechen";
    ASSERT_NE(ActiveVissimSCList(), nullptr);
    EXPECT_TRUE(ActiveVissimSCList()->StopSimu());
    EXPECT_EQ(Payloads().size(), 1u) << "only the first run was sent";
    mavoCleanup(5);
    mavoCleanup(6);
    EXPECT_EQ(ActiveVissimSCList(), nullptr) << "clean-up frees every controller";
    const std::vector<std::string> p = Payloads();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(p[1].ends_with("{\"Exit\"}"));
    EXPECT_TRUE(p[2].ends_with("{\"Exit\"}"));
}

// A host that exports the protocol hook hears of every warning and error line and answers the
// error dialog itself; without an answer the dialog is shown as before.
struct HostLine {
    int level;
    std::string text;
};
// Process-wide, like the hook itself; each case clears it before use.
std::vector<HostLine> gHostLines;
// What the hook returns: 0 leaves the dialog to the panel, 1 continues without a dialog and 2
// stops the simulation, as the cases below show.
int gHostAnswer = 0;

TEST_F(CoreRun, AHostThatFollowsTheProtocolAnswersTheErrorDialog) {
    struct Case {
        int answer;
        bool stopped;
        int dialogs;
    };
    // With a host answer of 0, both faults (Init and Run) reach the panel's dialog, hence
    // c.dialogs * 2.
    for (const Case c : {Case{2, true, 0}, Case{1, false, 0}, Case{0, false, 1}}) {
        SCOPED_TRACE("the host answers " + std::to_string(c.answer));
        supply_.objectList = Obj(1, "Sgr", "K1") + Obj(2, "Sgr", "K2");
        Vissim().controllers[5].signalGroups = {1};
        gHostLines.clear();
        gHostAnswer = c.answer;
        int dialogs = 0;
        coretest::Windows().answer = [&dialogs](const coretest::ShownError&) {
            ++dialogs;
            return TErrorAnswer::Continue;
        };
        supply_.run = [](const std::string& payload) {
            return payload.find("Exit") != std::string::npos
                       ? std::string("<R>0:{0}{2}{}{}{}{}</R>")
                       : std::string("<Fault><faultstring>kaputt</faultstring></Fault>");
        };
        // Payloads accumulate on the shared server across iterations, so only the ones sent in
        // this iteration are counted.
        const std::size_t sentBefore = Payloads().size();
        StartUp({5});
        mavoCalculate(5);
        mavoCalculate(5);
        coretest::Windows().answer = nullptr;
        ASSERT_NE(ActiveVissimSCList(), nullptr);
        EXPECT_EQ(ActiveVissimSCList()->StopSimu(), c.stopped);
        EXPECT_EQ(dialogs, c.dialogs * 2);
        // Stopping after the Init fault suppresses the Run message; otherwise both are sent.
        EXPECT_EQ(Payloads().size() - sentBefore, c.stopped ? 1u : 2u);
        mavoCleanup(5);
        // The supply's K2 is missing in the simulator: a warning line; then the fault.
        std::vector<std::pair<int, std::string>> lines;
        for (const HostLine& l : gHostLines)
            lines.emplace_back(l.level, l.text);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::make_pair(2, std::string("Die Signalgruppe K2 (2) existiert nicht "
                                                          "in der VISSIM-Versorgung.")));
        // The host receives the fault text extracted from the XML at level 1, after the level 2
        // warning about K2.
        EXPECT_EQ(lines[1], std::make_pair(1, std::string("kaputt")));
        // Reset so that later tests are not answered by the hook.
        gHostAnswer = 0;
    }
}

// A list that was given no windows has no panel; nobody can answer its error dialog: the text
// goes to standard error and the run goes on.
TEST(CoreWithoutWindows, AnErrorGoesToStandardErrorAndTheRunGoesOn) {
    // The hook is process-global, so a value left over from the previous test would otherwise
    // answer here.
    gHostAnswer = 0;
    TVissimSCList list;
    EXPECT_EQ(list.VissimBT(), nullptr);
    ::testing::internal::CaptureStderr();
    // With no panel and no host answer, only the extracted fault string is checked on standard
    // error; the run is neither stopped, and ShowError stays true.
    list.logMsg(lltError, "<Fault><faultstring>Verbindung verloren</faultstring>"
                          "<detail><Msg>Zeile 1</Msg></detail></Fault>");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Verbindung verloren"), std::string::npos) << err;
    EXPECT_FALSE(list.StopSimu());
    EXPECT_TRUE(list.ShowError());
}

// Without a central in the configuration, no addUnit request is made and no payload goes to task
// 70.
TEST_F(CoreRun, WithoutCentralNothingIsSentForIt) {
    StartUp({5});
    mavoCalculate(5);
    mavoCleanup(5);
    for (const auto& r : server_->requests())
        EXPECT_FALSE(r.path.ends_with("addUnit"));
    EXPECT_TRUE(Payloads(true).empty());
}

TEST_F(CoreRun, CentralRegistersAndHandsItsWishesToItsControllers) {
    // Object 2 is not a controller entry and is skipped, so two entries remain; they connect
    // controllers 5 and 6.
    supply_.centralObjectList =
        "<Obj><ID>1</ID><Stg><ZNr>1</ZNr><FNr>5</FNr><RelKnoten>0</RelKnoten></Stg></Obj>"
        "<Obj><ID>2</ID><Other/></Obj>"
        "<Obj><ID>3</ID><Stg><ZNr>1</ZNr><FNr>6</FNr></Stg></Obj>";
    const std::vector<std::string> replies = {"<R>{5;1;3;1;1;0;0;T/4}</R>", "<R>{//3}</R>",
                                              "<R>{}</R>", "<R>{300/x;;;;;;;t}</R>"};
    std::size_t step = 0;
    // The index is clamped, so every step after the fourth reply reuses the last one.
    supply_.centralRun = [&](const std::string&) {
        return replies[std::min(step, replies.size() - 1)];
    };
    StartUp({5, 6}, true);
    bool registered = false;
    // The registration body must equal the request text for ZNr 9, FNr 0 and the type zentrale.
    for (const auto& r : server_->requests())
        if (r.path.ends_with("FGService/addUnit"))
            registered =
                r.body == TDMStgMavo::RequestText(
                              "AddUnitRequest",
                              "<ZNr>9</ZNr><FNr>0</FNr><ControllerTyp>zentrale</ControllerTyp>");
    EXPECT_TRUE(registered);
    TVissimSCList* list = ActiveVissimSCList();
    ASSERT_TRUE(list->HasZentrale());
    ASSERT_EQ(list->Zentrale().Stgs().Count(), 2) << ::testing::PrintToString(Protocol());
    EXPECT_EQ(list->Zentrale().Stgs().GetStgType(1)->IxMavo(), 1);
    EXPECT_TRUE(list->VissimSCBySC_No(5)->IsZentraleWunsch());
    EXPECT_TRUE(ProtocolHas("Steuergerät ZNr: 1 FNr: 6 Relknoten: 0 an Zentrale angeschlossen"));

    // Five rounds give ten controller payloads: p[0] and p[1] are the Init messages, and every
    // later pair shows the wishes of the central's previous reply.
    for (step = 0; step <= replies.size(); ++step) {
        mavoCalculate(5);
        mavoCalculate(6);
    }
    // Controllers send what the central wished after the step before; 5 and 6 take turns.
    const std::vector<std::string> p = Payloads();
    ASSERT_EQ(p.size(), 10u);
    // The defaults are {5;1;0;2;1;0;0;0}. For controller 6, "4" replaces only the first field.
    // Values are cut to 8 bits (300 - 256 = 44). "T" and "t" become 1, while "x" and empty fields
    // keep the default.
    const std::pair<std::size_t, std::string> expected[] = {
        {2, "{5;1;3;1;1;0;0;1}"},  {3, "{4;1;0;2;1;0;0;0}"}, // {5;1;3;1;1;0;0;T/4}
        {4, "{5;1;3;1;1;0;0;1}"},  {5, "{4;1;0;2;1;0;0;0}"}, // {//3}: empty parts change nothing
        {6, "{5;1;3;1;1;0;0;1}"},  {7, "{4;1;0;2;1;0;0;0}"}, // {}: no wishes at all
        {8, "{44;1;0;2;1;0;0;0}"}, {9, "{5;1;0;2;1;0;0;1}"}, // 300 is 44; x is the default
    };
    for (const auto& [i, wishes] : expected)
        EXPECT_NE(p[i].find(wishes), std::string::npos) << i << ": " << p[i];

    mavoCleanup(5);
    mavoCleanup(6);
    const std::vector<std::string> central = Payloads(true);
    // Init, one Run per round after the first (four) and one Exit make six.
    ASSERT_EQ(central.size(), 6u);
    EXPECT_TRUE(central[0].ends_with("{\"Init\"}")) << central[0];
    EXPECT_TRUE(central[1].ends_with("{\"Run\"}"));
    EXPECT_TRUE(central[5].ends_with("{\"Exit\"}")) << "sent once, at the first cleanup";
    // The central's messages carry its own task ID, 70, from centralSetTaskReply.
    EXPECT_TRUE(central[0].starts_with("70 1403079330 1 0:1403079330"));
}

} // namespace

// Looked up by name by the core (abi/HostHooks.h).
MAVO_EXPORT int platform_protocol_hook(int level, const char* text) {
    // The text is copied into a std::string, so the core's buffer may change after the call.
    gHostLines.push_back({level, text});
    return gHostAnswer;
}
