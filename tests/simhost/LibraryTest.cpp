// simhost against the real controller library with the test core beside it: what the core sees
// through the callbacks is what the traffic model produced, and what the core commands shows up
// in the simulation.
#include "SimhostTestSupport.h"

#include "abi/CoreAbi.h"
#include "simhost/ControllerLibrary.h"
#include "simhost/Scenario.h"
#include "simhost/Simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

namespace {

using namespace simhost;
using simtest::Callback;
using simtest::Core;
using simtest::TLookup;

const char* kScenario = R"(
<SimhostScenario duration="120" seed="5" startDate="2024-05-14" startTime="09:00:00">
  <Controller number="42" config="cfg/k42.xml">
    <SignalGroup number="1" name="K1"/>
    <SignalGroup number="2" name="K2"/>
    <Detector number="11" name="D11" signalGroup="1" position="20" length="2"/>
    <Detector number="21" name="D21" signalGroup="2" position="20" length="2" type="7"/>
    <Approach signalGroup="1" vehiclesPerHour="600" length="150"/>
    <Approach signalGroup="2" vehiclesPerHour="800" length="150"/>
    <PublicTransportLine line="5" signalGroup="1" headway="40" firstDeparture="3" firstCourse="9">
      <CallPoint number="101" distance="100"/>
    </PublicTransportLine>
  </Controller>
</SimhostScenario>)";

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Core().Clear();
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path()); // the library's error file lands here
        library_ =
            std::make_unique<ControllerLibrary>(simtest::ControllerLibraryWithTestCore(dir_));
    }
    void TearDown() override {
        library_.reset();
        std::filesystem::current_path(old_);
        Core().Clear();
    }

    simtest::TempDir dir_{"library"};
    std::filesystem::path old_;
    std::unique_ptr<ControllerLibrary> library_;
};

// What the core read in one calculation.
struct Seen {
    double simTime = 0.0;
    double cycleSecond = 0.0;
    std::map<uint32_t, int32_t> currentStates;
    std::vector<std::tuple<uint32_t, int32_t>> frontTimes;        // detector, hundredths
    std::vector<std::tuple<int32_t, int32_t, int32_t>> telegrams; // call point, line, course
    int16_t type21 = 0;
};

TEST_F(LibraryTest, TheCoreSeesTheTrafficAndCommandsTheSignals) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    std::vector<Seen> seen;
    Core().onEvent = [&](const simtest::CoreEvent& e, TLookup lookup) {
        if (e.name != "mavoCalculate") return;
        Seen x;
        x.simTime = Callback<TSim_Time>(lookup, 101)();
        x.cycleSecond = Callback<TSC_CycleSecond>(lookup, 201)(e.arg);
        for (uint32_t sg : {1u, 2u})
            x.currentStates[sg] = Callback<TSG_CurrentState>(lookup, 303)(e.arg, sg);
        for (uint32_t det : {11u, 21u}) {
            const int32_t n = Callback<TDet_FrontEnds>(lookup, 404)(e.arg, det);
            for (int32_t k = 1; k <= n; ++k)
                x.frontTimes.emplace_back(
                    det, static_cast<int32_t>(
                             std::lround(Callback<TDet_FrontEndTime>(lookup, 406)(e.arg, det, k))));
        }
        const int32_t telegrams = Callback<TCP_Telegrams>(lookup, 501)();
        for (int32_t i = 1; i <= telegrams; ++i)
            x.telegrams.emplace_back(Callback<TCP_Tele_CP>(lookup, 502)(i),
                                     Callback<TCP_Tele_Line>(lookup, 503)(i),
                                     Callback<TCP_Tele_Course>(lookup, 504)(i));
        x.type21 = Callback<TDet_Type>(lookup, 416)(e.arg, 21);
        seen.push_back(x);

        // The controller: signal group 1 green (core code 2) from 5 s, amber (8) at 40 s, red
        // (1) at 43 s, green again at 50 s; signal group 2 untouched. The cycle second counts the
        // steps; program 2 from 60 s; one record triple per step.
        const int32_t t = static_cast<int32_t>(std::lround(x.simTime));
        auto setState = Callback<TSG_SetState>(lookup, 302);
        if (t == 5 || t == 50) setState(e.arg, 1, 2, 0);
        if (t == 40) setState(e.arg, 1, 8, 0);
        if (t == 43) setState(e.arg, 1, 1, 0);
        Callback<TSC_SetCycleSecond>(lookup, 202)(e.arg, t % 90);
        if (t >= 60) Callback<TSC_SetProgramNumber>(lookup, 205)(e.arg, 2);
        Callback<TSC_WriteRecordValue>(lookup, 206)(e.arg, 1, 2, t);
    };

    RunSettings settings;
    settings.consoleMode = true;
    const RunResult r = Simulation(s, *library_, settings).Run();
    EXPECT_FALSE(r.Failed()) << r.incidents.FirstError()->text;
    EXPECT_EQ(r.errorStatus, 1);
    ASSERT_EQ(seen.size(), 120u);

    // The core's calls, in order: data files (relative names), initialization, steps, clean-up.
    std::vector<std::string> names;
    for (const auto& e : Core().events)
        if (e.name != "mavoInitVissimFkt" && e.name != "mavoCalculate" && e.name != "load" &&
            e.name != "unload")
            names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"mavoReadDataFiles", "mavoInit", "mavoCleanup"}));
    for (const auto& e : Core().events) {
        if (e.name != "mavoReadDataFiles") continue;
        EXPECT_EQ(e.arg, 42u);
        EXPECT_EQ(e.text1, "cfg/k42.xml");
    }
    EXPECT_EQ(Core().Count("mavoCalculate"), 120);

    // Clock, and the cycle second the core set in the step before.
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_DOUBLE_EQ(seen[k].simTime, static_cast<double>(k + 1));
        EXPECT_DOUBLE_EQ(seen[k].cycleSecond, k == 0 ? 0.0 : static_cast<double>(k % 90));
    }

    // Current states as the core sees them (core codes: 1 red, 3... green 2, amber 8).
    EXPECT_EQ(seen[4].currentStates[1], 1);  // 5 s: still red
    EXPECT_EQ(seen[5].currentStates[1], 2);  // 6 s: green, commanded at 5 s
    EXPECT_EQ(seen[40].currentStates[1], 8); // amber, commanded at 40 s
    EXPECT_EQ(seen[43].currentStates[1], 1); // red again
    EXPECT_EQ(seen[100].currentStates[2], 1);

    // The timeline of signal group 1.
    std::vector<std::tuple<double, int32_t>> rows;
    for (const auto& c : r.timeline)
        if (c.signalGroup == 1) rows.emplace_back(c.time, c.code);
    EXPECT_EQ(rows, (std::vector<std::tuple<double, int32_t>>{
                        {0.0, 4}, {5.0, 2}, {40.0, 5}, {43.0, 4}, {50.0, 2}}));

    // Every front end the model produced reached the core with its time in hundredths.
    std::vector<std::tuple<uint32_t, int32_t>> produced, received;
    for (const auto& m : r.detectorMarks) {
        const double within = m.time - std::floor(m.time + 1e-9);
        produced.emplace_back(static_cast<uint32_t>(m.detector),
                              static_cast<int32_t>(std::lround(within * 100.0)));
    }
    for (const auto& x : seen)
        for (const auto& f : x.frontTimes)
            received.push_back(f);
    std::sort(produced.begin(), produced.end());
    std::sort(received.begin(), received.end());
    EXPECT_GT(received.size(), 10u);
    EXPECT_EQ(produced, received);
    EXPECT_EQ(seen.back().type21, 7);

    // Telegrams: the buses at 3 s, 43 s, 83 s with courses 9, 10, 11 at call point 101.
    std::vector<std::tuple<int32_t, int32_t, int32_t>> telegrams;
    for (const auto& x : seen)
        for (const auto& t : x.telegrams)
            telegrams.push_back(t);
    EXPECT_EQ(telegrams, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                             {101, 5, 9}, {101, 5, 10}, {101, 5, 11}}));

    // Program change and record triples back in the simulator.
    ASSERT_EQ(r.controllers.size(), 1u);
    ASSERT_EQ(r.controllers[0].programChanges.size(), 1u);
    EXPECT_DOUBLE_EQ(r.controllers[0].programChanges[0].time, 60.0);
    EXPECT_EQ(r.controllers[0].programChanges[0].to, 2);
    ASSERT_EQ(r.records.size(), 120u);
    EXPECT_EQ(r.records[9].value, 10);
    EXPECT_DOUBLE_EQ(r.records[9].time, 10.0);
}

TEST_F(LibraryTest, AnErrorOfTheLibraryStopsTheRun) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    RunSettings settings;
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "console mode" : "windows");
        Core().Clear();
        Core().onEvent = [&](const simtest::CoreEvent& e, TLookup lookup) {
            if (e.name != "mavoCalculate") return;
            // At 7 s the core asks for a controller that does not exist: a general error.
            if (std::lround(Callback<TSim_Time>(lookup, 101)()) == 7)
                Callback<TSC_CycleSecond>(lookup, 201)(999);
        };
        settings.consoleMode = console;
        ::testing::internal::CaptureStderr();
        const RunResult r = Simulation(s, *library_, settings).Run();
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.Failed());
        EXPECT_EQ(r.errorStatus, 3);
        // The step of the error is finished, then the run ends.
        EXPECT_EQ(r.steps, 7);
        EXPECT_EQ(Core().Count("mavoCleanup"), 1);
        // The library names its error through simhost's hook: no box, nothing on its own.
        ASSERT_EQ(r.incidents.ErrorCount(), 1);
        const Incident& first = *r.incidents.FirstError();
        EXPECT_EQ(first.text, "controller 42, calculate (3): the coupling reported: Allgemeiner "
                              "Fehler! Funktion: LSA_PUFF.SetLSAPuffer Grund: SC No. 999 not "
                              "found!");
        EXPECT_DOUBLE_EQ(first.firstTime, 7.0);
        EXPECT_TRUE(Core().boxes.empty());
        EXPECT_EQ(stderrText, "");
        // The library's lasting error state fails the following commands silently.
        library_ =
            std::make_unique<ControllerLibrary>(simtest::ControllerLibraryWithTestCore(dir_));
    }
}

TEST_F(LibraryTest, UnknownDetectorsOfTheCoreGiveWarningsAndAnErrorFile) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    Core().onEvent = [&](const simtest::CoreEvent& e, TLookup lookup) {
        if (e.name == "mavoCalculate") Callback<TDet_Presence>(lookup, 403)(e.arg, 55);
    };
    RunSettings settings;
    settings.consoleMode = true;
    const RunResult r = Simulation(s, *library_, settings).Run();
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.errorStatus, 2);
    EXPECT_EQ(r.errorFileName, "Mavo_Vissim.so.err");
    EXPECT_EQ(r.steps, 120);
    // Each unknown number is one warning of the library, which the run counts (besides the
    // signal states the test core never commands).
    ASSERT_EQ(r.incidents.WarningCount(), 2);
    EXPECT_EQ(r.incidents.Warnings()[0].text,
              "controller 42, calculate (3): the coupling warned: Funktion Det_Presence: "
              "Detektornummer 55 unbekannt!");
    EXPECT_EQ(r.incidents.Warnings()[0].count, 1);
}

} // namespace
