// run.csv: what a run was and how it ended, in "key,value" rows, so that a study can be put
// together from run folders however their runs were started (one by one, by a job engine).
#pragma once

#include "CsvTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // What else the figures depend on, as text; empty where an older run.csv has no such key.
    std::string interval; // whole seconds per interval, "0" for none
    std::string stepsPerSecond;
    std::string scenarioDigest;      // of the scenario file
    std::string configurationDigest; // of the controllers' configuration files, in their order
    std::string supplyDigest;        // of the VELX supply beside the scenario, "none" without one
    std::string version;             // simhost's
};

// The text of run.csv.
std::string RunInfoCsv(const RunInfo& info);

// A digest of texts for run.csv, "fnv1a64:" and 16 hexadecimal digits (FNV-1a over the texts
// in order, each followed by its length): equal content gives an equal digest. It tells whether
// two runs used the same files, not whether a file was tampered with.
std::string ContentDigest(const std::vector<std::string>& texts);

// One setting in which two runs differ, by its key in run.csv.
struct SettingDifference {
    std::string key;
    std::string value;      // the run's
    std::string otherValue; // the other run's
};

// The settings in which `run` differs from `other`: the scenario, the analysis period (duration,
// warm-up, interval, steps per second), the digests of its files and simhost's version; with
// `periodOnly` only the analysis period. A setting one of them does not know is passed over.
std::vector<SettingDifference> SettingDifferences(const RunInfo& run, const RunInfo& other,
                                                  bool periodOnly = false);

// Reads run.csv (`file` names it in errors); unknown keys are passed over, a seed, number or
// outcome that cannot be used is a CsvError naming the key.
RunInfo ParseRunInfo(const std::string& text, const std::string& file);

} // namespace simhost
