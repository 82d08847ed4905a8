// Reading scenario files: the example, the defaults, and what is wrong with bad files.
#include "simhost/Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using simhost::ParseScenario;
using simhost::Scenario;
using simhost::ScenarioError;

// The example file is read from the examples directory. 3600 s at one step per second gives 3600
// steps.
TEST(ScenarioTest, ReadsTheExampleWithBothControllersOfTheSupply) {
    const Scenario s =
        simhost::LoadScenario(SIMHOST_EXAMPLES_DIR "/hauptstrasse/hauptstrasse.scenario.xml");
    EXPECT_EQ(s.name, "hauptstrasse");
    EXPECT_DOUBLE_EQ(s.duration, 3600.0);
    EXPECT_EQ(s.stepsPerSecond, 1);
    EXPECT_EQ(s.StepCount(), 3600);
    ASSERT_EQ(s.controllers.size(), 2u);

    // Controllers are kept in file order, so index 0 is the first one in the example, number 101.
    const auto& k101 = s.controllers[0];
    EXPECT_EQ(k101.number, 101);
    EXPECT_EQ(k101.configFile, "k101.xml");
    // cycleTime is optional: it is set here because the example gives it, and it stays empty when
    // a file does not (see the defaults test).
    ASSERT_TRUE(k101.cycleTime.has_value());
    EXPECT_DOUBLE_EQ(*k101.cycleTime, 90.0);
    EXPECT_EQ(k101.signalGroups.size(), 10u);
    EXPECT_EQ(k101.detectors.size(), 9u);
    const auto* k1 = k101.FindSignalGroup(1);
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->name, "K1 Hauptstr. West");
    EXPECT_EQ(k1->amber, 3);
    EXPECT_EQ(k1->redAmber, 1);
    // Group 21 has amber 0, unlike group 1's 3; FindSignalGroup is dereferenced directly because
    // the example is known to contain it.
    EXPECT_EQ(k101.FindSignalGroup(21)->amber, 0);
    ASSERT_EQ(k101.lines.size(), 1u);
    EXPECT_EQ(k101.lines[0].line, 5);
    ASSERT_EQ(k101.lines[0].callPoints.size(), 2u);
    EXPECT_EQ(k101.lines[0].callPoints[0].number, 101);
    EXPECT_EQ(k101.lines[0].callPoints[1].number, 102);
    EXPECT_LT(k101.lines[0].callPoints[1].distance, 0.0);

    EXPECT_EQ(s.controllers[1].number, 102);
    EXPECT_EQ(s.controllers[1].configFile, "k102.xml");
    EXPECT_EQ(s.controllers[1].signalGroups.size(), 4u);
}

// ParseScenario reads text from memory; the file name is used only for the name and for error
// messages. "dir/some.scenario.xml" gives the name "some", without the directory or the
// ".scenario.xml".
TEST(ScenarioTest, FillsDefaultsAndConvertsDateAndTime) {
    const Scenario s = ParseScenario(R"(<SimhostScenario startDate="20240229" startTime="23:59">
          <Controller number="7" config="c.xml"><SignalGroup number="3"/>
            <Detector number="4" signalGroup="3"/></Controller></SimhostScenario>)",
                                     "dir/some.scenario.xml");
    EXPECT_EQ(s.name, "some");
    EXPECT_EQ(s.startDate, 20240229);
    // "23:59" without seconds gives 86340 s. The text form adds seconds and a tenth: "23:59:00.0",
    // 10 characters.
    EXPECT_EQ(s.startSeconds, 23 * 3600 + 59 * 60);
    EXPECT_EQ(s.TimeOfDayText(), "23:59:00.0");
    EXPECT_EQ(s.TimeOfDayText().size(), 10u);
    // Nothing but numbers and config is given, so the run gets the defaults: 3600 s, seed 1 and
    // run 0. The names are built from the numbers ("SC 7", "SG 3", "D4"), and the detector gets
    // lane 1 and a length of 2.0.
    EXPECT_DOUBLE_EQ(s.duration, 3600.0);
    EXPECT_EQ(s.seed, 1u);
    EXPECT_EQ(s.runNumber, 0);
    const auto& c = s.controllers.at(0);
    EXPECT_FALSE(c.cycleTime.has_value());
    EXPECT_EQ(c.name, "SC 7");
    EXPECT_EQ(c.signalGroups.at(0).name, "SG 3");
    EXPECT_EQ(c.detectors.at(0).name, "D4");
    EXPECT_EQ(c.detectors.at(0).lane, 1);
    EXPECT_DOUBLE_EQ(c.detectors.at(0).length, 2.0);
}

TEST(ScenarioTest, StepCountFollowsTheResolution) {
    const Scenario s = ParseScenario(R"(<SimhostScenario duration="90" stepsPerSecond="7">
          <Controller number="1" config="c.xml"><SignalGroup number="1"/></Controller>
        </SimhostScenario>)",
                                     "x.xml");
    // The step count is duration times resolution: 90 s × 7 = 630.
    EXPECT_EQ(s.StepCount(), 630);
}

// what labels the case in failure output. text is the scenario to parse, and message only has to
// occur somewhere in the error.
struct BadCase {
    const char* what;
    const char* text;
    const char* message; // expected part of the error message
};

// A scenario with one valid controller into which the cases put their faulty part.
std::string WithController(const std::string& inner, const std::string& attrs = "") {
    return "<SimhostScenario" + attrs + ">\n<Controller number=\"1\" config=\"c.xml\">\n" +
           "<SignalGroup number=\"1\"/>\n" + inner + "</Controller>\n</SimhostScenario>";
}

// One parameterised test, run for each of the three case lists below: Period, Cases and Links.
class BadScenarioTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenarioTest, NamesTheFileAndTheProblem) {
    const BadCase& c = GetParam();
    // Any exception other than ScenarioError leaves the try block and gtest reports the test as
    // failed.
    try {
        ParseScenario(c.text, "bad.scenario.xml");
        FAIL() << c.what << ": no error";
    } catch (const ScenarioError& e) {
        const std::string message = e.what();
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the file name and ": ".
        EXPECT_EQ(message.rfind("bad.scenario.xml: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.what << "\n  got: " << message << "\n  expected to contain: " << c.message;
    }
}

// The cases keep c_str() pointers into these namespace-scope strings; the strings are never
// changed afterwards, so the pointers keep pointing at the text. kUnclosed leaves both the
// Controller and the root open.
const std::string kUnclosed = "<SimhostScenario>\n<Controller number=\"1\" config=\"c\">\n";
const std::string kBadRoot = "<Scenario/>";
const std::string kNoController = "<SimhostScenario duration=\"10\"/>";
const std::string kTypo = WithController("<SignalGroup number=\"2\" minGren=\"5\"/>\n");
const std::string kUnknownElement = WithController("<Detektor number=\"2\"/>\n");
// 11 steps per second is one above the allowed maximum of 10.
const std::string kSteps = WithController("", " stepsPerSecond=\"11\"");
const std::string kDuration = WithController("", " duration=\"ten\"");
// A date with dashes, not the eight-digit form used in the defaults test.
const std::string kDate = WithController("", " startDate=\"2023-02-29\"");
// 24:00:00 is rejected as a time of day.
const std::string kTime = WithController("", " startTime=\"24:00:00\"");
// The allowed range of seed ends at the largest unsigned 32-bit value.
const std::string kSeed = WithController("", " seed=\"-1\"");
// A second group number 1, next to the one WithController always adds.
const std::string kTwiceSg = WithController("<SignalGroup number=\"1\"/>\n");
const std::string kDetSg = WithController("<Detector number=\"5\" signalGroup=\"9\"/>\n");
// The approach has 2 lanes, and the detector asks for lane 3.
const std::string kDetLane =
    WithController("<Approach signalGroup=\"1\" vehiclesPerHour=\"100\" lanes=\"2\"/>\n"
                   "<Detector number=\"5\" signalGroup=\"1\" lane=\"3\"/>\n");
// Two detectors with the same number and no signal group; the duplicate number is what the case
// expects to be reported.
const std::string kTwiceDet =
    WithController("<Detector number=\"5\"/>\n<Detector number=\"5\"/>\n");
const std::string kApproachSg =
    WithController("<Approach signalGroup=\"2\" vehiclesPerHour=\"1\"/>\n");
const std::string kDemand = WithController("<Approach signalGroup=\"1\"/>\n");
// A saturation flow of 0 is below the allowed 100.
const std::string kSaturation =
    WithController("<Approach signalGroup=\"1\" vehiclesPerHour=\"10\" saturationFlow=\"0\"/>\n");
// A line with a headway but no call point; kLineHeadway below has a call point but no headway.
const std::string kLineNoCp =
    WithController("<PublicTransportLine line=\"5\" signalGroup=\"1\" headway=\"600\"/>\n");
const std::string kLineHeadway = WithController(
    "<PublicTransportLine line=\"5\" signalGroup=\"1\"><CallPoint number=\"1\" distance=\"50\"/>"
    "</PublicTransportLine>\n");
// The controller lacks config, so the message names controller 1 before the attribute.
const std::string kNoConfig =
    "<SimhostScenario><Controller number=\"1\"><SignalGroup number=\"1\"/></Controller>"
    "</SimhostScenario>";
const std::string kNoSg = "<SimhostScenario><Controller number=\"1\" config=\"c.xml\"/>"
                          "</SimhostScenario>";
// Both controllers use number 1; their different config files do not make them distinct.
const std::string kTwiceController =
    "<SimhostScenario><Controller number=\"1\" config=\"c.xml\"><SignalGroup number=\"1\"/>"
    "</Controller><Controller number=\"1\" config=\"d.xml\"><SignalGroup number=\"1\"/>"
    "</Controller></SimhostScenario>";
// Plain text between elements counts as an error, and the quoted text is the beginning of it.
const std::string kText = WithController("stray text\n");
const std::string kIntergreenSg = WithController("<Intergreen from=\"1\" to=\"7\"/>\n");
const std::string kIntergreenSelf = WithController("<Intergreen from=\"1\" to=\"1\"/>\n");
// The second intergreen from 1 to 2 repeats the pair, even though it adds seconds.
const std::string kIntergreenTwice =
    WithController("<SignalGroup number=\"2\"/><Intergreen from=\"1\" to=\"2\"/>"
                   "<Intergreen from=\"1\" to=\"2\" seconds=\"4\"/>\n");
const std::string kIntergreenSeconds =
    WithController("<SignalGroup number=\"2\"/><Intergreen from=\"1\" to=\"2\" seconds=\"-1\"/>\n");

const std::string kWarmUpTooLong = WithController("", " duration=\"600\" warmUp=\"600\"");
// No duration is given, so the default 3600 s applies, and a warmUp of 3600 equals it.
const std::string kWarmUpDefaultDuration = WithController("", " warmUp=\"3600\"");
const std::string kWarmUpFraction = WithController("", " warmUp=\"90.5\"");
// -60 is outside the allowed range of 0 to 2592000.
const std::string kIntervalNegative = WithController("", " interval=\"-60\"");
// Group 4 does not exist; only group 1 does.
const std::string kPedestriansSg =
    WithController("<Pedestrians signalGroup=\"4\" perHour=\"10\"/>\n");
const std::string kPedestriansTwice =
    WithController("<Pedestrians signalGroup=\"1\" perHour=\"10\"/>\n"
                   "<Pedestrians signalGroup=\"1\" perHour=\"20\"/>\n");
const std::string kPedestriansRate = WithController("<Pedestrians signalGroup=\"1\"/>\n");
// speed is not an attribute of <Pedestrians>.
const std::string kPedestriansTypo =
    WithController("<Pedestrians signalGroup=\"1\" perHour=\"10\" speed=\"1\"/>\n");

// This list checks the warm-up, the interval and the pedestrians. Each suite name becomes a prefix
// of the test names, so the three lists do not clash.
INSTANTIATE_TEST_SUITE_P(
    Period, BadScenarioTest,
    ::testing::Values(
        BadCase{"warm-up as long as the run", kWarmUpTooLong.c_str(),
                "line 1: attribute 'warmUp' (600 s) must be shorter than the duration: no time "
                "would be left for the figures"},
        BadCase{"warm-up as long as the default duration", kWarmUpDefaultDuration.c_str(),
                "attribute 'warmUp' (3600 s) must be shorter than the duration"},
        BadCase{"warm-up not whole seconds", kWarmUpFraction.c_str(),
                "attribute 'warmUp' is not a whole number: \"90.5\""},
        BadCase{"negative interval", kIntervalNegative.c_str(),
                "attribute 'interval' is -60, allowed are 0 to 2592000"},
        BadCase{"pedestrians of an unknown signal group", kPedestriansSg.c_str(),
                "line 4: Controller 1, Pedestrians 4: signal group 4 is not defined"},
        BadCase{"pedestrians twice", kPedestriansTwice.c_str(),
                "Pedestrians 1: signal group 1 has a second <Pedestrians>"},
        BadCase{"pedestrians without a rate", kPedestriansRate.c_str(),
                "attribute 'perHour' is missing"},
        BadCase{"pedestrians with a misspelt attribute", kPedestriansTypo.c_str(),
                "unknown attribute 'speed'"}));

// warmUp 900 is shorter than the 3600 s duration, so it is accepted. A scenario without these
// attributes gets 0 for warmUp and interval, and no pedestrians, which FindPedestrians reports as
// nullptr.
TEST(ScenarioTest, ReadsTheAnalysisPeriodAndPedestrians) {
    const Scenario s =
        ParseScenario(WithController("<Pedestrians signalGroup=\"1\" perHour=\"300\"/>\n",
                                     " duration=\"3600\" warmUp=\"900\" interval=\"600\""),
                      "p.xml");
    EXPECT_EQ(s.warmUp, 900);
    EXPECT_EQ(s.interval, 600);
    const auto* p = s.controllers.at(0).FindPedestrians(1);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->perHour, 300.0);
    const Scenario plain = ParseScenario(WithController(""), "q.xml");
    EXPECT_EQ(plain.warmUp, 0);
    EXPECT_EQ(plain.interval, 0);
    EXPECT_EQ(plain.controllers.at(0).FindPedestrians(1), nullptr);
}

// The general list: XML structure, attribute values and ranges, duplicate numbers, and references
// to groups that do not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioTest,
    ::testing::Values(
        BadCase{"not well-formed", kUnclosed.c_str(), "not well-formed XML: "},
        BadCase{"wrong root", kBadRoot.c_str(),
                "the root element is <Scenario>, expected "
                "<SimhostScenario>"},
        BadCase{"no controller", kNoController.c_str(), "the scenario has no <Controller>"},
        BadCase{"misspelt attribute", kTypo.c_str(),
                "line 4: Controller 1, SignalGroup 2: unknown attribute 'minGren'"},
        BadCase{"unknown element", kUnknownElement.c_str(), "unknown element <Detektor>"},
        BadCase{"resolution", kSteps.c_str(),
                "attribute 'stepsPerSecond' is 11, allowed are 1 to 10"},
        BadCase{"duration", kDuration.c_str(), "attribute 'duration' is not a number: \"ten\""},
        BadCase{"date", kDate.c_str(), "attribute 'startDate' is not a date"},
        BadCase{"time", kTime.c_str(), "attribute 'startTime' is not a time of day"},
        BadCase{"seed", kSeed.c_str(), "attribute 'seed' is -1, allowed are 0 to 4294967295"},
        BadCase{"signal group twice", kTwiceSg.c_str(), "signal group 1 is defined twice"},
        BadCase{"detector of an unknown signal group", kDetSg.c_str(),
                "Detector 5: signal group 9 is not defined"},
        BadCase{"detector lane", kDetLane.c_str(),
                "lane 3 does not exist, the approach of signal group 1 has 2"},
        BadCase{"detector twice", kTwiceDet.c_str(), "detector 5 is defined twice"},
        BadCase{"approach of an unknown signal group", kApproachSg.c_str(),
                "signal group 2 is not defined"},
        BadCase{"approach without demand", kDemand.c_str(),
                "attribute 'vehiclesPerHour' is missing"},
        BadCase{"saturation flow", kSaturation.c_str(),
                "attribute 'saturationFlow' is 0, allowed are 100 to 20000"},
        BadCase{"line without call point", kLineNoCp.c_str(), "the line has no <CallPoint>"},
        BadCase{"line without headway", kLineHeadway.c_str(), "attribute 'headway' is missing"},
        BadCase{"controller without configuration", kNoConfig.c_str(),
                "Controller 1: attribute 'config' is missing"},
        BadCase{"controller without signal group", kNoSg.c_str(),
                "the controller has no <SignalGroup>"},
        BadCase{"controller twice", kTwiceController.c_str(), "controller 1 is defined twice"},
        BadCase{"stray text", kText.c_str(), "unexpected text 'stray text"},
        BadCase{"intergreen of an unknown signal group", kIntergreenSg.c_str(),
                "Intergreen: signal group 7 is not defined"},
        BadCase{"intergreen with itself", kIntergreenSelf.c_str(),
                "a signal group cannot conflict with itself"},
        BadCase{"intergreen twice", kIntergreenTwice.c_str(),
                "the intergreen from 1 to 2 is given twice"},
        BadCase{"negative intergreen", kIntergreenSeconds.c_str(),
                "attribute 'seconds' is -1, allowed are 0 to 600"}));

// Two junctions with an approach each (signal group 1, 100 m) and the links the cases add.
std::string WithLink(const std::string& links) {
    // Controller 1 has groups 1 and 2 but an approach only for 1; controller 2 has group 1 with an
    // approach. Both approaches are 100 m long, and the links sit at root level after both
    // controllers.
    return "<SimhostScenario>\n"
           "<Controller number=\"1\" config=\"c.xml\"><SignalGroup number=\"1\"/>"
           "<SignalGroup number=\"2\"/>"
           "<Approach signalGroup=\"1\" vehiclesPerHour=\"100\" length=\"100\"/></Controller>\n"
           "<Controller number=\"2\" config=\"d.xml\"><SignalGroup number=\"1\"/>"
           "<Approach signalGroup=\"1\" vehiclesPerHour=\"100\" length=\"100\"/></Controller>\n" +
           links + "</SimhostScenario>";
}

// Controller 3 is not among the two that WithLink defines.
const std::string kLinkController =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"3\" toSignalGroup=\"1\" "
             "length=\"300\"/>\n");
// Group 2 of controller 1 exists but has no approach, so no link can start there.
const std::string kLinkNoApproach =
    WithLink("<Link from=\"1\" fromSignalGroup=\"2\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\"/>\n");
const std::string kLinkSelf =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"1\" toSignalGroup=\"1\" "
             "length=\"300\"/>\n");
// The first two links, with 0.7 each, start at different approaches, so neither approach exceeds
// 1. The third has share 0 and also leads back to its own approach; the case expects the share
// error, so that check must be the one reported for it.
const std::string kLinkShares =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0.7\"/>\n"
             "<Link from=\"2\" fromSignalGroup=\"1\" to=\"1\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0.7\"/>\n"
             "<Link from=\"1\" fromSignalGroup=\"1\" to=\"1\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0\"/>\n");
// Controller 3 is added at root level in the links part. The two links from 1/1 take 0.7 + 0.4 =
// 1.1 of its vehicles, over the limit of 1.
const std::string kLinkSharesSum =
    WithLink("<Controller number=\"3\" config=\"e.xml\"><SignalGroup number=\"1\"/>"
             "<Approach signalGroup=\"1\" vehiclesPerHour=\"10\"/></Controller>"
             "<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0.7\"/>\n"
             "<Link from=\"1\" fromSignalGroup=\"1\" to=\"3\" toSignalGroup=\"1\" "
             "length=\"400\" share=\"0.4\"/>\n");
// With 0.5 each, the shares sum to exactly 1 and pass, so the duplicate link is the error left to
// report.
const std::string kLinkTwice =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0.5\"/>\n"
             "<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\" share=\"0.5\"/>\n");
// The required 119 m is the 100 m of approach plus 19 m, one second of driving; the 110 m link
// falls short of it.
const std::string kLinkShort =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"110\"/>\n");
const std::string kLinkTypo =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\" "
             "length=\"300\" turning=\"0.5\"/>\n");
const std::string kLinkNoLength =
    WithLink("<Link from=\"1\" fromSignalGroup=\"1\" to=\"2\" toSignalGroup=\"1\"/>\n");

// Link errors: unknown controllers, missing approaches, shares and lengths.
INSTANTIATE_TEST_SUITE_P(
    Links, BadScenarioTest,
    ::testing::Values(
        BadCase{"link to a controller not defined", kLinkController.c_str(),
                "Link: controller 3 is not defined"},
        BadCase{"link from a signal group without approach", kLinkNoApproach.c_str(),
                "signal group 2 of controller 1 has no <Approach>: links run from one approach to "
                "another"},
        BadCase{"link back to its own approach", kLinkSelf.c_str(),
                "the link leads back to the approach it starts at"},
        BadCase{"link with share 0", kLinkShares.c_str(),
                "attribute 'share' is 0: no vehicle would take the link"},
        BadCase{"shares of one approach above 1", kLinkSharesSum.c_str(),
                "the links from signal group 1 of controller 1 take 1.1 of its vehicles, at most 1 "
                "can"},
        BadCase{"the same link twice", kLinkTwice.c_str(),
                "a second link from signal group 1 of controller 1 to the same approach"},
        BadCase{"link shorter than the approach it leads to and a second's drive",
                kLinkShort.c_str(),
                "the link is 110 m long, but the approach it leads to begins 100 m before its "
                "stop line: the link must be at least 119 m long (1 s of driving for its fastest "
                "vehicles before that approach), or the approach shorter"},
        BadCase{"misspelt attribute", kLinkTypo.c_str(), "unknown attribute 'turning'"},
        BadCase{"no length", kLinkNoLength.c_str(), "attribute 'length' is missing"}));

// Conflicts are declared as intergreens per controller. In the example, the intergreen from group
// 21 to group 1 of controller 101 is 8 s, and controller 102 declares some too.
TEST(ScenarioTest, TheExampleDeclaresItsConflicts) {
    const Scenario s =
        simhost::LoadScenario(SIMHOST_EXAMPLES_DIR "/hauptstrasse/hauptstrasse.scenario.xml");
    const auto& k101 = s.controllers.at(0).intergreens;
    ASSERT_FALSE(k101.empty());
    const auto it = std::find_if(k101.begin(), k101.end(),
                                 [](const auto& ig) { return ig.from == 21 && ig.to == 1; });
    ASSERT_NE(it, k101.end());
    EXPECT_DOUBLE_EQ(it->seconds, 8.0);
    EXPECT_FALSE(s.controllers.at(1).intergreens.empty());
}

// The whole message is compared, not just a part: the path as given, then ": cannot be opened for
// reading".
TEST(ScenarioTest, AMissingFileIsNamed) {
    try {
        simhost::LoadScenario("/nonexistent/none.scenario.xml");
        FAIL();
    } catch (const ScenarioError& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/none.scenario.xml: cannot be opened for reading");
    }
}

} // namespace
