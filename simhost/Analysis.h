// Checks of what the signals showed against what the scenario says: the signal times the supply
// used instead of the scenario's, greens of signal groups the scenario declares as conflicting,
// and intergreen times shorter than declared. Findings are warnings of the run.
#pragma once

#include "Incidents.h"
#include "RunLog.h"
#include "Scenario.h"
#include "Simulation.h"

#include <string>

namespace simhost {

void CheckSignalTimes(const Scenario& scenario, const RunResult& result, Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunResult& result, Incidents& incidents);
// The same from a run's log, the run having ended after `end` simulated seconds.
void CheckSignalTimes(const Scenario& scenario, const RunLog& log, double end,
                      Incidents& incidents);
void CheckConflicts(const Scenario& scenario, const RunLog& log, double end, Incidents& incidents);

// Level of service of a signalised approach after HCM 2010 (signalized intersections, Exhibit
// 18-4): by the mean control delay per vehicle, A up to 10 s, B 20 s, C 35 s, D 55 s, E 80 s, F
// beyond; F also whenever the degree of saturation exceeds 1.
char LevelOfService(double meanDelay, double degreeOfSaturation);

} // namespace simhost
