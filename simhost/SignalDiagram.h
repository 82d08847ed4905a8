// The signal-time diagram of a run as an SVG document: per controller its cycle second and
// program, per signal group its states, the detectors' vehicles and the telegrams.
#pragma once

#include "RunLog.h"
#include "Scenario.h"
#include "Simulation.h"

#include <iosfwd>
#include <string>

namespace simhost {

// A signal-time diagram of the time window [from, to) seconds as an SVG document.
std::string SignalDiagramSvg(const Scenario& scenario, const RunResult& result, double from,
                             double to);
// The same from a run's log (the result gives the controllers' cycle seconds and the run's end).
void WriteSignalDiagram(std::ostream& out, const Scenario& scenario, const RunResult& result,
                        const RunLog& log, double from, double to);

// Seconds of the run that signals.svg shows; longer runs also get signals_full.svg.
inline constexpr double kDiagramWindow = 300.0;

} // namespace simhost
