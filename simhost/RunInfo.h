// run.csv: what a run was and how it ended, in "key,value" rows, so that a study can be put
// together from run folders however their runs were started (one by one, by a job engine).
#pragma once

#include "CsvTable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace simhost {

struct RunInfo {
    static constexpr const char* kFile = "run.csv";

    std::string scenario; // the scenario's name
    std::optional<uint32_t> seed;
    double duration = 0.0; // planned simulated seconds
    double warmUp = 0.0;   // seconds at the start the figures leave out
    int64_t steps = 0;
    int64_t plannedSteps = 0;
    // complete: every step and no error; partial: stopped early without an error (Ctrl-C,
    // SIGTERM); failed: the coupling did not start or the run had an error.
    std::string outcome;
    std::optional<int> exitCode;
    std::string firstError; // the first error, with its time; empty without one
};

// The text of run.csv.
std::string RunInfoCsv(const RunInfo& info);

// Reads run.csv (`file` names it in errors); unknown keys are passed over, a seed, number or
// outcome that cannot be used is a CsvError naming the key.
RunInfo ParseRunInfo(const std::string& text, const std::string& file);

} // namespace simhost
