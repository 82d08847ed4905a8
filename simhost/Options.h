// simhost's command line.
#pragma once

#include "OptionReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

struct Options {
    bool debug = false; // "-DEBUG" as the first argument: the core shows no start window
    bool help = false;
    bool console = false;
    bool quiet = false;
    std::string scenario;
    std::optional<std::string> output;
    std::optional<double> duration;
    std::optional<uint32_t> seed;
    std::optional<int64_t> warmUp;   // seconds the figures leave out, overrides the scenario
    std::optional<int64_t> interval; // seconds per interval of the figures (0: none)
    std::optional<std::string> library;
    bool continueOnError = false; // --on-error continue: errors are counted, the run goes on
    bool coupling = false;        // --server coupling: the coupling starts the VELX server
    // A study: --runs runs of the scenario with different seeds, --jobs of them at a time;
    // --plan only prints their command lines; --tolerance (a fraction) for the runs needed.
    std::optional<int> runs;
    std::optional<int> jobs;
    bool plan = false;
    // --in-process: the study's runs one after the other in this process, as the simulator's
    // multi-run drives the libraries.
    bool inProcess = false;
    // The simulation run number the controllers are told, overrides the scenario's (a study
    // gives run k the number k).
    std::optional<int32_t> runNumber;
    std::optional<double> tolerance;
    // The options every run of a study is given as they were: all but the study's own, the seed
    // and the output folder.
    std::vector<std::string> runArgs;
};

// Parses the arguments after the program name; throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// A percentage above 0 and at most 100 as a fraction; throws UsageError naming the option.
double ParsePercent(const std::string& option, const std::string& text);

// The text of --help.
std::string HelpText();

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitControllerErrors = 1; // the run had errors
inline constexpr int kExitUsage = 2;            // usage, scenario, configuration, output folder
inline constexpr int kExitLibrary = 3;          // the controller library cannot be loaded
inline constexpr int kExitStartUp = 4;          // the coupling could not start
inline constexpr int kExitOutputs = 5;          // outputs could not be written
inline constexpr int kExitDisplayLost = 6;      // the display went away; outputs are partial
// Stopped by a signal: 128 + the signal number (129 SIGHUP, 138 SIGUSR1, ... on Linux).
inline constexpr int kExitInterrupted = 130; // Ctrl-C
inline constexpr int kExitTerminated = 143;  // SIGTERM

// The exit code of a run stopped early from outside (a signal's number, or 0), 0 for none.
inline int StopExitCode(int stopSignal, bool displayLost) {
    if (displayLost) return kExitDisplayLost;
    return stopSignal != 0 ? 128 + stopSignal : 0;
}
// What stopped a run with that exit code, for a person: "Ctrl-C", "SIGHUP", "the display was
// lost"; empty for an exit code that names none.
std::string StopCause(int exitCode);
// "stopped by SIGHUP", "stopped as the display was lost", "stopped by a stop request".
std::string StoppedBy(int exitCode);
// When a run was stopped: "after 120 of 600 steps", or, before its first step, "during its
// start-up, before the first of 600 steps".
std::string StoppedWhen(int64_t steps, int64_t plannedSteps);

} // namespace simhost
