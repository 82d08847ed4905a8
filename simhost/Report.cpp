/*
 * Builds report pages for a run, a study and a comparison from the text of the files in a folder.
 * ReadInputs loads the named files into a ReportInputs map, where an oversized whole-run diagram
 * becomes a ".link" entry. RunReportPage, StudyReportPage and CompareReportPage parse CSV tables
 * from that map and feed headings, charts, tables and notes to a PageWriter. They call it in a
 * fixed order: Status, BeginSections, then each section between BeginSection and EndSection, with
 * charts between BeginCharts and EndCharts, and Finish last. WriteReport hands the finished page
 * to OutputFolder.
 */
#include "Report.h"

#include "CsvTable.h"
#include "OutputFolder.h"
#include "ReportPage.h"

#include "platform/Files.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace simhost {

using namespace report;

namespace {

namespace fs = std::filesystem;

// A diagram larger than this stays a file beside the page, linked instead of embedded.
constexpr std::uintmax_t kLargestEmbeddedDiagram = 8u << 20;

// ---- run ----

struct GroupKey {
    // The defaulted <=> compares controller first and then signalGroup, which gives the strict
    // ordering std::map needs for its keys.
    std::string controller, signalGroup;
    auto operator<=>(const GroupKey&) const = default;
};

// hasQueue and hasDelays record whether the group occurs in queues.csv or delays.csv. A group
// named only in summary.csv keeps both false, and the chart loop skips it.
struct GroupCharts {
    GroupKey key;
    std::string name;
    std::vector<std::pair<double, double>> queue;
    std::vector<PageWriter::Bin> delays;
    bool hasQueue = false, hasDelays = false;
};

// For example, controller "101", group "2" and name "north" give "101 / 2 north"; with an empty
// name the result is "101 / 2".
std::string GroupLabel(const GroupKey& key, const std::string& name) {
    return key.controller + " / " + key.signalGroup + (name.empty() ? "" : " " + name);
}

// Used only for cells that must hold a number. If CsvNumber rejects the text, the CsvError names
// the table's position for the row, the column header and the cell as written.
double RequireNumber(const CsvTable& table, std::size_t row, std::size_t column) {
    const std::optional<double> value = CsvNumber(table.rows[row][column]);
    if (!value)
        throw CsvError(table.Where(row) + ": " + table.header[column] + " \"" +
                       table.rows[row][column] + "\" is no number");
    return *value;
}

// The delay bins of one signal group in order, with the empty bins the file leaves out put back
// between them, so that the chart's axis runs evenly.
std::vector<PageWriter::Bin> EvenBins(std::vector<PageWriter::Bin> bins) {
    // The bins are sorted by lower edge. The width is taken from the first bin whose upper edge is
    // present and above its lower edge. If no bin has one, the width stays 0 and nothing is filled
    // in.
    std::sort(bins.begin(), bins.end(),
              [](const auto& a, const auto& b) { return a.from < b.from; });
    std::vector<PageWriter::Bin> even;
    double width = 0.0;
    for (const auto& b : bins)
        if (b.to && *b.to > b.from) {
            width = *b.to - b.from;
            break;
        }
    for (const auto& b : bins) {
        // The axis begins at a delay of 0 s.
        const double lastTo = even.empty() ? 0.0 : even.back().to.value_or(-1.0);
        // A bin without an upper edge makes lastTo -1, so nothing is inserted after an open-ended
        // bin. The first bin is measured from 0 s.
        if (width > 0.0 && lastTo >= 0.0) {
            const double gap = (b.from - lastTo) / width;
            // Only whole-number gaps of 1 to 1000 widths are filled. For example, with bins [0,5)
            // and [15,20), the gap before the second bin is (15-5)/5 = 2, so [5,10) and [10,15)
            // are added with 0 vehicles. Overlapping or uneven bins stay as they are.
            if (gap >= 1.0 && gap <= 1000.0 && std::abs(gap - std::round(gap)) < 1e-6)
                for (int k = 0; k < static_cast<int>(std::round(gap)); ++k)
                    even.push_back({lastTo + k * width, lastTo + (k + 1) * width, 0.0});
        }
        even.push_back(b);
    }
    return even;
}

// What the head of a run's page tells: the scenario, how the run ended, its errors and warnings.
struct RunHead {
    // These defaults hold when summary.txt is absent or its first line does not match. The tone
    // stays "bad" unless the outcome below reads as complete or partial.
    std::string title = "simhost run";
    std::vector<std::string> lines;
    std::string outcome;
    std::string tone = "bad";
    std::vector<std::string> details;
};

// The outcome is taken from the first "result:" line of summary.txt. Failing that, it comes from
// the marker's "run: " lines, where the last one wins because each match overwrites. The lines
// starting "errors:", "warnings:" or "start-up failure:" become the details.
RunHead ReadRunHead(const ReportInputs& inputs) {
    RunHead head;
    if (const std::string* summary = Input(inputs, "summary.txt")) {
        head.lines = Head(*summary, 12);
        // simhost run of scenario "NAME" (FILE)
        const std::string first = head.lines.empty() ? std::string() : head.lines.front();
        const std::string prefix = "simhost run of scenario \"";
        // rfind finds the last quote before " (", so a scenario name that itself contains a quote
        // stays whole. For example, simhost run of scenario "Main St" (main.json) gives the title
        // Main St.
        const auto close = first.rfind("\" (");
        if (first.rfind(prefix, 0) == 0 && close != std::string::npos && close >= prefix.size())
            head.title = first.substr(prefix.size(), close - prefix.size());
        for (const std::string& line : Lines(*summary)) {
            if (line.rfind("result:", 0) == 0 && head.outcome.empty())
                head.outcome = support::TrimBlanks(std::string_view(line).substr(7));
            else if (line.rfind("errors:", 0) == 0 || line.rfind("warnings:", 0) == 0 ||
                     line.rfind("start-up failure:", 0) == 0)
                head.details.push_back(line);
        }
    }
    // The marker is read only if summary.txt gave no result, including when summary.txt had
    // "result:" with nothing but blanks after it.
    if (const std::string* marker = Input(inputs, OutputFolder::kMarker);
        marker && head.outcome.empty())
        for (const std::string& line : Lines(*marker))
            if (line.rfind("run: ", 0) == 0)
                head.outcome = support::TrimBlanks(std::string_view(line).substr(5));
    // After this step the outcome is never empty, so outcome[0] below always has a character.
    if (head.outcome.empty())
        head.outcome = "The outcome is unknown: neither summary.txt nor the marker file tells";
    // A marker that still says so belongs to a run that ended without writing its outputs.
    if (head.outcome == OutputFolder::kInProgress)
        head.outcome = "The run did not end: its marker still says \"in progress\"";
    // "complete", "the coupling did not start: ..." begin a sentence here.
    if (head.outcome[0] >= 'a' && head.outcome[0] <= 'z') head.outcome[0] -= 'a' - 'A';
    // The tone is chosen after capitalising, so "complete" counts as "Complete". An exact
    // "Complete" is ok, a longer text starting "Complete" or "PARTIAL" is warn, and anything else
    // stays bad.
    if (head.outcome == "Complete")
        head.tone = "ok";
    else if (head.outcome.rfind("Complete", 0) == 0 || head.outcome.rfind("PARTIAL", 0) == 0)
        head.tone = "warn";
    return head;
}

} // namespace

std::string RunReportPage(const ReportInputs& inputs) {
    const RunHead head = ReadRunHead(inputs);
    PageWriter page(head.title, head.lines);
    page.Status(head.outcome, head.tone, head.details);
    // Each Table is empty when its file is absent. All of them are parsed before the first section
    // opens.
    const auto summaryCsv = Table(inputs, "summary.csv");
    const auto junctions = Table(inputs, "junctions.csv");
    const auto corridor = Table(inputs, "corridor.csv");
    const auto intervals = Table(inputs, "intervals.csv");
    const auto queues = Table(inputs, "queues.csv");
    const auto delays = Table(inputs, "delays.csv");
    page.BeginSections();

    page.BeginSection("Signal-time diagram", "diagram");
    const std::string* diagram = Input(inputs, "signals.svg");
    if (diagram)
        page.Svg("signals.svg", *diagram, false);
    else
        page.Note("signals.svg is not in the folder (a run without a step draws none).");
    // ReadInputs sets signals_full.svg.link instead of the text when the file exceeds
    // kLargestEmbeddedDiagram.
    if (const std::string* full = Input(inputs, "signals_full.svg"))
        page.Svg("The whole run (signals_full.svg)", *full, true);
    else if (Input(inputs, "signals_full.svg.link"))
        page.Note("The diagram of the whole run, signals_full.svg, is too large to go into this "
                  "page; it lies beside it.");
    page.EndSection();

    // The signal groups in the order of summary.csv, then any others the charts' files name.
    std::vector<GroupCharts> groups;
    std::map<GroupKey, std::size_t> index;
    // index maps each key to its position in groups, and try_emplace adds a group only on its
    // first sighting. Groups therefore keep the order summary.csv, then new keys from queues.csv,
    // then delays.csv. The returned reference is valid only until the next call, because
    // emplace_back may move the vector.
    const auto group = [&](const GroupKey& key) -> GroupCharts& {
        const auto [it, added] = index.try_emplace(key, groups.size());
        if (added) {
            groups.emplace_back();
            groups.back().key = key;
        }
        return groups[it->second];
    };
    if (summaryCsv) {
        const std::size_t c = summaryCsv->Require("controller");
        const std::size_t s = summaryCsv->Require("signal_group");
        // The name column is optional; Cell yields an empty name when it is missing.
        const auto n = summaryCsv->Find("name");
        for (std::size_t r = 0; r < summaryCsv->rows.size(); ++r)
            group({summaryCsv->rows[r][c], summaryCsv->rows[r][s]}).name = Cell(*summaryCsv, r, n);
    }
    if (queues) {
        const std::size_t t = queues->Require("time"), c = queues->Require("controller"),
                          s = queues->Require("signal_group"), q = queues->Require("queue_m");
        for (std::size_t r = 0; r < queues->rows.size(); ++r) {
            GroupCharts& g = group({queues->rows[r][c], queues->rows[r][s]});
            g.hasQueue = true;
            // Each row adds one (time, queue_m) point, in file order. A non-numeric time or queue
            // throws.
            g.queue.emplace_back(RequireNumber(*queues, r, t), RequireNumber(*queues, r, q));
        }
    }
    if (delays) {
        const std::size_t c = delays->Require("controller"), s = delays->Require("signal_group"),
                          from = delays->Require("from_s"), to = delays->Require("to_s"),
                          n = delays->Require("vehicles");
        for (std::size_t r = 0; r < delays->rows.size(); ++r) {
            GroupCharts& g = group({delays->rows[r][c], delays->rows[r][s]});
            g.hasDelays = true;
            std::optional<double> upper;
            // A blank to_s marks an open-ended top bin, and upper then stays empty.
            if (!support::TrimBlanks(delays->rows[r][to]).empty())
                upper = RequireNumber(*delays, r, to);
            g.delays.push_back(
                {RequireNumber(*delays, r, from), upper, RequireNumber(*delays, r, n)});
        }
    }

    page.BeginSection("Queues and delays per signal group", "charts");
    if (!queues) page.Note("queues.csv is not in the folder: the queue charts are left out.");
    if (!delays)
        page.Note("delays.csv is not in the folder: the delay distributions are left out.");
    if (queues || delays) {
        page.BeginCharts();
        for (GroupCharts& g : groups) {
            // Groups appear in collection order. When queues.csv exists, a group found only in
            // delays.csv still gets a queue chart, with no points, and the same holds the other
            // way for delays.
            if (!g.hasQueue && !g.hasDelays) continue;
            const std::string label = GroupLabel(g.key, g.name);
            if (queues) page.LineChart(label + ": queue", "time [s]", "queue [m]", g.queue);
            if (delays)
                page.Histogram(label + ": delays of the served vehicles", "delay [s]", "vehicles",
                               EvenBins(std::move(g.delays)));
        }
        page.EndCharts();
    }
    page.EndSection();

    page.BeginSection("Figures", "tables");
    if (summaryCsv)
        page.TableItem("Per signal group (summary.csv)", *summaryCsv);
    else
        page.Note("summary.csv is not in the folder: the figures per signal group are left out.");
    // summary.csv and junctions.csv leave a note when they are absent, but corridor.csv and
    // intervals.csv are left out without one.
    if (junctions)
        page.TableItem("Per junction (junctions.csv)", *junctions);
    else
        page.Note("junctions.csv is not in the folder: the figures per junction are left out.");
    if (corridor) page.TableItem("Per route through the corridor (corridor.csv)", *corridor);
    if (intervals) page.TableItem("Per interval (intervals.csv)", *intervals);
    page.EndSection();

    page.BeginSection("The run", "summary");
    if (const std::string* summary = Input(inputs, "summary.txt"))
        page.Text("summary.txt", *summary, false);
    else
        page.Note("summary.txt is not in the folder.");
    page.EndSection();
    return page.Finish();
}

namespace {

// ---- study and comparison ----

// The figures of a long table (study.csv, compare.csv), one chart per level and figure.
struct FigureRows {
    // level holds the level, or for figures over time the level plus its owner, such as "junction
    // 101 Main". rows holds one entry per owner or per interval.
    std::string level, figure;
    std::vector<PageWriter::Interval> rows;
};

// Builds the label from the row's controller, signal group and name columns.
std::string RowLabel(const CsvTable& t, std::size_t r, std::size_t level, std::size_t controller,
                     std::size_t signalGroup, std::size_t name) {
    const auto& row = t.rows[r];
    // A route's name is long: its controllers and signal groups say it ("101/1-102/1").
    if (row[level] == "corridor") return "route " + row[controller];
    // Junction rows, and other rows without a signal group, are labelled by controller plus
    // optional name. The remaining rows get the "controller / group name" form.
    if (row[level] == "junction" || row[signalGroup].empty())
        return row[controller] + (row[name].empty() ? "" : " " + row[name]);
    return GroupLabel({row[controller], row[signalGroup]}, row[name]);
}

// How a figure is shown: its name for a person, its unit, the factor to it (shares in %), and
// its place among the charts: the most telling first, the rest in the order of the table.
struct FigureLook {
    std::string title, unit;
    double factor = 1.0;
    int rank = 100;
};

// Unknown figures keep their column name as title, with no unit, factor 1 and rank 100, so they
// sort after every listed figure. The factor turns shares into percent: a stopped_share of 0.42 is
// shown as 42.
FigureLook LookOf(const std::string& figure) {
    static const std::map<std::string, FigureLook> kLooks = {
        {"mean_delay_s", {"mean delay", "s", 1.0, 0}},
        {"delay_s", {"delay", "s", 1.0, 1}},
        {"travel_time_s", {"travel time", "s", 1.0, 2}},
        {"p95_delay_s", {"95th percentile of the delay", "s", 1.0, 3}},
        {"queue_mean_m", {"mean queue", "m", 1.0, 10}},
        {"queue_max_m", {"longest queue", "m", 1.0, 11}},
        {"stops_per_vehicle", {"stops per vehicle", "", 1.0, 20}},
        {"stopped_share", {"vehicles that stopped", "%", 100.0, 21}},
        {"arrivals_on_green", {"arrivals on green", "%", 100.0, 22}},
        {"degree_of_saturation", {"degree of saturation", "", 1.0, 30}},
        {"max_degree_of_saturation", {"highest degree of saturation", "", 1.0, 31}},
        {"green_share", {"green", "%", 100.0, 40}},
        {"flow_veh_h", {"flow", "veh/h", 1.0, 41}},
        {"capacity_veh_h", {"capacity", "veh/h", 1.0, 42}},
        {"free_travel_time_s", {"travel time on an empty road", "s", 1.0, 43}},
        {"arrived", {"vehicles arrived", "", 1.0, 50}},
        {"served", {"vehicles served", "", 1.0, 51}},
        {"vehicles", {"vehicles", "", 1.0, 52}},
        {"public_transport_mean_delay_s", {"mean delay of public transport", "s", 1.0, 60}},
        {"pedestrian_mean_delay_s", {"mean wait of pedestrians", "s", 1.0, 61}},
        {"pedestrian_max_delay_s", {"longest wait of pedestrians", "s", 1.0, 62}},
    };
    const auto found = kLooks.find(figure);
    return found != kLooks.end() ? found->second : FigureLook{figure, "", 1.0, 100};
}

// The axis of a figure: "mean delay (s)".
std::string AxisOf(const std::string& figure) {
    const FigureLook look = LookOf(figure);
    // For example, "stops_per_vehicle" has no unit and gives just "stops per vehicle".
    return look.title + (look.unit.empty() ? "" : " (" + look.unit + ")");
}

// Whether a row of study.csv or compare.csv is a figure of one interval.
bool OfAnInterval(const CsvTable& t, std::size_t r) {
    // A table without an interval column has no interval rows at all.
    const auto interval = t.Find("interval");
    return interval && !t.rows[r][*interval].empty();
}

// Groups the rows of the whole period with a numeric `valueColumn` by level and figure, in the
// order they come. With `overTime`, the rows of the intervals instead, of the junctions and
// routes: one group per junction (or route) and figure, a row per interval.
std::vector<FigureRows> Figures(const CsvTable& t, const std::string& valueColumn,
                                const std::string& lowColumn, const std::string& highColumn,
                                const std::vector<std::string>& tones, bool overTime = false) {
    const std::size_t level = t.Require("level"), controller = t.Require("controller"),
                      signalGroup = t.Require("signal_group"), name = t.Require("name"),
                      figure = t.Require("figure"), value = t.Require(valueColumn),
                      low = t.Require(lowColumn), high = t.Require(highColumn);
    // interval is dereferenced only for rows OfAnInterval has already accepted, which needs the
    // column to exist.
    const auto interval = t.Find("interval");
    std::vector<FigureRows> figures;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const auto& row = t.rows[r];
        // Whole-period rows are kept when overTime is false, and interval rows when it is true.
        if (OfAnInterval(t, r) != overTime) continue;
        // Over time only junctions and routes are charted; rows per signal group are skipped.
        if (overTime && row[level] == "signal_group") continue;
        const auto v = CsvNumber(row[value]);
        if (!v) continue; // a figure of letters, or one no run gave
        const std::string owner = RowLabel(t, r, level, controller, signalGroup, name);
        const std::string group = overTime ? row[level] + " " + owner : row[level];
        // A linear search, so the groups keep the order in which each level and figure first
        // appears.
        auto it = std::find_if(figures.begin(), figures.end(), [&](const FigureRows& f) {
            return f.level == group && f.figure == row[figure];
        });
        if (it == figures.end()) it = figures.insert(figures.end(), {group, row[figure], {}});
        // One factor scales the value and both interval bounds, so a share's confidence interval
        // is shown in percent too.
        const double factor = LookOf(row[figure]).factor;
        auto scaled = [&](std::optional<double> x) {
            return x ? std::optional<double>(*x * factor) : std::nullopt;
        };
        it->rows.push_back({overTime ? row[*interval] : owner, *v * factor,
                            scaled(CsvNumber(row[low])), scaled(CsvNumber(row[high])),
                            r < tones.size() ? tones[r] : std::string()});
    }
    // stable_sort orders the groups by rank only, so figures of equal rank, and all ranks of 100,
    // keep their table order.
    std::stable_sort(figures.begin(), figures.end(), [](const FigureRows& a, const FigureRows& b) {
        return LookOf(a.figure).rank < LookOf(b.figure).rank;
    });
    return figures;
}

// substr(9) drops "junction " or "corridor ", both nine characters long. For example, "junction
// 101 Main" gives "over time, junction 101 Main". Any unknown level is returned unchanged.
std::string LevelTitle(const std::string& level) {
    // A group of figures over time: the level and what it belongs to.
    if (level.rfind("junction ", 0) == 0) return "over time, junction " + level.substr(9);
    if (level.rfind("corridor ", 0) == 0) return "over time, route " + level.substr(9);
    if (level == "junction") return "per junction";
    if (level == "signal_group") return "per signal group";
    if (level == "corridor") return "per route through the corridor";
    return level;
}

// The charts of figures with their intervals: a study's means, or a comparison's differences
// around a strong zero line.
void IntervalCharts(PageWriter& page, const std::vector<FigureRows>& figures, bool differences) {
    page.BeginCharts();
    // The differences flag chooses the axis text and the series label, and it is passed on to
    // IntervalChart.
    for (const FigureRows& f : figures)
        page.IntervalChart(LookOf(f.figure).title + " " + LevelTitle(f.level),
                           differences ? "difference of the " + AxisOf(f.figure) : AxisOf(f.figure),
                           f.rows, differences,
                           differences ? "difference B - A" : "mean of the runs");
    page.EndCharts();
}

std::string FolderName(const ReportInputs& inputs) {
    // "folder" is set by ReadInputs. Inputs built without it give an empty name.
    const std::string* folder = Input(inputs, "folder");
    return folder ? *folder : std::string();
}

} // namespace

std::string StudyReportPage(const ReportInputs& inputs) {
    const std::string* studyText = Input(inputs, "study.txt");
    // study.csv is the only required input, and its absence throws before any page is begun. At
    // 466 the Table lookup therefore always has a value.
    if (!Input(inputs, "study.csv"))
        throw std::runtime_error("study.csv is not in the study folder " + FolderName(inputs) +
                                 "; the study's report is made from it");
    const CsvTable study = *Table(inputs, "study.csv");
    const auto runs = Table(inputs, "study-runs.csv");

    PageWriter page("Study " + FolderName(inputs),
                    studyText ? Head(*studyText, 12) : std::vector<std::string>{});
    // failedRuns gets one entry, "failed" or empty, per row of study-runs.csv. It lines up with
    // that table's rows and marks them in the table at 521.
    std::vector<std::string> failedRuns;
    std::vector<std::string> failures;
    if (runs) {
        const std::size_t run = runs->Require("run"), seed = runs->Require("seed"),
                          folder = runs->Require("folder"), outcome = runs->Require("outcome");
        const auto exitCode = runs->Find("exit_code"), reason = runs->Find("reason");
        std::size_t complete = 0;
        for (std::size_t r = 0; r < runs->rows.size(); ++r) {
            const auto& row = runs->rows[r];
            const bool ok = row[outcome] == "complete";
            failedRuns.push_back(ok ? "" : "failed");
            if (ok) {
                ++complete;
                continue;
            }
            // For example, "run 3 (seed 42, run-003): failed, exit code 2: timeout". The exit code
            // and reason are added only when their columns exist and the cell is not empty.
            std::string text = "run " + row[run] + " (seed " + row[seed] + ", " + row[folder] +
                               "): " + row[outcome];
            if (exitCode && !row[*exitCode].empty()) text += ", exit code " + row[*exitCode];
            if (reason && !row[*reason].empty()) text += ": " + row[*reason];
            failures.push_back(text);
        }
        const std::string counts = std::to_string(complete) + " of " +
                                   std::to_string(runs->rows.size()) + " runs complete";
        // Without a complete run there is no figure at all.
        page.Status(counts, failures.empty() ? "ok" : complete == 0 ? "bad" : "warn", failures);
    } else {
        page.Status("study-runs.csv is not in the folder: the runs are not known", "warn", {});
    }
    page.BeginSections();

    page.BeginSection("Figures with their 95% confidence intervals", "figures");
    // Whole-period figures only. The table below is listed even when no chart could be made.
    const auto figures = Figures(study, "mean", "ci_low", "ci_high", {});
    if (figures.empty()) page.Note("study.csv holds no figure with a numeric mean.");
    if (!figures.empty()) {
        IntervalCharts(page, figures, false);
    }
    page.TableItem("All figures (study.csv)", study);
    page.EndSection();
    // This section appears only when study.csv has interval rows for junctions or routes.
    if (const auto overTime = Figures(study, "mean", "ci_low", "ci_high", {}, true);
        !overTime.empty()) {
        page.BeginSection("Per interval, with their 95% confidence intervals", "intervals");
        IntervalCharts(page, overTime, false);
        page.EndSection();
    }

    page.BeginSection("Runs", "runs");
    if (runs) {
        if (!failures.empty())
            page.Note(std::to_string(failures.size()) +
                      " run(s) did not complete; their figures do not count (marked below).");
        page.TableItem("The runs (study-runs.csv)", *runs, failedRuns);
    } else {
        page.Note("study-runs.csv is not in the folder: the list of runs is left out.");
    }
    page.EndSection();

    if (studyText) {
        page.BeginSection("The study", "text");
        page.Text("study.txt", *studyText, false);
        page.EndSection();
    }
    return page.Finish();
}

std::string CompareReportPage(const ReportInputs& inputs) {
    const std::string* compareText = Input(inputs, "compare.txt");
    if (!Input(inputs, "compare.csv"))
        throw std::runtime_error("compare.csv is not in the folder " + FolderName(inputs) +
                                 "; the comparison's report is made from it");
    const CsvTable compare = *Table(inputs, "compare.csv");
    // The verdict after Holm's adjustment; a comparison of before has only `significant`.
    const std::size_t significant = compare.Require("significant");
    const auto verdict = compare.Find("verdict");
    std::vector<std::string> tones;
    std::size_t tested = 0, better = 0, worse = 0, different = 0;
    for (std::size_t r = 0; r < compare.rows.size(); ++r) {
        const auto& row = compare.rows[r];
        // The verdict column decides when present. Otherwise "yes" in significant becomes
        // "different" and anything else becomes "no difference".
        const std::string v = verdict                     ? row[*verdict]
                              : row[significant] == "yes" ? "different"
                                                          : "no difference";
        // Only better, worse and different give a row a tone. tones holds one entry per row of
        // compare.csv, as Figures and TableItem expect.
        tones.push_back(v == "better" || v == "worse" || v == "different" ? v : "");
        // Only whole-period rows other than "not tested" are counted. For example, the verdicts
        // better, worse, no difference and not tested give "2 of 3 tested differences
        // significant".
        if (OfAnInterval(compare, r) || v == "not tested") continue;
        ++tested;
        better += v == "better";
        worse += v == "worse";
        different += v == "different";
    }

    PageWriter page("Comparison " + FolderName(inputs),
                    compareText ? Head(*compareText, 12) : std::vector<std::string>{});
    // Unlike the run and study pages, the status tone here is always "ok", whatever the verdicts.
    page.Status(std::to_string(better + worse + different) + " of " + std::to_string(tested) +
                    " tested differences significant after Holm's adjustment: " +
                    std::to_string(better) + " better, " + std::to_string(worse) + " worse, " +
                    std::to_string(different) + " without a better way",
                "ok",
                {"Green: B is better, red: B is worse, purple: different where neither way is "
                 "better (a flow, a count). Holm's adjustment for the number of tests keeps the "
                 "chance of even one difference found by chance below 5 %; green and capacity, "
                 "which the signal plans set, are not tested."});
    page.BeginSections();
    page.BeginSection("Differences B - A with their 95% confidence intervals", "differences");
    const auto figures = Figures(compare, "difference", "ci_low", "ci_high", tones);
    if (figures.empty()) page.Note("compare.csv holds no figure with a numeric difference.");
    if (!figures.empty()) {
        IntervalCharts(page, figures, true);
    }
    page.TableItem("All differences (compare.csv); significant ones marked", compare, tones);
    page.EndSection();
    if (const auto overTime = Figures(compare, "difference", "ci_low", "ci_high", tones, true);
        !overTime.empty()) {
        page.BeginSection("Differences per interval, with their 95% confidence intervals",
                          "intervals");
        IntervalCharts(page, overTime, true);
        page.EndSection();
    }
    if (compareText) {
        page.BeginSection("The comparison", "text");
        page.Text("compare.txt", *compareText, false);
        page.EndSection();
    }
    return page.Finish();
}

namespace {

ReportInputs ReadInputs(const fs::path& folder, std::initializer_list<const char*> names) {
    ReportInputs inputs;
    // A path ending in a separator has an empty filename, so for "runs/a/" the parent's filename
    // "a" is used.
    inputs["folder"] = platform::PathToUtf8(
        folder.filename().empty() ? folder.parent_path().filename() : folder.filename());
    for (const char* name : names) {
        std::error_code ec;
        const fs::path path = folder / name;
        // is_regular_file with an error_code does not throw; a name that is missing or not a plain
        // file is simply left out of the map.
        if (!fs::is_regular_file(path, ec)) continue;
        if (std::string_view(name) == "signals_full.svg" &&
            fs::file_size(path, ec) > kLargestEmbeddedDiagram) {
            inputs["signals_full.svg.link"] = "";
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // A file that exists but cannot be opened throws with its path. It is not treated as
        // absent.
        if (!in) throw std::runtime_error(platform::PathToUtf8(path) + " cannot be read");
        inputs[name] = ReadWholeFile(path);
    }
    return inputs;
}

// The exception combines the target path with the reason OutputFolder::Write gave.
void WriteReport(const fs::path& folder, const std::string& page) {
    OutputFolder out(folder);
    OutputFailure failure;
    if (!out.Write(kReportFile, page, &failure))
        throw std::runtime_error(platform::PathToUtf8(folder / kReportFile) + ": " +
                                 failure.reason);
}

} // namespace

std::string RunReportHtml(const fs::path& runFolder) {
    // The same file list is used by WriteRunReport, which writes this page into the folder.
    return RunReportPage(
        ReadInputs(runFolder, {"summary.txt", OutputFolder::kMarker, "summary.csv", "junctions.csv",
                               "corridor.csv", "intervals.csv", "queues.csv", "delays.csv",
                               "signals.svg", "signals_full.svg"}));
}

void WriteRunReport(const fs::path& runFolder) {
    WriteReport(runFolder, RunReportHtml(runFolder));
}

void WriteStudyReport(const fs::path& studyFolder) {
    WriteReport(studyFolder, StudyReportPage(ReadInputs(
                                 studyFolder, {"study.csv", "study-runs.csv", "study.txt"})));
}

void WriteCompareReport(const fs::path& folder) {
    WriteReport(folder, CompareReportPage(ReadInputs(folder, {"compare.csv", "compare.txt"})));
}

} // namespace simhost
