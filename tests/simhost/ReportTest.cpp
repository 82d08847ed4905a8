// report.html without a browser: the CSV reading, what the page's data holds, the notes for
// missing files, the errors for files it cannot read, and writing the file into a folder.
#include "SimhostTestSupport.h"

#include "simhost/CsvTable.h"
#include "simhost/Report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simhost::ReportInputs;

// One table-driven case for ParseCsv: a label for the trace, the input text, and the header, rows
// and line numbers it must produce.
struct CsvCase {
    const char* what;
    std::string text;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
};

// Each case parses its text and compares all three results, so a row that is dropped, merged or
// split, or a wrong start line, fails here.
TEST(CsvTest, ReadsWhatRunsAndStudiesWrite) {
    const CsvCase cases[] = {
        {"plain", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}},
        {"no line break at the end", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}, {2}},
        {"CR LF", "a,b\r\n1,2\r\n", {"a", "b"}, {{"1", "2"}}, {2}},
        {"empty cells", "a,b,c\n,x,\n", {"a", "b", "c"}, {{"", "x", ""}}, {2}},
        {"quoted comma and quotes",
         "name,x\n\"K1, \"\"West\"\"\",3\n",
         {"name", "x"},
         {{"K1, \"West\"", "3"}},
         {2}},
        {"line break in a quoted cell counts",
         "a,b\n\"1\n2\",3\n4,5\n",
         {"a", "b"},
         {{"1\n2", "3"}, {"4", "5"}},
         {2, 4}},
        {"quoted cell before CR LF", "a\r\n\"x\"\r\n", {"a"}, {{"x"}}, {2}},
        {"empty lines passed over", "a\n\n1\n\n", {"a"}, {{"1"}}, {3}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a\n1\n",
         {"a"},
         {{"1"}},
         {2}},
        {"header only", "a,b\n", {"a", "b"}, {}, {}},
    };
    for (const CsvCase& c : cases) {
        // SCOPED_TRACE puts the case label on every failure inside this iteration.
        SCOPED_TRACE(c.what);
        // The second argument is the file name used in error messages; it does not affect the
        // parse.
        const simhost::CsvTable t = simhost::ParseCsv(c.text, "t.csv");
        EXPECT_EQ(t.header, c.header);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.lines, c.lines);
    }
}

// Malformed input must throw CsvError whose text is the file name, then a line number when one row
// is at fault, then the reason.
TEST(CsvTest, WhatIsNoTableIsRefusedWithFileAndLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "t.csv: is empty (no header line)"},
        {"\n\n", "t.csv: is empty (no header line)"},
        {"a,b\n1\n", "t.csv:2: 1 fields where the header has 2"},
        {"a,b\n1,2\n\"x\ny\",2,3\n", "t.csv:3: 3 fields where the header has 2"},
        {"a\n\"open\n", "t.csv:2: a quoted field that is never closed"},
        {"a\n\"x\"y\n", "t.csv:2: text after the closing quote of a field"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // ADD_FAILURE after the call only runs when no exception was thrown, so a parse that
        // wrongly succeeds fails the case.
        try {
            simhost::ParseCsv(text, "t.csv");
            ADD_FAILURE() << "no error";
        } catch (const simhost::CsvError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Find returns an empty result for an absent column, while Require turns the same absence into
    // a CsvError naming the file and the column.
    const simhost::CsvTable t = simhost::ParseCsv("a\n1\n", "t.csv");
    // Column positions count from 0, so the only column "a" is at 0.
    EXPECT_EQ(*t.Find("a"), 0u);
    EXPECT_FALSE(t.Find("b"));
    try {
        t.Require("b");
        ADD_FAILURE() << "no error";
    } catch (const simhost::CsvError& e) {
        EXPECT_EQ(std::string(e.what()), "t.csv: the column \"b\" is missing from the header");
    }
}

// CsvNumber accepts a cell only when all of it, apart from surrounding spaces, is one finite
// decimal number; anything else gives an empty optional rather than a partial value.
TEST(CsvTest, NumbersAreCellsThatHoldOnlyAFiniteNumber) {
    // So " -3.5 " and "1e3" pass, while "12a", "1,5", "0x10", "inf" and "nan" give nothing, and so
    // do an empty or blank cell.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"12", 12.0}, {" -3.5 ", -3.5}, {"1e3", 1000.0}, {"0.25", 0.25}, {"", {}},
        {" ", {}},    {"inf", {}},      {"nan", {}},     {"12a", {}},    {"not controlled", {}},
        {"-", {}},    {"C", {}},        {"1,5", {}},     {"0x10", {}},
    };
    for (const auto& [cell, value] : cases) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(simhost::CsvNumber(cell), value);
    }
}

// The JSON data of a page.
std::string DataOf(const std::string& page) {
    // The marker that opens the JSON block; the JSON starts right after its closing ">".
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const auto from = page.find(open);
    // A page without the marker fails the calling test but still returns an empty string, so the
    // Has checks that follow just report false.
    EXPECT_NE(from, std::string::npos);
    if (from == std::string::npos) return {};
    // If no closing tag follows, to is npos and substr takes the rest of the page.
    const auto to = page.find("</script>", from);
    // The start is the end of the marker and the length runs up to the closing tag: with from 10,
    // a 49-character marker and to 80, this is substr(59, 21).
    return page.substr(from + open.size(), to - from - open.size());
}

// A plain substring test, used for every check on the page and its data below.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A summary.txt as a run writes it; the page reads the scenario title from the first line and the
// outcome from the "result:" line, and the test expects the errors and warnings lines as the
// status details.
const char* const kSummaryTxt = "simhost run of scenario \"Hauptstraße\" (h.scenario.xml)\n"
                                "controller library: /x/Mavo_Vissim.so\n"
                                "\n"
                                "result:             complete\n"
                                "steps:              10 of 10\n"
                                "errors: none\n"
                                "warnings: 2\n";

// A complete set of run outputs keyed by file name; the tests below copy it and then remove or
// replace one file.
ReportInputs FullRun() {
    return {
        {"summary.txt", kSummaryTxt},
        {"summary.csv", "controller,signal_group,name,mean_delay_s\n101,1,\"K1 West\",12.5\n"
                        "101,2,\"K2 Ost\",7.0\n"},
        {"junctions.csv", "controller,name,mean_delay_s,level_of_service\n101,K101,9.8,A\n"},
        {"intervals.csv", "from_s,to_s,controller,signal_group,flow_veh_h\n0,900,101,1,420\n"},
        {"queues.csv", "time,controller,signal_group,queue_m\n0,101,1,0\n5,101,1,12.5\n"
                       "0,101,2,3\n"},
        {"delays.csv", "controller,signal_group,from_s,to_s,vehicles\n101,1,0,5,3\n"
                       "101,1,15,20,1\n101,1,25,,2\n101,2,10,15,4\n"},
        {"signals.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>"},
    };
}

TEST(RunReportTest, ThePageHoldsTheRunsFilesAsData) {
    const std::string page = simhost::RunReportPage(FullRun());
    const std::string data = DataOf(page);
    // rfind with position 0 only matches at the start, so this checks that the page begins with
    // the doctype.
    EXPECT_TRUE(page.rfind("<!DOCTYPE html>", 0) == 0);
    EXPECT_TRUE(Has(page, "Chart.js v3")) << "Chart.js travels inside the page";
    EXPECT_TRUE(Has(data, "\"title\":\"Hauptstraße\""));
    // The result "complete" becomes the capitalised text "Complete" with the tone "ok".
    EXPECT_TRUE(Has(data, "\"status\":{\"text\":\"Complete\",\"tone\":\"ok\","
                          "\"details\":[\"errors: none\",\"warnings: 2\"]}"))
        << data;
    // The queue of 101/1 over time, its delays with the empty bins between put back and the
    // open last one.
    EXPECT_TRUE(Has(data, "\"title\":\"101 / 1 K1 West: queue\",\"x\":\"time [s]\",\"y\":\"queue "
                          "[m]\",\"points\":[[0,0],[5,12.5]]"))
        << data;
    // The delays of 101/1 are 0-5, 15-20 and an open 25 onward; the gaps 5-10, 10-15 and 20-25
    // come back as bins with 0 vehicles, and the open bin's end is null.
    EXPECT_TRUE(Has(data, "\"bins\":[[0,5,3],[5,10,0],[10,15,0],[15,20,1],[20,25,0],[25,null,2]]"))
        << data;
    EXPECT_TRUE(Has(data, "\"title\":\"101 / 2 K2 Ost: queue\"")) << data;
    // 101/2 has one row, 10-15, yet its bins still start at 0, with 0-5 and 5-10 filled in at
    // zero.
    EXPECT_TRUE(Has(data, "\"bins\":[[0,5,0],[5,10,0],[10,15,4]]")) << data;
    for (const char* caption : {"Per signal group (summary.csv)", "Per junction (junctions.csv)",
                                "Per interval (intervals.csv)"})
        EXPECT_TRUE(Has(data, caption)) << caption;
    // With every expected file present, no "not in the folder" note may appear.
    EXPECT_FALSE(Has(data, "is not in the folder")) << data;
}

// Each case removes one file and expects its note; the queue and delay notes also say which charts
// are left out.
TEST(RunReportTest, AMissingFileLeavesItsSectionOutWithANote) {
    const std::pair<const char*, const char*> cases[] = {
        {"queues.csv", "queues.csv is not in the folder: the queue charts are left out."},
        {"delays.csv", "delays.csv is not in the folder: the delay distributions are left out."},
        {"summary.csv", "summary.csv is not in the folder: the figures per signal group are "
                        "left out."},
        {"junctions.csv", "junctions.csv is not in the folder: the figures per junction are "
                          "left out."},
        {"signals.svg", "signals.svg is not in the folder"},
        {"summary.txt", "summary.txt is not in the folder."},
    };
    for (const auto& [file, note] : cases) {
        SCOPED_TRACE(file);
        ReportInputs inputs = FullRun();
        // erase takes the file name as the map key, so only that entry is dropped.
        inputs.erase(file);
        const std::string data = DataOf(simhost::RunReportPage(inputs));
        EXPECT_TRUE(Has(data, note)) << data;
        // Only the one note.
        EXPECT_EQ(data.find("is not in the folder"), data.rfind("is not in the folder"));
    }
    // Without queues the delays still chart, and the other way round.
    ReportInputs noQueues = FullRun();
    noQueues.erase("queues.csv");
    const std::string data = DataOf(simhost::RunReportPage(noQueues));
    // Delay distributions appear as "histogram" charts and queues as "line" charts, so these two
    // checks tell which section was built.
    EXPECT_TRUE(Has(data, "\"type\":\"histogram\""));
    EXPECT_FALSE(Has(data, "\"type\":\"line\""));
    // intervals.csv exists only with --interval: no note without it.
    ReportInputs noIntervals = FullRun();
    noIntervals.erase("intervals.csv");
    // Unlike the other tables, a missing intervals.csv gives no note, so the name must not appear
    // at all.
    EXPECT_FALSE(Has(DataOf(simhost::RunReportPage(noIntervals)), "intervals.csv"));
}

// The status comes from summary.txt's "result:" line when that file exists, and otherwise from the
// "run: " line of the marker file simhost-output.txt.
TEST(RunReportTest, TheOutcomeComesFromTheSummaryOrTheMarker) {
    struct Case {
        // The result text also picks the tone: "complete" is ok, any other complete or partial
        // result is warn, and a coupling that did not start is bad.
        std::string summaryResult; // empty: no summary.txt
        std::string marker;
        std::string status;
    };
    const Case cases[] = {
        {"complete", "", "\"text\":\"Complete\",\"tone\":\"ok\""},
        {"complete, with errors", "", "\"text\":\"Complete, with errors\",\"tone\":\"warn\""},
        {"PARTIAL: stopped after 3 of 10 steps", "",
         "\"text\":\"PARTIAL: stopped after 3 of 10 steps\",\"tone\":\"warn\""},
        {"the coupling did not start: no step simulated", "",
         "\"text\":\"The coupling did not start: no step simulated\",\"tone\":\"bad\""},
        {"complete steps, error at clean-up", "",
         "\"text\":\"Complete steps, error at clean-up\",\"tone\":\"warn\""},
        {"", "This folder ...\nrun: complete\nfiles:\nx\n", "\"text\":\"Complete\""},
        {"", "run: in progress\n",
         "\"text\":\"The run did not end: its marker still says \\\"in "
         "progress\\\"\",\"tone\":\"bad\""},
        {"", "",
         "\"text\":\"The outcome is unknown: neither summary.txt nor the marker file tells\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summaryResult + c.marker);
        ReportInputs inputs;
        // An input set with neither file gives the "outcome is unknown" status of the last case.
        if (!c.summaryResult.empty())
            inputs["summary.txt"] =
                "simhost run of scenario \"S\" (s.xml)\n\nresult:   " + c.summaryResult + "\n";
        if (!c.marker.empty()) inputs["simhost-output.txt"] = c.marker;
        // The page is built a second time only to print its data when the check fails.
        EXPECT_TRUE(Has(DataOf(simhost::RunReportPage(inputs)), c.status))
            << DataOf(simhost::RunReportPage(inputs));
    }
}

// Text from the inputs goes into a script element, so any markup in it must reach the data as JSON
// escapes, not as characters.
TEST(RunReportTest, TextFromTheFilesCannotBreakOutOfTheData) {
    ReportInputs inputs = FullRun();
    // A name with markup, a script end, a line separator and a byte that is no UTF-8.
    inputs["summary.csv"] = "controller,signal_group,name\n101,1,\"</script><b>x</b> & "
                            "\xE2\x80\xA8 \xFF \"\"q\"\" \\\"\n";
    const std::string page = simhost::RunReportPage(inputs);
    const std::string data = DataOf(page);
    EXPECT_EQ(data.find('<'), std::string::npos) << data;
    EXPECT_EQ(data.find('>'), std::string::npos) << data;
    EXPECT_TRUE(Has(data, "\"\\u003c/script\\u003e\\u003cb\\u003ex\\u003c/b\\u003e \\u0026 "
                          "\\u2028 \\ufffd \\\"q\\\" \\\\\""))
        << data;
    // The page has its four script elements and no more.
    std::size_t scripts = 0;
    // Each search starts one past the last hit, so every "</script>" is counted once.
    for (auto at = page.find("</script>"); at != std::string::npos;
         at = page.find("</script>", at + 1))
        ++scripts;
    // A "</script>" from the name that escaped its data would make a fifth and close the data
    // block early.
    EXPECT_EQ(scripts, 4u);
}

// A table the page cannot read throws instead of giving a page, with a message that names the file
// and, when one row is at fault, its line.
TEST(RunReportTest, AFileThatCannotBeReadIsNamedWithItsLine) {
    // Each case pairs a file name and its replacement text with the expected message.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"queues.csv", "time,controller,signal_group,queue_m\n0,101,1,0\n5,101,1,abc\n"},
         "queues.csv:3: queue_m \"abc\" is no number"},
        {{"queues.csv", "time,controller,queue_m\n0,101,0\n"},
         "queues.csv: the column \"signal_group\" is missing from the header"},
        {{"delays.csv", "controller,signal_group,from_s,to_s,vehicles\n101,1,0,5\n"},
         "delays.csv:2: 4 fields where the header has 5"},
        {{"delays.csv", "controller,signal_group,from_s,to_s,vehicles\n101,1,,5,1\n"},
         "delays.csv:2: from_s \"\" is no number"},
        {{"summary.csv", "controller,name\n101,x\n"},
         "summary.csv: the column \"signal_group\" is missing from the header"},
        {{"junctions.csv", "controller,name\n\"101,x\n"},
         "junctions.csv:2: a quoted field that is never closed"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file.first);
        ReportInputs inputs = FullRun();
        // Only the named file is replaced; the rest of the full run stays valid, so the error can
        // come only from that file.
        inputs[file.first] = file.second;
        try {
            simhost::RunReportPage(inputs);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// A study table: the level of service row holds letters and K3 holds "not controlled", so neither
// has a numeric mean to chart.
const char* const kStudyCsv =
    "level,controller,signal_group,name,figure,runs,mean,sd,ci_low,ci_high,required_runs\n"
    "signal_group,101,1,K1 West,mean_delay_s,4,12.5,2.1,9.2,15.8,6\n"
    "signal_group,101,2,K2 Ost,mean_delay_s,4,8,1,6.4,9.6,3\n"
    "signal_group,101,1,K1 West,level_of_service,4,B,,,,\n"
    "signal_group,101,3,K3,mean_delay_s,0,not controlled,,,,\n"
    "junction,101,,K101 Hauptstraße,mean_delay_s,4,10.1,1.5,7.7,12.5,4\n";

TEST(StudyReportTest, FiguresChartWithTheirIntervalsAndFailedRunsAreNamed) {
    // The "folder" entry supplies the study's name for the title, "Study my-study".
    const ReportInputs inputs = {
        {"folder", "my-study"},
        {"study.csv", kStudyCsv},
        {"study-runs.csv", "run,seed,folder,outcome,exit_code,reason\n"
                           "1,42,run-001,complete,0,\n2,43,run-002,failed,1,the server died\n"
                           "3,44,run-003,complete,0,\n"},
        {"study.txt", "Study of scenario S: 3 runs\nseeds 42 to 44\n\nmore\n"},
    };
    const std::string data = DataOf(simhost::StudyReportPage(inputs));
    // The title's lines are the lines of study.txt up to its first empty line; "more" after the
    // blank line is left out.
    EXPECT_TRUE(Has(data, "\"title\":\"Study my-study\",\"lines\":[\"Study of scenario S: 3 "
                          "runs\",\"seeds 42 to 44\"]"))
        << data;
    // One failed run of three makes the tone warn, and that run's detail names its number, seed,
    // folder, outcome, exit code and reason.
    EXPECT_TRUE(Has(data, "\"text\":\"2 of 3 runs complete\",\"tone\":\"warn\",\"details\":"
                          "[\"run 2 (seed 43, run-002): failed, exit code 1: the server died\"]"))
        << data;
    // Numbers chart; the letters of the level of service and "not controlled" do not.
    EXPECT_TRUE(Has(data, "\"type\":\"interval\",\"title\":\"mean delay per signal group\","
                          "\"x\":\"mean delay (s)\",\"zero\":false,"))
        << data;
    // Each row is the label, mean, ci_low, ci_high and a last field that stays empty in a study.
    EXPECT_TRUE(Has(data, "\"rows\":[[\"101 / 1 K1 West\",12.5,9.2,15.8,\"\"],[\"101 / 2 K2 "
                          "Ost\",8,6.4,9.6,\"\"]]"))
        << data;
    EXPECT_TRUE(Has(data, "\"title\":\"mean delay per junction\"")) << data;
    EXPECT_TRUE(Has(data, "[[\"101 K101 Hauptstraße\",10.1,7.7,12.5,\"\"]]")) << data;
    // A letters-only figure gets no chart, so no title is built from its figure name.
    EXPECT_FALSE(Has(data, "level_of_service per")) << data;
    // The failed run's row is marked in the table of runs.
    EXPECT_TRUE(Has(data, "\"caption\":\"The runs (study-runs.csv)\"")) << data;
    // "marked" holds table row indices from 0: row 1 is run 2, the failed one.
    EXPECT_TRUE(Has(
        data, "[\"3\",\"44\",\"run-003\",\"complete\",\"0\",\"\"]],\"marked\":[[1,\"failed\"]]"))
        << data;
}

// Charts in the order of what tells most, named with their units, shares in %.
TEST(StudyReportTest, ChartsComeByImportanceWithNamesUnitsAndPercentages) {
    // Four figures of one signal group, listed in an order other than the one expected for the
    // charts.
    const std::string figures =
        "level,controller,signal_group,name,figure,runs,mean,sd,ci_low,ci_high,required_runs\n"
        "signal_group,101,1,K1,green_share,3,0.45,0.01,0.44,0.46,1\n"
        "signal_group,101,1,K1,arrivals_on_green,3,0.5,0.1,0.25,0.75,5\n"
        "signal_group,101,1,K1,queue_max_m,3,40,5,30,50,3\n"
        "signal_group,101,1,K1,mean_delay_s,3,12,1,10,14,2\n";
    const std::string data = DataOf(simhost::StudyReportPage({{"study.csv", figures}}));
    // Prefixing the title key keeps "green per" from matching inside "arrivals on green per".
    const auto at = [&](const std::string& title) { return data.find("\"title\":\"" + title); };
    ASSERT_NE(at("mean delay per signal group"), std::string::npos) << data;
    EXPECT_LT(at("mean delay per"), at("longest queue per")) << data;
    EXPECT_LT(at("longest queue per"), at("arrivals on green per")) << data;
    EXPECT_LT(at("arrivals on green per"), at("green per")) << data;
    // Shares are shown in percent: 0.5, 0.25 and 0.75 become 50, 25 and 75.
    EXPECT_TRUE(Has(data, "\"x\":\"arrivals on green (%)\",\"zero\":false,\"legend\":\"mean of "
                          "the runs\",\"rows\":[[\"101 / 1 K1\",50,25,75,\"\"]]"))
        << data;
    EXPECT_TRUE(Has(data, "\"x\":\"longest queue (m)\"")) << data;
}

// The tone of a study's head: every run complete, some, or none (no figure at all: red).
TEST(StudyReportTest, AStudyWithoutACompleteRunIsRed) {
    // A header with no figures, so the tone depends on the outcomes in study-runs.csv alone.
    const std::string figures =
        "level,controller,signal_group,name,figure,runs,mean,sd,ci_low,ci_high,required_runs\n";
    struct Case {
        const char* outcomes[3];
        const char* tone;
    };
    // All three complete gives ok, some gives warn, none gives bad.
    for (const Case& c : {Case{{"complete", "complete", "complete"}, "ok"},
                          Case{{"complete", "failed", "complete"}, "warn"},
                          Case{{"failed", "partial", "not started"}, "bad"}}) {
        std::string runs = "run,seed,folder,outcome,exit_code,reason\n";
        // Every row gets seed 1, exit code 1 and reason x; only the outcome differs between cases.
        for (int i = 0; i < 3; ++i)
            runs += std::to_string(i + 1) + ",1,run-00" + std::to_string(i + 1) + "," +
                    c.outcomes[i] + ",1,x\n";
        const std::string data =
            DataOf(simhost::StudyReportPage({{"study.csv", figures}, {"study-runs.csv", runs}}));
        EXPECT_TRUE(Has(data, std::string("\"tone\":\"") + c.tone + "\"")) << data;
    }
}

TEST(StudyReportTest, WithoutItsTableThereIsNoStudyPage) {
    try {
        // The folder value "s" appears in the message naming the missing table.
        simhost::StudyReportPage({{"folder", "s"}, {"study-runs.csv", "run\n1\n"}});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "study.csv is not in the study folder s; the study's report is made from it");
    }
    // Without the list of runs the figures still show.
    const std::string data = DataOf(simhost::StudyReportPage({{"study.csv", kStudyCsv}}));
    // Without study-runs.csv there is only a note, and the figures from study.csv still chart.
    EXPECT_TRUE(Has(data, "study-runs.csv is not in the folder: the list of runs is left out."));
    EXPECT_TRUE(Has(data, "\"type\":\"interval\""));
    try {
        // A study.csv without the signal_group column is refused with the same wording as a run's
        // tables.
        simhost::StudyReportPage({{"study.csv", "level,controller\nx,1\n"}});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "study.csv: the column \"signal_group\" is missing from the header");
    }
}

// The colour says what a significant difference means: a delay that went down is better, one
// that went up worse, a flow only different; green, which the plans set, is not tested and not
// counted.
TEST(CompareReportTest, DifferencesChartAroundZeroColouredByWhatTheyMean) {
    // The verdict column sets each row's colour; the junction row is significant before the
    // adjustment but its p_holm of 0.06 leaves the verdict "no difference".
    const ReportInputs inputs = {
        {"folder", "a-vs-b"},
        {"compare.csv",
         "level,controller,signal_group,name,figure,a_mean,b_mean,difference,ci_low,ci_high,"
         "significant,test,interval,p_value,p_holm,verdict\n"
         "signal_group,101,1,K1,mean_delay_s,12,9,-3,-4.5,-1.5,yes,paired,,0.001,0.004,better\n"
         "signal_group,101,2,K2,mean_delay_s,8,8.4,0.4,-0.6,1.4,no,paired,,0.4,0.8,no difference\n"
         "signal_group,101,3,K3,mean_delay_s,8,9,1,0.2,1.8,yes,paired,,0.01,0.03,worse\n"
         "signal_group,101,1,K1,flow_veh_h,700,720,20,5,35,yes,paired,,0.02,0.04,different\n"
         "signal_group,101,1,K1,green_share,0.4,0.5,0.1,0.1,0.1,yes,paired,,,,not tested\n"
         "junction,101,,K101,mean_delay_s,10,8.8,-1.2,-2,-0.4,yes,welch,,0.03,0.06,no "
         "difference\n"},
    };
    const std::string data = DataOf(simhost::CompareReportPage(inputs));
    EXPECT_TRUE(Has(data, "\"title\":\"Comparison a-vs-b\"")) << data;
    // The five tested rows leave out green_share, which is "not tested"; better, worse and
    // different are the three significant after Holm.
    EXPECT_TRUE(Has(data, "\"text\":\"3 of 5 tested differences significant after Holm's "
                          "adjustment: 1 better, 1 worse, 1 without a better way\""))
        << data;
    // Differences chart around zero, unlike the study's means, which chart with "zero" false.
    EXPECT_TRUE(Has(data, "\"zero\":true")) << data;
    // Only rows with verdict better or worse carry it as their label; "no difference" leaves the
    // label empty.
    EXPECT_TRUE(Has(data, "[[\"101 / 1 K1\",-3,-4.5,-1.5,\"better\"],[\"101 / 2 K2\",0.4,-0.6,1.4,"
                          "\"\"],[\"101 / 3 K3\",1,0.2,1.8,\"worse\"]]"))
        << data;
    // Significant before the adjustment, not after it: nothing stands out.
    EXPECT_TRUE(Has(data, "[[\"101 K101\",-1.2,-2,-0.4,\"\"]]")) << data;
    // Table indices 0, 2 and 3 are the better, worse and different rows; the untested green row 4
    // and the junction row 5 are not marked.
    EXPECT_TRUE(Has(data, "\"marked\":[[0,\"better\"],[2,\"worse\"],[3,\"different\"]]")) << data;
    // A comparison written before the verdicts: significant means only different.
    const std::string before = DataOf(simhost::CompareReportPage(
        {{"compare.csv", "level,controller,signal_group,name,figure,a_mean,b_mean,difference,"
                         "ci_low,ci_high,significant,test\n"
                         "signal_group,101,1,K1,mean_delay_s,12,9,-3,-4.5,-1.5,yes,paired\n"}}));
    // Without a verdict column, a "yes" in significant can only be marked "different".
    EXPECT_TRUE(Has(before, "\"marked\":[[0,\"different\"]]")) << before;
    // Any other file in place of compare.csv gives no page.
    EXPECT_THROW(simhost::CompareReportPage({{"compare.txt", "x"}}), std::runtime_error);
}

// Each writer reads its folder, builds its page and writes report.html there.
TEST(ReportFileTest, EachWriterPutsReportHtmlIntoItsFolderOrSaysWhyNot) {
    simtest::TempDir dir("report-file");
    const std::string run = dir / "run", study = dir / "study", compare = dir / "compare";
    for (const std::string& folder : {run, study, compare})
        fs::create_directories(folder);
    for (const auto& [name, text] : FullRun())
        simtest::WriteFile(run + "/" + name, text);
    simtest::WriteFile(study + "/study.csv", kStudyCsv);
    // A compare.csv with only a header still yields a page, carrying a note that it holds nothing
    // to chart.
    simtest::WriteFile(compare + "/compare.csv",
                       "level,controller,signal_group,name,figure,a_mean,b_mean,difference,"
                       "ci_low,ci_high,significant,test\n");
    simhost::WriteRunReport(run);
    simhost::WriteStudyReport(study);
    simhost::WriteCompareReport(compare);
    EXPECT_TRUE(Has(simtest::ReadFile(run + "/report.html"), "101 / 1 K1 West: queue"));
    EXPECT_TRUE(Has(simtest::ReadFile(study + "/report.html"), "\"title\":\"Study study\""));
    EXPECT_TRUE(Has(simtest::ReadFile(compare + "/report.html"),
                    "compare.csv holds no figure with a numeric difference."));

    // A folder in the way of the page, a table that cannot be read: the reason, and the older
    // page stays as it was.
    fs::remove(study + "/report.html");
    // A directory at the page's path makes the write fail; the error must start with that path.
    fs::create_directories(study + "/report.html/x");
    try {
        simhost::WriteStudyReport(study);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(Has(e.what(), study + "/report.html: ")) << e.what();
    }
    // A delays.csv without signal_group makes the run report fail before anything is written.
    simtest::WriteFile(run + "/delays.csv", "controller\n101\n");
    try {
        simhost::WriteRunReport(run);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "delays.csv: the column \"signal_group\" is missing from the header");
    }
    // The page from the earlier successful write must still be there unchanged.
    EXPECT_TRUE(Has(simtest::ReadFile(run + "/report.html"), "101 / 1 K1 West: queue"));
    try {
        // The folder does not exist, so the error about study.csv must name it.
        simhost::WriteStudyReport(dir / "none");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(Has(e.what(), "study.csv is not in the study folder none")) << e.what();
    }
}

// With only signals_full.svg in the folder, RunReportHtml returns the page as a string without
// writing a file.
TEST(ReportFileTest, TheWholeRunsDiagramGoesInFoldedUnlessItIsTooLarge) {
    simtest::TempDir dir("report-full-diagram");
    const std::string run = dir / "run";
    fs::create_directories(run);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>";
    simtest::WriteFile(run + "/signals_full.svg", svg);
    std::string data = DataOf(simhost::RunReportHtml(run));
    EXPECT_TRUE(Has(data, "{\"kind\":\"svg\",\"summary\":\"The whole run (signals_full.svg)\","
                          "\"svg\":\"\\u003csvg"))
        << data;
    // A diagram taken into the page is folded by default.
    EXPECT_TRUE(Has(data, "\"collapsed\":true}")) << data;

    // Past 8 MB it stays beside the page.
    simtest::WriteFile(run + "/signals_full.svg",
                       svg + std::string((8u << 20) - svg.size() + 1, ' '));
    data = DataOf(simhost::RunReportHtml(run));
    EXPECT_FALSE(Has(data, "The whole run (signals_full.svg)")) << data.substr(0, 2000);
    // Instead of the diagram the data holds a note that it lies beside the page.
    EXPECT_TRUE(Has(data, "The diagram of the whole run, signals_full.svg, is too large to go "
                          "into this page; it lies beside it."))
        << data.substr(0, 2000);
}

} // namespace
