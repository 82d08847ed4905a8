// The traffic model: deterministic for a seed, vehicles conserved, discharge by signal state,
// detector events and public-transport telegrams where and when vehicles pass.
#include "simhost/Traffic.h"
#include "simhost/SignalStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

using namespace simhost;

ScenarioController OneApproach(double vehiclesPerHour, double saturation, int lanes = 1) {
    ScenarioController c;
    c.number = 1;
    c.configFile = "c.xml";
    c.signalGroups.push_back({1, "K1", 5, 2, 3, 1});
    ScenarioApproach a;
    a.signalGroup = 1;
    a.vehiclesPerHour = vehiclesPerHour;
    a.saturationFlow = saturation;
    a.lanes = lanes;
    a.length = 300.0;
    a.speedKmh = 36.0; // 10 m/s: easy arithmetic
    c.approaches.push_back(a);
    return c;
}

ScenarioDetector Loop(int32_t number, double position, double length, int32_t lane = 1) {
    ScenarioDetector d;
    d.number = number;
    d.signalGroup = 1;
    d.lane = lane;
    d.position = position;
    d.length = length;
    return d;
}

// Everything the model reports over a run, for comparisons.
struct Trace {
    std::vector<std::tuple<int64_t, int32_t, int32_t, bool>> events; // step, detector, time, front
    std::vector<std::tuple<int64_t, int32_t, int32_t>> telegrams;    // tick, call point, course
    std::vector<std::tuple<int64_t, int32_t, bool, int32_t>> detectorStates;
    bool operator==(const Trace&) const = default;
};

using StateAt = std::function<ShownState(int64_t step)>;

ShownState Fixed(int32_t code) {
    return {code, 0};
}

Trace Drive(ControllerTraffic& traffic, int64_t steps, const StateAt& stateAt,
            int64_t ticksPerStep = 100) {
    Trace trace;
    for (int64_t k = 0; k < steps; ++k) {
        const ShownState shown[] = {stateAt(k)};
        traffic.Step(k * ticksPerStep, (k + 1) * ticksPerStep, shown);
        for (const auto& d : traffic.Detectors()) {
            EXPECT_EQ(d.frontEnds, static_cast<int32_t>(d.frontTimes.size()));
            EXPECT_EQ(d.rearEnds, static_cast<int32_t>(d.rearTimes.size()));
            for (int32_t t : d.frontTimes) {
                EXPECT_GE(t, 0);
                EXPECT_LT(t, ticksPerStep);
                trace.events.emplace_back(k, d.number, t, true);
            }
            for (int32_t t : d.rearTimes) {
                EXPECT_GE(t, 0);
                EXPECT_LT(t, ticksPerStep);
                trace.events.emplace_back(k, d.number, t, false);
            }
            trace.detectorStates.emplace_back(k, d.number, d.presence, d.occupancy);
        }
        for (const auto& t : traffic.Telegrams())
            trace.telegrams.emplace_back(t.tick, t.callPoint, t.course);
    }
    return trace;
}

// Green for 30 s, amber 3, red 57: a 90 s cycle.
ShownState Cycle(int64_t k) {
    const int64_t c = k % 90;
    if (c < 30) return {sssGreen, (k - c) * 100};
    if (c < 33) return {sssAmber, (k - c + 30) * 100};
    return {sssRed, (k - c + 33) * 100};
}

ScenarioController BusyJunction() {
    ScenarioController c = OneApproach(900, 3600, 2);
    c.detectors = {Loop(11, 30, 2, 1), Loop(12, 30, 2, 2), Loop(91, 200, 1.5, 1)};
    ScenarioLine line;
    line.line = 5;
    line.signalGroup = 1;
    line.headway = 120;
    line.firstDeparture = 10;
    line.maxPassengers = 40;
    line.callPoints = {{101, 120}, {102, -15}};
    c.lines.push_back(line);
    return c;
}

TEST(TrafficTest, TheSameSeedGivesTheSameTraffic) {
    const ScenarioController c = BusyJunction();
    ControllerTraffic a(c, 42), b(c, 42), other(c, 43);
    const Trace ta = Drive(a, 900, Cycle), tb = Drive(b, 900, Cycle), to = Drive(other, 900, Cycle);
    EXPECT_FALSE(ta.events.empty());
    EXPECT_FALSE(ta.telegrams.empty());
    EXPECT_TRUE(ta == tb);
    EXPECT_EQ(a.Approaches()[0].Stats().served, b.Approaches()[0].Stats().served);
    EXPECT_DOUBLE_EQ(a.Approaches()[0].Stats().delaySum, b.Approaches()[0].Stats().delaySum);
    EXPECT_FALSE(ta.events == to.events);
}

// Common random numbers: a variant that changes only the signals keeps every arrival from outside
// and every bus's passengers, seed by seed, also on an approach of several lanes, where the lane a
// vehicle takes depends on the queues and so on the signals.
TEST(TrafficTest, OtherSignalsKeepTheArrivalsOfTheSameSeed) {
    const ScenarioController c = BusyJunction();
    AnalysisPeriod period;
    period.intervalTicks = 30 * 100;
    ControllerTraffic a(c, 42, period), b(c, 42, period);
    // A cycle of 30 s green and one of 10 s green: other queues, other lanes chosen.
    const Trace ta = Drive(a, 1800, Cycle);
    const Trace tb = Drive(b, 1800, [](int64_t k) {
        const int64_t c = k % 90;
        if (c < 10) return ShownState{sssGreen, (k - c) * 100};
        if (c < 13) return ShownState{sssAmber, (k - c + 10) * 100};
        return ShownState{sssRed, (k - c + 13) * 100};
    });
    const Approach &first = a.Approaches()[0], &second = b.Approaches()[0];
    EXPECT_GT(second.Stats().delaySum, first.Stats().delaySum) << "the signals made a difference";
    ASSERT_EQ(first.Intervals().size(), second.Intervals().size());
    for (std::size_t i = 0; i < first.Intervals().size(); ++i)
        EXPECT_EQ(first.Intervals()[i].arrived, second.Intervals()[i].arrived) << "interval " << i;
    EXPECT_EQ(first.Stats().arrived, second.Stats().arrived);
}

// The same for the buses' passengers, which their telegrams tell at the call point before the
// stop line.
TEST(TrafficTest, OtherSignalsKeepTheBusesPassengers) {
    const ScenarioController c = BusyJunction();
    std::vector<int32_t> passengers[2];
    for (int variant = 0; variant < 2; ++variant) {
        ControllerTraffic traffic(c, 42);
        for (int64_t k = 0; k < 1800; ++k) {
            const ShownState shown[] = {variant == 0 ? Cycle(k) : Fixed(sssGreen)};
            traffic.Step(k * 100, (k + 1) * 100, shown);
            for (const auto& t : traffic.Telegrams())
                if (t.callPoint == 101) passengers[variant].push_back(t.passengers);
        }
    }
    ASSERT_GE(passengers[0].size(), 10u);
    EXPECT_EQ(passengers[0], passengers[1]);
}

TEST(TrafficTest, ArrivalsFollowTheDemand) {
    // 900 vehicles per hour plus 30 buses over two hours: Poisson, so within a few percent.
    ControllerTraffic traffic(BusyJunction(), 7);
    Drive(traffic, 7200, Cycle);
    const ApproachStats& s = traffic.Approaches()[0].Stats();
    EXPECT_NEAR(static_cast<double>(s.arrived), 2 * 900 + 60, 120);
}

struct ConservationCase {
    const char* what;
    double vehiclesPerHour;
    int lanes;
    StateAt state;
    // Test names and failure messages show the case, not its bytes.
    friend void PrintTo(const ConservationCase& c, std::ostream* os) { *os << c.what; }
};

class ConservationTest : public ::testing::TestWithParam<ConservationCase> {};

TEST_P(ConservationTest, VehiclesInAreServedPlusWaiting) {
    const ConservationCase& p = GetParam();
    ScenarioController c = OneApproach(p.vehiclesPerHour, 1800, p.lanes);
    c.detectors = {Loop(1, 20, 2, 1)};
    ControllerTraffic traffic(c, 11);
    for (int64_t k = 0; k < 1800; ++k) {
        const ShownState shown[] = {p.state(k)};
        traffic.Step(k * 100, (k + 1) * 100, shown);
        const ApproachStats& s = traffic.Approaches()[0].Stats();
        ASSERT_EQ(s.arrived, s.served + s.waiting) << p.what << " at step " << k;
    }
    EXPECT_GT(traffic.Approaches()[0].Stats().arrived, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConservationTest,
    ::testing::Values(ConservationCase{"cycle, light", 300, 1, Cycle},
                      ConservationCase{"cycle, saturated", 1500, 1, Cycle},
                      ConservationCase{"cycle, two lanes", 1500, 2, Cycle},
                      ConservationCase{"red", 600, 1, [](int64_t) { return Fixed(sssRed); }},
                      ConservationCase{"dark", 1200, 2, [](int64_t) { return Fixed(sssDark); }}));

class NoDischargeTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(NoDischargeTest, NothingCrossesTheStopLine) {
    ScenarioController c = OneApproach(1200, 1800);
    c.detectors = {Loop(1, -10, 2)}; // behind the stop line
    ControllerTraffic traffic(c, 3);
    const int32_t code = GetParam();
    const Trace t = Drive(traffic, 600, [&](int64_t) { return Fixed(code); });
    const ApproachStats& s = traffic.Approaches()[0].Stats();
    EXPECT_EQ(s.served, 0) << StateName(code);
    EXPECT_EQ(s.waiting, s.arrived);
    EXPECT_GT(s.arrived, 100);
    EXPECT_TRUE(t.events.empty()) << "a vehicle reached the detector behind the stop line";
}

INSTANTIATE_TEST_SUITE_P(States, NoDischargeTest,
                         ::testing::Values(sssRed, sssRedToo, sssRedAmber, sssRedFlashing,
                                           sssRedGreenFlashing));

struct RateCase {
    int32_t code;
    double expected; // vehicles in 600 s with a queue that never empties
    friend void PrintTo(const RateCase& c, std::ostream* os) {
        *os << "state " << c.code << ", " << c.expected << " vehicles";
    }
};

class DischargeRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(DischargeRateTest, QueueLeavesAtTheStateShareOfTheSaturationFlow) {
    // 3000 vehicles per hour against 1800 per hour of capacity: the queue never empties.
    ControllerTraffic traffic(OneApproach(3000, 1800), 5);
    // A minute of red to build the queue, then ten minutes of the state under test.
    Drive(traffic, 660, [&](int64_t k) {
        return k < 60 ? Fixed(sssRed) : ShownState{GetParam().code, 6000};
    });
    const ApproachStats& s = traffic.Approaches()[0].Stats();
    EXPECT_NEAR(static_cast<double>(s.served), GetParam().expected, 2.0)
        << StateName(GetParam().code);
    // The effective green the capacity counts with: the same share of the 600 s.
    EXPECT_NEAR(s.effectiveGreenSeconds, 600.0 * GetParam().expected / 300.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.seconds, 660.0);
}

INSTANTIATE_TEST_SUITE_P(States, DischargeRateTest,
                         ::testing::Values(RateCase{sssGreen, 300.0},
                                           RateCase{sssGreenFlashing, 300.0},
                                           RateCase{sssDark, 150.0},
                                           RateCase{sssAmberFlashing, 150.0}));

TEST(TrafficTest, AmberLetsVehiclesGoOnlyInItsFirstSecond) {
    // Saturation 3600 per hour: one vehicle per second could leave; amber lets exactly one go.
    ControllerTraffic traffic(OneApproach(2000, 3600), 5);
    Drive(traffic, 120, [](int64_t k) {
        return k < 60 ? Fixed(sssRed) : ShownState{sssAmber, 6000};
    });
    EXPECT_EQ(traffic.Approaches()[0].Stats().served, 1);
}

TEST(TrafficTest, ASingleBusCrossesEachDetectorOnceAtItsTime) {
    // No cars; a 12 m bus leaves the entry (300 m) at 10 s at 10 m/s on green.
    ScenarioController c = OneApproach(0, 1800);
    c.detectors = {Loop(1, 30, 2), Loop(2, 200, 1.5), Loop(3, -5, 2)};
    ScenarioLine line;
    line.line = 5;
    line.signalGroup = 1;
    line.headway = 10000;
    line.firstDeparture = 10;
    line.length = 12;
    line.callPoints = {{101, 120}};
    c.lines.push_back(line);
    ControllerTraffic traffic(c, 1);
    const Trace t = Drive(traffic, 60, [](int64_t) { return Fixed(sssGreen); });

    // Front end at the upstream edge, rear end at the downstream edge; absolute ticks.
    auto tickOf = [](int64_t step, int32_t time) { return step * 100 + time; };
    std::vector<std::tuple<int32_t, bool, int64_t>> seen;
    for (const auto& [step, det, time, front] : t.events)
        seen.emplace_back(det, front, tickOf(step, time));
    std::sort(seen.begin(), seen.end());
    const std::vector<std::tuple<int32_t, bool, double>> expected = {
        {1, false, 10 + (300 - 30 + 12) / 10.0}, // rear leaves at 30 m
        {1, true, 10 + (300 - 32) / 10.0},       // front arrives at 32 m
        {2, false, 10 + (300 - 200 + 12) / 10.0}, {2, true, 10 + (300 - 201.5) / 10.0},
        {3, false, 10 + (300 + 5 + 12) / 10.0},   {3, true, 10 + (300 + 5 - 2) / 10.0}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(std::get<0>(seen[i]), std::get<0>(expected[i]));
        EXPECT_EQ(std::get<1>(seen[i]), std::get<1>(expected[i]));
        // An event at the end of a hundredth is reported in that hundredth.
        EXPECT_NEAR(static_cast<double>(std::get<2>(seen[i])), std::get<2>(expected[i]) * 100.0,
                    1.5)
            << "detector " << std::get<0>(seen[i]);
    }
    // The last vehicle's speed and length: 36 km/h and 12 m.
    for (const auto& d : traffic.Detectors()) {
        EXPECT_EQ(d.speed, 3600);
        EXPECT_EQ(d.length, 12000);
    }
    ASSERT_EQ(t.telegrams.size(), 1u);
    EXPECT_NEAR(static_cast<double>(std::get<0>(t.telegrams[0])), (10 + 18.0) * 100.0, 1.0);
}

TEST(TrafficTest, AVehicleStandingOnADetectorIsPresentAndItsOccupancyGrows) {
    // Red: the first car stops with its front at the stop line and covers the loop at 0.5..2.5 m.
    ScenarioController c = OneApproach(600, 1800);
    c.detectors = {Loop(1, 0.5, 2)};
    ControllerTraffic traffic(c, 9);
    int64_t firstPresent = -1;
    int32_t lastOccupancy = 0;
    for (int64_t k = 0; k < 200; ++k) {
        const ShownState shown[] = {Fixed(sssRed)};
        traffic.Step(k * 100, (k + 1) * 100, shown);
        const DetectorStep& d = traffic.Detectors()[0];
        if (d.presence && firstPresent < 0) {
            firstPresent = k;
            lastOccupancy = d.occupancy;
            EXPECT_GT(d.occupancy, 0);
            EXPECT_LE(d.occupancy, 100);
        } else if (firstPresent >= 0) {
            EXPECT_TRUE(d.presence) << "step " << k;
            EXPECT_EQ(d.occupancy, lastOccupancy + 100) << "step " << k;
            EXPECT_EQ(d.rearEnds, 0);
            lastOccupancy = d.occupancy;
        } else {
            EXPECT_EQ(d.occupancy, 0);
        }
    }
    EXPECT_GE(firstPresent, 0);
}

TEST(TrafficTest, TelegramsCarryTheLineScheduleAndDelay) {
    ScenarioController c = OneApproach(0, 1800);
    ScenarioLine line;
    line.line = 17;
    line.signalGroup = 1;
    line.headway = 100;
    line.firstDeparture = 0;
    line.firstCourse = 1701;
    line.courseStep = 2;
    line.route = 3;
    line.priority = 2;
    line.length = 18;
    line.direction = 4;
    line.maxPassengers = 30;
    line.callPoints = {{202, -10}, {201, 100}}; // any order in the scenario
    c.lines.push_back(line);
    ControllerTraffic traffic(c, 4);

    // Red for the first 60 s: the first bus waits about 40 s at the stop line.
    std::vector<Telegram> telegrams;
    for (int64_t k = 0; k < 250; ++k) {
        const ShownState shown[] = {k < 60 ? Fixed(sssRed) : ShownState{sssGreen, 6000}};
        traffic.Step(k * 100, (k + 1) * 100, shown);
        for (const auto& t : traffic.Telegrams())
            telegrams.push_back(t);
    }
    ASSERT_EQ(telegrams.size(), 6u); // three buses, two call points each
    const int32_t expectedPoint[] = {201, 202, 201, 202, 201, 202};
    const int32_t expectedCourse[] = {1701, 1701, 1703, 1703, 1705, 1705};
    for (std::size_t i = 0; i < telegrams.size(); ++i) {
        const Telegram& t = telegrams[i];
        EXPECT_EQ(t.callPoint, expectedPoint[i]);
        EXPECT_EQ(t.line, 17);
        EXPECT_EQ(t.course, expectedCourse[i]);
        EXPECT_EQ(t.route, 3);
        EXPECT_EQ(t.priority, 2);
        EXPECT_EQ(t.length, 18);
        EXPECT_EQ(t.direction, 4);
        EXPECT_GE(t.passengers, 0);
        EXPECT_LE(t.passengers, 30);
    }
    // On time at the check-in; the first bus is late at the check-out by the red it waited.
    EXPECT_EQ(telegrams[0].delay, 0);
    EXPECT_NEAR(telegrams[1].delay, 60 - 30, 1); // reached the line at 30 s, left at 60 s
    EXPECT_EQ(telegrams[3].delay, 0);
    EXPECT_NEAR(static_cast<double>(telegrams[1].tick), 6000 + 100, 1); // 10 m at 10 m/s
}

TEST(TrafficTest, EventTimesCountFromTheStartOfEachShortStep) {
    // Seven steps per second: the steps are 14 or 15 hundredths long.
    ScenarioController c = OneApproach(1500, 3600, 2);
    c.detectors = {Loop(1, 20, 2, 1), Loop(2, 20, 2, 2)};
    ControllerTraffic traffic(c, 8);
    int32_t events = 0;
    for (int64_t k = 0; k < 7 * 600; ++k) {
        const int64_t from = std::llround(k * 100.0 / 7), to = std::llround((k + 1) * 100.0 / 7);
        const ShownState shown[] = {Cycle(k / 7)};
        traffic.Step(from, to, shown);
        for (const auto& d : traffic.Detectors()) {
            for (int32_t t : d.frontTimes) {
                EXPECT_GE(t, 0);
                EXPECT_LT(t, to - from);
                ++events;
            }
        }
    }
    EXPECT_GT(events, 100);
}

} // namespace

namespace {

TEST(TrafficTest, TheQueueIsTheStandingVehiclesFromTheStopLine) {
    // Buses only, 12 m long, every 10 s, 300 m at 10 m/s against red: bus n stops 14 n metres
    // before the stop line at 30 + 8.6 n seconds. At 100 s buses 0 to 8 stand, bus 9 drives.
    ScenarioController c = OneApproach(0, 1800);
    ScenarioLine line;
    line.line = 1;
    line.signalGroup = 1;
    line.headway = 10;
    line.length = 12;
    c.lines.push_back(line);
    ControllerTraffic traffic(c, 1);
    Drive(traffic, 100, [](int64_t) { return Fixed(sssRed); });
    const ApproachStats& s = traffic.Approaches()[0].Stats();
    EXPECT_EQ(s.waiting, 10);
    EXPECT_EQ(s.queued, 9) << "bus 9 still drives";
    EXPECT_NEAR(s.maxQueue, 9 * 12.0 + 8 * 2.0, 1e-6);
    // Nothing stands for the first 30 s; then one more bus every 8.6 s.
    EXPECT_GT(s.MeanQueue(), 0.0);
    EXPECT_LT(s.MeanQueue(), s.maxQueue / 2);
    EXPECT_DOUBLE_EQ(s.queueAtEntrySeconds, 0.0);
}

TEST(TrafficTest, MovingVehiclesAreNoQueueAndVehiclesNotYetInAreNotMeasured) {
    {
        // Light traffic on green: vehicles on the approach, none of them standing.
        ControllerTraffic traffic(OneApproach(200, 3600), 9);
        int64_t stepsWithVehicles = 0, stepsWithQueued = 0;
        for (int64_t k = 0; k < 1200; ++k) {
            const ShownState shown[] = {Fixed(sssGreen)};
            traffic.Step(k * 100, (k + 1) * 100, shown);
            const ApproachStats& s = traffic.Approaches()[0].Stats();
            if (s.waiting > 0) ++stepsWithVehicles;
            if (s.queued > 0) ++stepsWithQueued;
            ASSERT_LE(s.queued, s.waiting);
        }
        EXPECT_GT(stepsWithVehicles, 100);
        // Only a vehicle that arrived right behind another waits a moment to enter.
        EXPECT_LT(stepsWithQueued * 20, stepsWithVehicles);
        EXPECT_DOUBLE_EQ(traffic.Approaches()[0].Stats().maxQueue, 0.0);
    }
    {
        // Ten minutes of red at 1800 vehicles per hour: the queue fills the 300 m approach and
        // the rest waits outside it.
        ControllerTraffic traffic(OneApproach(1800, 1800), 9);
        Drive(traffic, 600, [](int64_t) { return Fixed(sssRed); });
        const ApproachStats& s = traffic.Approaches()[0].Stats();
        // (The last vehicle in has its front at the entry, its rear 4.5 m beyond.)
        EXPECT_LE(s.maxQueue, 300.0 + 4.5);
        EXPECT_GT(s.maxQueue, 290.0);
        EXPECT_GT(s.queueAtEntrySeconds, 60.0);
        EXPECT_GT(s.waiting, 250) << "most of them outside the approach";
        EXPECT_EQ(s.queued, s.waiting) << "all of them stand or wait to enter";
    }
}

struct PercentileCase {
    std::vector<double> delays;
    double p;
    double expected;
    friend void PrintTo(const PercentileCase& c, std::ostream* os) {
        *os << c.delays.size() << " delays, p " << c.p << ", expected " << c.expected;
    }
};

class DelayHistogramTest : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(DelayHistogramTest, PercentilesToTheUpperEdgeOfTheirBin) {
    DelayHistogram h;
    for (double d : GetParam().delays)
        h.Add(d);
    EXPECT_EQ(h.Count(), static_cast<int64_t>(GetParam().delays.size()));
    EXPECT_DOUBLE_EQ(h.Percentile(GetParam().p), GetParam().expected);
}

std::vector<double> OneToHundred() {
    std::vector<double> v;
    for (int i = 1; i <= 100; ++i)
        v.push_back(i - 0.25);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayHistogramTest,
    ::testing::Values(PercentileCase{{}, 0.95, 0.0}, PercentileCase{{0.0}, 0.95, 0.5},
                      PercentileCase{{3.2, 3.3, 3.4}, 0.95, 3.5},
                      PercentileCase{OneToHundred(), 0.95, 95.0},
                      PercentileCase{OneToHundred(), 0.5, 50.0},
                      PercentileCase{{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                                      1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 40.0},
                                     0.95,
                                     1.5},
                      // Beyond two hours all delays share the last bin.
                      PercentileCase{{-3.0, 99999.0}, 1.0, 7200.0}));

} // namespace
