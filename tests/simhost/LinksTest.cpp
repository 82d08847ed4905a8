// Links between junctions: what one junction lets go reaches the next after its drive, as a
// platoon that disperses on the way, and keeps what it met on its trip.
#include "simhost/Links.h"
#include "simhost/SignalStates.h"
#include "simhost/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace simhost;

// Two junctions on a road, 10 m/s everywhere: junction 1's approach (signal group 1, 100 m,
// `demand` vehicles per hour) leads over a link of `length` metres (stop line to stop line) to
// junction 2's approach (100 m, a loop near its entry), which gets nothing else.
Scenario Road(double length, double dispersion, double demand = 600.0) {
    Scenario s;
    for (int32_t number : {1, 2}) {
        ScenarioController c;
        c.number = number;
        c.configFile = "c.xml";
        c.signalGroups.push_back({1, "K1", 5, 2, 3, 1});
        ScenarioApproach a;
        a.signalGroup = 1;
        a.vehiclesPerHour = number == 1 ? demand : 0.0;
        a.saturationFlow = 1800.0;
        a.length = 100.0;
        a.speedKmh = 36.0;
        c.approaches.push_back(a);
        if (number == 2) {
            ScenarioDetector d;
            d.number = 9;
            d.signalGroup = 1;
            d.position = 95.0;
            d.length = 1.0;
            c.detectors.push_back(d);
        }
        s.controllers.push_back(c);
    }
    ScenarioLink link;
    link.fromController = 1;
    link.fromSignalGroup = 1;
    link.toController = 2;
    link.toSignalGroup = 1;
    link.length = length;
    link.speedKmh = 36.0;
    link.dispersion = dispersion;
    s.links.push_back(link);
    return s;
}

using StateAt = std::function<ShownState(int64_t second)>;

// A cycle of 90 s with green from `start` for 40 s, then amber 3, red.
StateAt GreenFrom(int64_t start) {
    return [start](int64_t k) -> ShownState {
        const int64_t c = ((k - start) % 90 + 90) % 90;
        if (c < 40) return {sssGreen, (k - c) * 100};
        if (c < 43) return {sssAmber, (k - c + 40) * 100};
        return {sssRed, (k - c + 43) * 100};
    };
}

struct RoadRun {
    ApproachStats upstream, downstream;
    std::vector<CorridorStats> corridor;
    std::vector<int64_t> detectorTicks; // front ends on junction 2's loop
};

RoadRun Drive(const Scenario& s, uint32_t seed, int64_t seconds, const StateAt& first,
              const StateAt& second) {
    ControllerTraffic one(s.controllers[0], seed), two(s.controllers[1], seed);
    ControllerTraffic* traffic[] = {&one, &two};
    Links links(s, traffic, seed);
    RoadRun run;
    for (int64_t k = 0; k < seconds; ++k) {
        const ShownState a[] = {first(k)};
        one.Step(k * 100, (k + 1) * 100, a);
        links.Carry(one);
        const ShownState b[] = {second(k)};
        two.Step(k * 100, (k + 1) * 100, b);
        links.Carry(two);
        for (const DetectorStep& d : two.Detectors())
            for (int32_t t : d.frontTimes)
                run.detectorTicks.push_back(k * 100 + t);
    }
    run.upstream = one.Approaches().front().Stats();
    run.downstream = two.Approaches().front().Stats();
    for (const Approach& a : two.Approaches())
        run.corridor.insert(run.corridor.end(), a.Corridor().begin(), a.Corridor().end());
    return run;
}

const StateAt kAlwaysGreen = [](int64_t) { return ShownState{sssGreen, 0}; };

// On an empty road every vehicle arrives and leaves; its trip through both junctions takes its
// free travel time on average (100 m + 300 m + 100 m at 10 m/s), and nobody stops.
TEST(LinksTest, OnAnEmptyRoadTheTripTakesTheFreeTravelTime) {
    const RoadRun run = Drive(Road(400.0, 0.35), 7, 3600, kAlwaysGreen, kAlwaysGreen);
    ASSERT_GT(run.upstream.served, 500);
    // All but those still on the link or the second approach at the end.
    EXPECT_LE(run.downstream.arrived, run.upstream.served);
    EXPECT_GE(run.downstream.arrived, run.upstream.served - 10);
    EXPECT_EQ(run.downstream.arrived - run.downstream.served, run.downstream.waiting);
    ASSERT_EQ(run.corridor.size(), 1u);
    const CorridorStats& c = run.corridor.front();
    EXPECT_EQ(c.fromController, 1);
    EXPECT_EQ(c.toController, 2);
    EXPECT_EQ(c.junctions, 2);
    EXPECT_EQ(c.vehicles, run.downstream.served);
    const double n = static_cast<double>(c.vehicles);
    EXPECT_NEAR(c.freeSeconds / n, 50.0, 1e-9);
    // The dispersion spreads the drive on the link (30 s on average) around its mean.
    EXPECT_NEAR(c.travelSeconds / n, 50.0, 1.5);
    EXPECT_EQ(c.stops, 0);
}

// Junction 2's green begins when junction 1's platoon arrives (the 30 s drive from stop line to
// stop line) or half a cycle later: on the same seeds the first has the lower delay at junction 2,
// more arrivals on green, and fewer stops along the corridor.
TEST(LinksTest, AnOffsetAtTheTravelTimeLetsThePlatoonPass) {
    const Scenario s = Road(300.0, 0.35, 700.0);
    for (uint32_t seed : {1u, 2u, 3u}) {
        const RoadRun wave = Drive(s, seed, 3600, GreenFrom(0), GreenFrom(30));
        const RoadRun against = Drive(s, seed, 3600, GreenFrom(0), GreenFrom(75));
        EXPECT_EQ(wave.upstream.arrived, against.upstream.arrived) << "seed " << seed;
        EXPECT_LT(wave.downstream.MeanDelay() * 3.0, against.downstream.MeanDelay())
            << "seed " << seed;
        const auto share = [](const ApproachStats& a) {
            return static_cast<double>(a.arrivalsOnGreen) / static_cast<double>(a.served);
        };
        EXPECT_GT(share(wave.downstream), 0.8) << "seed " << seed;
        EXPECT_LT(share(against.downstream), 0.3) << "seed " << seed;
        ASSERT_EQ(wave.corridor.size(), 1u);
        ASSERT_EQ(against.corridor.size(), 1u);
        EXPECT_LT(wave.corridor[0].stops, against.corridor[0].stops) << "seed " << seed;
    }
}

// What junction 1 lets go in one green reaches junction 2 spread out, the more the longer the
// link; without dispersion it keeps the headways it left with.
TEST(LinksTest, APlatoonDispersesTheMoreTheLongerTheLink) {
    // One green of 60 s after 100 s of red, then red again: the queue and what arrives during
    // the green leave as one platoon, and nothing after it.
    const StateAt once = [](int64_t k) {
        if (k >= 100 && k < 160) return ShownState{sssGreen, 10000};
        return ShownState{sssRed, k < 100 ? 0 : 16000};
    };
    auto spread = [&](double length, double dispersion) {
        const RoadRun run =
            Drive(Road(length, dispersion, 900.0), 5, 100 + 60 + 400, once, kAlwaysGreen);
        EXPECT_EQ(static_cast<int64_t>(run.detectorTicks.size()), run.upstream.served);
        if (run.detectorTicks.size() < 2) return 0.0;
        const auto [first, last] =
            std::minmax_element(run.detectorTicks.begin(), run.detectorTicks.end());
        return static_cast<double>(*last - *first) / 100.0;
    };
    const double kept = spread(300.0, 0.0);
    const double shortLink = spread(300.0, 0.35);
    const double longLink = spread(1200.0, 0.35);
    // The green's 60 s at the saturation headway of 2 s: 29 vehicles, 56 s to 58 s apart.
    EXPECT_NEAR(kept, 57.0, 2.0);
    EXPECT_GT(shortLink, kept + 3.0);
    EXPECT_GT(longLink, shortLink + 20.0);
}

} // namespace
