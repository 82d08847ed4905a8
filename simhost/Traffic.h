// A simple traffic model per controller: vehicles arrive at random (Poisson) at the entry of each
// approach, drive towards the stop line at free-flow speed, queue in front of it while their
// signal group does not let them pass and leave it at the saturation flow. Detectors see the
// vehicles' front and rear ends; public-transport vehicles report at their call points.
//
// Time runs in ticks of one hundredth of a second. Distances are metres upstream of the stop
// line (negative: behind it). Everything is deterministic for a given seed.
#pragma once

#include "Random.h"
#include "Scenario.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <queue>
#include <span>
#include <vector>

namespace simhost {

inline constexpr int64_t kTicksPerSecond = 100;

// What a detector saw during one step.
struct DetectorStep {
    int32_t number = 0;
    int32_t frontEnds = 0;
    int32_t rearEnds = 0;
    std::vector<int32_t> frontTimes; // hundredths of a second since the step began
    std::vector<int32_t> rearTimes;
    bool presence = false; // a vehicle is on the detector at the end of the step
    int32_t occupancy = 0; // hundredths of a second the present vehicle has been on it
    int32_t speed = 0;     // last vehicle's speed, hundredths of km/h
    int32_t length = 0;    // last vehicle's length, thousandths of a metre
};

// A public-transport vehicle passing a call point.
struct Telegram {
    int32_t callPoint = 0;
    int32_t line = 0;
    int32_t course = 0;
    int32_t route = 0;
    int32_t priority = 0;
    int32_t length = 0;
    int32_t direction = 0;
    int32_t delay = 0; // seconds behind the schedule (negative: ahead)
    int32_t passengers = 0;
    int64_t tick = 0; // when it passed
};

// The state a signal group shows and since when.
struct ShownState {
    int32_t code = 4;
    int64_t sinceTick = 0;
};

// How the delays of the served vehicles are spread: bins of `width` seconds, the last one open.
class DelayHistogram {
  public:
    static constexpr double kWidth = 0.5;
    static constexpr std::size_t kMaxBins = 14400; // longer delays share the last bin

    explicit DelayHistogram(double width = kWidth) : width_(width) {}
    void Add(double seconds);
    int64_t Count() const { return count_; }
    double Width() const { return width_; }
    // Vehicles per bin, from 0 s on; the vector ends with the last bin that has one.
    const std::vector<int64_t>& Bins() const { return bins_; }
    // The delay that the share p (0 to 1) of the vehicles does not exceed, to the bin's upper
    // edge; 0 without vehicles.
    double Percentile(double p) const;

  private:
    double width_;
    std::vector<int64_t> bins_;
    int64_t count_ = 0;
};

// The part of a run the figures cover: from the end of the warm-up on, and optionally cut into
// intervals on the clock: at the multiples of the interval length since midnight (with 900 s the
// quarter hours), so that the first interval may be shorter (the run starts between two of them,
// or the warm-up ends there). Whole seconds, so that every boundary is the end of a step.
struct AnalysisPeriod {
    int64_t fromTick = 0;
    int64_t intervalTicks = 0;             // 0: no intervals
    int64_t clockTicks = 0;                // the time of day at the run's start
    int64_t sampleTicks = kTicksPerSecond; // between two queue samples

    // At most kQueueSamples queue samples over the planned period, a whole number of seconds
    // apart.
    static constexpr int64_t kQueueSamples = 720;
    static AnalysisPeriod Of(const Scenario& scenario);

    bool Covers(int64_t tick) const { return tick >= fromTick; }
    // The interval that holds `tick` (a tick the period covers, with intervals).
    std::size_t IntervalOf(int64_t tick) const {
        return static_cast<std::size_t>(Slot(tick) - Slot(fromTick));
    }
    // Where interval `i` begins (its first tick in the period).
    int64_t IntervalStart(std::size_t i) const {
        if (i == 0) return fromTick;
        return (Slot(fromTick) + static_cast<int64_t>(i)) * intervalTicks - clockTicks;
    }

  private:
    // The number of whole intervals since midnight at `tick`.
    int64_t Slot(int64_t tick) const { return (clockTicks + tick) / intervalTicks; }
};

// The delay of one public-transport line's vehicles.
struct LineStats {
    int32_t line = 0;
    int64_t served = 0;
    double delaySum = 0.0;
};

// What happened in front of one signal group in the analysis period or in one of its intervals.
// Vehicle figures count the vehicles that arrived in it and crossed the stop line before the end
// of the run; time figures (green, queue) the time that passed in it.
struct ApproachStats {
    int32_t signalGroup = 0;
    bool vehicles = true;     // an approach or a public-transport line (false: pedestrians only)
    bool pedestrians = false; // a <Pedestrians> element
    int64_t arrived = 0;      // vehicles that arrived at the entry (including those still waiting)
    int64_t served = 0;       // of those, the vehicles that crossed the stop line
    int64_t busesServed = 0;
    double delaySum = 0.0; // seconds, of the served vehicles
    double busDelaySum = 0.0;
    DelayHistogram delays;
    // Served vehicles that reached the back of the queue or the stop line while the signal
    // showed green; that came to a standstill at least once; and all their standstills.
    int64_t arrivalsOnGreen = 0;
    int64_t stopped = 0;
    int64_t stops = 0;
    int64_t waiting = 0; // at the end of the run: arrived, not yet across the stop line
    int64_t queued = 0;  // of those, standing or still outside the approach (not yet entered)
    // Seconds weighted by the share of the saturation flow the signal allowed (the effective
    // green), and the seconds the model ran.
    double effectiveGreenSeconds = 0.0;
    double seconds = 0.0;
    double saturationFlow = 0.0; // vehicles per hour of green, all lanes
    // Queue: from the stop line to the rear of the last standing vehicle, the longest lane,
    // sampled at the end of every step; vehicles not yet on the approach do not count.
    double queueMetreSeconds = 0.0;
    double maxQueue = 0.0;
    double queueAtEntrySeconds = 0.0; // the queue reached the approach's entry
    double length = 0.0;              // entry to stop line, metres
    int64_t pedestriansArrived = 0;
    int64_t pedestriansServed = 0; // of those, the ones whose green came before the end
    double pedestrianDelaySum = 0.0;
    double pedestrianDelayMax = 0.0;
    // Of the whole period only: per line, and the queue every AnalysisPeriod::sampleTicks.
    std::vector<LineStats> lines;
    std::vector<double> queueSamples;

    double MeanDelay() const { return served ? delaySum / static_cast<double>(served) : 0.0; }
    double MeanQueue() const { return seconds > 0 ? queueMetreSeconds / seconds : 0.0; }
};

// What a vehicle met on its way through the network so far: from the entry of the first approach
// it came to up to the last stop line it crossed.
struct Trip {
    int64_t startTick = 0;
    double freeSeconds = 0.0; // its travel time on an empty road
    int32_t stops = 0;
    int32_t junctions = 0; // stop lines crossed
    int32_t fromController = 0;
    int32_t fromSignalGroup = 0;
};

// A vehicle on a link, and when it reaches the entry of the approach the link leads to.
struct LinkedVehicle {
    int64_t tick = 0;
    double length = 4.5;
    Trip trip;
};

// The vehicles that crossed the stop lines of several junctions and left the network behind the
// last one, by where they came into it and where they left it; those that came into it in the
// analysis period.
struct CorridorStats {
    int32_t fromController = 0;
    int32_t fromSignalGroup = 0;
    int32_t toController = 0;
    int32_t toSignalGroup = 0;
    int32_t junctions = 0;
    int64_t vehicles = 0;
    double travelSeconds = 0.0; // summed over the vehicles
    double freeSeconds = 0.0;
    int64_t stopped = 0;
    int64_t stops = 0;
};

// One approach: the lanes in front of one signal group's stop line.
class Approach {
  public:
    Approach(const ScenarioController& controller, int32_t signalGroup, uint32_t seed,
             std::span<const int> detectorIndexes, const AnalysisPeriod& period = {});

    int32_t SignalGroup() const { return stats_.signalGroup; }
    int32_t Controller() const { return controller_; }
    double EntryDistance() const { return entry_; }
    const ApproachStats& Stats() const { return stats_; }
    // Per interval of the period (none without intervals).
    const std::vector<ApproachStats>& Intervals() const { return intervals_; }

    // The vehicles that arrive here take link `link` with probability `share` (after the links
    // added before it); those that take none leave the network behind the stop line.
    void AddOutlet(std::size_t link, double share);
    // A vehicle from a link, to enter at its tick.
    void Receive(const LinkedVehicle& vehicle);
    // The vehicles that crossed the stop line and drive on, each with its link, since the last
    // ClearDepartures.
    struct Departure {
        std::size_t link = 0;
        int64_t tick = 0; // when it crossed the stop line
        LinkedVehicle vehicle;
    };
    const std::vector<Departure>& Departures() const { return departures_; }
    void ClearDepartures() { departures_.clear(); }
    const std::vector<CorridorStats>& Corridor() const { return corridor_; }

    // Runs the ticks [fromTick, toTick) with the signal group showing `shown`. Detector events
    // go to `detectors` (indexed like the controller's detectors), telegrams to `telegrams`.
    void Advance(int64_t fromTick, int64_t toTick, ShownState shown, int64_t stepStartTick,
                 std::span<DetectorStep> detectors, std::span<int64_t> occupiedSince,
                 std::span<int32_t> occupants, std::vector<Telegram>& telegrams);

  private:
    struct Vehicle {
        double pos = 0.0; // front end
        double length = 4.5;
        double speed = 0.0; // metres per second in the last tick
        int64_t arrivalTick = 0;
        bool crossed = false;
        int line = -1; // index into lines_, -1 for a car
        int32_t course = 0;
        int32_t passengers = 0;
        double departure = 0.0; // scheduled time at the entry, seconds
        std::size_t nextCallPoint = 0;
        bool judged = false;  // it has reached the back of the queue or the stop line
        bool onGreen = false; // and the signal showed green then
        int32_t stops = 0;
        double moved = std::numeric_limits<double>::infinity(); // since its last standstill
        int outlet = -1; // index into outlets_: the link it takes behind the stop line
        Trip trip;
    };
    struct LaneDetector {
        int index = 0;     // into the controller's detectors
        double near = 0.0; // downstream edge: the rear end leaves here
        double far = 0.0;  // upstream edge: the front end arrives here
    };
    inline static const std::vector<LaneDetector> kNoDetectors;
    struct Lane {
        std::deque<Vehicle> pending; // arrived, the entry is not free yet
        std::deque<Vehicle> road;    // front first
        int64_t lastCross = -1000000;
        int64_t lastEntry = -1000000;
        std::vector<LaneDetector> detectors;
        double detectorsFar = -std::numeric_limits<double>::infinity(); // the largest `far`
        double detectorsNear = std::numeric_limits<double>::infinity(); // the smallest `near`
        // Vehicles at the front of the road that stand before the stop line and stay there as
        // long as the signal lets nobody go.
        std::size_t resting = 0;
    };
    struct Line {
        ScenarioLine def;          // call points sorted from the entry towards the stop line
        int64_t nextDeparture = 0; // tick
        int32_t nextCourse = 0;
    };

    struct Outlet {
        std::size_t link = 0;
        double upTo = 0.0; // cumulative share
    };
    struct Later {
        bool operator()(const LinkedVehicle& a, const LinkedVehicle& b) const {
            return a.tick > b.tick;
        }
    };

    void Arrive(int64_t tick);
    int ChooseOutlet();
    // A trip that ends at this stop line at `tick`.
    void EndTrip(const Trip& trip, int64_t tick);
    void Pedestrians(int64_t tick, bool go);
    void Serve(const Vehicle& v, int64_t tick);
    // Adds to the period's figures and the interval's that hold `tick`, if the period covers it.
    template <class F> void Count(int64_t tick, F add);
    void StepLane(Lane& lane, int64_t tick, double share, bool green, int64_t stepStartTick,
                  std::span<DetectorStep> detectors, std::span<int64_t> occupiedSince,
                  std::span<int32_t> occupants, std::vector<Telegram>& telegrams);
    int ChooseLane();

    ScenarioApproach def_;
    Random random_;
    AnalysisPeriod period_;
    std::vector<ApproachStats> intervals_;
    // Pedestrians: their own random numbers, so that the vehicles stay as they were.
    Random pedestrianRandom_;
    // The lane a vehicle takes when lanes tie, and a bus's passengers.
    Random laneRandom_;
    Random passengerRandom_;
    // Which link a vehicle takes: drawn when it arrives, in the order of arrival.
    Random turnRandom_;
    int32_t controller_ = 0;
    std::vector<Outlet> outlets_;
    // Vehicles from links, the earliest on top.
    std::priority_queue<LinkedVehicle, std::vector<LinkedVehicle>, Later> incoming_;
    std::vector<Departure> departures_;
    std::vector<CorridorStats> corridor_;
    double pedestriansPerHour_ = 0.0;
    int64_t nextPedestrian_ = std::numeric_limits<int64_t>::max(); // tick
    std::deque<int64_t> waitingPedestrians_;                       // their arrival ticks
    std::vector<Lane> lanes_;
    std::vector<Line> lines_;
    ApproachStats stats_;
    double entry_ = 300.0;        // metres from the stop line
    double exit_ = -1.0;          // vehicles leave the model when their rear end passes this
    double speed_ = 50.0 / 3.6;   // metres per second
    double headwayTicks_ = 200.0; // per lane at saturation
    int64_t nextArrival_ = 0;     // tick of the next car
};

// The traffic of one controller's approaches and its detectors.
class ControllerTraffic {
  public:
    ControllerTraffic(const ScenarioController& controller, uint32_t seed,
                      const AnalysisPeriod& period = {});
    ControllerTraffic(const ControllerTraffic&) = delete;
    ControllerTraffic& operator=(const ControllerTraffic&) = delete;

    // Runs one step, the ticks [fromTick, toTick), with the states the signal groups show
    // (indexed like the controller's signal groups).
    void Step(int64_t fromTick, int64_t toTick, std::span<const ShownState> shown);

    // Of the last step, indexed like the controller's detectors.
    const std::vector<DetectorStep>& Detectors() const { return detectors_; }
    const std::vector<Telegram>& Telegrams() const { return telegrams_; }
    const std::vector<Approach>& Approaches() const { return approaches_; }
    std::vector<Approach>& Approaches() { return approaches_; }
    // The approach of a signal group; nullptr without one.
    Approach* FindApproach(int32_t signalGroup);

  private:
    std::vector<Approach> approaches_;
    std::vector<int> approachSignalGroupIndex_; // per approach: index into the signal groups
    std::vector<DetectorStep> detectors_;
    std::vector<int64_t> occupiedSince_;
    std::vector<int32_t> occupants_; // vehicles on each detector right now
    std::vector<Telegram> telegrams_;
};

} // namespace simhost
