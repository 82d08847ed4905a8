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
#include <string>
#include <vector>

namespace simhost {

void CheckSignalTimes(const Scenario& scenario, const RunResult& result, Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunResult& result, Incidents& incidents);
// The same from a run's log, the run having ended after `end` simulated seconds.
void CheckSignalTimes(const Scenario& scenario, const RunLog& log, double end,
                      Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunLog& log, double end, Incidents& incidents);

// The figures of one signal group that a traffic engineer looks at.
struct SignalGroupFigures {
    int32_t controller = 0;
    int32_t signalGroup = 0;
    std::string name;
    // Something controlled the signal group: false when the VELX server's supply lacks it, and
    // then no figure below means anything.
    bool controlled = true;
    double greenShare = 0.0; // of the simulated time, green or green flashing
    bool hasTraffic = false; // an approach or a public-transport line: the rest is valid
    int64_t arrived = 0;
    int64_t served = 0;
    int64_t servedPublicTransport = 0;
    int64_t waitingAtEnd = 0;
    double flow = 0.0;                // arrivals per hour
    double capacity = 0.0;            // vehicles per hour: saturation flow x effective green
    double degreeOfSaturation = 0.0;  // flow / capacity (infinite without capacity)
    double meanDelay = 0.0;           // seconds, served vehicles
    double delay95 = 0.0;             // seconds, 95th percentile
    char levelOfService = '-';        // HCM 2010
    double meanQueue = 0.0;           // metres, standing vehicles
    double maxQueue = 0.0;            // metres
    double queueAtEntrySeconds = 0.0; // the queue reached the approach's entry
};

std::vector<SignalGroupFigures> Figures(const Scenario& scenario, const RunResult& result);

// Controller steps per second of wall time (0 when no wall time has passed).
double ControllerStepsPerSecond(const RunResult& result);

// Level of service of a signalised approach after HCM 2010 (signalized intersections, Exhibit
// 18-4): by the mean control delay per vehicle, A up to 10 s, B 20 s, C 35 s, D 55 s, E 80 s, F
// beyond; F also whenever the degree of saturation exceeds 1.
char LevelOfService(double meanDelay, double degreeOfSaturation);

} // namespace simhost
