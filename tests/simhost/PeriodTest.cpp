// The analysis period: a warm-up the figures leave out, intervals, junction figures, arrivals on
// green, stops, public-transport and pedestrian delay, and the files that show them.
#include "simhost/Analysis.h"
#include "simhost/Outputs.h"
#include "simhost/Scenario.h"
#include "simhost/SignalStates.h"
#include "simhost/Simulation.h"
#include "simhost/Traffic.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace simhost;

using StateAt = std::function<int32_t(int64_t second)>;

// Buses every 10 s from `firstDeparture` on an approach of 300 m at 10 m/s: 30 s from the
// entry to the stop line, no cars, so that every figure can be worked out by hand.
ScenarioController BusApproach(double firstDeparture, double saturationFlow) {
    // Buses only, because vehiclesPerHour is 0. At 36 km/h, which is 10 m/s, the 300 m approach
    // takes 30 s to drive, so a bus that enters at t reaches the stop line at t + 30 s.
    ScenarioController c;
    c.number = 1;
    c.configFile = "c.xml";
    c.signalGroups.push_back({1, "K1", 5, 2, 3, 1});
    ScenarioApproach a;
    a.signalGroup = 1;
    a.vehiclesPerHour = 0.0;
    a.saturationFlow = saturationFlow;
    a.length = 300.0;
    a.speedKmh = 36.0;
    c.approaches.push_back(a);
    ScenarioLine line;
    line.line = 5;
    line.signalGroup = 1;
    line.headway = 10.0;
    line.firstDeparture = firstDeparture;
    line.length = 12; // 14 m from one bus's front to the next in a queue
    c.lines.push_back(line);
    return c;
}

// Converts whole seconds to ticks. A warm-up becomes the tick the figures start from. An interval
// of 0 yields no intervals, as the cases with interval 0 expect. The default sample step of 10 s
// gives one queue sample per 10 s of the period, for example 20 samples over 200 s without a
// warm-up.
AnalysisPeriod Period(int64_t warmUp, int64_t interval, int64_t sampleStep = 10) {
    AnalysisPeriod p;
    p.fromTick = warmUp * kTicksPerSecond;
    p.intervalTicks = interval * kTicksPerSecond;
    p.sampleTicks = sampleStep * kTicksPerSecond;
    return p;
}

// Steps of one second with the state `stateAt` gives for each.
void Drive(ControllerTraffic& traffic, int64_t seconds, const StateAt& stateAt) {
    // `since` is the tick at which the current state began, so a ShownState reports how long that
    // state has been on. `last` starts at -1, which no state code matches, so the first step
    // always sets `since` to tick 0.
    int64_t since = 0;
    int32_t last = -1;
    for (int64_t k = 0; k < seconds; ++k) {
        const int32_t code = stateAt(k);
        // Only a change of code moves `since`. A green held for many steps keeps its first tick,
        // so the traffic model can tell a fresh green from a continuing one.
        if (code != last) since = k * kTicksPerSecond;
        last = code;
        const ShownState shown[] = {{code, since}};
        // Each call covers the half-open step [k, k + 1) seconds in ticks. The single shown state
        // belongs to signal group 1, the only group in these scenarios.
        traffic.Step(k * kTicksPerSecond, (k + 1) * kTicksPerSecond, shown);
    }
}

// A constant state for every second.
StateAt Always(int32_t code) {
    return [code](int64_t) { return code; };
}

// Red, then green from `green` on.
StateAt RedUntil(int64_t green) {
    // Second `green` itself is already green: RedUntil(150) is red for seconds 0 to 149.
    return [green](int64_t k) { return k < green ? sssRed : sssGreen; };
}

// The fields are in the order the cases below list them: arrived, served, arrivals on green,
// vehicles that stopped at least once, and stops in total. A vehicle that stops twice adds 1 to
// stopped and 2 to stops.
struct Counts {
    int64_t arrived, served, onGreen, stopped, stops;
};

// One bus case. warmUp and interval are in seconds. `period` holds the expected figures over the
// whole period after the warm-up, and `intervals` holds one Counts per interval. queueSamples are
// in metres, one per 10 s sample step.
struct BusCase {
    const char* what;
    double firstDeparture;
    double saturationFlow;
    StateAt state;
    int64_t warmUp;
    int64_t interval;
    Counts period;
    std::vector<Counts> intervals;
    double delaySum; // seconds
    std::vector<double> queueSamples;
    // Lets gtest print the case by its description instead of its bytes.
    friend void PrintTo(const BusCase& c, std::ostream* os) { *os << c.what; }
};

class BusPeriodTest : public ::testing::TestWithParam<BusCase> {};

// 200 s of buses; the one that arrives at t reaches the stop line at t + 30 s.
TEST_P(BusPeriodTest, FiguresCountTheVehiclesThatArrivedInThePeriod) {
    const BusCase& p = GetParam();
    ControllerTraffic traffic(BusApproach(p.firstDeparture, p.saturationFlow), 1,
                              Period(p.warmUp, p.interval));
    Drive(traffic, 200, p.state);
    const Approach& approach = traffic.Approaches().at(0);
    auto check = [](const ApproachStats& s, const Counts& c) {
        EXPECT_EQ(s.arrived, c.arrived);
        EXPECT_EQ(s.served, c.served);
        // There are no cars, so every served vehicle is a bus and the bus figures must match the
        // totals.
        EXPECT_EQ(s.busesServed, c.served);
        EXPECT_EQ(s.arrivalsOnGreen, c.onGreen);
        EXPECT_EQ(s.stopped, c.stopped);
        EXPECT_EQ(s.stops, c.stops);
    };
    const ApproachStats& s = approach.Stats();
    check(s, p.period);
    // The period's length in seconds excludes the warm-up: 200 − 100 = 100 s in the warm-up cases.
    EXPECT_DOUBLE_EQ(s.seconds, static_cast<double>(200 - p.warmUp));
    // The 0.1 s tolerance absorbs the rounded delays in the hand-worked sums, such as 16.41 s.
    EXPECT_NEAR(s.delaySum, p.delaySum, 0.1);
    EXPECT_NEAR(s.busDelaySum, p.delaySum, 0.1);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].line, 5);
    EXPECT_EQ(s.lines[0].served, p.period.served);
    EXPECT_EQ(s.queueSamples, p.queueSamples);
    ASSERT_EQ(approach.Intervals().size(), p.intervals.size());
    for (std::size_t i = 0; i < p.intervals.size(); ++i) {
        SCOPED_TRACE("interval " + std::to_string(i));
        check(approach.Intervals()[i], p.intervals[i]);
        // Every interval in these cases is a full `interval` long, because the 200 s run ends
        // exactly on a boundary.
        EXPECT_DOUBLE_EQ(approach.Intervals()[i].seconds, static_cast<double>(p.interval));
    }
}

// Ten zero samples fill a period of 100 s after a warm-up of 100 s at one sample per 10 s.
const std::vector<double> kNoQueue(10, 0.0);

// Samples fall at the end of each 10 s step after the warm-up: 110, 120, …, 200 s with a warm-up
// of 100 s. A single queued bus gives 12 m, its length, and each bus behind it adds 14 m, so two
// buses make 26 m and three make 40 m. In the red-until-150 case, bus 105 stands at the stop line
// from 135 s, giving 12 m at 140 s. Bus 115 joins at 145 s, giving 26 m at 150 s. With a warm-up
// of 90 s there are 11 samples, at 100 to 200 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusPeriodTest,
    ::testing::Values(
        // Arrivals 5, 15, ..., 195 s; served before the end those up to 165 s.
        BusCase{"without warm-up every bus counts",
                5,
                1800,
                Always(sssGreen),
                0,
                0,
                {20, 17, 17, 0, 0},
                {},
                0.0,
                std::vector<double>(20, 0.0)},
        BusCase{"a warm-up leaves out the buses that arrived in it",
                5,
                1800,
                Always(sssGreen),
                100,
                0,
                {10, 7, 7, 0, 0},
                {},
                0.0,
                kNoQueue},
        BusCase{"intervals split the period by the arrivals",
                5,
                1800,
                Always(sssGreen),
                100,
                50,
                {10, 7, 7, 0, 0},
                {{5, 5, 5, 0, 0}, {5, 2, 2, 0, 0}},
                0.0,
                kNoQueue},
        // The buses of 105 and 115 s reach the stop line on red and stop (the second moves up
        // 14 m behind the first when green comes: no new stop); 105 leaves at 150 s (15 s
        // late), 115 one saturation headway later at 152 s (7 s late); the others come on green.
        BusCase{"red until 150 s: arrivals on green, stops, delay",
                105,
                1800,
                RedUntil(150),
                100,
                0,
                {10, 7, 5, 2, 2},
                {},
                22.0,
                {0, 0, 0, 12, 26, 0, 0, 0, 0, 0}},
        // Buses of 95 to 115 s queue on red (at 0, 14 and 28 m). A short green at 150 s: 95
        // leaves, 105 follows without stopping (a short saturation headway), 115 drives on
        // 28 m and stops again on red at the stop line: two stops; 125 and 135 queue behind it;
        // green again at 170 s serves them (late: 25, 16.41, 25, 16.41, 7.81 s).
        BusCase{"a vehicle that drives on and stops again stops twice",
                95,
                7200,
                [](int64_t k) { return k < 150 || (k >= 152 && k < 170) ? sssRed : sssGreen; },
                90,
                0,
                {11, 8, 3, 5, 6},
                {},
                25.0 + 16.41 + 25.0 + 16.41 + 7.81,
                {0, 0, 0, 12, 26, 40, 26, 40, 0, 0, 0}}));

// minLongest and maxLongest bound the longest wait in seconds. Both are 0 where nobody should wait
// at all.
struct PedestrianCase {
    const char* what;
    StateAt state;
    int64_t warmUp;
    bool allServed;
    double minLongest, maxLongest; // the longest wait
    friend void PrintTo(const PedestrianCase& c, std::ostream* os) { *os << c.what; }
};

class PedestrianTest : public ::testing::TestWithParam<PedestrianCase> {};

// 3600 pedestrians per hour for 200 s at a crossing without vehicles.
TEST_P(PedestrianTest, PedestriansWaitFromTheirArrivalUntilGreen) {
    const PedestrianCase& p = GetParam();
    ScenarioController c;
    c.number = 1;
    c.configFile = "c.xml";
    c.signalGroups.push_back({1, "F1", 5, 2, 0, 0});
    // Pedestrians at signal group 1, 3600 per hour.
    c.pedestrians.push_back({1, 3600.0});
    ControllerTraffic traffic(c, 3, Period(p.warmUp, 0));
    Drive(traffic, 200, p.state);
    ASSERT_EQ(traffic.Approaches().size(), 1u);
    const ApproachStats& s = traffic.Approaches()[0].Stats();
    // The controller has no vehicle approach, so the only approach listed carries pedestrians
    // alone and counts no vehicle arrivals.
    EXPECT_FALSE(s.vehicles);
    EXPECT_TRUE(s.pedestrians);
    EXPECT_EQ(s.arrived, 0);
    // About one a second; a Poisson process, so not exactly.
    EXPECT_GT(s.pedestriansArrived, (200 - p.warmUp) * 2 / 3);
    EXPECT_LT(s.pedestriansArrived, (200 - p.warmUp) * 4 / 3);
    // On red throughout nobody is served. Otherwise every arrival in the period has crossed before
    // the run ends.
    EXPECT_EQ(s.pedestriansServed, p.allServed ? s.pedestriansArrived : 0);
    EXPECT_GE(s.pedestrianDelayMax, p.minLongest);
    EXPECT_LE(s.pedestrianDelayMax, p.maxLongest);
    // The mean is only formed when someone crossed, which avoids a division by zero on red
    // throughout.
    if (s.pedestriansServed > 0) {
        const double mean = s.pedestrianDelaySum / static_cast<double>(s.pedestriansServed);
        EXPECT_LE(mean, s.pedestrianDelayMax);
        // Only the cases with a positive longest wait must show a positive mean. In the all-green
        // and dark cases the mean stays 0.
        if (p.maxLongest > 0) {
            EXPECT_GT(mean, 0.0);
        }
    }
}

// Dark counts like green: nobody waits. Green flashing does not let anyone start, so pedestrians
// waiting through 100 s of it behave as if it were red. The lower bound of 90 s allows the first
// pedestrian to arrive up to 10 s after the start. After a warm-up of 100 s, everyone who counts
// arrives on green.
INSTANTIATE_TEST_SUITE_P(
    Cases, PedestrianTest,
    ::testing::Values(PedestrianCase{"green: nobody waits", Always(sssGreen), 0, true, 0, 0},
                      PedestrianCase{"dark: nobody waits", Always(sssDark), 0, true, 0, 0},
                      PedestrianCase{"red: nobody crosses", Always(sssRed), 0, false, 0, 0},
                      PedestrianCase{"red until 100 s: the first wait almost 100 s", RedUntil(100),
                                     0, true, 90, 100},
                      PedestrianCase{
                          "green flashing is no start: they wait for green",
                          [](int64_t k) { return k < 100 ? sssGreenFlashing : sssGreen; }, 0, true,
                          90, 100},
                      PedestrianCase{"after a warm-up of 100 s nobody who counts waits",
                                     RedUntil(100), 100, true, 0, 0}));

// Both runs get the same scenario except for the pedestrians, the same second argument 9 and the
// same 60 s cycle of 25 s green and 35 s red. The vehicle figures must therefore agree exactly,
// delay sum included, which shows the pedestrians do not disturb the vehicle traffic.
TEST(PedestrianTest, PedestriansLeaveTheVehiclesAsTheyWere) {
    ScenarioController c = BusApproach(5, 1800);
    c.approaches[0].vehiclesPerHour = 900;
    ControllerTraffic without(c, 9);
    c.pedestrians.push_back({1, 2000.0});
    ControllerTraffic with(c, 9);
    const StateAt cycle = [](int64_t k) { return k % 60 < 25 ? sssGreen : sssRed; };
    Drive(without, 600, cycle);
    Drive(with, 600, cycle);
    const ApproachStats& a = without.Approaches()[0].Stats();
    const ApproachStats& b = with.Approaches()[0].Stats();
    EXPECT_EQ(a.arrived, b.arrived);
    EXPECT_EQ(a.served, b.served);
    EXPECT_DOUBLE_EQ(a.delaySum, b.delaySum);
    EXPECT_EQ(a.pedestriansArrived, 0);
    EXPECT_GT(b.pedestriansArrived, 0);
}

// The sample step is the period's length divided by 720, rounded up to whole seconds. 720 s gives
// 1 s, 721 s gives 2 s, 3600 s gives 5 s, and 3600 s with a warm-up of 900 s leaves 2700 s, which
// gives 4 s. 86400 s gives 120 s. Short runs such as 100 s or 100.5 s stay at 1 s.
TEST(AnalysisPeriodTest, QueueSamplesAreWholeSecondsApartAndAtMostAbout720) {
    struct Case {
        double duration;
        int64_t warmUp;
        int64_t sampleSeconds;
    };
    for (const Case c : {Case{100, 0, 1}, Case{720, 0, 1}, Case{721, 0, 2}, Case{3600, 0, 5},
                         Case{3600, 900, 4}, Case{100.5, 0, 1}, Case{86400, 0, 120}}) {
        Scenario s;
        s.duration = c.duration;
        s.warmUp = c.warmUp;
        s.interval = 300;
        const AnalysisPeriod p = AnalysisPeriod::Of(s);
        EXPECT_EQ(p.sampleTicks, c.sampleSeconds * kTicksPerSecond) << c.duration;
        EXPECT_EQ(p.fromTick, c.warmUp * kTicksPerSecond);
        EXPECT_EQ(p.intervalTicks, 300 * kTicksPerSecond);
    }
}

// A group whose arrivals all count as served, with a flow of 10 times its served count. A mean
// delay below 20 s makes every arrival come on green with no stops. A delay of 20 s or more makes
// no arrivals on green and 1.5 stops per vehicle. This lets the junction's weighted shares be
// worked out by hand.
SignalGroupFigures Group(int32_t controller, int64_t served, double delay, double x,
                         int64_t publicTransport = 0, double publicTransportDelay = 0.0) {
    SignalGroupFigures f;
    f.controller = controller;
    f.hasTraffic = true;
    f.arrived = f.served = served;
    f.flow = static_cast<double>(served) * 10.0;
    f.meanDelay = delay;
    f.degreeOfSaturation = x;
    f.arrivalsOnGreen = delay < 20 ? 1.0 : 0.0;
    f.stopsPerVehicle = delay < 20 ? 0.0 : 1.5;
    f.servedPublicTransport = publicTransport;
    f.publicTransportDelay = publicTransportDelay;
    return f;
}

// Intervals are cut on the clock, at the multiples of their length since midnight: the quarter
// hour that holds a program change at 9:00 ends there. The warm-up and a start between two
// boundaries only shorten the first interval.
TEST(AnalysisPeriodTest, IntervalsAreCutOnTheClock) {
    // In the 08:37:30 cases, the first boundary after the start is 08:45:00, 450 s into the run. A
    // warm-up of 600 s passes that boundary, so the first interval runs from 600 s to 09:00:00 at
    // 1350 s. Starting at 23:50:00 with hourly intervals, the first boundary is midnight, 600 s
    // in, and the next one is 4200 s.
    struct Case {
        const char* startTime;
        int warmUp;
        int interval;
        std::vector<int64_t> starts; // seconds into the run
    };
    for (const Case& c : {Case{"08:30:00", 300, 900, {300, 900, 1800, 2700}},
                          Case{"08:30:00", 0, 900, {0, 900, 1800, 2700}},
                          Case{"08:37:30", 0, 900, {0, 450, 1350, 2250}},
                          Case{"08:37:30", 600, 900, {600, 1350, 2250, 3150}},
                          Case{"23:50:00", 0, 3600, {0, 600, 4200}}}) {
        SCOPED_TRACE(std::string(c.startTime) + " warm-up " + std::to_string(c.warmUp));
        const Scenario s = ParseScenario(
            "<SimhostScenario startTime=\"" + std::string(c.startTime) + "\" warmUp=\"" +
                std::to_string(c.warmUp) + "\" interval=\"" + std::to_string(c.interval) +
                "\"><Controller number=\"1\" config=\"c.xml\"><SignalGroup number=\"1\"/>"
                "</Controller></SimhostScenario>",
            "s.xml");
        const AnalysisPeriod p = AnalysisPeriod::Of(s);
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            const int64_t start = c.starts[i] * kTicksPerSecond;
            EXPECT_EQ(p.IntervalStart(i), start) << i;
            // The tick just before a start belongs to the previous interval, so the intervals meet
            // without a gap or an overlap.
            EXPECT_EQ(p.IntervalOf(start), i);
            if (i > 0) {
                EXPECT_EQ(p.IntervalOf(start - 1), i - 1);
            }
        }
    }
    const Scenario s = ParseScenario(
        "<SimhostScenario startTime=\"08:30:00\"><Controller number=\"1\" config=\"c.xml\">"
        "<SignalGroup number=\"1\"/></Controller></SimhostScenario>",
        "s.xml");
    // Fractions of a second are dropped, so 1799.5 s gives 08:59:59. 57600 s is 16 h after 08:30,
    // shown as 24:30:00 instead of wrapping to 00:30.
    EXPECT_EQ(s.ClockText(0), "08:30:00");
    EXPECT_EQ(s.ClockText(1799.5), "08:59:59");
    EXPECT_EQ(s.ClockText(57600), "24:30:00");
}

TEST(JunctionTest, TheDelayIsWeightedByTheServedVehicles) {
    // A pedestrian-only group of controller 7. Its 30 s wait is the junction's pedestrian delay,
    // and it must add nothing to the vehicle figures or to `served`.
    SignalGroupFigures walk;
    walk.controller = 7;
    walk.hasPedestrians = true;
    walk.pedestrians = 12;
    walk.pedestriansServed = 10;
    walk.pedestrianDelay = 30.0;
    walk.pedestrianDelayMax = 70.0;
    struct Case {
        const char* what;
        std::vector<SignalGroupFigures> groups;
        double delay;
        char los;
        double onGreen, stops, publicTransportDelay, pedestrianDelay;
    };
    // Case 1: (10 × 10 + 30 × 30) / 40 = 25 s. Only the 10-vehicle group arrives on green, so the
    // share is 10/40 = 0.25, and stops are 1.5 × 30/40 = 1.125. Case 2: (30 × 5 + 10 × 45) / 40 =
    // 15 s, level B despite x = 1.3. Case 3 ignores controller 8: (20 × 40 + 20 × 20) / 40 = 30 s.
    // Public transport gives (2 × 20 + 6 × 4) / 8 = 8 s.
    const Case cases[] = {
        {"10 vehicles of 10 s and 30 of 30 s",
         {Group(7, 10, 10.0, 0.5), Group(7, 30, 30.0, 0.8)},
         25.0,
         'C',
         0.25,
         1.125,
         0.0,
         0.0},
        {"an overloaded group makes only its own level F",
         {Group(7, 30, 5.0, 1.3), Group(7, 10, 45.0, 0.4)},
         15.0,
         'B',
         0.75,
         0.375,
         0.0,
         0.0},
        {"another controller's groups and pedestrians apart",
         {Group(7, 20, 40.0, 0.9, 2, 20.0), Group(8, 100, 1.0, 0.1), walk,
          Group(7, 20, 20.0, 0.9, 6, 4.0)},
         30.0,
         'C',
         0.0,
         1.5,
         8.0,
         30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JunctionFigures j = Junction(7, "J", c.groups);
        EXPECT_DOUBLE_EQ(j.meanDelay, c.delay);
        EXPECT_EQ(j.levelOfService, c.los);
        EXPECT_DOUBLE_EQ(j.arrivalsOnGreen, c.onGreen);
        EXPECT_DOUBLE_EQ(j.stopsPerVehicle, c.stops);
        EXPECT_DOUBLE_EQ(j.publicTransportDelay, c.publicTransportDelay);
        EXPECT_DOUBLE_EQ(j.pedestrianDelay, c.pedestrianDelay);
        EXPECT_EQ(j.served, 40);
    }
}

// Answers the calls of a run: signal group 1 of controller 3 is commanded green in the steps
// of [greenFrom, greenTo) and red after them.
class ScriptedApi final : public ControllerApi {
  public:
    ScriptedApi(int64_t greenFrom, int64_t greenTo) : from_(greenFrom), to_(greenTo) {}
    // Accepts every value that is set.
    int32_t SetValue(int32_t, int32_t, int32_t, int32_t, int32_t, double, const char*) override {
        return 1;
    }
    // Types 10 and 1011 are answered with 1 and other types with 0. Type 2002 is answered with a
    // state: sssNoCommand for any group but 1, and for group 1 green inside [from_, to_) steps and
    // red otherwise.
    int32_t GetValue(int32_t type, int32_t, int32_t idx1, int32_t, int32_t* out, double*,
                     char*) override {
        *out = type == 10 || type == 1011 ? 1 : 0;
        if (type == 2002)
            *out = idx1 != 1 ? sssNoCommand : step_ >= from_ && step_ < to_ ? sssGreen : sssRed;
        return 1;
    }
    int32_t Command(int32_t command, int32_t) override {
        // Only command 3 advances the step that the state answers refer to.
        if (command == 3) ++step_;
        return 1;
    }

  private:
    int64_t from_, to_;
    int64_t step_ = 0;
};

// No startTime is given, so clock texts count from 00:00:00. Group 1 has an approach with no
// vehicles, and group 2 has only pedestrians.
const char* kGreenScenario = R"(
<SimhostScenario duration="200" warmUp="100" interval="50">
  <Controller number="3" name="Ring" config="c.xml">
    <SignalGroup number="1" name="Main"/>
    <SignalGroup number="2" name="Walk"/>
    <Approach signalGroup="1" vehiclesPerHour="0"/>
    <Pedestrians signalGroup="2" perHour="100"/>
  </Controller>
</SimhostScenario>)";

TEST(PeriodRunTest, GreenCountsInThePeriodAndItsIntervals) {
    const Scenario s = ParseScenario(kGreenScenario, "g.xml");
    // Commanded in the 80th to the 129th step: green from 80 s to 130 s.
    ScriptedApi api(80, 130);
    const RunResult r = Simulation(s, api).Run();
    ASSERT_EQ(r.controllers.size(), 1u);
    // Green from 80 s to 130 s overlaps the period from 100 s by 30 s. All 30 s fall in the first
    // interval, [100, 150), and none in the second.
    EXPECT_EQ(r.controllers[0].greenSeconds, (std::vector<double>{30.0, 0.0}));
    EXPECT_EQ(r.controllers[0].intervalGreenSeconds,
              (std::vector<std::vector<double>>{{30.0, 0.0}, {0.0, 0.0}}));

    const auto figures = Figures(s, r);
    ASSERT_EQ(figures.size(), 2u);
    // The shares are 30 s of the 100 s period, and 30 s of the first 50 s interval.
    EXPECT_DOUBLE_EQ(figures[0].greenShare, 0.3);
    EXPECT_TRUE(figures[0].hasTraffic);
    EXPECT_FALSE(figures[1].hasTraffic);
    EXPECT_TRUE(figures[1].hasPedestrians);

    const auto intervals = Intervals(s, r);
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_DOUBLE_EQ(intervals[0].period.from, 100.0);
    EXPECT_DOUBLE_EQ(intervals[0].period.to, 150.0);
    EXPECT_DOUBLE_EQ(intervals[1].period.to, 200.0);
    EXPECT_DOUBLE_EQ(intervals[0].groups[0].greenShare, 0.6);
    EXPECT_DOUBLE_EQ(intervals[1].groups[0].greenShare, 0.0);
    ASSERT_EQ(intervals[0].junctions.size(), 1u);
    EXPECT_EQ(intervals[0].junctions[0].name, "Ring");

    EXPECT_EQ(PeriodText(s, r),
              "cover 100 s to 200 s (the first 100 s are warm-up); per 50 s in intervals.csv");
    // Cutting the run at 60 s, inside the 100 s warm-up, leaves no period, and so no intervals.
    RunResult early = r;
    early.simulatedSeconds = 60.0;
    EXPECT_EQ(PeriodText(s, early), "none: the run ended in its warm-up of 100 s");
    EXPECT_TRUE(Intervals(s, early).empty());
}

// A run of the scenario above as the model would leave it, with figures set by hand.
RunResult HandMadeRun() {
    // The whole period holds delays of 0, 4, 12 and 24 s: a sum of 40 s over 4 served, so a mean
    // of 10 s. The first interval carries all the traffic and the second carries none.
    RunResult r;
    r.plannedSteps = r.steps = 200;
    r.simulatedSeconds = 200.0;
    ControllerResult c;
    c.number = 3;
    c.name = "Ring";
    c.greenSeconds = {30.0, 50.0};
    c.intervalGreenSeconds = {{30.0, 25.0}, {0.0, 25.0}};
    ApproachStats a;
    a.signalGroup = 1;
    a.saturationFlow = 1800.0;
    a.seconds = 100.0;
    a.effectiveGreenSeconds = 30.0;
    a.arrived = 5;
    a.served = 4;
    a.busesServed = 1;
    a.busDelaySum = 3.0;
    a.arrivalsOnGreen = 1;
    a.stopped = 3;
    a.stops = 4;
    for (const double d : {0.0, 4.0, 12.0, 24.0}) {
        a.delays.Add(d);
        a.delaySum += d;
    }
    a.lines = {{5, 1, 3.0}};
    a.queueSamples = {0.0, 6.5, 13.0};
    ApproachStats first = a, second = a;
    second.arrived = 0;
    second.served = second.busesServed = second.arrivalsOnGreen = second.stopped = second.stops = 0;
    second.delaySum = second.busDelaySum = 0.0;
    // The second interval is emptied of delays too, keeping the 5 s bins that delays.csv groups
    // by.
    second.delays = DelayHistogram(5.0);
    first.seconds = second.seconds = 50.0;
    // Each interval is 50 s long. The first holds the whole 30 s of effective green and the second
    // holds none.
    first.effectiveGreenSeconds = 30.0;
    second.effectiveGreenSeconds = 0.0;
    ApproachStats walk;
    walk.signalGroup = 2;
    walk.vehicles = false;
    walk.pedestrians = true;
    walk.pedestriansArrived = 3;
    walk.pedestriansServed = 2;
    walk.pedestrianDelaySum = 50.0;
    walk.pedestrianDelayMax = 40.0;
    c.approaches = {a, walk};
    // The pedestrian group's figures are repeated unchanged in both intervals.
    c.approachIntervals = {{first, second}, {walk, walk}};
    r.controllers.push_back(c);
    return r;
}

// In the junction row, the 0.333 comes from a capacity of 1800 × 30/100 = 540 per hour, and
// 180/540 = 1/3. The share on green is 1 of 4 served (0.25), the share stopped is 3 of 4 (0.75),
// and stops are 4/4 = 1. The pedestrian fields are 3 arrived, 2 crossed, a mean wait of 50/2 = 25
// s and a longest wait of 40 s. Per interval of 50 s, 5 arrivals give 360 per hour and the
// capacity is 1800 × 30/50 = 1080. The empty second interval shows "-" for its level.
TEST(PeriodOutputsTest, JunctionsIntervalsQueuesAndDelaysAsTables) {
    const Scenario s = ParseScenario(kGreenScenario, "g.xml");
    const RunResult r = HandMadeRun();
    std::ostringstream junctions, intervals, queues, delays;
    WriteJunctionsCsv(junctions, s, r);
    WriteIntervalsCsv(intervals, s, r);
    WriteQueuesCsv(queues, s, r);
    WriteDelaysCsv(delays, r);
    // 5 arrivals in 100 s: 180 per hour; 4 served with 10 s on average: level A.
    EXPECT_EQ(junctions.str(),
              std::string(kJunctionsHeader) +
                  "3,\"Ring\",5,4,180,10,A,0.3333333333333333,0.25,0.75,1,1,3,3,2,25,40,100.0,"
                  "200.0,0\n");
    EXPECT_EQ(
        intervals.str(),
        std::string(kIntervalsHeader) +
            "100.0,150.0,00:01:40,00:02:30,signal_group,3,1,\"Main\",0.6,5,4,360,1080,0."
            "3333333333333333,10,"
            "24.5,A,0.25,0.75,1,1,3,0,0,,,,\n"
            "100.0,150.0,00:01:40,00:02:30,signal_group,3,2,\"Walk\",0.5,,,,,,,,,,,,,,,,3,2,25,40\n"
            "100.0,150.0,00:01:40,00:02:30,junction,3,,\"Ring\",,5,4,360,,,10,,A,0.25,0.75,1,1,3,,,"
            "3,2,25,40\n"
            "150.0,200.0,00:02:30,00:03:20,signal_group,3,1,\"Main\",0,0,0,0,0,0,0,0,-,,,,0,,0,0,,,"
            ",\n"
            "150.0,200.0,00:02:30,00:03:20,signal_group,3,2,\"Walk\",0.5,,,,,,,,,,,,,,,,3,2,25,40\n"
            "150.0,200.0,00:02:30,00:03:20,junction,3,,\"Ring\",,0,0,0,,,0,,-,,,,0,,,,3,2,25,40\n");
    // Every 10 s from the end of the warm-up on (100 s over at most 720 samples: 1 s here, as
    // the scenario's own period gives it).
    EXPECT_EQ(queues.str(), std::string(kQueuesHeader) + "101,3,1,0.0\n"
                                                         "102,3,1,6.5\n"
                                                         "103,3,1,13.0\n");
    // Delays 0, 4, 12 and 24 s: 0 to 5 s twice, 10 to 15 s once, 20 s and more once.
    EXPECT_EQ(delays.str(), std::string(kDelaysHeader) + "3,1,0,5,2\n"
                                                         "3,1,10,15,1\n"
                                                         "3,1,20,,1\n");

    const std::string summary = SummaryCsv(s, r);
    EXPECT_EQ(summary.substr(0, summary.find('\n') + 1), kSummaryHeader);
    EXPECT_NE(
        summary.find("\n3,1,\"Main\",1,0.3,5,4,1,0,0,180,540,0.3333333333333333,10,24.5,A,0,0,"
                     "200.0,0,0.25,0.75,1,3,,,,,100.0,200.0\n"),
        std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\n3,2,\"Walk\",1,0.5,,,,,,,,,,,,,,200.0,0,,,,,3,2,25,40,100.0,"
                           "200.0\n"),
              std::string::npos)
        << summary;

    // A default context is enough for the summary text to contain the figures checked below.
    SummaryContext context;
    const std::string text = SummaryText(s, r, context);
    for (const char* part :
         {"figures:            cover 100 s to 200 s (the first 100 s are warm-up); per 50 s in "
          "intervals.csv\n",
          "  junction: 4 vehicles served, mean delay 10.0 s, LOS A (by the delay), 25% arrived "
          "on green, 1.00 stops per vehicle\n",
          "  junction: public transport 1 served, mean delay 3.0 s; pedestrians 2 crossed, "
          "mean wait 25.0 s\n",
          "      public transport: mean delay 3.0 s; line 5: 1 served, 3.0 s\n",
          "      pedestrians: 3 arrived, mean wait 25.0 s, longest 40.0 s\n",
          "not the HCM\ncontrol delay"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

} // namespace
