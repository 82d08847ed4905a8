/*
 * Runs one scenario several times with different seeds, or puts together run folders made
 * elsewhere, and writes the study's statistics. RunStudy fixes each run's seed (RunSeed), folder
 * (run-NNN) and command line. It then prints the commands as a plan, calls the in-process runner
 * run after run, or starts child processes up to a number of jobs and polls them; FinishRun reads
 * each ended run back with ReadRunFolder. RunCollect finds the folders with ReadStudyFolder and
 * refuses runs made otherwise unless told. Both end in WriteStudyOutputs, which gathers figures
 * from the complete runs' tables and writes the study files.
 */
#include "Study.h"

#include "OptionReader.h"
#include "OutputFolder.h"
#include "Outputs.h"
#include "Report.h"
#include "RunInfo.h"
#include "Statistics.h"
#include "StopRequests.h"
#include "TextLayout.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "platform/Signals.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace simhost {

namespace fs = std::filesystem;

namespace {

// Each path that goes into a message, a CSV field or a command line is turned into UTF-8 text
// here.
std::string U8(const fs::path& path) {
    return platform::PathToUtf8(path);
}

// Shown on standard error at the first stop request of a study; it starts with a newline so that
// it begins a line of its own.
constexpr const char* kStudyStopNotice =
    "\nsimhost: stopping every run after its current step (Ctrl-C again ends at once)\n";

// The three study outputs WriteStudyOutputs puts into the study folder: the list of runs, the
// figures, and the readable summary.
constexpr const char* kStudyRunsFile = "study-runs.csv";
constexpr const char* kStudyFile = "study.csv";
constexpr const char* kStudyTextFile = "study.txt";

// Columns of the run outputs that name a row, and bookkeeping columns that are no figure of the
// traffic (the same in every complete run, or a flag), as the outputs' column tables say.
bool IsKeyColumn(const std::string& column) {
    return OutputColumnKind(column) == CsvKind::Key;
}
bool IsBookkeeping(const std::string& column) {
    return OutputColumnKind(column) == CsvKind::Bookkeeping;
}
// A level of service is a letter: it is shown as the most frequent one, not averaged.
bool IsCategorical(const std::string& column) {
    // The match is on part of the name, so any column whose name contains level_of_service is
    // categorical, whatever comes before or after it.
    return column.find("level_of_service") != std::string::npos;
}

// Why a run that ended is not complete, as its run.csv tells it.
std::string ReasonOf(const RunInfo& info) {
    // An error named in run.csv wins over the outcome. A partial run is described by what stopped
    // it (from its exit code, 0 when none was recorded) and at which of the planned steps. A
    // complete run gives an empty reason.
    if (!info.firstError.empty()) return info.firstError;
    if (info.outcome == "partial")
        return StoppedBy(info.exitCode.value_or(0)) + " " +
               StoppedWhen(info.steps, info.plannedSteps);
    if (info.outcome == "failed") return "failed without naming an error";
    return {};
}

// The table of a run's output file, when it is there; a table that cannot be used makes the run
// a failed one.
std::optional<CsvTable> ReadTable(const fs::path& file, bool required, StudyRun& run,
                                  const std::string& key = "controller") {
    // `required` decides whether a missing file fails the run: summary.csv is required, while a
    // missing optional table is simply absent.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        if (required) {
            run.outcome = "failed";
            run.reason = U8(file.filename()) + " is missing";
        }
        return std::nullopt;
    }
    try {
        // Only CsvError is caught. A file that parses but lacks the key column is turned into one
        // too, so both make the run failed with the message as its reason. The key is "controller"
        // for most tables and "route" for corridor.csv.
        CsvTable table = ParseCsv(ReadWholeFile(file), U8(file));
        if (!table.Find(key))
            throw CsvError(U8(file) + ":1: the header has no column \"" + key + "\"");
        return table;
    } catch (const CsvError& e) {
        run.outcome = "failed";
        run.reason = e.what();
        return std::nullopt;
    }
}

// The first line of a run's standard error that tells what went wrong, without "simhost: ".
std::string FirstErrorLine(const std::string& log) {
    // Lines are read one by one and a trailing carriage return is dropped, so logs with CRLF line
    // ends match the prefixes too.
    std::istringstream lines(log);
    std::string firstNote, last;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        last = line;
        // An error line ends the search at once; 16 is the length of "simhost: error: ", so the
        // reason is what follows it.
        if (line.rfind("simhost: error: ", 0) == 0) return line.substr(16);
        // The closing line ("simhost: 12 of 600 steps, ...") and warnings tell no reason.
        if (firstNote.empty() && line.rfind("simhost: ", 0) == 0 &&
            line.rfind("simhost: warning", 0) != 0 && line.find(" steps, ") == std::string::npos)
            firstNote = line.substr(9);
    }
    // With no note, the last non-empty line stands for the reason, and an empty log gives an empty
    // text. Example: "simhost: warning: slow", "simhost: cannot open x", "simhost: 12 of 600
    // steps, ..." gives "cannot open x".
    return firstNote.empty() ? last : firstNote;
}

std::string NumberOrNa(const std::optional<double>& value) {
    // A missing value, such as the sd of a single run, is written as n/a so that it is not read as
    // 0.
    return value ? CsvNumberText(*value) : std::string("n/a");
}

// A text cut or padded to `width` bytes (the figures' names are ASCII).
} // namespace

// Run 1 (and any number below it) keeps the scenario's own seed, so a one-run study repeats a
// plain run. Later runs put the base seed in the high 32 bits and the run number in the low ones
// before the mixing steps, and keep the low 32 bits. Example: base 7, run 3 starts from z = 7 *
// 2^32 + 3.
uint32_t RunSeed(uint32_t baseSeed, int run) {
    if (run <= 1) return baseSeed;
    // splitmix64: well-spread seeds even for neighbouring bases and run numbers.
    uint64_t z = (static_cast<uint64_t>(baseSeed) << 32) + static_cast<uint32_t>(run);
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z);
}

std::string RunFolderName(int run) {
    char name[32];
    // %03d pads to at least three digits: run 7 gives run-007, run 1234 gives run-1234.
    // ReadStudyFolder reads the number back from this form.
    std::snprintf(name, sizeof name, "run-%03d", run);
    return name;
}

std::string ShellQuote(const std::string& text) {
    // A non-empty text made only of letters, digits and _@%+=:,./- is returned as it is; anything
    // else, the empty text included, goes in single quotes.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

StudyRun ReadRunFolder(const fs::path& dir, int number) {
    StudyRun run;
    run.number = number;
    run.folder = U8(dir.filename());
    const fs::path runCsv = dir / RunInfo::kFile;
    std::error_code ec;
    if (!fs::is_regular_file(runCsv, ec)) {
        run.outcome = "failed";
        run.reason = std::string(RunInfo::kFile) + " is missing: the run did not end";
        return run;
    }
    RunInfo info;
    try {
        info = ParseRunInfo(ReadWholeFile(runCsv), U8(runCsv));
    } catch (const CsvError& e) {
        run.outcome = "failed";
        run.reason = e.what();
        return run;
    }
    run.info = info;
    // Seed, outcome and exit code come from run.csv; Complete() then decides from the outcome
    // whether the tables are read at all.
    run.seed = info.seed;
    run.outcome = info.outcome;
    run.exitCode = info.exitCode;
    run.reason = ReasonOf(info);
    if (!run.Complete()) return run;
    // run.csv is among the first outputs: the marker tells whether the others were written.
    if (const std::string marker = OutputFolder::MarkerOutcome(dir);
        marker == OutputFolder::kInProgress || marker.rfind(OutputFolder::kIncomplete, 0) == 0) {
        run.outcome = OutputFolder::kIncomplete;
        run.reason =
            marker == OutputFolder::kInProgress
                ? "its outputs were not all written (the marker still says \"" + marker + "\")"
                : "its marker says " + marker;
        return run;
    }
    // summary.csv must be there. Each later table is read only while the run is still complete, so
    // the first table that fails gives the reason and the rest are skipped.
    run.summary = ReadTable(dir / "summary.csv", true, run);
    if (run.Complete()) run.junctions = ReadTable(dir / "junctions.csv", false, run);
    if (run.Complete()) run.corridor = ReadTable(dir / "corridor.csv", false, run, "route");
    if (run.Complete()) run.intervals = ReadTable(dir / "intervals.csv", false, run);
    // A run that failed on one of its tables keeps no summary table.
    if (!run.Complete()) run.summary.reset();
    return run;
}

std::vector<std::string> MixedRuns(const std::vector<StudyRun>& runs) {
    // The first run with a readable run.csv is the reference. Runs without one are left out of the
    // comparison, and with no reference there are no lines.
    const auto first =
        std::find_if(runs.begin(), runs.end(), [](const StudyRun& r) { return r.info; });
    std::vector<std::string> lines;
    if (first == runs.end()) return lines;
    const std::string firstName = "run " + std::to_string(first->number);
    for (const StudyRun& run : runs) {
        if (!run.info || &run == &*first) continue;
        const auto differences = SettingDifferences(*run.info, *first->info);
        if (differences.empty()) continue;
        // One line per differing run, naming each setting with its value and the reference's, e.g.
        // "run 3 (run-003) was made otherwise than run 1: key value (run 1: other value)".
        std::string line = "run " + std::to_string(run.number) + " (" + run.folder +
                           ") was made otherwise than " + firstName + ": ";
        for (std::size_t i = 0; i < differences.size(); ++i)
            line += (i ? ", " : "") + differences[i].key + " " + differences[i].value + " (" +
                    firstName + ": " + differences[i].otherValue + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<StudyRun> ReadStudyFolder(const fs::path& dir) {
    std::vector<fs::path> folders;
    std::error_code ec;
    // A sub-folder counts as a run when it holds run.csv or the output marker, so a run that never
    // wrote run.csv is still listed, and then read as failed.
    for (const fs::path& entry : platform::FolderEntries(dir, ec))
        if (fs::is_directory(entry, ec) && (fs::is_regular_file(entry / RunInfo::kFile, ec) ||
                                            fs::is_regular_file(entry / OutputFolder::kMarker, ec)))
            folders.push_back(entry);
    // Sorting the paths gives folders without a run-NNN name the same numbers on every call.
    std::sort(folders.begin(), folders.end());
    // run-NNN is run NNN; the others follow the highest number.
    std::vector<int> numbers(folders.size(), 0);
    std::set<int> taken;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string name = U8(folders[i].filename());
        // Only run- followed by one to six digits is taken. run-0, or a second folder naming a
        // number already taken (run-5 after run-005), gets no number here.
        if (name.size() > 4 && name.size() <= 10 && name.rfind("run-", 0) == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos) {
            const int n = std::stoi(name.substr(4));
            if (n > 0 && taken.insert(n).second) numbers[i] = n;
        }
    }
    // Folders without a number take the ones after the highest number taken, in path order.
    // Example: extra, run-002 and run-003 become runs 4, 2 and 3, sorted to 2, 3, 4.
    int next = taken.empty() ? 1 : *taken.rbegin() + 1;
    std::vector<StudyRun> runs;
    for (std::size_t i = 0; i < folders.size(); ++i)
        runs.push_back(ReadRunFolder(folders[i], numbers[i] != 0 ? numbers[i] : next++));
    std::sort(runs.begin(), runs.end(),
              [](const StudyRun& a, const StudyRun& b) { return a.number < b.number; });
    return runs;
}

std::string StudyFigure::MostFrequent() const {
    // Counts each run's label. std::map walks the labels in sorted order and >= lets a later label
    // win a tie, so A, B, B, C, C gives C. No labels give an empty text.
    std::map<std::string, int> counts;
    for (const auto& [run, label] : labels)
        ++counts[label];
    std::string best;
    int most = 0;
    for (const auto& [label, count] : counts)
        if (count >= most) {
            best = label;
            most = count;
        }
    return best;
}

std::string StudyFigure::Owner() const {
    // The heading of a block in study.txt; any level other than junction and corridor is taken as
    // a signal group.
    if (level == "junction") return "Junction " + controller;
    if (level == "corridor") return "Corridor " + controller;
    return "Controller " + controller + ", signal group " + signalGroup;
}

std::string StudyFigure::Key() const {
    // The five parts joined with newlines are a figure's identity in GatherFigures' index, so
    // neighbouring parts cannot run together into another figure's key.
    return level + '\n' + controller + '\n' + signalGroup + '\n' + figure + '\n' + interval;
}

std::vector<StudyFigure> GatherFigures(const std::vector<StudyRun>& runs) {
    // Figures keep the order in which they are first met, run after run and table after table;
    // `index` maps each Key() to its position in `figures`.
    std::vector<StudyFigure> figures;
    std::unordered_map<std::string, std::size_t> index;
    // `level` empty: each row names its own (intervals.csv), with the interval on the clock.
    auto take = [&](const CsvTable& table, const std::string& tableLevel, int run) {
        // A route through the corridor takes the place of the controller.
        const std::optional<std::size_t> controller =
            table.Find(tableLevel == "corridor" ? "route" : "controller");
        const std::optional<std::size_t> group = table.Find("signal_group");
        const std::optional<std::size_t> name = table.Find("name");
        const std::optional<std::size_t> rowLevel = table.Find("level");
        const std::optional<std::size_t> from = table.Find("from_clock");
        const std::optional<std::size_t> to = table.Find("to_clock");
        if (!controller) return;
        // In intervals.csv each row gives its level in a column and its interval as
        // from_clock-to_clock; without those three columns the table adds nothing.
        if (tableLevel.empty() && (!rowLevel || !from || !to)) return;
        for (const auto& row : table.rows) {
            const std::string level = tableLevel.empty() ? row[*rowLevel] : tableLevel;
            // Signal-group rows need the signal_group column; the first such row in a table
            // without it ends the reading of that table.
            if (level == "signal_group" && !group) return;
            const std::string interval =
                tableLevel.empty() ? row[*from] + "-" + row[*to] : std::string();
            for (std::size_t c = 0; c < table.header.size(); ++c) {
                const std::string& column = table.header[c];
                // Naming and bookkeeping columns are skipped; every other column of the row
                // becomes a figure.
                if (IsKeyColumn(column) || IsBookkeeping(column)) continue;
                StudyFigure key;
                key.level = level;
                key.controller = row[*controller];
                key.signalGroup = level == "signal_group" ? row[*group] : std::string();
                key.figure = column;
                key.interval = interval;
                auto [it, added] = index.try_emplace(key.Key(), figures.size());
                // The name and whether the figure is categorical are taken from the first row that
                // creates it.
                if (added) {
                    key.name = name ? row[*name] : std::string();
                    key.categorical = IsCategorical(column);
                    figures.push_back(std::move(key));
                }
                StudyFigure& figure = figures[it->second];
                // A categorical figure keeps only non-empty texts that are not numbers. Any other
                // figure keeps only values that read as numbers, so a blank or n/a leaves that run
                // out of its sample. A second row with the same key in the same run replaces the
                // first's value.
                if (figure.categorical) {
                    if (!row[c].empty() && !CsvNumber(row[c])) figure.labels[run] = row[c];
                } else if (const std::optional<double> value = CsvNumber(row[c])) {
                    figure.values[run] = *value;
                }
            }
        }
    };
    for (const StudyRun& run : runs) {
        // Only complete runs contribute. summary.csv rows are at signal-group level, junctions.csv
        // at junction level, corridor.csv at corridor level.
        if (!run.Complete()) continue;
        if (run.summary) take(*run.summary, "signal_group", run.number);
        if (run.junctions) take(*run.junctions, "junction", run.number);
        if (run.corridor) take(*run.corridor, "corridor", run.number);
        if (run.intervals) take(*run.intervals, "", run.number);
    }
    return figures;
}

std::string StudyRunsCsv(const std::vector<StudyRun>& runs) {
    // One row per run in the order given; a seed or exit code that is not known leaves its field
    // empty.
    std::string out = "run,seed,folder,outcome,exit_code,reason\n";
    for (const StudyRun& r : runs)
        out += std::to_string(r.number) + "," + (r.seed ? std::to_string(*r.seed) : "") + "," +
               CsvField(r.folder) + "," + CsvField(r.outcome) + "," +
               (r.exitCode ? std::to_string(*r.exitCode) : "") + "," + CsvField(r.reason) + "\n";
    return out;
}

namespace {

// One value for each run that gave the figure a number.
std::vector<double> ValuesOf(const StudyFigure& figure) {
    std::vector<double> values;
    for (const auto& [run, value] : figure.values)
        values.push_back(value);
    return values;
}

} // namespace

// Every row has the same columns. A categorical figure puts its label count under runs and its
// most frequent label under mean, leaving sd to required_runs empty; a figure with no values
// leaves them empty too.
std::string StudyCsv(const std::vector<StudyFigure>& figures, double tolerance) {
    std::string out =
        "level,controller,signal_group,name,figure,runs,mean,sd,ci_low,ci_high,required_runs,"
        "interval\n";
    for (const StudyFigure& f : figures) {
        out += f.level + "," + CsvField(f.controller) + "," + CsvField(f.signalGroup) + "," +
               CsvField(f.name) + "," + CsvField(f.figure) + ",";
        if (f.categorical) {
            out += std::to_string(f.labels.size()) + "," + CsvField(f.MostFrequent()) + ",,,,," +
                   f.interval + "\n";
            continue;
        }
        const SampleSummary s = Summarise(ValuesOf(f), tolerance);
        out += std::to_string(s.n) + ",";
        if (s.n == 0) {
            out += ",,,,," + f.interval + "\n";
            continue;
        }
        // What Summarise cannot estimate from one value is written as n/a, so a one-run study
        // shows its means with n/a beside them.
        out += CsvNumberText(s.mean) + "," + NumberOrNa(s.sd) + "," + NumberOrNa(s.ciLow) + "," +
               NumberOrNa(s.ciHigh) + "," +
               (s.requiredRuns ? std::to_string(*s.requiredRuns) : std::string("n/a")) + "," +
               f.interval + "\n";
    }
    return out;
}

std::string StudyText(const std::string& title, const std::vector<StudyRun>& runs,
                      const std::vector<StudyFigure>& figures, double tolerance) {
    std::ostringstream out;
    // Runs that are not complete are listed with outcome, exit code and reason, and are left out
    // of every figure.
    const auto complete =
        std::count_if(runs.begin(), runs.end(), [](const StudyRun& r) { return r.Complete(); });
    out << title << "\n"
        << "runs: " << runs.size() << ", complete: " << complete << "\n"
        << "seeds:";
    for (const StudyRun& r : runs)
        out << " " << (r.seed ? std::to_string(*r.seed) : "?");
    out << "\n";
    // count_if gives a signed count, hence the cast of the run count for the comparison.
    if (complete < static_cast<long>(runs.size())) {
        out << "not complete (left out of the figures):\n";
        for (const StudyRun& r : runs)
            if (!r.Complete())
                out << "  run " << r.number << " (" << r.folder << "): " << r.outcome
                    << (r.exitCode ? ", exit code " + std::to_string(*r.exitCode) : "")
                    << (r.reason.empty() ? "" : ": " + r.reason) << "\n";
    }
    if (complete == 1)
        out << "one complete run: the means only; a spread and a confidence interval need two "
               "runs or more.\n";

    bool needMore = false;
    std::string lastBlock;
    bool perInterval = false;
    // Figures are grouped into blocks by level, controller and signal group. A heading is written
    // whenever that changes, so a block is a stretch of consecutive figures in GatherFigures'
    // order.
    for (const StudyFigure& f : figures) {
        // A figure that no complete run gave a value is left out.
        if (f.values.empty() && f.labels.empty()) continue;
        // The intervals' figures are too many to read here: study.csv has them.
        if (!f.interval.empty()) {
            perInterval = true;
            continue;
        }
        const std::string block = f.level + f.controller + "/" + f.signalGroup;
        if (block != lastBlock) {
            lastBlock = block;
            out << "\n"
                << f.Owner() << (f.name.empty() ? "" : "  " + f.name) << "\n  "
                << Pad("figure", 31, false) << Pad("runs", 5, true) << Pad("mean", 11, true)
                << Pad("sd", 10, true) << "   95 % interval            runs needed\n";
        }
        out << "  " << Pad(f.figure, 31, false);
        if (f.categorical) {
            out << Pad(std::to_string(f.labels.size()), 5, true) << Pad(f.MostFrequent(), 11, true)
                << "   (the most frequent)\n";
            continue;
        }
        const SampleSummary s = Summarise(ValuesOf(f), tolerance);
        out << Pad(std::to_string(s.n), 5, true) << Pad(ShownNumber(s.mean), 11, true);
        // Without a spread (one value) the line ends after the mean; with one, the interval and
        // the runs needed follow.
        if (!s.sd) {
            out << Pad("n/a", 10, true) << "\n";
            continue;
        }
        out << Pad(ShownNumber(*s.sd), 10, true) << "   "
            << Pad(ShownNumber(*s.ciLow) + " .. " + ShownNumber(*s.ciHigh), 25, false);
        if (s.requiredRuns) {
            // A required count above the runs made marks the line with * and brings the note
            // below.
            const bool more = *s.requiredRuns > s.n;
            needMore = needMore || more;
            out << Pad(std::to_string(*s.requiredRuns), 6, true) << (more ? " *" : "");
        } else {
            out << Pad("n/a", 6, true);
        }
        out << "\n";
    }
    char percent[32];
    // %g drops trailing zeros: a tolerance of 0.05 is shown as 5 %.
    std::snprintf(percent, sizeof percent, "%g", tolerance * 100.0);
    out << "\nmean and sd (standard deviation) over the complete runs; 95 % interval: mean +- "
           "t * sd / sqrt(n),\nStudent's t with n - 1 degrees of freedom. runs needed: N = (t * "
           "sd / (e * mean))^2\nwith the tolerance e = "
        << percent << " % of the mean.\n";
    if (needMore) out << "*: more runs are needed for that tolerance than were made.\n";
    if (perInterval)
        out << "The figures of every interval, with their 95 % intervals, are in study.csv (column "
               "interval).\n";
    return out.str();
}

namespace {

// Writes study-runs.csv, study.csv, study.txt and the report page into the study folder; false
// when one of them could not be written (each is named on `err`).
bool WriteStudyOutputs(OutputFolder& folder, const std::string& title,
                       const std::vector<StudyRun>& runs, double tolerance, std::ostream& err) {
    // The figures are gathered once and shared by study.csv and study.txt, so both describe the
    // same samples.
    const std::vector<StudyFigure> figures = GatherFigures(runs);
    std::vector<std::string> failed;
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{kStudyRunsFile, StudyRunsCsv(runs)},
          {kStudyFile, StudyCsv(figures, tolerance)},
          {kStudyTextFile, StudyText(title, runs, figures, tolerance)}}) {
        OutputFailure failure;
        // A file that fails does not stop the others; each failure is kept with its reason and
        // named below.
        if (!folder.Write(name, text, &failure)) failed.push_back(name + ": " + failure.reason);
    }
    if (failed.empty()) {
        // The report page is only attempted when all three files were written.
        try {
            WriteStudyReport(folder.Path());
        } catch (const std::runtime_error& e) {
            failed.push_back(std::string("report.html: ") + e.what());
        }
    }
    for (const std::string& f : failed)
        err << "simhost: error: an output could not be written: " << f << "\n";
    return failed.empty();
}

// The words after the program of run `run`'s command line. The runs this process starts get
// every file named in full. A plan names them as the user gave them: its commands run on other
// machines, from the folder the plan was made in, where the full path of this one (its links
// resolved) may not exist.
std::vector<std::string> RunArguments(const Options& options, uint32_t seed, int runNumber,
                                      const fs::path& dir, bool asGiven = false) {
    // A path that cannot be made absolute is passed as it is: the run names the problem.
    std::error_code ec;
    // In plan mode paths pass through unchanged; otherwise they are made absolute and normalised.
    auto named = [&](const std::string& path) {
        return asGiven ? path
                       : U8(platform::AbsolutePath(platform::PathFromUtf8(path), ec)
                                .lexically_normal());
    };
    std::vector<std::string> args;
    if (options.debug) args.push_back("-DEBUG");
    // The user's run arguments pass through in order; only the word after --library is a path, and
    // it is resolved like the scenario.
    for (std::size_t i = 0; i < options.runArgs.size(); ++i) {
        args.push_back(options.runArgs[i]);
        if (options.runArgs[i] == "--library" && i + 1 < options.runArgs.size())
            args.push_back(named(options.runArgs[++i]));
    }
    // The study's own words come last: seed, run number, output folder, then the scenario path.
    // Example: run 2 gets --seed RunSeed(base, 2) --run-number 2 --output STUDY/run-002 SCENARIO.
    for (std::string word :
         {std::string("--seed"), std::to_string(seed), std::string("--run-number"),
          std::to_string(runNumber), std::string("--output"), U8(dir), named(options.scenario)})
        args.push_back(std::move(word));
    return args;
}

// Run folders an earlier study left in the folder (they hold their own marker files) are
// cleaned up, so that a smaller study leaves none of the larger one's runs behind.
void RemoveEarlierRuns(const fs::path& dir) {
    // Only folders holding the marker are taken as earlier runs; other sub-folders are left alone.
    std::error_code ec;
    std::vector<fs::path> earlier;
    for (const fs::path& entry : platform::FolderEntries(dir, ec))
        if (fs::is_directory(entry, ec) && fs::is_regular_file(entry / OutputFolder::kMarker, ec))
            earlier.push_back(entry);
    for (const fs::path& run : earlier) {
        OutputFolder folder(run);
        try {
            // A folder that cannot be claimed is left as it is, and the next one is tried.
            folder.Claim();
        } catch (const OutputFolderError&) {
            continue;
        }
        fs::remove(run / OutputFolder::kMarker, ec);
        fs::remove(run, ec); // only when nothing else is in it
    }
}

// A run the study started, while it runs.
struct ActiveRun {
    // `index` is the run's position in the study's list of runs; `startedMs` is the tick count at
    // its start, for the duration shown when it ends.
    std::size_t index;
    std::unique_ptr<platform::ChildProcess> process;
    uint64_t startedMs;
};

// Reads the folder of a run that has ended and tells how it went: `exitCode` as its process (or
// its call) ended, `endText` how it ended for a run without a reason of its own.
void FinishRun(StudyRun& run, const fs::path& dir, std::optional<int> exitCode,
               const std::string& endText, uint64_t startedMs, int count, int finished,
               std::ostream& err) {
    std::error_code ec;
    const std::string logFile = U8(dir / (run.folder + ".log"));
    // The seed is kept before the run is read again, because a run without run.csv gets no seed
    // from its folder.
    const uint32_t seed = *run.seed;
    run = ReadRunFolder(dir / run.folder, run.number);
    if (!run.seed) run.seed = seed;
    // The process knows best how it ended.
    run.exitCode = exitCode;
    // The log's first error line is used when the folder named no reason or run.csv is missing,
    // since that reason only says the run did not end. An empty log falls back to endText.
    if (!run.Complete() &&
        (run.reason.empty() || !fs::is_regular_file(dir / run.folder / RunInfo::kFile, ec))) {
        const std::string line = FirstErrorLine(ReadWholeFile(platform::PathFromUtf8(logFile)));
        run.reason = !line.empty() ? line : "ended with " + endText;
    }
    char seconds[32];
    // Example: a run started 12345 ms earlier is shown as "after 12.3 s".
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(platform::TickCountMs() - startedMs) / 1000.0);
    // A complete run's line ends after its duration; any other adds the exit code when known, and
    // the reason.
    err << "simhost: run " << run.number << " of " << count << " (seed " << *run.seed << ", "
        << finished << " done): " << run.outcome << " after " << seconds << " s"
        << (run.Complete()
                ? std::string()
                : (run.exitCode ? ", exit code " + std::to_string(*run.exitCode) : std::string()) +
                      ": " + run.reason)
        << "\n";
}

} // namespace

int RunStudy(const Options& options, const Scenario& scenario, const std::string& program,
             std::ostream& out, std::ostream& err, const StudyRunner* inProcess) {
    const int count = *options.runs;
    const double tolerance = options.tolerance.value_or(kDefaultTolerance);
    // The study folder is --output when given, else simhost-out/<scenario base name>.
    OutputFolder folder(options.output
                            ? platform::PathFromUtf8(*options.output)
                            : fs::path("simhost-out") /
                                  platform::PathFromUtf8(ScenarioBaseName(options.scenario)));
    const fs::path dir = folder.Path();
    try {
        // The folder is claimed before anything is removed or written; a folder that cannot be
        // claimed is a usage error.
        folder.Claim();
    } catch (const OutputFolderError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }
    // Once more, so that what the earlier runs left counts as gone when this study lists what
    // it wrote.
    RemoveEarlierRuns(dir);
    try {
        folder.Claim();
    } catch (const OutputFolderError& e) {
        err << "simhost: " << e.what() << "\n";
        return kExitUsage;
    }

    // Each run's number, seed, folder and command line are fixed before any run starts, so run k
    // has the same seed however many run at a time.
    std::vector<StudyRun> runs(static_cast<std::size_t>(count));
    std::vector<std::vector<std::string>> commands;
    for (int k = 1; k <= count; ++k) {
        StudyRun& run = runs[static_cast<std::size_t>(k - 1)];
        run.number = k;
        run.seed = RunSeed(scenario.seed, k);
        run.folder = RunFolderName(k);
        // A plan names the study folder as the user did.
        const fs::path given = options.output
                                   ? platform::PathFromUtf8(*options.output)
                                   : fs::path("simhost-out") /
                                         platform::PathFromUtf8(ScenarioBaseName(options.scenario));
        // Plan commands name paths as the user gave them; runs started here name them in full.
        commands.push_back(options.plan
                               ? RunArguments(options, *run.seed, k, given / run.folder, true)
                               : RunArguments(options, *run.seed, k, dir / run.folder));
    }

    // In plan mode nothing runs: each command is printed on standard output, quoted for a shell,
    // and the folder is sealed as planned for simhost collect to read later.
    if (options.plan) {
        for (const auto& args : commands) {
            std::string line = ShellQuote(program);
            for (const std::string& a : args)
                line += " " + ShellQuote(a);
            out << line << "\n";
        }
        folder.Seal("planned: " + std::to_string(count) + " runs");
        err << "simhost: " << count << " run command(s); once they have run: simhost collect "
            << ShellQuote(U8(dir)) << "\n";
        return kExitOk;
    }

    const std::string title =
        "simhost study of scenario \"" + scenario.name + "\" (" + scenario.file + ")";
    int stopSignal = 0;
    if (inProcess) {
        err << "simhost: study of " << count << " run(s), one after the other in this process, in "
            << U8(dir) << "\n";
        const StopRequests stopRequests(kStudyStopNotice);
        int finished = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            StudyRun& run = runs[i];
            // After a stop request no run begins.
            if (platform::StopRequest() != 0) break;
            const uint64_t startedMs = platform::TickCountMs();
            // Exactly what a run in a process of its own is given; no progress line, as its
            // standard error is no terminal either.
            Options runOptions = ParseOptions(commands[i]);
            runOptions.quiet = true;
            std::optional<int> code;
            {
                // The log is closed at the end of this block, before FinishRun reads it for an
                // error line.
                std::ofstream log(dir / platform::PathFromUtf8(run.folder + ".log"),
                                  std::ios::binary);
                code = (*inProcess)(runOptions, log, log);
            }
            // The runner's return value serves as the exit code; `code` is always set here.
            FinishRun(run, dir, code, "exit code " + std::to_string(*code), startedMs, count,
                      ++finished, err);
            // Run after run in one process, nothing should grow.
            const platform::ProcessResources held = platform::CurrentProcessResources();
            char memory[32];
            std::snprintf(memory, sizeof memory, "%.1f",
                          static_cast<double>(held.residentBytes) / (1024.0 * 1024.0));
            auto figure = [](int64_t value) {
                return value >= 0 ? std::to_string(value) : std::string("unknown");
            };
            err << "simhost: after run " << run.number << " the process holds "
                << figure(held.openFiles) << " open files, " << figure(held.threads) << " threads, "
                << (held.residentBytes >= 0 ? memory : "unknown") << " MB resident memory\n";
        }
        stopSignal = platform::StopRequest();
    }
    if (!inProcess) {
        // jobs defaults to the hardware's thread count, at least 1 as hardware_concurrency may
        // give 0, and never exceeds the number of runs.
        int jobs = std::min(count, options.jobs.value_or(std::max(
                                       1, static_cast<int>(std::thread::hardware_concurrency()))));
        // The coupling starts its server on the configured port: two runs at once would share
        // it.
        if (options.coupling && jobs > 1) {
            err << "simhost: with --server coupling the runs go one at a time (each run's server "
                   "takes the configured port)\n";
            jobs = 1;
        }
        err << "simhost: study of " << count << " run(s), " << jobs << " at a time, in " << U8(dir)
            << "\n";
        const StopRequests stopRequests(kStudyStopNotice);
        std::vector<ActiveRun> active;
        std::size_t next = 0;
        int finished = 0;
        // Reads an ended child's run with its exit code and end text, then takes it off the list
        // of children ended with this process.
        auto finish = [&](ActiveRun& a) {
            FinishRun(runs[a.index], dir, a.process->ExitCode(), a.process->EndText(), a.startedMs,
                      count, ++finished, err);
            platform::RemoveChildFromProcessEnd(a.process->Id());
        };
        bool stopping = false;
        // After a stop request no run begins: the loop ends with the last one running.
        while ((!stopping && next < runs.size()) || !active.empty()) {
            // At the first stop request the active runs are asked to stop; they are still waited
            // for and read.
            if (!stopping && platform::StopRequest() != 0) {
                stopping = true;
                for (ActiveRun& a : active)
                    a.process->RequestStop();
            }
            while (!stopping && next < runs.size() && static_cast<int>(active.size()) < jobs) {
                const std::size_t i = next++;
                ActiveRun a{i, std::make_unique<platform::ChildProcess>(), platform::TickCountMs()};
                std::string why;
                if (!a.process->Start(program, commands[i], U8(dir / (runs[i].folder + ".log")),
                                      &why)) {
                    runs[i].outcome = "failed";
                    runs[i].reason = why;
                    ++finished;
                    err << "simhost: run " << runs[i].number << " of " << count
                        << " could not be started: " << why << "\n";
                    continue;
                }
                // Registered so that it ends with this process; `finish` removes it again.
                platform::EndChildWithProcess(a.process->Id());
                active.push_back(std::move(a));
            }
            // erase returns the next element, so ended runs can be removed while walking the list;
            // every 50 ms the loop starts and collects runs again.
            for (auto it = active.begin(); it != active.end();) {
                if (it->process->Running()) {
                    ++it;
                    continue;
                }
                finish(*it);
                it = active.erase(it);
            }
            if (!active.empty()) platform::SleepMs(50);
        }
        stopSignal = platform::StopRequest();
    }
    // Runs skipped after a stop request have no outcome yet; they are marked so that
    // study-runs.csv and study.txt list them.
    for (StudyRun& run : runs)
        if (run.outcome.empty()) {
            run.outcome = "not started";
            run.reason = "the study was stopped before this run began";
        }

    const bool written = WriteStudyOutputs(folder, title, runs, tolerance, err);
    const auto complete =
        std::count_if(runs.begin(), runs.end(), [](const StudyRun& r) { return r.Complete(); });
    // The marker records how many runs were complete and whether the study was stopped.
    folder.Seal(std::to_string(complete) + " of " + std::to_string(count) + " runs complete" +
                (stopSignal ? "; stopped" : ""));
    out << "simhost: study of " << count << " run(s): " << complete << " complete; outputs in "
        << U8(dir) << "\n";
    // A stop gives 128 plus the signal number; after that come incomplete runs, then outputs that
    // were not written.
    if (stopSignal != 0) return 128 + stopSignal;
    if (complete < count) return kExitRunsIncomplete;
    return written ? kExitOk : kExitOutputs;
}

int RunCollect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    constexpr const char* kUsage = "Usage: simhost collect [--tolerance PCT] [--allow-mixed] "
                                   "STUDY_DIR   (simhost collect --help)";
    std::string study;
    bool help = false;
    bool allowMixed = false;
    double tolerance = kDefaultTolerance;
    try {
        // Reads at most one study folder, --tolerance as a percent, --allow-mixed and --help; any
        // usage error returns through UsageFailure.
        OptionReader()
            .Flag({"--help", "-h"}, [&] { help = true; })
            .Flag({"--allow-mixed"}, [&] { allowMixed = true; })
            .Value(
                "--tolerance",
                [&](const std::string& value) { tolerance = ParsePercent("--tolerance", value); })
            .Positional([&](const std::string& arg) {
                if (!study.empty()) throw UsageError("only one study folder can be given");
                study = arg;
            })
            .Read(args);
        if (!help && study.empty()) throw UsageError("no study folder given");
    } catch (const UsageError& e) {
        return UsageFailure(err, "simhost collect", e, kUsage);
    }
    if (help) {
        out << kUsage << "\n\n"
            << "Puts a study together from its run folders (sub-folders holding run.csv, such\n"
               "as those the commands of simhost --runs N --plan write): writes study-runs.csv,\n"
               "study.csv and study.txt into STUDY_DIR. Runs made otherwise than the first\n"
               "(another scenario, duration, warm-up, interval, steps per second, scenario,\n"
               "configuration or supply file, or simhost) are refused, each difference named;\n"
               "--allow-mixed collects them all the same. Exit code 0 when every run is\n"
               "complete, 1 when one is not (it is named), 2 for a folder without runs or with\n"
               "runs made otherwise, 5 when an output could not be written.\n";
        return kExitOk;
    }
    std::error_code ec;
    // The folder is made absolute and normalised, so messages and outputs name it in full.
    const fs::path dir =
        platform::AbsolutePath(platform::PathFromUtf8(study), ec).lexically_normal();
    if (!fs::is_directory(dir, ec)) {
        err << "simhost collect: the study folder " << U8(dir) << " does not exist\n";
        return kExitUsage;
    }
    const std::vector<StudyRun> runs = ReadStudyFolder(dir);
    // A folder without run folders is a usage error, as are mixed runs unless --allow-mixed is
    // given.
    if (runs.empty()) {
        err << "simhost collect: " << U8(dir)
            << " holds no run folders (sub-folders with run.csv or simhost-output.txt)\n";
        return kExitUsage;
    }
    // Runs made otherwise do not make one study, unless the user means it.
    const std::vector<std::string> mixed = MixedRuns(runs);
    // Each difference is printed either way, as a warning when --allow-mixed accepts it.
    for (const std::string& line : mixed)
        err << "simhost collect: " << (allowMixed ? "warning: " : "") << line << "\n";
    if (!mixed.empty() && !allowMixed) {
        err << "simhost collect: the runs were not made alike, so their figures do not belong to "
               "one study; --allow-mixed collects them all the same\n";
        return kExitUsage;
    }
    // The title takes the scenario of the first run whose run.csv parses and names one; a run.csv
    // that cannot be parsed is passed over.
    std::string scenarioName;
    for (const StudyRun& run : runs) {
        const fs::path runCsv = dir / run.folder / RunInfo::kFile;
        try {
            scenarioName = ParseRunInfo(ReadWholeFile(runCsv), U8(runCsv)).scenario;
        } catch (const CsvError&) {
        }
        if (!scenarioName.empty()) break;
    }
    int complete = 0;
    // Each incomplete run is named on standard error with its outcome and reason; the figures come
    // from the complete ones only.
    for (const StudyRun& run : runs) {
        if (run.Complete()) {
            ++complete;
            continue;
        }
        err << "simhost collect: run " << run.number << " (" << run.folder << "): " << run.outcome
            << (run.exitCode ? ", exit code " + std::to_string(*run.exitCode) : "") << ": "
            << run.reason << "\n";
    }
    OutputFolder folder(dir);
    const bool written =
        WriteStudyOutputs(folder, "simhost study of scenario \"" + scenarioName + "\", collected",
                          runs, tolerance, err);
    out << "simhost collect: " << runs.size() << " run(s), " << complete << " complete; outputs in "
        << U8(dir) << "\n";
    // Any incomplete run gives kExitRunsIncomplete, even when the outputs were written.
    if (complete < static_cast<int>(runs.size())) return kExitRunsIncomplete;
    return written ? kExitOk : kExitOutputs;
}

} // namespace simhost
