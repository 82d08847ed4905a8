// The files a run leaves in its output folder.
#pragma once

#include "Scenario.h"
#include "Simulation.h"

#include <string>

namespace simhost {

// timeline.csv: one row per state change (and the initial state of every signal group).
std::string TimelineCsv(const RunResult& result);

// records.csv: the record triples the controllers wrote, one row each.
std::string RecordsCsv(const RunResult& result);

// A signal-time diagram of the time window [from, to) seconds as an SVG document.
std::string SignalDiagramSvg(const Scenario& scenario, const RunResult& result, double from,
                             double to);

struct SummaryContext {
    std::string libraryPath;
    std::string outputFolder;
    std::string errorFileText; // contents of the controller library's error file, if any
    std::string errorFileName;
};

std::string SummaryText(const Scenario& scenario, const RunResult& result,
                        const SummaryContext& context);

// Seconds of the run that signals.svg shows; longer runs also get signals_full.svg.
inline constexpr double kDiagramWindow = 300.0;

} // namespace simhost
