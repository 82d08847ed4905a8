// A study: several runs of one scenario with different seeds, each in a folder of its own
// (run-001, ...), and every figure of their summaries as mean, spread and confidence interval.
#pragma once

#include "CsvTable.h"
#include "Options.h"
#include "RunInfo.h"
#include "Scenario.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

// The seed of run `run` (1, 2, ...) of a study whose first run has `baseSeed`: run 1 keeps it,
// every later run takes the low 32 bits of splitmix64 applied to baseSeed * 2^32 + run.
uint32_t RunSeed(uint32_t baseSeed, int run);

// "run-001", "run-002", ... (more digits from run 1000 on).
std::string RunFolderName(int run);

// One run of a study as its folder (and, for a run the study started, its process) tells it.
struct StudyRun {
    int number = 0;
    std::optional<uint32_t> seed;
    std::string folder; // the folder's name inside the study folder
    // complete, partial, failed (as run.csv says), incomplete (run.csv says complete but the
    // marker tells that outputs are missing), or "not started"
    std::string outcome;
    std::optional<int> exitCode;
    std::string reason;                // why it is not complete
    std::optional<CsvTable> summary;   // summary.csv of a complete run
    std::optional<CsvTable> junctions; // junctions.csv of a complete run, when it has one
    std::optional<CsvTable> corridor;  // corridor.csv of a complete run, when it has one
    std::optional<CsvTable> intervals; // intervals.csv of a complete run, when it has one
    std::optional<RunInfo> info;       // run.csv, when it could be read

    bool Complete() const { return outcome == "complete"; }
};

// Reads a run folder: run.csv, and summary.csv and junctions.csv of a complete run. A folder
// whose files cannot be read is a failed run with the reason.
StudyRun ReadRunFolder(const std::filesystem::path& dir, int number);

// The run folders of a study folder: its sub-folders that hold run.csv or the marker file of a
// run, by name; a folder named run-NNN is run NNN, the others are numbered after them.
std::vector<StudyRun> ReadStudyFolder(const std::filesystem::path& dir);

// The runs that were made otherwise than the first one whose run.csv could be read (another
// scenario, analysis period, files or simhost), one line each naming the differences; empty when
// all were made alike.
std::vector<std::string> MixedRuns(const std::vector<StudyRun>& runs);

// One figure of a signal group, a junction or a route through the corridor over the complete
// runs.
struct StudyFigure {
    std::string level;        // "signal_group", "junction" or "corridor"
    std::string controller;   // for a route through the corridor its "101/1-102/1"
    std::string signalGroup;  // empty for a junction and a route
    std::string name;         // of the signal group, junction or route
    std::string interval;     // "08:45:00-09:00:00" for a figure of one interval; empty: the period
    std::string figure;       // the column of summary.csv, junctions.csv or corridor.csv
    bool categorical = false; // a level of service: letters, not averaged
    std::map<int, double> values;      // by run number; runs without a number are left out
    std::map<int, std::string> labels; // categorical figures

    // The most frequent label; of equally frequent ones the one later in the alphabet (for a
    // level of service the worse).
    std::string MostFrequent() const;
    // What the figure belongs to, as the heading of its block in the texts: "Junction 101",
    // "Controller 101, signal group 2", "Corridor 101/1-102/1".
    std::string Owner() const;
    // What tells the figure apart from every other of a study: level, owner, figure, interval.
    std::string Key() const;
};

// Every figure of the complete runs, in the order of their tables.
std::vector<StudyFigure> GatherFigures(const std::vector<StudyRun>& runs);

// The study's outputs as text.
std::string StudyRunsCsv(const std::vector<StudyRun>& runs);
std::string StudyCsv(const std::vector<StudyFigure>& figures, double tolerance);
std::string StudyText(const std::string& title, const std::vector<StudyRun>& runs,
                      const std::vector<StudyFigure>& figures, double tolerance);

// The tolerance of the runs-needed estimate without --tolerance: 10 % of the mean.
inline constexpr double kDefaultTolerance = 0.10;

// Makes one run of a study in this process, given that run's options (its seed, run number and
// output folder), with its messages to `out` and `err`; returns its exit code.
using StudyRunner = std::function<int(const Options& run, std::ostream& out, std::ostream& err)>;

// simhost --runs N [--jobs J] [--plan] SCENARIO: runs the study (or prints its plan). `program`
// is simhost's own executable, which every run starts again; with `inProcess` the runs go one
// after the other through it instead. Returns the exit code.
int RunStudy(const Options& options, const Scenario& scenario, const std::string& program,
             std::ostream& out, std::ostream& err, const StudyRunner* inProcess = nullptr);

// simhost collect STUDY_DIR: the study outputs from the run folders found there.
int RunCollect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Exit codes of a study, besides kExitOk, kExitUsage, kExitOutputs and the stop requests.
inline constexpr int kExitRunsIncomplete = 1; // a run failed, stopped early or never began

// A text quoted for a POSIX shell where it needs it.
std::string ShellQuote(const std::string& text);

} // namespace simhost
