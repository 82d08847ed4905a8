/*
 * Checks a run's signal log against its scenario and turns the model's counts into traffic
 * figures. IntervalReader turns the change log of one signal group into consecutive states, and
 * GreenReader joins the touching go states among them into greens. CheckSignalTimes compares state
 * lengths with the scenario's times, and CheckConflicts looks for overlapping greens and short
 * intergreens in the declared pairs; both only add warnings to Incidents. Figures builds
 * per-signal-group figures for the period after warm-up, Junction weighs them by served vehicles
 * into controller figures, Intervals repeats both per analysis interval, and Corridor averages
 * route counts per vehicle.
 */
#include "Analysis.h"

#include "RunLog.h"
#include "SignalStates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace simhost {

namespace {

// Tolerance in seconds for comparing times, so that rounding in logged times does not count as a
// deviation: an amber of 3.0000004 s against 3 s is not reported.
constexpr double kEpsilon = 1e-6;

// One state of a signal group from `from` to `to`, with its state code.
struct Interval {
    double from = 0.0;
    double to = 0.0;
    int32_t code = 0;
    bool complete = false; // ended by the next state (not by the end of the run)
    // Set from the change not being the initial state: the state began during the run.
    bool commanded = false;
};

// The states of one signal group one after the other, from its changes.
class IntervalReader {
  public:
    // Reads one change ahead; have_ tells whether next_ holds one.
    IntervalReader(std::unique_ptr<LogReader<StateChange>> changes, double end)
        : changes_(std::move(changes)), end_(end) {
        have_ = changes_->Next(next_);
    }
    // A state ends at the next change, or at end_ when there is none, and only the former is
    // complete. Example: changes at 0 (red) and 12 (red-amber), end 60: 0–12 red complete, then
    // 12–60 incomplete.
    bool Next(Interval& interval) {
        if (!have_) return false;
        const StateChange current = next_;
        have_ = changes_->Next(next_);
        interval = {current.time, have_ ? next_.time : end_, current.code, have_, !current.initial};
        return true;
    }

  private:
    std::unique_ptr<LogReader<StateChange>> changes_;
    double end_;
    StateChange next_;
    bool have_ = false;
};

// Green, green-amber and green flashing count as letting traffic go.
bool IsGo(int32_t code) {
    return code == sssGreen || code == sssGreenAmber || code == sssGreenFlashing;
}

// The greens of one signal group; green flashing after green is one green.
class GreenReader {
  public:
    GreenReader(std::unique_ptr<LogReader<StateChange>> changes, double end)
        : states_(std::move(changes), end) {
        have_ = Read(next_);
    }
    // Joins go states whose boundaries meet within kEpsilon: green 10–30 followed by green
    // flashing 30–34 yields 10–34. A non-go state in between leaves a gap, since Read skips it, so
    // the greens stay apart. The joined interval keeps the first state's code and flags.
    bool Next(Interval& green) {
        if (!have_) return false;
        green = next_;
        for (;;) {
            have_ = Read(next_);
            if (!have_ || std::abs(green.to - next_.from) >= kEpsilon) return true;
            green.to = next_.to;
        }
    }

  private:
    // The next state that lets traffic go, of some length.
    bool Read(Interval& go) {
        // Zero-length go states are skipped, so a green replaced at the same time does not count.
        while (states_.Next(go))
            if (IsGo(go.code) && go.to > go.from) return true;
        return false;
    }

    IntervalReader states_;
    Interval next_;
    bool have_ = false;
};

// The scenario's name is added only when it defines the group.
std::string SignalGroupText(const ScenarioController& c, int32_t sg) {
    const ScenarioSignalGroup* def = c.FindSignalGroup(sg);
    return "signal group " + std::to_string(sg) + (def ? " (" + def->name + ")" : "");
}

// One kind of deviation of one signal group, counted over the run.
struct Deviation {
    int64_t count = 0;
    int64_t of = 0;
    double firstTime = 0.0;
    double firstValue = 0.0;

    void Add(double time, double value) {
        if (count++ == 0) {
            firstTime = time;
            firstValue = value;
        }
    }
};

} // namespace

// Both overloads read the run's own log up to its simulated end.
void CheckSignalTimes(const Scenario& scenario, const RunResult& result, Incidents& incidents) {
    CheckSignalTimes(scenario, ResultLog(result), result.simulatedSeconds, incidents);
}

void CheckConflicts(const Scenario& scenario, const RunResult& result, Incidents& incidents) {
    CheckConflicts(scenario, ResultLog(result), result.simulatedSeconds, incidents);
}

// Only complete, commanded states count: an initial state or one cut off by the end of the run has
// no meaningful length. Amber and red-amber must match the scenario within kEpsilon; green and red
// need only reach the minimum. Example: scenario amber 3 s, logged amber 4 s is a deviation of
// value 4.
void CheckSignalTimes(const Scenario& scenario, const RunLog& log, double end,
                      Incidents& incidents) {
    for (const ScenarioController& c : scenario.controllers) {
        for (const ScenarioSignalGroup& sg : c.signalGroups) {
            IntervalReader states(log.Changes(c.number, sg.number), end);
            Deviation amber, redAmber, green, red;
            for (Interval i; states.Next(i);) {
                if (!i.complete || !i.commanded) continue;
                const double d = i.to - i.from;
                switch (i.code) {
                case sssAmber:
                    ++amber.of;
                    if (std::abs(d - sg.amber) > kEpsilon) amber.Add(i.from, d);
                    break;
                case sssRedAmber:
                    ++redAmber.of;
                    if (std::abs(d - sg.redAmber) > kEpsilon) redAmber.Add(i.from, d);
                    break;
                case sssGreen:
                    ++green.of;
                    if (d < sg.minGreen - kEpsilon) green.Add(i.from, d);
                    break;
                case sssRed:
                    ++red.of;
                    if (d < sg.minRed - kEpsilon) red.Add(i.from, d);
                    break;
                default:
                    break;
                }
            }
            const std::string who =
                "controller " + std::to_string(c.number) + ", " + SignalGroupText(c, sg.number);
            // One warning per kind of deviation, giving the first deviating length, the count out
            // of the checked states, and the time of the first one.
            auto report = [&](const Deviation& dev, const char* what, const char* says,
                              int32_t value) {
                if (dev.count == 0) return;
                incidents.AddWarning(who + ": " + what + " of " + SecondsText(dev.firstValue) +
                                         " (" + std::to_string(dev.count) + " of " +
                                         std::to_string(dev.of) + "), the scenario's " + says +
                                         " is " + SecondsText(value) +
                                         ": the supply's signal times apply",
                                     dev.firstTime);
            };
            report(amber, "amber", "amber", sg.amber);
            report(redAmber, "red-amber", "red-amber", sg.redAmber);
            report(green, "green", "minimum green", sg.minGreen);
            report(red, "red", "minimum red", sg.minRed);
        }
    }
}

// The conflicting pairs are taken from the controller's intergreens, in both directions.
void CheckConflicts(const Scenario& scenario, const RunLog& log, double end, Incidents& incidents) {
    for (const ScenarioController& c : scenario.controllers) {
        auto greensOf = [&](int32_t sg) { return GreenReader(log.Changes(c.number, sg), end); };
        // Each conflicting pair once, whichever direction declared it.
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (const ScenarioIntergreen& ig : c.intergreens)
            pairs.insert({std::min(ig.from, ig.to), std::max(ig.from, ig.to)});
        for (const auto& [a, b] : pairs) {
            GreenReader ga = greensOf(a), gb = greensOf(b);
            int64_t count = 0;
            double first = 0.0, firstLength = 0.0, total = 0.0;
            Interval ia, ib;
            // Both green lists run forward in time; each step takes the overlap of the current
            // pair and then advances the one that ends first, or B on a tie. Example: A 0–20 and
            // 40–60, B 15–45: overlaps 15–20 and 40–45, count 2, first at 15 for 5 s, total 10 s.
            for (bool haveA = ga.Next(ia), haveB = gb.Next(ib); haveA && haveB;) {
                const double from = std::max(ia.from, ib.from);
                const double to = std::min(ia.to, ib.to);
                if (to > from + kEpsilon) {
                    if (count++ == 0) {
                        first = from;
                        firstLength = to - from;
                    }
                    total += to - from;
                }
                if (ia.to < ib.to)
                    haveA = ga.Next(ia);
                else
                    haveB = gb.Next(ib);
            }
            if (count > 0)
                incidents.AddWarning("controller " + std::to_string(c.number) + ": " +
                                         SignalGroupText(c, a) + " and " + SignalGroupText(c, b) +
                                         ", declared as conflicting, show green together " +
                                         std::to_string(count) + " time(s), first at " +
                                         WhenText(first) + " for " + SecondsText(firstLength) +
                                         ", " + SecondsText(total) + " in all",
                                     first);
        }
        // Intergreens of zero or negative seconds are not checked.
        for (const ScenarioIntergreen& ig : c.intergreens) {
            if (ig.seconds <= 0.0) continue;
            GreenReader clearing = greensOf(ig.from), entering = greensOf(ig.to);
            Deviation short_;
            double previousEnd = -1.0; // end of the entering group's previous green
            // The clearing group's greens in the order they ended; the ones that ended before the
            // current entering green began have been read.
            Interval k;
            bool haveK = clearing.Next(k);
            double lastEnd = -1.0;
            // Each entering green is measured from the latest clearing green that ended before it
            // began, but only when that end came after the entering group's previous green; the
            // first entering green has previousEnd -1, so any earlier clearing green counts.
            // Example: intergreen 5 s, clearing green ends at 20, entering green begins at 23: 3 s
            // is reported short.
            for (Interval g; entering.Next(g);) {
                // The clearing group's last green that ended before this one began, if it came
                // after the entering group's previous green: a change from one to the other.
                for (; haveK && k.to <= g.from + kEpsilon; haveK = clearing.Next(k))
                    lastEnd = std::max(lastEnd, k.to);
                if (lastEnd >= 0.0 && lastEnd > previousEnd - kEpsilon) {
                    ++short_.of;
                    if (g.from - lastEnd < ig.seconds - kEpsilon)
                        short_.Add(g.from, g.from - lastEnd);
                }
                previousEnd = g.to;
            }
            if (short_.count > 0)
                incidents.AddWarning(
                    "controller " + std::to_string(c.number) + ": intergreen from " +
                        SignalGroupText(c, ig.from) + " to " + SignalGroupText(c, ig.to) + " of " +
                        SecondsText(short_.firstValue) + " (" + std::to_string(short_.count) +
                        " of " + std::to_string(short_.of) + "), the scenario asks for " +
                        SecondsText(ig.seconds),
                    short_.firstTime);
        }
    }
}

// Runs from warm-up to the simulated end, never shorter than zero: with a warm-up of 900 and a run
// of 600 seconds it is 900–900.
FigurePeriod FiguresCover(const Scenario& scenario, const RunResult& result) {
    const auto from = static_cast<double>(scenario.warmUp);
    return {from, std::max(from, result.simulatedSeconds)};
}

namespace {

// A share of nothing is 0, not a division by zero.
double Share(int64_t part, int64_t whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The figures of one signal group from what the model counted (null: nothing in front of it).
SignalGroupFigures GroupFigures(int32_t controller, const ScenarioSignalGroup& def,
                                const ApproachStats* a, double greenSeconds, double seconds) {
    SignalGroupFigures f;
    f.controller = controller;
    f.signalGroup = def.number;
    f.name = def.name;
    if (seconds > 0) f.greenShare = greenSeconds / seconds;
    if (!a) return f;
    f.hasPedestrians = a->pedestrians;
    f.pedestrians = a->pedestriansArrived;
    f.pedestriansServed = a->pedestriansServed;
    if (a->pedestriansServed > 0)
        f.pedestrianDelay = a->pedestrianDelaySum / static_cast<double>(a->pedestriansServed);
    f.pedestrianDelayMax = a->pedestrianDelayMax;
    if (!a->vehicles) return f;
    f.hasTraffic = true;
    f.arrived = a->arrived;
    f.served = a->served;
    f.servedPublicTransport = a->busesServed;
    f.waitingAtEnd = a->waiting;
    f.queuedAtEnd = a->queued;
    const double hours = a->seconds / 3600.0;
    f.flow = hours > 0 ? static_cast<double>(a->arrived) / hours : 0.0;
    f.capacity = a->seconds > 0 ? a->saturationFlow * a->effectiveGreenSeconds / a->seconds : 0.0;
    f.degreeOfSaturation = f.capacity > 0 ? f.flow / f.capacity
                           : f.flow > 0   ? std::numeric_limits<double>::infinity()
                                          : 0.0;
    f.meanDelay = a->MeanDelay();
    f.delay95 = a->delays.Percentile(0.95);
    f.levelOfService =
        a->served > 0 || f.flow > 0 ? LevelOfService(f.meanDelay, f.degreeOfSaturation) : '-';
    f.arrivalsOnGreen = Share(a->arrivalsOnGreen, a->served);
    f.stoppedShare = Share(a->stopped, a->served);
    f.stopsPerVehicle = Share(a->stops, a->served);
    if (a->busesServed > 0)
        f.publicTransportDelay = a->busDelaySum / static_cast<double>(a->busesServed);
    f.lines = a->lines;
    f.meanQueue = a->MeanQueue();
    f.maxQueue = a->maxQueue;
    f.queueAtEntrySeconds = a->queueAtEntrySeconds;
    return f;
}

// Null when the scenario has no controller with that number.
const ScenarioController* Find(const std::unordered_map<int32_t, const ScenarioController*>& index,
                               int32_t number) {
    const auto found = index.find(number);
    return found == index.end() ? nullptr : found->second;
}

} // namespace

// One entry per defined signal group of each result controller the scenario knows, in the order of
// result controllers and then definitions. The last approach with a matching group wins. Green
// seconds are taken by the group's position in the definition, 0 when the result has none.
std::vector<SignalGroupFigures> Figures(const Scenario& scenario, const RunResult& result) {
    const double seconds = FiguresCover(scenario, result).Seconds();
    std::vector<SignalGroupFigures> out;
    const auto controllers = scenario.ControllersByNumber();
    for (const ControllerResult& c : result.controllers) {
        const ScenarioController* def = Find(controllers, c.number);
        if (!def) continue;
        for (std::size_t g = 0; g < def->signalGroups.size(); ++g) {
            const ApproachStats* stats = nullptr;
            for (const ApproachStats& a : c.approaches)
                if (a.signalGroup == def->signalGroups[g].number) stats = &a;
            const double green = g < c.greenSeconds.size() ? c.greenSeconds[g] : 0.0;
            SignalGroupFigures f =
                GroupFigures(c.number, def->signalGroups[g], stats, green, seconds);
            f.controlled = c.Controlled(f.signalGroup);
            out.push_back(std::move(f));
        }
    }
    return out;
}

// Each controller's figures must lie in one contiguous run, otherwise this throws. The spans point
// into the given figures, which must outlive this object.
FiguresByController::FiguresByController(std::span<const SignalGroupFigures> figures) {
    for (std::size_t i = 0; i < figures.size();) {
        std::size_t end = i + 1;
        while (end < figures.size() && figures[end].controller == figures[i].controller)
            ++end;
        if (!runs_.try_emplace(figures[i].controller, figures.subspan(i, end - i)).second)
            throw std::logic_error("the figures of controller " +
                                   std::to_string(figures[i].controller) +
                                   " are not given in one piece");
        i = end;
    }
}

// An unknown controller gives an empty span.
std::span<const SignalGroupFigures> FiguresByController::Of(int32_t controller) const {
    const auto found = runs_.find(controller);
    return found == runs_.end() ? std::span<const SignalGroupFigures>() : found->second;
}

// Skips groups of other controllers and uncontrolled ones. Means are weighed by served counts: 100
// vehicles at 10 s and 300 at 30 s give (1000 + 9000) / 400 = 25 s. Flows add up, and the level of
// service comes from delay alone, since a saturation of 0 is passed.
JunctionFigures Junction(int32_t controller, const std::string& name,
                         std::span<const SignalGroupFigures> groups) {
    JunctionFigures j;
    j.controller = controller;
    j.name = name;
    // Sums of what the signal groups give as means, so that each vehicle weighs the same.
    double delay = 0.0, publicTransportDelay = 0.0, pedestrianDelay = 0.0;
    double onGreen = 0.0, stopped = 0.0, stops = 0.0;
    for (const SignalGroupFigures& f : groups) {
        // A signal group nothing controlled has no figures to weigh in.
        if (f.controller != controller || !f.controlled) continue;
        if (f.hasPedestrians) {
            j.hasPedestrians = true;
            j.pedestrians += f.pedestrians;
            j.pedestriansServed += f.pedestriansServed;
            pedestrianDelay += f.pedestrianDelay * static_cast<double>(f.pedestriansServed);
            j.pedestrianDelayMax = std::max(j.pedestrianDelayMax, f.pedestrianDelayMax);
        }
        if (!f.hasTraffic) continue;
        j.hasTraffic = true;
        const auto served = static_cast<double>(f.served);
        j.arrived += f.arrived;
        j.served += f.served;
        j.servedPublicTransport += f.servedPublicTransport;
        j.flow += f.flow;
        j.maxDegreeOfSaturation = std::max(j.maxDegreeOfSaturation, f.degreeOfSaturation);
        delay += f.meanDelay * served;
        onGreen += f.arrivalsOnGreen * served;
        stopped += f.stoppedShare * served;
        stops += f.stopsPerVehicle * served;
        publicTransportDelay +=
            f.publicTransportDelay * static_cast<double>(f.servedPublicTransport);
    }
    if (j.served > 0) {
        const auto served = static_cast<double>(j.served);
        j.meanDelay = delay / served;
        j.arrivalsOnGreen = onGreen / served;
        j.stoppedShare = stopped / served;
        j.stopsPerVehicle = stops / served;
    }
    if (j.hasTraffic && (j.served > 0 || j.flow > 0))
        j.levelOfService = LevelOfService(j.meanDelay, 0.0);
    if (j.servedPublicTransport > 0)
        j.publicTransportDelay =
            publicTransportDelay / static_cast<double>(j.servedPublicTransport);
    if (j.pedestriansServed > 0)
        j.pedestrianDelay = pedestrianDelay / static_cast<double>(j.pedestriansServed);
    return j;
}

// The groups come from Figures, so each controller's groups lie together unless its number recurs
// in result.controllers with another controller between.
std::vector<JunctionFigures> Junctions(const Scenario& scenario, const RunResult& result) {
    const std::vector<SignalGroupFigures> groups = Figures(scenario, result);
    const FiguresByController byController(groups);
    const auto controllers = scenario.ControllersByNumber();
    std::vector<JunctionFigures> out;
    for (const ControllerResult& c : result.controllers)
        if (const ScenarioController* def = Find(controllers, c.number))
            out.push_back(Junction(c.number, def->name, byController.Of(c.number)));
    return out;
}

// No intervals when the scenario sets none. Interval starts come from AnalysisPeriod in ticks, are
// converted to seconds and clipped to the covered period; intervals are added while one starts
// before its end.
std::vector<IntervalFigures> Intervals(const Scenario& scenario, const RunResult& result) {
    std::vector<IntervalFigures> out;
    const FigurePeriod period = FiguresCover(scenario, result);
    if (scenario.interval <= 0) return out;
    const AnalysisPeriod cut = AnalysisPeriod::Of(scenario);
    const auto controllers = scenario.ControllersByNumber();
    auto start = [&](std::size_t i) {
        return static_cast<double>(cut.IntervalStart(i)) / kTicksPerSecond;
    };
    for (std::size_t i = 0; start(i) < period.to - 1e-9; ++i) {
        IntervalFigures interval;
        interval.period.from = std::max(period.from, start(i));
        interval.period.to = std::min(period.to, start(i + 1));
        const double seconds = interval.period.Seconds();
        for (const ControllerResult& c : result.controllers) {
            const ScenarioController* def = Find(controllers, c.number);
            if (!def) continue;
            const std::size_t first = interval.groups.size();
            for (std::size_t g = 0; g < def->signalGroups.size(); ++g) {
                const ApproachStats* stats = nullptr;
                // When the model recorded no counts for interval i of an approach, an empty record
                // keeps its kind and saturation flow, so the group still appears with zero counts;
                // it lives until GroupFigures has read it.
                ApproachStats empty; // an interval the model has not reached: nothing came
                for (std::size_t a = 0; a < c.approaches.size(); ++a) {
                    if (c.approaches[a].signalGroup != def->signalGroups[g].number) continue;
                    if (a < c.approachIntervals.size() && i < c.approachIntervals[a].size()) {
                        stats = &c.approachIntervals[a][i];
                    } else {
                        empty.signalGroup = c.approaches[a].signalGroup;
                        empty.vehicles = c.approaches[a].vehicles;
                        empty.pedestrians = c.approaches[a].pedestrians;
                        empty.saturationFlow = c.approaches[a].saturationFlow;
                        stats = &empty;
                    }
                }
                const double green =
                    i < c.intervalGreenSeconds.size() && g < c.intervalGreenSeconds[i].size()
                        ? c.intervalGreenSeconds[i][g]
                        : 0.0;
                SignalGroupFigures f =
                    GroupFigures(c.number, def->signalGroups[g], stats, green, seconds);
                f.controlled = c.Controlled(f.signalGroup);
                // What waits at the end belongs to the run, not to an interval.
                f.waitingAtEnd = 0;
                f.queuedAtEnd = 0;
                interval.groups.push_back(std::move(f));
            }
            // The junction figures are taken over exactly the groups just added for this
            // controller.
            interval.junctions.push_back(
                Junction(c.number, def->name, std::span(interval.groups).subspan(first)));
        }
        out.push_back(std::move(interval));
    }
    return out;
}

// Sorted copy, so the order does not depend on the order of result.corridor. Per-vehicle means are
// set only when vehicles passed, and the delay is never negative.
std::vector<CorridorFigures> Corridor(const Scenario& scenario, const RunResult& result) {
    auto groupName = [&](int32_t controller, int32_t signalGroup) {
        const ScenarioController* c = scenario.FindController(controller);
        const ScenarioSignalGroup* sg = c ? c->FindSignalGroup(signalGroup) : nullptr;
        return (sg ? sg->name : std::to_string(signalGroup)) + " (" + std::to_string(controller) +
               ")";
    };
    std::vector<CorridorStats> stats = result.corridor;
    std::sort(stats.begin(), stats.end(), [](const CorridorStats& a, const CorridorStats& b) {
        return std::tie(a.fromController, a.fromSignalGroup, a.toController, a.toSignalGroup,
                        a.junctions) < std::tie(b.fromController, b.fromSignalGroup, b.toController,
                                                b.toSignalGroup, b.junctions);
    });
    std::vector<CorridorFigures> out;
    for (const CorridorStats& c : stats) {
        CorridorFigures f;
        f.route = std::to_string(c.fromController) + "/" + std::to_string(c.fromSignalGroup) + "-" +
                  std::to_string(c.toController) + "/" + std::to_string(c.toSignalGroup);
        f.name = groupName(c.fromController, c.fromSignalGroup) + " -> " +
                 groupName(c.toController, c.toSignalGroup);
        f.junctions = c.junctions;
        f.vehicles = c.vehicles;
        if (c.vehicles > 0) {
            const auto n = static_cast<double>(c.vehicles);
            f.travelTime = c.travelSeconds / n;
            f.freeTravelTime = c.freeSeconds / n;
            f.delay = std::max(0.0, f.travelTime - f.freeTravelTime);
            f.stoppedShare = static_cast<double>(c.stopped) / n;
            f.stopsPerVehicle = static_cast<double>(c.stops) / n;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Rounded to two decimals and printed with %g: 3.456 gives "3.46 s", 5.0 gives "5 s".
std::string SecondsText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::round(v * 100.0) / 100.0);
    return text;
}

// 0 when no wall time was measured.
double ControllerStepsPerSecond(const RunResult& result) {
    return result.wallSeconds > 0 ? static_cast<double>(result.controllerSteps) / result.wallSeconds
                                  : 0.0;
}

// F above saturation 1; otherwise the first limit not exceeded picks the letter, so a delay of 25
// s gives C and over 80 s gives F.
char LevelOfService(double meanDelay, double degreeOfSaturation) {
    if (degreeOfSaturation > 1.0) return 'F';
    static const double kLimits[] = {10.0, 20.0, 35.0, 55.0, 80.0};
    for (int i = 0; i < 5; ++i)
        if (meanDelay <= kLimits[i]) return static_cast<char>('A' + i);
    return 'F';
}

} // namespace simhost
