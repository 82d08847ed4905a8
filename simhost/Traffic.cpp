/*
 * Simulates the vehicles and pedestrians of each signal group tick by tick. ControllerTraffic
 * holds one Approach for each signal group that has demand, a public-transport line or
 * pedestrians. Each Step advances all of them under the shown signal states, and they share the
 * controller's detector and occupancy arrays. Positions are distances to the stop line: they fall
 * from entry_ towards 0 and turn negative once a vehicle has crossed. Vehicles that are served
 * either pass to departures_ for another junction, which takes them in through Receive, or end
 * their trip there. Counts go into whole-period and per-interval statistics, keyed by each
 * vehicle's arrival tick.
 */
#include "Traffic.h"

#include "SignalStates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace simhost {

namespace {

constexpr double kStandstillGap = 2.0; // metres between queued vehicles
// One tick in seconds, used to turn speeds in m/s into metres per tick.
constexpr double kTick = 1.0 / kTicksPerSecond;
// A standstill is a new stop after the vehicle drove at least this far since its last one (or
// more than the vehicle in front takes up): the queue moves up one vehicle at a time, and such a
// move-up is not a stop.
constexpr double kStopDistance = 20.0;
// Delays per interval in coarser bins, so that many intervals stay small.
constexpr double kIntervalDelayWidth = 5.0;
// Random numbers of their own besides the arrivals' (keyed by controller and signal group alone):
// a key beside controller and signal group for each. Only the arrivals come from outside the
// junction; the choice of lane depends on the queues, and so on the signals: drawn from the
// arrivals' numbers, it would move every later arrival of a variant that changed only signals.
constexpr uint32_t kPedestrianStream = 0x50656473;
constexpr uint32_t kLaneStream = 0x4c616e65;
constexpr uint32_t kPassengerStream = 0x50617373;
constexpr uint32_t kTurnStream = 0x5475726e;

// Rounds to the nearest tick, with halves going away from zero (llround).
int64_t SecondsToTick(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * kTicksPerSecond));
}

} // namespace

// Warm-up, interval and start are whole seconds and scale exactly. The sample step divides the
// time after warm-up into kQueueSamples parts, rounded up to whole seconds and at least 1 s. With
// 3000 s and 100 samples it is 30 s; with 3001 s it is 31 s. The 1e-9 keeps an exact quotient from
// rounding up.
AnalysisPeriod AnalysisPeriod::Of(const Scenario& scenario) {
    AnalysisPeriod p;
    p.fromTick = scenario.warmUp * kTicksPerSecond;
    p.intervalTicks = scenario.interval * kTicksPerSecond;
    p.clockTicks = static_cast<int64_t>(scenario.startSeconds) * kTicksPerSecond;
    const double seconds = scenario.duration - static_cast<double>(scenario.warmUp);
    const auto step = static_cast<int64_t>(std::ceil(seconds / kQueueSamples - 1e-9));
    p.sampleTicks = std::max<int64_t>(1, step) * kTicksPerSecond;
    return p;
}

// Negative delays fall into bin 0, and anything past kMaxBins-1 falls into the last bin. Bins grow
// only as far as needed: with width 5, a delay of 12 s lands in bin 2.
void DelayHistogram::Add(double seconds) {
    const double bin = std::floor(std::max(0.0, seconds) / width_);
    const std::size_t i = std::min(kMaxBins - 1, static_cast<std::size_t>(bin));
    if (bins_.size() <= i) bins_.resize(i + 1, 0);
    ++bins_[i];
    ++count_;
}

// Returns the upper edge of the first bin at which the running count reaches p·count. With width
// 5, bins [3,1] and p=0.5, the wanted count is 2 and bin 0 already holds 3, so the result is 5 s.
// The seen>0 test stops p=0 from returning the edge of a leading empty bin.
double DelayHistogram::Percentile(double p) const {
    if (count_ == 0) return 0.0;
    const double wanted = std::clamp(p, 0.0, 1.0) * static_cast<double>(count_);
    int64_t seen = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
        seen += bins_[i];
        if (static_cast<double>(seen) >= wanted - 1e-9 && seen > 0)
            return static_cast<double>(i + 1) * width_;
    }
    return static_cast<double>(bins_.size()) * width_;
}

// All five random streams use the same seed, controller and signal group; the extra key is what
// separates the four secondary streams from the arrivals.
Approach::Approach(const ScenarioController& controller, int32_t signalGroup, uint32_t seed,
                   std::span<const int> detectorIndexes, const AnalysisPeriod& period)
    : random_(seed, {static_cast<uint32_t>(controller.number), static_cast<uint32_t>(signalGroup)}),
      period_(period),
      pedestrianRandom_(seed, {static_cast<uint32_t>(controller.number),
                               static_cast<uint32_t>(signalGroup), kPedestrianStream}),
      laneRandom_(seed, {static_cast<uint32_t>(controller.number),
                         static_cast<uint32_t>(signalGroup), kLaneStream}),
      passengerRandom_(seed, {static_cast<uint32_t>(controller.number),
                              static_cast<uint32_t>(signalGroup), kPassengerStream}),
      turnRandom_(seed, {static_cast<uint32_t>(controller.number),
                         static_cast<uint32_t>(signalGroup), kTurnStream}),
      controller_(controller.number) {
    // A signal group without its own approach definition gets zero demand, so vehicles arrive
    // there only from lines.
    if (const ScenarioApproach* a = controller.FindApproach(signalGroup)) {
        def_ = *a;
    } else {
        def_.signalGroup = signalGroup;
        def_.vehiclesPerHour = 0.0;
    }
    stats_.signalGroup = signalGroup;
    // Vehicles come from an approach or from a public-transport line (below).
    stats_.vehicles = controller.FindApproach(signalGroup) != nullptr;
    if (const ScenarioPedestrians* p = controller.FindPedestrians(signalGroup)) {
        stats_.pedestrians = true;
        pedestriansPerHour_ = p->perHour;
    }
    speed_ = def_.speedKmh / 3.6;
    // Ticks between entries on one lane, from the per-lane saturation flow. At 1800 veh/h over 2
    // lanes, that is 900 veh/h per lane, or 4 s of ticks.
    headwayTicks_ = 3600.0 * kTicksPerSecond / (def_.saturationFlow / def_.lanes);
    lanes_.resize(static_cast<std::size_t>(def_.lanes));

    // The entry lies upstream of everything that sees the vehicles, the exit behind it.
    double nearest = 0.0;
    for (int i : detectorIndexes) {
        const ScenarioDetector& d = controller.detectors[static_cast<std::size_t>(i)];
        // Detector lane numbers start at 1.
        Lane& lane = lanes_[static_cast<std::size_t>(d.lane - 1)];
        lane.detectors.push_back({i, d.position, d.position + d.length});
        lane.detectorsFar = std::max(lane.detectorsFar, d.position + d.length);
        lane.detectorsNear = std::min(lane.detectorsNear, d.position);
        // nearest starts at 0, so exit_ always lies at least 1 m past the stop line.
        nearest = std::min(nearest, d.position);
    }
    for (const auto& l : controller.lines) {
        if (l.signalGroup != signalGroup) continue;
        Line line;
        line.def = l;
        // Sorted far-to-near, so a vehicle moving towards the stop line reaches the call points in
        // list order; StepLane relies on this through nextCallPoint.
        std::stable_sort(line.def.callPoints.begin(), line.def.callPoints.end(),
                         [](const ScenarioCallPoint& a, const ScenarioCallPoint& b) {
                             return a.distance > b.distance;
                         });
        for (const auto& cp : line.def.callPoints)
            nearest = std::min(nearest, cp.distance);
        line.nextDeparture = SecondsToTick(l.firstDeparture);
        line.nextCourse = l.firstCourse;
        lines_.push_back(line);
        // The index in stats_.lines matches the index in lines_, which is what Serve looks up
        // through v.line.
        stats_.lines.push_back({l.line, 0, 0.0});
        stats_.vehicles = true;
    }
    entry_ = controller.EntryDistance(signalGroup);
    stats_.length = entry_;
    stats_.saturationFlow = def_.saturationFlow;
    exit_ = nearest - 1.0;

    // Arrivals form a Poisson stream with exponential gaps at vehiclesPerHour/3600 per second.
    // With zero demand, nextArrival_ never comes.
    nextArrival_ = def_.vehiclesPerHour > 0.0
                       ? SecondsToTick(random_.Exponential(def_.vehiclesPerHour / 3600.0))
                       : std::numeric_limits<int64_t>::max();
    if (pedestriansPerHour_ > 0.0)
        nextPedestrian_ =
            SecondsToTick(pedestrianRandom_.Exponential(pedestriansPerHour_ / 3600.0));
}

// Counts only ticks inside the period. Interval entries are created on demand with the approach's
// fixed properties and the coarser delay bins. They get no line entries, which is why Serve checks
// that s.lines is not empty.
template <class F> void Approach::Count(int64_t tick, F add) {
    if (!period_.Covers(tick)) return;
    add(stats_);
    if (period_.intervalTicks <= 0) return;
    const std::size_t i = period_.IntervalOf(tick);
    while (intervals_.size() <= i) {
        ApproachStats& s = intervals_.emplace_back();
        s.signalGroup = stats_.signalGroup;
        s.vehicles = stats_.vehicles;
        s.pedestrians = stats_.pedestrians;
        s.saturationFlow = stats_.saturationFlow;
        s.length = stats_.length;
        s.delays = DelayHistogram(kIntervalDelayWidth);
    }
    add(intervals_[i]);
}

// Shares are stored as running totals. Shares 0.3 and 0.5 give upTo 0.3 and 0.8; a draw of 0.8 or
// above finds no outlet, and the trip ends here.
void Approach::AddOutlet(std::size_t link, double share) {
    const double before = outlets_.empty() ? 0.0 : outlets_.back().upTo;
    outlets_.push_back({link, before + share});
}

void Approach::Receive(const LinkedVehicle& vehicle) {
    incoming_.push(vehicle);
}

int Approach::ChooseOutlet() {
    if (outlets_.empty()) return -1;
    const double u = turnRandom_.Uniform();
    for (std::size_t i = 0; i < outlets_.size(); ++i)
        if (u < outlets_[i].upTo) return static_cast<int>(i);
    return -1;
}

// Records only trips that passed at least two junctions and began inside the period. They are
// grouped by origin and junction count, with this approach as the destination.
void Approach::EndTrip(const Trip& trip, int64_t tick) {
    if (trip.junctions < 2 || !period_.Covers(trip.startTick)) return;
    auto it = std::find_if(corridor_.begin(), corridor_.end(), [&](const CorridorStats& c) {
        return c.fromController == trip.fromController &&
               c.fromSignalGroup == trip.fromSignalGroup && c.junctions == trip.junctions;
    });
    if (it == corridor_.end()) {
        CorridorStats c;
        c.fromController = trip.fromController;
        c.fromSignalGroup = trip.fromSignalGroup;
        c.toController = controller_;
        c.toSignalGroup = stats_.signalGroup;
        c.junctions = trip.junctions;
        it = corridor_.insert(corridor_.end(), c);
    }
    ++it->vehicles;
    it->travelSeconds += static_cast<double>(tick - trip.startTick) / kTicksPerSecond;
    it->freeSeconds += trip.freeSeconds;
    if (trip.stops > 0) ++it->stopped;
    it->stops += trip.stops;
}

// Delay is the travel time minus the free-flow time from entry to stop line, floored at 0. With
// 200 m at 13.89 m/s the free time is 14.4 s, so a 30 s trip gives 15.6 s. All counts use the
// arrival tick.
void Approach::Serve(const Vehicle& v, int64_t tick) {
    const double freeTime = entry_ / speed_;
    const double travel = static_cast<double>(tick - v.arrivalTick) / kTicksPerSecond;
    const double delay = std::max(0.0, travel - freeTime);
    Count(v.arrivalTick, [&](ApproachStats& s) {
        ++s.served;
        s.delaySum += delay;
        s.delays.Add(delay);
        if (v.line >= 0) {
            ++s.busesServed;
            s.busDelaySum += delay;
            if (!s.lines.empty()) {
                LineStats& line = s.lines[static_cast<std::size_t>(v.line)];
                ++line.served;
                line.delaySum += delay;
            }
        }
        if (v.onGreen) ++s.arrivalsOnGreen;
        if (v.stops > 0) ++s.stopped;
        s.stops += v.stops;
    });
    if (v.line >= 0) return; // buses leave the network behind their line's approach
    Trip trip = v.trip;
    trip.freeSeconds += freeTime;
    trip.stops += v.stops;
    ++trip.junctions;
    // The trip carries its accumulated free time, stops and junction count on to the next
    // junction.
    if (v.outlet >= 0) {
        departures_.push_back(
            {outlets_[static_cast<std::size_t>(v.outlet)].link, tick, {0, v.length, trip}});
        return;
    }
    EndTrip(trip, tick);
}

// When pedestrians may go, everyone waiting is served at this tick. Those arriving in the same
// tick are served at once, and the gap of at least one tick lets the loop end.
void Approach::Pedestrians(int64_t tick, bool go) {
    auto serve = [&](int64_t arrival) {
        const double delay = static_cast<double>(tick - arrival) / kTicksPerSecond;
        Count(arrival, [&](ApproachStats& s) {
            ++s.pedestriansServed;
            s.pedestrianDelaySum += delay;
            s.pedestrianDelayMax = std::max(s.pedestrianDelayMax, delay);
        });
    };
    if (go) {
        for (const int64_t arrival : waitingPedestrians_)
            serve(arrival);
        waitingPedestrians_.clear();
    }
    while (nextPedestrian_ <= tick) {
        const int64_t arrival = nextPedestrian_;
        Count(arrival, [](ApproachStats& s) { ++s.pedestriansArrived; });
        if (go)
            serve(arrival);
        else
            waitingPedestrians_.push_back(arrival);
        nextPedestrian_ += std::max<int64_t>(
            1, SecondsToTick(pedestrianRandom_.Exponential(pedestriansPerHour_ / 3600.0)));
    }
}

// A random number is drawn only when lanes tie, so the lane stream advances only then.
int Approach::ChooseLane() {
    // The lane with the fewest vehicles in front of the stop line; ties are drawn at random.
    std::size_t best = 0;
    std::vector<int> candidates;
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        std::size_t n = lanes_[i].pending.size();
        for (const auto& v : lanes_[i].road)
            if (!v.crossed) ++n;
        if (candidates.empty() || n < best) {
            best = n;
            candidates.assign(1, static_cast<int>(i));
        } else if (n == best) {
            candidates.push_back(static_cast<int>(i));
        }
    }
    if (candidates.size() == 1) return candidates[0];
    return candidates[laneRandom_.Below(static_cast<uint32_t>(candidates.size()))];
}

// Vehicles come from three sources: the approach's own demand, vehicles from other junctions and
// public-transport lines. Buses use their line's lane, take no outlet and draw 0 to maxPassengers
// passengers.
void Approach::Arrive(int64_t tick) {
    while (nextArrival_ <= tick) {
        Vehicle v;
        v.length = def_.vehicleLength;
        v.arrivalTick = nextArrival_;
        v.departure = static_cast<double>(nextArrival_) / kTicksPerSecond;
        v.trip.startTick = v.arrivalTick;
        v.trip.fromController = controller_;
        v.trip.fromSignalGroup = stats_.signalGroup;
        v.outlet = ChooseOutlet();
        lanes_[static_cast<std::size_t>(ChooseLane())].pending.push_back(v);
        Count(v.arrivalTick, [](ApproachStats& s) { ++s.arrived; });
        nextArrival_ +=
            std::max<int64_t>(1, SecondsToTick(random_.Exponential(def_.vehiclesPerHour / 3600.0)));
    }
    // Vehicles from other junctions, in the order they reach the entry.
    while (!incoming_.empty() && incoming_.top().tick <= tick) {
        const LinkedVehicle& linked = incoming_.top();
        Vehicle v;
        v.length = linked.length;
        v.arrivalTick = linked.tick;
        v.departure = static_cast<double>(linked.tick) / kTicksPerSecond;
        v.trip = linked.trip;
        // The pop comes after the copying because `linked` refers to the queue's top element.
        incoming_.pop();
        // Each junction draws the turn again for the vehicle that reaches it.
        v.outlet = ChooseOutlet();
        lanes_[static_cast<std::size_t>(ChooseLane())].pending.push_back(v);
        Count(v.arrivalTick, [](ApproachStats& s) { ++s.arrived; });
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        while (line.nextDeparture <= tick) {
            Vehicle v;
            v.length = line.def.length;
            v.arrivalTick = line.nextDeparture;
            v.departure = static_cast<double>(line.nextDeparture) / kTicksPerSecond;
            v.line = static_cast<int>(i);
            v.course = line.nextCourse;
            v.passengers = line.def.maxPassengers > 0
                               ? static_cast<int32_t>(passengerRandom_.Below(
                                     static_cast<uint32_t>(line.def.maxPassengers) + 1))
                               : 0;
            lanes_[static_cast<std::size_t>(line.def.lane - 1)].pending.push_back(v);
            Count(v.arrivalTick, [](ApproachStats& s) { ++s.arrived; });
            line.nextCourse += line.def.courseStep;
            line.nextDeparture += std::max<int64_t>(1, SecondsToTick(line.def.headway));
        }
    }
}

void Approach::Advance(int64_t fromTick, int64_t toTick, ShownState shown, int64_t stepStartTick,
                       std::span<DetectorStep> detectors, std::span<int64_t> occupiedSince,
                       std::span<int32_t> occupants, std::vector<Telegram>& telegrams) {
    const bool green = ShowsGreen(shown.code);
    // Pedestrians may go on green or dark; vehicles follow ShowsGreen.
    const bool pedestriansGo = shown.code == sssGreen || shown.code == sssDark;
    for (int64_t tick = fromTick; tick < toTick; ++tick) {
        Arrive(tick);
        if (stats_.pedestrians) Pedestrians(tick, pedestriansGo);
        // The share of saturation discharge the signal state allows at this point of its display;
        // it is summed up as effective green.
        const double share = DischargeShare(
            shown.code, static_cast<double>(tick - shown.sinceTick) / kTicksPerSecond);
        Count(tick, [&](ApproachStats& s) { s.effectiveGreenSeconds += share * kTick; });
        for (Lane& lane : lanes_)
            StepLane(lane, tick, share, green, stepStartTick, detectors, occupiedSince, occupants,
                     telegrams);
    }
    const double stepSeconds = static_cast<double>(toTick - fromTick) * kTick;
    int64_t waiting = 0, queued = 0;
    double queue = 0.0;
    bool atEntry = false;
    for (const Lane& lane : lanes_) {
        waiting += static_cast<int64_t>(lane.pending.size());
        // Vehicles still waiting to enter count as queued even though they are not on the road
        // yet.
        queued += static_cast<int64_t>(lane.pending.size());
        double back = 0.0; // rear of the last standing vehicle before the stop line
        for (const auto& v : lane.road) {
            if (v.crossed) continue;
            ++waiting;
            if (v.speed == 0.0) {
                ++queued;
                back = std::max(back, v.pos + v.length);
            }
        }
        // The queue length of the approach is the longest lane's distance from the stop line to
        // the rear of its last standing vehicle.
        queue = std::max(queue, back);
        // Standing at the entry with more vehicles waiting to enter: the queue is longer than
        // the approach the model holds.
        if (!lane.pending.empty() && back + kStandstillGap >= entry_ - 0.5) atEntry = true;
    }
    stats_.waiting = waiting;
    stats_.queued = queued;
    // A step lies wholly in one interval: the boundaries are whole seconds.
    Count(fromTick, [&](ApproachStats& s) {
        s.seconds += stepSeconds;
        s.queueMetreSeconds += queue * stepSeconds;
        s.maxQueue = std::max(s.maxQueue, queue);
        if (atEntry) s.queueAtEntrySeconds += stepSeconds;
    });
    // Queue samples go only into the whole-period statistics, taken when the step ends a whole
    // number of sample steps after the period begins.
    if (period_.Covers(fromTick) && stats_.vehicles &&
        (toTick - period_.fromTick) % period_.sampleTicks == 0)
        stats_.queueSamples.push_back(queue);
}

void Approach::StepLane(Lane& lane, int64_t tick, double share, bool green, int64_t stepStartTick,
                        std::span<DetectorStep> detectors, std::span<int64_t> occupiedSince,
                        std::span<int32_t> occupants, std::vector<Telegram>& telegrams) {
    if (lane.pending.empty() && lane.road.empty()) return;

    // Entry: one vehicle at a time, no closer than the saturation headway and only when the
    // vehicle in front has left room.
    if (!lane.pending.empty() && static_cast<double>(tick - lane.lastEntry) >= headwayTicks_) {
        const bool room = lane.road.empty() ||
                          lane.road.back().pos + lane.road.back().length + kStandstillGap <= entry_;
        if (room) {
            Vehicle v = lane.pending.front();
            lane.pending.pop_front();
            v.pos = entry_;
            lane.road.push_back(v);
            lane.lastEntry = tick;
        }
    }

    const int32_t sinceStep = static_cast<int32_t>(tick - stepStartTick);
    // While nobody may cross, a standing queue stays as it is: only the vehicles behind it move.
    const std::size_t first = share == 0.0 ? lane.resting : 0;
    const double freeStep = speed_ * kTick;
    const Vehicle* leader = first > 0 ? &lane.road[first - 1] : nullptr;
    for (auto it = lane.road.begin() + static_cast<std::ptrdiff_t>(first), end = lane.road.end();
         it != end; ++it) {
        Vehicle& v = *it;
        const double free = v.pos - freeStep;
        double target = free;
        // A vehicle moving up in a queue takes as much room as the one in front of it.
        const double stopDistance =
            leader ? std::max(kStopDistance, leader->length + kStandstillGap + 1.0) : kStopDistance;
        if (leader) target = std::max(target, leader->pos + leader->length + kStandstillGap);
        leader = &v;
        // A vehicle that would pass the stop line crosses only if the last crossing is at least
        // headway/share ago. A 2 s headway at share 0.5 allows one crossing every 4 s; otherwise
        // the vehicle stops at 0.
        if (!v.crossed && target < 0.0) {
            const bool mayCross =
                share > 0.0 && static_cast<double>(tick - lane.lastCross) >= headwayTicks_ / share;
            if (mayCross) {
                v.crossed = true;
                lane.lastCross = tick;
                if (!v.judged) {
                    v.judged = true;
                    v.onGreen = green;
                }
                Serve(v, tick);
            } else {
                target = 0.0;
            }
        }
        // A vehicle never moves backwards, even when its leader's rear lies behind it.
        target = std::min(target, v.pos);
        if (!v.crossed) {
            // Held back by the vehicle in front or by the signal: it has reached the queue or the
            // stop line.
            if (!v.judged && target > free + 1e-9) {
                v.judged = true;
                v.onGreen = green;
            }
            // A standstill counts as a stop only after the vehicle has moved stopDistance since
            // its last one, so short move-ups in the queue are not counted.
            if (target == v.pos) {
                if (v.moved >= stopDistance) ++v.stops;
                v.moved = 0.0;
            } else {
                v.moved += v.pos - target;
            }
        }
        const double old = v.pos;
        v.pos = target;
        v.speed = (old - target) / kTick;
        if (old == target) continue;

        // Front end arriving at a detector's upstream edge, rear end leaving its downstream edge;
        // a vehicle wholly upstream or wholly downstream of the lane's detectors meets none.
        const bool nearDetectors =
            target <= lane.detectorsFar && old + v.length > lane.detectorsNear;
        // A detector covers [position, position+length]. The front end arrives when it passes the
        // far edge, and the rear end leaves when it passes the near edge. occupants counts the
        // vehicles currently on each detector.
        for (const LaneDetector& ld : nearDetectors ? lane.detectors : kNoDetectors) {
            const std::size_t d = static_cast<std::size_t>(ld.index);
            DetectorStep& det = detectors[d];
            if (old > ld.far && target <= ld.far) {
                ++det.frontEnds;
                det.frontTimes.push_back(sinceStep);
                // Speed is reported in 0.01 km/h and length in millimetres, so 13.89 m/s gives
                // 5000 and 4.5 m gives 4500.
                det.speed = static_cast<int32_t>(std::lround(v.speed * 3.6 * 100.0));
                det.length = static_cast<int32_t>(std::lround(v.length * 1000.0));
                if (occupants[d]++ == 0) occupiedSince[d] = tick;
            }
            if (old + v.length > ld.near && target + v.length <= ld.near) {
                ++det.rearEnds;
                det.rearTimes.push_back(sinceStep);
                if (occupants[d] > 0) --occupants[d];
            }
        }

        // Public-transport vehicles report at their call points.
        if (v.line >= 0) {
            const Line& line = lines_[static_cast<std::size_t>(v.line)];
            while (v.nextCallPoint < line.def.callPoints.size() &&
                   target <= line.def.callPoints[v.nextCallPoint].distance) {
                const ScenarioCallPoint& cp = line.def.callPoints[v.nextCallPoint++];
                // A call point at or downstream of the entry position is skipped without a
                // telegram.
                if (old <= cp.distance) continue; // entered the model beyond it
                Telegram t;
                t.callPoint = cp.number;
                t.line = line.def.line;
                t.course = v.course;
                t.route = line.def.route;
                t.priority = line.def.priority;
                t.length = line.def.length;
                t.direction = line.def.direction;
                // The schedule is the departure time plus free-flow travel from entry to the call
                // point. The delay is actual minus scheduled time, rounded to whole seconds.
                const double scheduled = v.departure + (entry_ - cp.distance) / speed_;
                t.delay = static_cast<int32_t>(
                    std::lround(static_cast<double>(tick) / kTicksPerSecond - scheduled));
                t.passengers = v.passengers;
                t.tick = tick;
                telegrams.push_back(t);
            }
        }
    }

    // With zero share, the resting prefix extends over standing vehicles that have not crossed, so
    // the next tick skips them.
    lane.resting = first;
    if (share == 0.0)
        while (lane.resting < lane.road.size() && !lane.road[lane.resting].crossed &&
               lane.road[lane.resting].speed == 0.0)
            ++lane.resting;

    // Vehicles whose rear end has passed everything behind the stop line leave the model.
    while (!lane.road.empty() && lane.road.front().crossed &&
           lane.road.front().pos + lane.road.front().length < exit_)
        lane.road.pop_front();
}

// Builds an approach only for signal groups that have an approach, a line or pedestrians.
// approachSignalGroupIndex_ holds each approach's position in signalGroups so Step can pick its
// shown state.
ControllerTraffic::ControllerTraffic(const ScenarioController& controller, uint32_t seed,
                                     const AnalysisPeriod& period) {
    const std::size_t nDet = controller.detectors.size();
    detectors_.resize(nDet);
    occupiedSince_.assign(nDet, 0);
    occupants_.assign(nDet, 0);
    for (std::size_t i = 0; i < nDet; ++i)
        detectors_[i].number = controller.detectors[i].number;

    for (std::size_t g = 0; g < controller.signalGroups.size(); ++g) {
        const int32_t sg = controller.signalGroups[g].number;
        const bool hasLine = std::any_of(controller.lines.begin(), controller.lines.end(),
                                         [&](const auto& l) { return l.signalGroup == sg; });
        if (!controller.FindApproach(sg) && !hasLine && !controller.FindPedestrians(sg)) continue;
        std::vector<int> dets;
        for (std::size_t i = 0; i < nDet; ++i)
            if (controller.detectors[i].signalGroup == sg) dets.push_back(static_cast<int>(i));
        approaches_.emplace_back(controller, sg, seed, dets, period);
        approachSignalGroupIndex_.push_back(static_cast<int>(g));
    }
}

Approach* ControllerTraffic::FindApproach(int32_t signalGroup) {
    for (Approach& a : approaches_)
        if (a.SignalGroup() == signalGroup) return &a;
    return nullptr;
}

// Per-step counts and telegrams start fresh, but occupants and occupiedSince carry over, so the
// occupancy of a vehicle that stays across steps runs from the tick it arrived. The stable sort
// orders telegrams by tick and keeps approach order within a tick.
void ControllerTraffic::Step(int64_t fromTick, int64_t toTick, std::span<const ShownState> shown) {
    for (DetectorStep& d : detectors_) {
        d.frontEnds = d.rearEnds = 0;
        d.frontTimes.clear();
        d.rearTimes.clear();
    }
    telegrams_.clear();
    for (std::size_t a = 0; a < approaches_.size(); ++a) {
        const auto g = static_cast<std::size_t>(approachSignalGroupIndex_[a]);
        approaches_[a].Advance(fromTick, toTick, shown[g], fromTick, detectors_, occupiedSince_,
                               occupants_, telegrams_);
    }
    for (std::size_t i = 0; i < detectors_.size(); ++i) {
        detectors_[i].presence = occupants_[i] > 0;
        detectors_[i].occupancy =
            occupants_[i] > 0 ? static_cast<int32_t>(toTick - occupiedSince_[i]) : 0;
    }
    std::stable_sort(telegrams_.begin(), telegrams_.end(),
                     [](const Telegram& a, const Telegram& b) { return a.tick < b.tick; });
}

} // namespace simhost
