// What a run's records tell: the figures per signal group that the outputs show, and the checks
// of what the signals showed against what the scenario says (the signal times the supply used
// instead of the scenario's, greens of signal groups the scenario declares as conflicting, and
// intergreen times shorter than declared; findings are warnings of the run).
#pragma once

#include "Incidents.h"
#include "RunLog.h"
#include "Scenario.h"
#include "Simulation.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace simhost {

void CheckSignalTimes(const Scenario& scenario, const RunResult& result, Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunResult& result, Incidents& incidents);
// The same from a run's log, the run having ended after `end` simulated seconds.
void CheckSignalTimes(const Scenario& scenario, const RunLog& log, double end,
                      Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunLog& log, double end, Incidents& incidents);

// The seconds of a run the figures cover: from the end of the warm-up to the end of the run (a
// run that ended in its warm-up covers nothing).
struct FigurePeriod {
    double from = 0.0;
    double to = 0.0;
    double Seconds() const { return to - from; }
};
FigurePeriod FiguresCover(const Scenario& scenario, const RunResult& result);

// The figures of one signal group that a traffic engineer looks at, over the analysis period or
// one of its intervals. Vehicle figures are of the vehicles that arrived in it and crossed the
// stop line before the end of the run.
struct SignalGroupFigures {
    int32_t controller = 0;
    int32_t signalGroup = 0;
    std::string name;
    // Something controlled the signal group: false when the VELX server's supply lacks it, and
    // then no figure below means anything.
    bool controlled = true;
    double greenShare = 0.0; // of the time covered, green or green flashing
    bool hasTraffic = false; // an approach or a public-transport line: the vehicle figures count
    bool hasPedestrians = false;
    int64_t arrived = 0;
    int64_t served = 0;
    int64_t servedPublicTransport = 0;
    int64_t waitingAtEnd = 0;          // at the end of the run, not yet across the stop line
    int64_t queuedAtEnd = 0;           // of those, standing or not yet in the approach
    double flow = 0.0;                 // arrivals per hour
    double capacity = 0.0;             // vehicles per hour: saturation flow x effective green
    double degreeOfSaturation = 0.0;   // flow / capacity (infinite without capacity)
    double meanDelay = 0.0;            // seconds, served vehicles
    double delay95 = 0.0;              // seconds, 95th percentile
    char levelOfService = '-';         // HCM 2010
    double arrivalsOnGreen = 0.0;      // share of the served vehicles
    double stoppedShare = 0.0;         // share of the served vehicles that stopped at least once
    double stopsPerVehicle = 0.0;      // stops of the served vehicles per served vehicle
    double publicTransportDelay = 0.0; // mean, served public-transport vehicles
    std::vector<LineStats> lines;      // per public-transport line (the period only)
    double meanQueue = 0.0;            // metres, standing vehicles
    double maxQueue = 0.0;             // metres
    double queueAtEntrySeconds = 0.0;  // the queue reached the approach's entry
    int64_t pedestrians = 0;           // arrived
    int64_t pedestriansServed = 0;     // their green came before the end of the run
    double pedestrianDelay = 0.0;      // mean wait of those, seconds
    double pedestrianDelayMax = 0.0;
};

std::vector<SignalGroupFigures> Figures(const Scenario& scenario, const RunResult& result);

// The figures of one controller's junction: the vehicles of all its signal groups together.
struct JunctionFigures {
    int32_t controller = 0;
    std::string name;
    bool hasTraffic = false;
    bool hasPedestrians = false;
    int64_t arrived = 0;
    int64_t served = 0;
    int64_t servedPublicTransport = 0;
    double flow = 0.0;                  // arrivals per hour, all signal groups
    double meanDelay = 0.0;             // weighted by the served vehicles of each signal group
    char levelOfService = '-';          // by the mean delay alone, as HCM 2010 does for junctions
    double maxDegreeOfSaturation = 0.0; // the most loaded signal group
    double arrivalsOnGreen = 0.0;
    double stoppedShare = 0.0;
    double stopsPerVehicle = 0.0;
    double publicTransportDelay = 0.0;
    int64_t pedestrians = 0;
    int64_t pedestriansServed = 0;
    double pedestrianDelay = 0.0;
    double pedestrianDelayMax = 0.0;
};

// One controller's signal groups (figures of that controller, in their order) as a junction;
// figures of other controllers among them are left out.
JunctionFigures Junction(int32_t controller, const std::string& name,
                         std::span<const SignalGroupFigures> groups);

// Each controller's figures among figures given controller by controller (as Figures and
// Intervals give them), found without walking everyone's.
class FiguresByController {
  public:
    explicit FiguresByController(std::span<const SignalGroupFigures> figures);
    // Empty for a controller without figures.
    std::span<const SignalGroupFigures> Of(int32_t controller) const;

  private:
    std::unordered_map<int32_t, std::span<const SignalGroupFigures>> runs_;
};
std::vector<JunctionFigures> Junctions(const Scenario& scenario, const RunResult& result);

// The figures of one interval of the period.
struct IntervalFigures {
    FigurePeriod period;
    std::vector<SignalGroupFigures> groups;
    std::vector<JunctionFigures> junctions;
};
// Per interval of the scenario's `interval` seconds on the clock (AnalysisPeriod): the first
// begins with the end of the warm-up, the last ends with the run. None without intervals.
std::vector<IntervalFigures> Intervals(const Scenario& scenario, const RunResult& result);

// The vehicles that drove through several junctions, from where they came into the network to
// where they left it: means per vehicle.
struct CorridorFigures {
    std::string route; // "101/1-102/1": controller and signal group where they came and left
    std::string name;  // the signal groups' names with their controllers
    int32_t junctions = 0;
    int64_t vehicles = 0;
    double travelTime = 0.0; // from the first approach's entry to the last stop line
    double freeTravelTime = 0.0;
    double delay = 0.0;
    double stoppedShare = 0.0;
    double stopsPerVehicle = 0.0;
};
std::vector<CorridorFigures> Corridor(const Scenario& scenario, const RunResult& result);

// "12.5 s", rounded to hundredths.
std::string SecondsText(double seconds);

// Controller steps per second of wall time (0 when no wall time has passed).
double ControllerStepsPerSecond(const RunResult& result);

// Level of service of a signalised approach after HCM 2010 (signalized intersections, Exhibit
// 18-4): by the mean control delay per vehicle, A up to 10 s, B 20 s, C 35 s, D 55 s, E 80 s, F
// beyond; F also whenever the degree of saturation exceeds 1.
char LevelOfService(double meanDelay, double degreeOfSaturation);

} // namespace simhost
