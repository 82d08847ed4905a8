// The files a run leaves in its output folder.
#pragma once

#include "CsvColumns.h"
#include "RunLog.h"
#include "Scenario.h"
#include "SignalDiagram.h"
#include "Simulation.h"
#include "VelxServers.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// The run's summary for a reader.
inline constexpr const char* kSummaryFile = "summary.txt";

// timeline.csv: one row per state change (and the initial state of every signal group).
std::string TimelineCsv(const RunResult& result);
extern const char* const kTimelineHeader;
void TimelineRow(std::ostream& out, const StateChange& change);

// records.csv: the record triples the controllers wrote, one row each.
std::string RecordsCsv(const RunResult& result);
extern const char* const kRecordsHeader;
void RecordsRow(std::ostream& out, const RecordTriple& record);

struct SummaryContext {
    std::string libraryPath;
    std::string outputFolder;
    std::string errorFileText; // contents of the controller library's error file, if any
    std::string errorFileName;
    bool errorFileOfEarlierRun = false;     // opened by an earlier run of this process (multi-run)
    std::vector<std::string> servers;       // one line per VELX server
    std::string protocolFile;               // the coupling's protocol, when it was written
    std::vector<std::string> failedOutputs; // outputs that could not be written, with the reason
    std::string startUpFailure;             // why the coupling did not start (before any step)
    std::vector<ServerLogQuote> serverLogs; // a failed start: what the servers' logs say
    bool continueOnError = false;
};

// What every figure of a signal group reads when nothing controlled it.
inline constexpr const char* kNotControlled = "not controlled";

// summary.csv: the figures of the analysis period, one row per signal group; `controlled` is 0 for
// a signal group that the VELX server's supply lacks, and its figure cells read kNotControlled.
std::string SummaryCsv(const Scenario& scenario, const RunResult& result);
extern const std::string kSummaryHeader;

// junctions.csv: the figures of the analysis period, one row per controller.
void WriteJunctionsCsv(std::ostream& out, const Scenario& scenario, const RunResult& result);
extern const std::string kJunctionsHeader;

// intervals.csv: per interval a row per signal group and one for its junction.
void WriteIntervalsCsv(std::ostream& out, const Scenario& scenario, const RunResult& result);
extern const std::string kIntervalsHeader;

// corridor.csv: one row per route of vehicles through several junctions (where they came into
// the network, where they left it), for a scenario with links between junctions.
void WriteCorridorCsv(std::ostream& out, const Scenario& scenario, const RunResult& result);
extern const std::string kCorridorHeader;

// What a column of summary.csv, junctions.csv, intervals.csv or corridor.csv holds; nothing for a
// name none of them has.
std::optional<CsvKind> OutputColumnKind(std::string_view name);

// queues.csv: the queue of every approach at the sample times of the analysis period.
void WriteQueuesCsv(std::ostream& out, const Scenario& scenario, const RunResult& result);
extern const char* const kQueuesHeader;

// delays.csv: how many served vehicles of each approach had a delay in each bin of
// kDelayBinWidth seconds; empty bins are left out and the last one is open.
void WriteDelaysCsv(std::ostream& out, const RunResult& result);
extern const char* const kDelaysHeader;
inline constexpr double kDelayBinWidth = 5.0;

std::string SummaryText(const Scenario& scenario, const RunResult& result,
                        const SummaryContext& context);

// "and 3 further errors": the errors after the first, which mostly follow from it.
std::string FurtherErrorsText(int64_t further);
// Which seconds of the run the figures cover: "cover 900 s to 3600 s (the first 900 s are
// warm-up)".
std::string PeriodText(const Scenario& scenario, const RunResult& result);

// One line about how the run ended: "complete", "partial: ...".
std::string OutcomeText(const RunResult& result, const SummaryContext& context);

} // namespace simhost
