// report.html as a user sees it: headless Chromium opens the page of a real coupled run and of a
// study and a comparison, and the page tells in <html data-report> whether every chart drew
// without an error. Screenshots land in build/screenshots/report/.
#include "SimhostTestSupport.h"
#include "tests/velx_server/VelxServerProcess.h"

#include "simhost/CsvTable.h"
#include "simhost/Report.h"

#include <gtest/gtest.h>

#include <regex>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;
using simtest::WriteFile;

// What one headless-browser load of a page gives back: the value the page's script left in its
// data-report attribute, and everything the browser printed, which is searched both for the page
// markup and for console lines.
struct PageView {
    std::string state; // <html data-report>, empty when the page never set it
    std::string dom;   // the document after loading, with the browser's log
    // What the page wrote to the console, which the browser logs.
    bool Quiet() const { return dom.find(":CONSOLE") == std::string::npos; }
};

// Substring test used by every check on page text and DOM dumps below.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Opens a page in headless Chromium: its document after loading, and a screenshot of the
// first 1280 x 2400 pixels when `screenshot` names a file.
PageView Open(const simtest::TempDir& dir, const std::string& page, const std::string& screenshot) {
    // Counts calls across all tests in the process so that each browser launch gets its own
    // profile folder and log file; two launches never share a profile or overwrite each other's
    // log.
    static int opened = 0;
    ++opened;
    const std::string browser = REPORT_BROWSER;
    // Without a configured browser the test fails here and returns an empty view, so its state is
    // empty and every later check on it fails as well.
    if (browser.empty()) {
        ADD_FAILURE() << "chromium is missing: the report's page tests need it (scripts/setup.sh "
                         "installs it)";
        return {};
    }
    // Chromium opens the page from disk, so the URL needs an absolute path.
    const std::string url = "file://" + fs::absolute(page).string();
    // Flags shared by the DOM dump and the screenshot; --enable-logging=stderr sends the page's
    // console messages to the same log as the dump, which is where Quiet looks for ":CONSOLE".
    const std::vector<std::string> common = {browser,
                                             "--headless=new",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--no-first-run",
                                             "--enable-logging=stderr",
                                             "--v=0",
                                             "--hide-scrollbars",
                                             "--user-data-dir=" +
                                                 dir / ("browser-" + std::to_string(opened))};
    std::vector<std::string> dump = common;
    dump.insert(dump.end(), {"--dump-dom", url});
    const std::string log = dir / ("browser-" + std::to_string(opened) + ".log");
    // The dumped DOM and the browser's log both land in this one file, which becomes view.dom.
    const int code = simtest::RunProcess(dump, log, std::chrono::seconds(120));
    PageView view;
    view.dom = ReadFile(log);
    EXPECT_EQ(code, 0) << view.dom;
    // The state is the text between the first data-report=" and the next quote: data-report="ok: 4
    // charts" gives "ok: 4 charts". With no attribute the state stays empty.
    const std::string attribute = "data-report=\"";
    if (const auto at = view.dom.find(attribute); at != std::string::npos)
        view.state =
            view.dom.substr(at + attribute.size(),
                            view.dom.find('"', at + attribute.size()) - at - attribute.size());

    // The screenshot is a second browser launch with the same profile, made after the dump, with
    // its own log so that view.dom holds only the dump.
    if (!screenshot.empty()) {
        fs::create_directories(SCREENSHOT_DIR);
        const std::string shot = std::string(SCREENSHOT_DIR) + "/" + screenshot;
        // An older screenshot is removed first, so the file check below proves this launch wrote
        // it.
        fs::remove(shot);
        std::vector<std::string> take = common;
        take.insert(take.end(), {"--window-size=1280,2400", "--screenshot=" + shot, url});
        EXPECT_EQ(simtest::RunProcess(take, log + ".shot", std::chrono::seconds(120)), 0)
            << ReadFile(log + ".shot");
        EXPECT_TRUE(fs::is_regular_file(shot)) << ReadFile(log + ".shot");
    }
    return view;
}

// How many charts a page asks for.
int ChartsOf(const std::string& page) {
    // Counts every occurrence of the three chart types in the page's embedded JSON; a page with
    // two "line" and one "histogram" spec gives 3. The tests compare it with the number the page
    // reports having drawn.
    int charts = 0;
    for (const char* type :
         {"\"type\":\"line\"", "\"type\":\"histogram\"", "\"type\":\"interval\""})
        for (auto at = page.find(type); at != std::string::npos; at = page.find(type, at + 1))
            ++charts;
    return charts;
}

// Files of the kind a run with the analysis period writes, for the signal groups of the run's
// summary.csv: queues that rise and fall with the cycle, delays spread over bins.
void AddAnalysisFiles(const std::string& run) {
    const simhost::CsvTable summary =
        simhost::ParseCsv(ReadFile(run + "/summary.csv"), "summary.csv");
    // Require gives the column index by header name, so the files follow whatever column order
    // summary.csv has.
    const std::size_t c = summary.Require("controller"), s = summary.Require("signal_group");
    std::ostringstream queues, delays, junctions, intervals;
    queues << "time,controller,signal_group,queue_m\n";
    delays << "controller,signal_group,from_s,to_s,vehicles\n";
    junctions << "controller,name,mean_delay_s,level_of_service,flow_veh_h\n";
    intervals << "from_s,to_s,controller,signal_group,flow_veh_h,mean_delay_s\n";
    std::set<std::string> controllers;
    for (std::size_t r = 0; r < summary.rows.size(); ++r) {
        const std::string& controller = summary.rows[r][c];
        const int group = std::stoi(summary.rows[r][s]);
        // Sixty-one samples per group, t = 0 to 300 in steps of 5; the sine is clamped at zero so
        // a queue rises, empties and rises again. Group 1 at t = 0: 30 × sin(7/14) ≈ 14.4 m.
        for (int t = 0; t <= 300; t += 5)
            queues << t << ',' << controller << ',' << group << ','
                   << std::max(0.0, 30.0 * std::sin((t + 7.0 * group) / 14.0)) << '\n';
        // Some bins are left out: group 1 skips bins 3, 7 and 11 and keeps nine. Counts fall with
        // the bin: group 1, bin 0 gives (12 − 0) × (1 + 1) = 24 vehicles.
        for (int bin = 0; bin < 12; ++bin)
            if ((bin + group) % 4 != 0)
                delays << controller << ',' << group << ',' << 5 * bin << ',' << 5 * bin + 5 << ','
                       << (12 - bin) * (1 + group % 3) << '\n';
        // A last bin from 60 s with an empty upper bound.
        delays << controller << ',' << group << ",60,," << group % 5 << '\n';
        // The second interval has an empty mean delay.
        intervals << "0,150," << controller << ',' << group << ",420,12.5\n"
                  << "150,300," << controller << ',' << group << ",380,\n";
        // The set keeps one junction row per controller however many groups it has.
        controllers.insert(controller);
    }
    for (const std::string& controller : controllers)
        junctions << controller << ",\"K" << controller << "\",14.2,B,1800\n";
    WriteFile(run + "/queues.csv", queues.str());
    WriteFile(run + "/delays.csv", delays.str());
    WriteFile(run + "/junctions.csv", junctions.str());
    WriteFile(run + "/intervals.csv", intervals.str());
}

TEST(ReportPageTest, TheReportOfARealRunDrawsInTheBrowser) {
    simtest::TempDir work("report-page-run");
    const std::string scenario = simtest::CopyExample(work);
    const std::string scenarioDir = work / "hauptstrasse";
    // The test starts its own VELX server and rewrites the scenario's configurations to its port
    // before the run.
    velxtest::VelxServerProcess server(scenarioDir, "simhost-report-velx",
                                       velxtest::VelxServerProcess::QuickStartOptions());
    simtest::EditConfigurations(scenario, "<VELXServerPort>9081</VELXServerPort>",
                                "<VELXServerPort>" + std::to_string(server.Port()) +
                                    "</VELXServerPort>");
    // The configured start command names a jar in a folder the test never creates.
    simtest::EditConfigurations(scenario, "<VELXServer></VELXServer>",
                                "<VELXServer>java -jar " + work / "none/Zolquin.jar" +
                                    "</VELXServer>");
    const std::string out = work / "out";
    const int code = simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet",
                                          "--duration", "400", "--output", out, scenario},
                                         work / "simhost.log", std::chrono::seconds(240));
    ASSERT_EQ(code, 0) << ReadFile(work / "simhost.log") << "\nserver:\n" << server.LogText();
    ASSERT_TRUE(fs::is_regular_file(out + "/report.html"));
    // The run's list of written files must include the report.
    EXPECT_TRUE(Has(ReadFile(out + "/simhost-output.txt"), "\nreport.html\n"));

    // The page as the run wrote it.
    const std::string page = ReadFile(out + "/report.html");
    // The count the page reports must match the chart specs in the page as the run wrote it, and
    // nothing may reach the console.
    const PageView run = Open(work, out + "/report.html", "run.png");
    EXPECT_EQ(run.state, "ok: " + std::to_string(ChartsOf(page)) + " charts") << run.dom;
    EXPECT_TRUE(run.Quiet()) << run.dom;
    EXPECT_TRUE(Has(run.dom, "<h1>hauptstrasse</h1>")) << run.dom;
    EXPECT_TRUE(Has(run.dom, "<div class=\"status ok\">Complete<ul>")) << run.dom;
    // The signal-time diagram is drawn in the page, bars and their tooltips with it.
    EXPECT_TRUE(Has(run.dom, "Signal-time diagram: hauptstrasse")) << run.dom;
    EXPECT_TRUE(Has(run.dom, "<title>green ")) << run.dom;
    // The key columns (controller, signal group, name) stay in view when the table scrolls: each
    // is pinned where the one before it ends.
    EXPECT_TRUE(std::regex_search(run.dom, std::regex("<td class=\"num key\" style=\"left: 0px;\">"
                                                      "101</td><td class=\"num key\" style=\""
                                                      "left: [1-9][0-9.]*px;\">1</td><td "
                                                      "class=\"text key\" style=\"left: "
                                                      "[1-9][0-9.]*px;\">K1 Hauptstr. West</td>")))
        << run.dom;

    // With the analysis files of the run's signal groups: a queue chart and a delay chart each.
    AddAnalysisFiles(out);
    // The report is written again after the analysis files are added, and then opened again.
    simhost::WriteRunReport(out);
    // The test expects two charts per summary.csv row, a queue and a delay chart: ten rows would
    // give "ok: 20 charts".
    const std::string groups = std::to_string(
        2 * simhost::ParseCsv(ReadFile(out + "/summary.csv"), "summary.csv").rows.size());
    const PageView charts = Open(work, out + "/report.html", "run-charts.png");
    EXPECT_EQ(charts.state, "ok: " + groups + " charts") << charts.dom;
    EXPECT_TRUE(charts.Quiet()) << charts.dom;
    EXPECT_TRUE(Has(charts.dom, "101 / 5 K5 Linksabb. West: queue")) << charts.dom;
    EXPECT_TRUE(Has(charts.dom, "Per junction (junctions.csv)")) << charts.dom;
}

// Markup, an ampersand and quotes in a name; the pages must show it as text, escaped.
const char* const kHostile = "<b>bold</b> & \"q\"";

void WriteStudy(const std::string& dir) {
    fs::create_directories(dir);
    std::ostringstream study;
    study << "level,controller,signal_group,name,figure,runs,mean,sd,ci_low,ci_high,"
             "required_runs\n";
    const std::vector<std::pair<int, std::string>> groups = {{1, "K1 Hauptstr. West"},
                                                             {2, "K2 Hauptstr. Ost"},
                                                             {3, "K3 Bahnhofstr. Nord"},
                                                             {4, std::string("K4 ") + kHostile}};
    const std::vector<std::pair<std::string, double>> figures = {
        {"mean_delay_s", 20.0}, {"queue_max_m", 45.0}, {"arrivals_on_green", 0.6}};
    for (const auto& [figure, scale] : figures) {
        for (const auto& [group, name] : groups) {
            // For mean_delay_s, group 1 gets mean 20 × 0.75 = 15 and half-width 20 × 0.05 × 4 = 4,
            // so its interval runs 11 to 19; the interval narrows as the group number grows.
            const double mean = scale * (0.6 + 0.15 * group);
            const double half = scale * 0.05 * (5 - group);
            study << "signal_group,101," << group << ",\"";
            // Quotes inside a quoted CSV field are doubled, so kHostile's "q" becomes ""q"".
            for (char ch : name)
                study << (ch == '"' ? std::string("\"\"") : std::string(1, ch));
            study << "\"," << figure << ",5," << mean << ',' << half << ',' << mean - half << ','
                  << mean + half << ",8\n";
        }
    }
    // A level-of-service row whose mean is a letter and whose statistics are empty, and one
    // junction row for each of two controllers.
    study << "signal_group,101,4,x,level_of_service,5,B,,,,\n"
          << "junction,101,,K101 Hauptstraße / Bahnhofstraße,mean_delay_s,5,16.4,1.2,15.0,17.8,3\n"
          << "junction,102,,K102 Hauptstraße / Schillerstraße,mean_delay_s,5,12.1,2.0,9.6,14.6,7\n";
    WriteFile(dir + "/study.csv", study.str());
    // Five runs, one failed and one partial, for the study's run table.
    WriteFile(dir + "/study-runs.csv", "run,seed,folder,outcome,exit_code,reason\n"
                                       "1,42,run-001,complete,0,\n"
                                       "2,43,run-002,failed,1,the VELX server did not start\n"
                                       "3,44,run-003,complete,0,\n"
                                       "4,45,run-004,partial,130,stopped by Ctrl-C\n"
                                       "5,46,run-005,complete,0,\n");
    WriteFile(dir + "/study.txt", "Study of scenario \"Hauptstraße\": 5 runs, seeds 42 to 46\n"
                                  "3 complete, 1 failed, 1 partial\n");
}

TEST(ReportPageTest, AStudyAndAComparisonDrawInTheBrowser) {
    simtest::TempDir work("report-page-study");
    const std::string study = work / "study";
    WriteStudy(study);
    simhost::WriteStudyReport(study);
    const std::string studyPage = ReadFile(study + "/report.html");
    const PageView s = Open(work, study + "/report.html", "study.png");
    EXPECT_EQ(s.state, "ok: " + std::to_string(ChartsOf(studyPage)) + " charts") << s.dom;
    EXPECT_TRUE(s.Quiet()) << s.dom;
    // Also checks the study page really holds charts, so the state check above is not comparing
    // zero with zero.
    EXPECT_EQ(ChartsOf(studyPage), 4); // three figures per signal group, one per junction
    // A name with markup stays text.
    EXPECT_TRUE(Has(s.dom, "K4 &lt;b&gt;bold&lt;/b&gt; &amp; \"q\"")) << s.dom;
    EXPECT_FALSE(Has(s.dom, "<b>bold</b>")) << s.dom;
    EXPECT_TRUE(Has(s.dom, "run 2 (seed 43, run-002): failed, exit code 1: the VELX server did "
                           "not start"))
        << s.dom;
    EXPECT_TRUE(Has(s.dom, "<tr class=\"marked failed\"><td class=\"num key\" style=\"left: "
                           "0px;\">4</td>"))
        << s.dom;

    const std::string compare = work / "compare";
    fs::create_directories(compare);
    std::ostringstream csv;
    csv << "level,controller,signal_group,name,figure,a_mean,b_mean,difference,ci_low,ci_high,"
           "significant,test\n";
    // Group g gets difference 2 − g and half-width 0.6 + 0.2g, marked significant when
    // |difference| exceeds it: group 1 (1 vs 0.8) yes, group 2 (0 vs 1.0) no, group 6 (−4 vs 1.8)
    // yes.
    for (int group = 1; group <= 6; ++group) {
        const double difference = 2.0 - group;
        const double half = 0.6 + 0.2 * group;
        csv << "signal_group,101," << group << ",K" << group << ",mean_delay_s,20,"
            << 20 + difference << ',' << difference << ',' << difference - half << ','
            << difference + half << ',' << (std::abs(difference) > half ? "yes" : "no")
            << ",paired\n";
    }
    // A junction row whose name carries markup, checked escaped below.
    csv << "junction,101,,\""
        << "K101 "
        << "<i>x</i>"
        << "\",mean_delay_s,16,14,-2,-3.1,-0.9,yes,"
        << "welch\n";
    WriteFile(compare + "/compare.csv", csv.str());
    WriteFile(compare + "/compare.txt", "A: plan-a (5 runs)\nB: plan-b (5 runs)\n");
    simhost::WriteCompareReport(compare);
    const PageView c = Open(work, compare + "/report.html", "compare.png");
    EXPECT_EQ(c.state, "ok: 2 charts") << c.dom;
    EXPECT_TRUE(c.Quiet()) << c.dom;
    EXPECT_TRUE(Has(c.dom, "K101 &lt;i&gt;x&lt;/i&gt;")) << c.dom;
    EXPECT_TRUE(Has(c.dom, "A: plan-a (5 runs)")) << c.dom;
}

// The check itself: a page that cannot draw says so, in the attribute and on the page.
TEST(ReportPageTest, APageThatCannotDrawSaysSo) {
    simtest::TempDir work("report-page-broken");
    WriteStudy(work / "study");
    simhost::WriteStudyReport(work / "study");
    const std::string good = ReadFile(work / "study/report.html");
    struct Case {
        const char* what;
        std::string from, to;
        std::string state;
        bool console; // the browser's log shows it as well
    };
    // Each case makes one edit to the good page and names the state prefix the page must then
    // report.
    const Case cases[] = {
        {"a chart without its canvas", "new Chart(canvas, config(spec))",
         "new Chart(null, config(spec))", "error: Failed to create chart", true},
        {"a chart of an unknown kind", "\"type\":\"interval\"", "\"type\":\"pie chart\"",
         "error: no chart of the kind pie chart", false},
        {"data that is no JSON", "\"sections\":[", "\"sections\":[}", "error: ", false},
        {"no Chart.js", "Chart.js v3.9.1", "Chart.js v3.9.1\n*/ throw new Error('gone'); /*",
         "error: Uncaught Error: gone", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string page = good;
        // The text to replace must be in the page; otherwise the case would test an unbroken page.
        ASSERT_NE(page.find(c.from), std::string::npos);
        simtest::ReplaceAll(page, c.from, c.to);
        // Each case overwrites the same file.
        const std::string file = work / "broken.html";
        WriteFile(file, page);
        const PageView view = Open(work, file, "");
        // A prefix check: rfind at position 0 returns 0 only when the state starts with c.state,
        // so "error: " accepts any message the browser's JSON parser gives.
        EXPECT_EQ(view.state.rfind(c.state, 0), 0u) << view.state;
        EXPECT_TRUE(Has(view.dom, "This page could not draw everything")) << view.dom;
        // Quiet must be false exactly for the cases whose failure also reaches the browser's
        // console.
        EXPECT_EQ(view.Quiet(), !c.console) << view.dom;
    }
}

} // namespace
