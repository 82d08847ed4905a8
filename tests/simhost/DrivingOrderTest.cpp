// The order and the values of the calls simhost makes, against a recording stand-in for the
// controller library's exports.
#include "simhost/Scenario.h"
#include "simhost/SignalStates.h"
#include "simhost/Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace simhost;

// One recorded call to the controller library's interface; step tells which calculation step a
// call belongs to.
struct Call {
    char kind; // 'S' set-value, 'G' get-value, 'C' command
    int32_t type;
    // Controller number, the second argument of every call.
    int32_t sc;
    int32_t idx;
    int32_t intValue;
    double realValue;
    std::string text;
    int64_t step; // number of command-3 calls of this controller before the call
};

// Records every call; get-values answer through `reply` (value, delivered).
class RecordingApi : public ControllerApi {
  public:
    std::vector<Call> calls;
    // When set, replaces every default answer of GetValue, so each reply below repeats the
    // defaults it needs; it gets the step so that answers can change over the run.
    std::function<std::pair<int32_t, int32_t>(int32_t type, int32_t sc, int32_t idx, int64_t step)>
        reply;
    // When set, decides each command's result; otherwise every command returns 1, and tests return
    // 0 to make one fail.
    std::function<int32_t(int32_t command, int32_t sc, int64_t step)> commandResult;
    // Copied into the text buffer only when type 10 answers 2, as the error file's name.
    std::string errorFileName;

    int32_t SetValue(int32_t type, int32_t sc, int32_t idx1, int32_t, int32_t intValue,
                     double realValue, const char* text) override {
        // StepsOf is evaluated before push_back, so a call is stamped with the number of
        // calculations that came before it.
        calls.push_back({'S', type, sc, idx1, intValue, realValue, text ? text : "", StepsOf(sc)});
        return 1;
    }
    int32_t GetValue(int32_t type, int32_t sc, int32_t idx1, int32_t, int32_t* intOut, double*,
                     char* textOut) override {
        calls.push_back({'G', type, sc, idx1, 0, 0.0, "", StepsOf(sc)});
        // Defaults: every get is delivered (1) and answers 0, except the desired state (2002) with
        // sssNoCommand, and types 10 and 1011 with 1.
        std::pair<int32_t, int32_t> r{0, 1};
        if (type == 2002) r = {sssNoCommand, 1};
        if (type == 10) r = {1, 1};
        if (type == 1011) r = {1, 1};
        if (reply) r = reply(type, sc, idx1, StepsOf(sc));
        *intOut = r.first;
        if (type == 10 && r.first == 2 && textOut) std::strcpy(textOut, errorFileName.c_str());
        return r.second;
    }
    int32_t Command(int32_t command, int32_t sc) override {
        // step is taken before the command is recorded, so the first "C 3" of a controller carries
        // step 0 and the second carries step 1.
        const int64_t step = StepsOf(sc);
        calls.push_back({'C', command, sc, 0, 0, 0.0, "", step});
        return commandResult ? commandResult(command, sc, step) : 1;
    }

    // The calls as short texts: "S 2011 3 1 5", "S 2 3 0 r1.5", "S 101 3 1 'c.xml'", "G 10 3 0",
    // "C 3 3".
    std::vector<std::string> Texts(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < std::min(to, calls.size()); ++i)
            out.push_back(Text(calls[i]));
        return out;
    }
    // Types 2 and 102 are shown with their real value, types 5, 101 and 3103 with their text, and
    // all other set-values with their integer.
    static std::string Text(const Call& c) {
        char buf[200];
        if (c.kind == 'C') {
            std::snprintf(buf, sizeof buf, "C %d %d", c.type, c.sc);
        } else if (c.kind == 'G') {
            std::snprintf(buf, sizeof buf, "G %d %d %d", c.type, c.sc, c.idx);
        } else if (c.type == 2 || c.type == 102) {
            std::snprintf(buf, sizeof buf, "S %d %d %d r%g", c.type, c.sc, c.idx, c.realValue);
        } else if (c.type == 5 || c.type == 101 || c.type == 3103) {
            std::snprintf(buf, sizeof buf, "S %d %d %d '%s'", c.type, c.sc, c.idx, c.text.c_str());
        } else {
            std::snprintf(buf, sizeof buf, "S %d %d %d %d", c.type, c.sc, c.idx, c.intValue);
        }
        return buf;
    }
    // Index of the first call with that text at or after `from`; SIZE_MAX if none.
    std::size_t Find(const std::string& text, std::size_t from = 0) const {
        for (std::size_t i = from; i < calls.size(); ++i)
            if (Text(calls[i]) == text) return i;
        return SIZE_MAX;
    }
    // The pointers point into calls and stay valid only until calls grows again.
    std::vector<const Call*> Select(char kind, int32_t type, int32_t sc) const {
        std::vector<const Call*> out;
        for (const auto& c : calls)
            if (c.kind == kind && c.type == type && c.sc == sc) out.push_back(&c);
        return out;
    }

  private:
    // Counts this controller's calculations so far. A get after the first "C 3 3" therefore sees
    // step 1, which is why replies index per-step tables with step - 1.
    int64_t StepsOf(int32_t sc) const {
        return std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.kind == 'C' && c.type == 3 && c.sc == sc;
        });
    }
};

// Controller 3 comes first in the file and has a cycle time; controller 1 has neither a cycle time
// nor a detector type. A duration of 3 at one step per second gives three steps.
const char* kTwoControllers = R"(
<SimhostScenario duration="3" startDate="2024-05-14" startTime="07:30:00" runNumber="4">
  <Controller number="3" config="sub/c3.xml" cycleTime="90">
    <SignalGroup number="1" minGreen="5" minRed="2" amber="3" redAmber="1"/>
    <SignalGroup number="21" minGreen="6" minRed="4" amber="0" redAmber="0"/>
    <Detector number="11" name="D11" type="2" signalGroup="1" position="30"/>
  </Controller>
  <Controller number="1" config="c1.xml">
    <SignalGroup number="7" minGreen="8" minRed="9" amber="4" redAmber="2"/>
    <Detector number="70" name="D70" signalGroup="7"/>
  </Controller>
</SimhostScenario>)";

// Controllers are handled in file order (3 before 1), not by number. The group settings show the
// order 2011 minGreen, 2012 minRed, 2013 redAmber, 2014 amber: group 1's 5, 2, 1, 3. Detector 70
// without a type is set up with 3102 = 1.
TEST(DrivingOrderTest, StartUpStepsAndCleanUpComeInTheSimulatorsOrder) {
    const Scenario s = ParseScenario(kTwoControllers, "t.xml");
    RecordingApi api;
    RunSettings settings;
    settings.consoleMode = true;
    const RunResult r = Simulation(s, api, settings).Run();
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.steps, 3);

    const std::vector<std::string> startUp = {
        "S 7 0 0 1", "S 8 0 0 4",
        // controller 3: buffer, data files, time of day, date, the clock at the start (the
        // library's own may still show an earlier run's end), signal groups, cycle, detectors
        "C 0 3", "S 101 3 1 'sub/c3.xml'", "S 101 3 2 'sub/c3.xml'", "S 5 3 0 '07:30:00.0'",
        "S 6 3 0 20240514", "S 2 3 0 r0", "S 2011 3 1 5", "S 2012 3 1 2", "S 2013 3 1 1",
        "S 2014 3 1 3", "S 2011 3 21 6", "S 2012 3 21 4", "S 2013 3 21 0", "S 2014 3 21 0",
        "S 102 3 0 r90", "S 3011 3 11 1", "S 3102 3 11 2", "S 3103 3 11 'D11'",
        // controller 1, without cycle time
        "C 0 1", "S 101 1 1 'c1.xml'", "S 101 1 2 'c1.xml'", "S 5 1 0 '07:30:00.0'",
        "S 6 1 0 20240514", "S 2 1 0 r0", "S 2011 1 7 8", "S 2012 1 7 9", "S 2013 1 7 2",
        "S 2014 1 7 4", "S 3011 1 70 1", "S 3102 1 70 1", "S 3103 1 70 'D70'",
        // all data files are read before any controller is initialized
        "C 1 3", "C 1 1", "C 2 3", "C 2 1", "G 10 3 0", "G 10 1 0"};
    // Checked as one block, so any extra, missing or reordered start-up call shows up.
    ASSERT_GE(api.calls.size(), startUp.size());
    EXPECT_EQ(api.Texts(0, startUp.size()), startUp);

    // The first step of controller 3, without traffic yet: nothing arrives in the first second.
    const std::vector<std::string> step = {
        "S 2 3 0 r1",    "S 1002 3 0 0",  "S 2001 3 1 4",  "S 2001 3 21 4", "S 3001 3 11 0",
        "S 3012 3 11 0", "S 3013 3 11 0", "S 3031 3 11 0", "S 3050 3 11 0", "S 3051 3 11 0",
        "C 3 3",         "G 2002 3 1",    "G 201 3 1",     "G 2002 3 21",   "G 201 3 21",
        "G 301 3 0",     "G 1011 3 0",    "G 1002 3 0",    "G 10 3 0"};
    EXPECT_EQ(api.Texts(startUp.size(), startUp.size() + step.size()), step);
    // ... then controller 1 in the same step, then the next step.
    EXPECT_EQ(api.Texts(startUp.size() + step.size(), startUp.size() + step.size() + 1),
              std::vector<std::string>{"S 2 1 0 r1"});
    EXPECT_NE(api.Find("S 2 3 0 r2"), SIZE_MAX);
    EXPECT_NE(api.Find("S 2 1 0 r3"), SIZE_MAX);

    // Clean-up of every controller at the end, nothing after it.
    const auto texts = api.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "C 4 3");
    EXPECT_EQ(texts[texts.size() - 1], "C 4 1");
    // Three steps give three calculations per controller.
    EXPECT_EQ(api.Select('C', 3, 3).size(), 3u);
    EXPECT_EQ(api.Select('C', 3, 1).size(), 3u);
}

TEST(DrivingOrderTest, EveryStepHandsBackTheCycleSecondOfThePreviousStep) {
    const Scenario s = ParseScenario(kTwoControllers, "t.xml");
    RecordingApi api;
    api.reply = [](int32_t type, int32_t sc, int32_t, int64_t step) -> std::pair<int32_t, int32_t> {
        // After controller 3's first calculation the step is 1, so it answers 307 and then 314.
        // The third answer is never handed back because the run ends.
        if (type == 1002) return {sc * 100 + static_cast<int32_t>(step) * 7, 1};
        if (type == 2002) return {99, 1};
        if (type == 10 || type == 1011) return {1, 1};
        return {0, 1};
    };
    Simulation(s, api).Run();
    for (int32_t sc : {3, 1}) {
        const auto sets = api.Select('S', 1002, sc);
        ASSERT_EQ(sets.size(), 3u);
        EXPECT_EQ(sets[0]->intValue, 0);
        EXPECT_EQ(sets[1]->intValue, sc * 100 + 7);
        EXPECT_EQ(sets[2]->intValue, sc * 100 + 14);
    }
}

// 8 s at two steps per second gives 16 steps; input channel 4 has the constant -3 and output
// channel 9 is read.
const char* kOneGroup = R"(
<SimhostScenario duration="8" stepsPerSecond="2">
  <Controller number="5" config="c.xml">
    <SignalGroup number="2"/>
    <OutputChannel number="9"/>
    <InputChannel number="4" value="-3"/>
  </Controller>
</SimhostScenario>)";

TEST(DrivingOrderTest, DesiredStatesChangeWhatTheSimulatorShowsAnd99KeepsIt) {
    const Scenario s = ParseScenario(kOneGroup, "t.xml");
    RecordingApi api;
    // The controller's answers per step (0-based); 99 = commanded nothing.
    const int32_t desired[] = {99, 99, 2, 99, 5, 1, 42, 10, 99, 0, 99, 6, 99, 99, 99, 99};
    api.reply = [&](int32_t type, int32_t, int32_t, int64_t step) -> std::pair<int32_t, int32_t> {
        // step - 1 because the get follows the calculation that counted this step; desired[0]
        // answers the first step.
        if (type == 2002) return {desired[step - 1], 1};
        if (type == 1002) return {static_cast<int32_t>(step), 1};
        if (type == 1011) return {step >= 5 ? 3 : 1, 1};
        if (type == 10) return {1, 1};
        return {0, 1};
    };
    const RunResult r = Simulation(s, api).Run();
    ASSERT_EQ(r.steps, 16);

    // What the simulator shows in each step (2001), after the answer of the step before.
    std::vector<int32_t> shown;
    for (const Call* c : api.Select('S', 2001, 5))
        shown.push_back(c->intValue);
    // Trace: step 0 shows the initial 4; 99 keeps 4; 2 appears from step 3; 5 from step 5; 1 is
    // shown as 4; 42 is ignored so 4 stays; 10, 0 and 6 follow, each kept by the 99 after it.
    const std::vector<int32_t> expected = {4, 4, 4, 2, 2, 5, 4, 4, 10, 10, 0, 0, 6, 6, 6, 6};
    EXPECT_EQ(shown, expected);

    // The timeline: the initial red, then one row per change at the end of its step (0.5 s).
    std::vector<std::tuple<double, int32_t, int32_t, int32_t>> rows;
    for (const auto& c : r.timeline)
        rows.emplace_back(c.time, c.code, c.cycleSecond, c.program);
    // Each row is {time, code, cycle second, program}. The answer 2 came in step index 2, which
    // ends at 3 × 0.5 = 1.5 s; its cycle second is that step's 1002 answer, 3, and its program is
    // 1, because 1011 gives 3 only from step 5 on.
    const std::vector<std::tuple<double, int32_t, int32_t, int32_t>> expectedRows = {
        {0.0, 4, 0, 0},  {1.5, 2, 3, 1},  {2.5, 5, 5, 3}, {3.0, 4, 6, 3},
        {4.0, 10, 8, 3}, {5.0, 0, 10, 3}, {6.0, 6, 12, 3}};
    EXPECT_EQ(rows, expectedRows);
    EXPECT_TRUE(r.timeline[0].initial);

    // The unknown code 42 is reported once and ignored; it does not fail the run.
    ASSERT_EQ(r.incidents.WarningCount(), 1);
    EXPECT_NE(r.incidents.Warnings()[0].text.find("unknown state 42 for signal group 2"),
              std::string::npos);
    EXPECT_FALSE(r.Failed());

    // Green from 1.5 s to 2.5 s of the 8 s.
    ASSERT_EQ(r.controllers[0].greenSeconds.size(), 1u);
    EXPECT_DOUBLE_EQ(r.controllers[0].greenSeconds[0], 1.0);

    // One program change from 1 to 3, seen in the fifth step, which ends at 2.5 s.
    ASSERT_EQ(r.controllers.size(), 1u);
    ASSERT_EQ(r.controllers[0].programChanges.size(), 1u);
    EXPECT_DOUBLE_EQ(r.controllers[0].programChanges[0].time, 2.5);
    EXPECT_EQ(r.controllers[0].programChanges[0].from, 1);
    EXPECT_EQ(r.controllers[0].programChanges[0].to, 3);

    // Two steps per second: the clock starts at 0 and advances by half a second.
    const auto times = api.Select('S', 2, 5);
    // One clock value in start-up (0) and one per step, so 17, ending at 16 × 0.5 = 8 s.
    ASSERT_EQ(times.size(), 17u);
    EXPECT_DOUBLE_EQ(times[0]->realValue, 0.0);
    EXPECT_DOUBLE_EQ(times[1]->realValue, 0.5);
    EXPECT_DOUBLE_EQ(times[16]->realValue, 8.0);
}

TEST(DrivingOrderTest, ChannelsAndRecordTriplesAreExchangedEveryStep) {
    const Scenario s = ParseScenario(kOneGroup, "t.xml");
    RecordingApi api;
    api.reply = [](int32_t type, int32_t, int32_t idx,
                   int64_t step) -> std::pair<int32_t, int32_t> {
        switch (type) {
        case 301:
            // Only the second step reports two records, and record i answers 100+i, 200+i and
            // 300+i.
            return {step == 2 ? 2 : 0, 1};
        case 302:
            return {100 + idx, 1};
        case 303:
            return {200 + idx, 1};
        case 304:
            return {300 + idx, 1};
        case 1021:
            return {static_cast<int32_t>(step) * 11, 1};
        case 2002:
            return {99, 1};
        case 10:
        case 1011:
            return {1, 1};
        default:
            return {0, 1};
        }
    };
    const RunResult r = Simulation(s, api).Run();

    // Input channel 4 with its constant value before every calculation.
    const auto inputs = api.Select('S', 1021, 5);
    ASSERT_EQ(inputs.size(), 16u);
    for (const Call* c : inputs) {
        EXPECT_EQ(c->idx, 4);
        EXPECT_EQ(c->intValue, -3);
    }
    const std::size_t firstCalc = api.Find("C 3 5");
    // The input channel is set before the first calculation ever runs.
    EXPECT_LT(api.Find("S 1021 5 4 -3"), firstCalc);

    // Record triples of the second step, in order, after the count.
    const std::size_t count = api.Find("G 301 5 0", api.Find("C 3 5", firstCalc + 1));
    ASSERT_NE(count, SIZE_MAX);
    // For each record come its code, number and value, then the output channel, then the program.
    // Record 2 gives 102/202/302 at the second step's end, 1.0 s.
    const std::vector<std::string> triples = {"G 301 5 0", "G 302 5 1",  "G 303 5 1",
                                              "G 304 5 1", "G 302 5 2",  "G 303 5 2",
                                              "G 304 5 2", "G 1021 5 9", "G 1011 5 0"};
    EXPECT_EQ(api.Texts(count, count + triples.size()), triples);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1].code, 102);
    EXPECT_EQ(r.records[1].number, 202);
    EXPECT_EQ(r.records[1].value, 302);
    EXPECT_DOUBLE_EQ(r.records[1].time, 1.0);

    // The output channel's last value.
    ASSERT_EQ(r.controllers[0].outputChannels.size(), 1u);
    // The last step's count is 16, so the last output value is 16 × 11.
    EXPECT_EQ(r.controllers[0].outputChannels[0], std::make_pair(9, 16 * 11));
}

TEST(DrivingOrderTest, DetectorDataAndTelegramsPrecedeTheCalculation) {
    // seed="3" fixes the generated traffic. A bus leaves every 30 s starting at 5 s, and its
    // course starts at firstCourse and rises by one per bus.
    const Scenario s = ParseScenario(R"(
<SimhostScenario duration="60" seed="3">
  <Controller number="8" config="c.xml">
    <SignalGroup number="1"/>
    <Detector number="4" signalGroup="1" position="10" length="2"/>
    <Approach signalGroup="1" vehiclesPerHour="1500" length="100"/>
    <PublicTransportLine line="12" signalGroup="1" headway="30" firstDeparture="5" firstCourse="40"
                         route="2" priority="1" length="15" direction="3">
      <CallPoint number="77" distance="50"/>
    </PublicTransportLine>
  </Controller>
</SimhostScenario>)",
                                     "t.xml");
    RecordingApi api;
    api.reply = [](int32_t type, int32_t, int32_t, int64_t) -> std::pair<int32_t, int32_t> {
        if (type == 2002) return {2, 1}; // always green
        if (type == 10 || type == 1011) return {1, 1};
        return {0, 1};
    };
    const RunResult r = Simulation(s, api).Run();
    ASSERT_EQ(r.steps, 60);

    // Detector values of a step: presence, counts, the times, occupancy, speed, length.
    int32_t fronts = 0, times = 0;
    for (std::size_t i = 0; i < api.calls.size(); ++i) {
        const Call& c = api.calls[i];
        // Each detector block must be 3001, 3012 (fronts), 3013, one 3014 per front with a value
        // in 0..99, any 3015, then 3031, 3050 and 3051. ASSERT stops before the neighbours are
        // indexed when the order differs.
        if (c.kind == 'S' && c.type == 3012) {
            fronts += c.intValue;
            ASSERT_EQ(api.calls[i - 1].type, 3001);
            ASSERT_EQ(api.calls[i + 1].type, 3013);
            std::size_t j = i + 2;
            int32_t n = 0;
            while (api.calls[j].type == 3014) {
                EXPECT_GE(api.calls[j].intValue, 0);
                EXPECT_LT(api.calls[j].intValue, 100);
                ++n, ++j;
            }
            EXPECT_EQ(n, c.intValue);
            times += n;
            while (api.calls[j].type == 3015)
                ++j;
            EXPECT_EQ(api.calls[j].type, 3031);
            EXPECT_EQ(api.calls[j + 1].type, 3050);
            EXPECT_EQ(api.calls[j + 2].type, 3051);
        }
    }
    EXPECT_GT(fronts, 5);
    EXPECT_EQ(times, fronts);
    // Each front counted must also appear as a detector mark in the result.
    EXPECT_EQ(static_cast<int32_t>(r.detectorMarks.size()), fronts);

    // Telegrams: 3081 for the call point, then its eight fields, all before the calculation.
    const auto starts = api.Select('S', 3081, 8);
    ASSERT_EQ(starts.size(), 2u); // buses at 5 s and 35 s reach 50 m within the minute
    for (std::size_t i = 0; i < api.calls.size(); ++i) {
        if (!(api.calls[i].kind == 'S' && api.calls[i].type == 3081)) continue;
        EXPECT_EQ(api.calls[i].idx, 77);
        for (int32_t f = 0; f < 8; ++f) {
            // The eight fields are 3082 to 3089 in order: line, course, route, priority, length,
            // direction and two more. The ninth call after 3081 is the calculation.
            EXPECT_EQ(api.calls[i + 1 + f].type, 3082 + f);
            EXPECT_EQ(api.calls[i + 1 + f].idx, 77);
        }
        EXPECT_EQ(api.calls[i + 1].intValue, 12); // line
        EXPECT_EQ(api.calls[i + 3].intValue, 2);  // route
        EXPECT_EQ(api.calls[i + 4].intValue, 1);  // priority
        EXPECT_EQ(api.calls[i + 5].intValue, 15); // length
        EXPECT_EQ(api.calls[i + 6].intValue, 3);  // direction
        EXPECT_EQ(api.calls[i + 9].kind, 'C');
        EXPECT_EQ(api.calls[i + 9].type, 3);
    }
    EXPECT_EQ(api.calls[api.Find("S 3081 8 77 0") + 2].intValue, 40); // first course
    ASSERT_EQ(r.telegramMarks.size(), 2u);
    // The second bus carries course 40 + 1.
    EXPECT_EQ(r.telegramMarks[1].telegram.course, 41);
}

TEST(DrivingOrderTest, AFailedCalculationEndsTheRunAfterItsStepUnlessTheRunGoesOn) {
    const Scenario s = ParseScenario(kTwoControllers, "t.xml");
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "--on-error continue" : "--on-error stop");
        RecordingApi api;
        // Controller 3 (the first) fails in the second step: controller 1 still gets it.
        api.commandResult = [](int32_t command, int32_t sc, int64_t step) {
            // step == 1 is controller 3's second calculation, which ends at 2.0 s. Controller 1's
            // calculation in the same step still runs.
            return command == 3 && sc == 3 && step == 1 ? 0 : 1;
        };
        RunSettings settings;
        settings.continueOnError = goOn;
        const RunResult r = Simulation(s, api, settings).Run();
        EXPECT_TRUE(r.Failed());
        ASSERT_EQ(r.incidents.ErrorCount(), 1);
        const Incident& first = *r.incidents.FirstError();
        EXPECT_EQ(first.text, "controller 3: the command calculate (3) failed");
        EXPECT_DOUBLE_EQ(first.firstTime, 2.0);
        EXPECT_EQ(r.failedCommands, 1);
        // When stopping, the run ends after step 2; when going on, all planned steps run, and the
        // single failing step gives one error and one failed command.
        EXPECT_EQ(r.steps, goOn ? r.plannedSteps : 2);
        EXPECT_EQ(r.Partial(), !goOn);
        EXPECT_EQ(api.Select('C', 3, 1).size(), static_cast<std::size_t>(r.steps));
        const auto texts = api.Texts();
        EXPECT_EQ(texts[texts.size() - 2], "C 4 3");
        EXPECT_EQ(texts[texts.size() - 1], "C 4 1");
    }
}

// The two controllers for ten seconds.
Scenario LongerRun() {
    std::string text = kTwoControllers;
    // 12 is the length of duration="3", which the replacement swaps for the 10 s duration.
    text.replace(text.find("duration=\"3\""), 12, "duration=\"10\"");
    return ParseScenario(text, "t.xml");
}

TEST(DrivingOrderTest, AStopRequestEndsTheRunAfterTheStepWithCleanUp) {
    const Scenario s = LongerRun();
    RecordingApi api;
    RunSettings settings;
    // Polled during the run; it answers 15 once controller 1 has had three calculations. The run
    // finishes that step, cleans up, and keeps 15 as stopSignal.
    settings.stopRequest = [&api] { return api.Select('C', 3, 1).size() >= 3 ? 15 : 0; };
    const RunResult r = Simulation(s, api, settings).Run();
    EXPECT_EQ(r.stopSignal, 15);
    EXPECT_EQ(r.steps, 3);
    EXPECT_TRUE(r.Partial());
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(api.Select('C', 3, 3).size(), 3u);
    EXPECT_EQ(api.Select('C', 4, 3).size(), 1u);
    EXPECT_EQ(api.Select('C', 4, 1).size(), 1u);
}

TEST(DrivingOrderTest, WhatTheRunNeedsFailingIsAnErrorOfTheRun) {
    const Scenario s = LongerRun();
    RecordingApi api;
    RunSettings settings;
    settings.check = [&api] {
        // A non-empty text from check becomes the run's error; here it appears after controller
        // 1's fourth calculation and ends the run after step 4.
        return api.Select('C', 3, 1).size() == 4 ? std::string("the server ended") : std::string();
    };
    const RunResult r = Simulation(s, api, settings).Run();
    ASSERT_EQ(r.incidents.ErrorCount(), 1);
    EXPECT_EQ(r.incidents.FirstError()->text, "the server ended");
    EXPECT_EQ(r.steps, 4);
}

TEST(DrivingOrderTest, ErrorStatusThreeStopsTheRunAndStatusTwoOnlyWarns) {
    const Scenario s = ParseScenario(kOneGroup, "t.xml");
    {
        RecordingApi api;
        api.reply = [](int32_t type, int32_t, int32_t,
                       int64_t step) -> std::pair<int32_t, int32_t> {
            // Status 3 is first read after the fourth calculation, so four steps run and clean-up
            // is still the last call.
            if (type == 10) return {step >= 4 ? 3 : 1, 1};
            if (type == 2002) return {99, 1};
            return {1, 1};
        };
        const RunResult r = Simulation(s, api).Run();
        EXPECT_TRUE(r.Failed());
        EXPECT_EQ(r.errorStatus, 3);
        EXPECT_EQ(r.steps, 4);
        ASSERT_EQ(r.incidents.ErrorCount(), 1);
        EXPECT_NE(r.incidents.FirstError()->text.find("reports an error (status 3)"),
                  std::string::npos);
        EXPECT_EQ(api.Select('C', 3, 5).size(), 4u);
        EXPECT_EQ(api.Texts().back(), "C 4 5");
    }
    {
        RecordingApi api;
        api.errorFileName = "Mavo_Vissim.so.err";
        api.reply = [](int32_t type, int32_t, int32_t,
                       int64_t step) -> std::pair<int32_t, int32_t> {
            // Status 2 from step 2 only records the status and the error file name; all 16 steps
            // run and the run does not fail.
            if (type == 10) return {step >= 2 ? 2 : 1, 1};
            if (type == 2002) return {99, 1};
            return {1, 1};
        };
        const RunResult r = Simulation(s, api).Run();
        EXPECT_FALSE(r.Failed());
        EXPECT_EQ(r.errorStatus, 2);
        EXPECT_EQ(r.errorFileName, "Mavo_Vissim.so.err");
        EXPECT_EQ(r.steps, 16);
    }
}

TEST(DrivingOrderTest, AnErrorDuringStartUpSkipsTheStepsButNotTheCleanUp) {
    const Scenario s = ParseScenario(kTwoControllers, "t.xml");
    RecordingApi api;
    // Command 1 fails for every controller, so no step runs, yet each controller still gets its "C
    // 4".
    api.commandResult = [](int32_t command, int32_t, int64_t) { return command == 1 ? 0 : 1; };
    const RunResult r = Simulation(s, api).Run();
    EXPECT_TRUE(r.Failed());
    EXPECT_TRUE(r.startUpFailed);
    EXPECT_EQ(r.steps, 0);
    EXPECT_TRUE(api.Select('C', 3, 3).empty());
    EXPECT_EQ(api.Select('C', 4, 3).size(), 1u);
    EXPECT_EQ(api.Select('C', 4, 1).size(), 1u);
}

} // namespace
