// What a run leaves for the user: the figures per signal group, the checks of the signals
// against the scenario, the summary, the diagram, and what simhost shows on a terminal.
#include "simhost/Outputs.h"
#include "simhost/Analysis.h"
#include "simhost/CsvTable.h"
#include "simhost/HostReports.h"
#include "simhost/Incidents.h"
#include "simhost/Options.h"
#include "simhost/Progress.h"
#include "simhost/Scenario.h"
#include "simhost/SignalStates.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace simhost;

// Controller 7 has three signal groups but only group 1 has an approach, so only Main gets traffic
// figures. The intergreen from 2 to 3 has no seconds, yet the conflict check still treats 2 and 3
// as conflicting, just with no intergreen time to enforce. Group 3 declares no minimum green, so
// its greens are never checked for length.
const char* kScenario = R"(
<SimhostScenario duration="100">
  <Controller number="7" config="c.xml">
    <SignalGroup number="1" name="Main" minGreen="10" amber="3" redAmber="1"/>
    <SignalGroup number="2" name="Side" minGreen="5" amber="3" redAmber="1"/>
    <SignalGroup number="3" name="Walk" amber="0" redAmber="0"/>
    <Approach signalGroup="1" vehiclesPerHour="600"/>
    <Intergreen from="1" to="2" seconds="5"/>
    <Intergreen from="2" to="1" seconds="4"/>
    <Intergreen from="2" to="3"/>
  </Controller>
</SimhostScenario>)";

// A run of the scenario above whose signals show the given states: {time, group, code}.
RunResult RunWith(const std::vector<std::tuple<double, int32_t, int32_t>>& changes,
                  double seconds = 100.0) {
    // plannedSteps is fixed at 100 while steps follows `seconds`, so passing fewer than 100
    // seconds yields a run that reads as stopped early; callers that simulate longer must raise
    // plannedSteps themselves.
    RunResult r;
    r.plannedSteps = 100;
    r.steps = static_cast<int64_t>(seconds);
    r.simulatedSeconds = seconds;
    // Each group first gets a red entry flagged as initial, with its time left at the default, so
    // every group has a known state before the first change.
    for (int32_t sg : {1, 2, 3}) {
        StateChange initial;
        initial.controller = 7;
        initial.signalGroup = sg;
        initial.code = sssRed;
        initial.initial = true;
        r.timeline.push_back(initial);
    }
    // The changes are appended in the order given, not sorted, so callers list them
    // chronologically per group.
    for (const auto& [time, sg, code] : changes) {
        StateChange c;
        c.time = time;
        c.controller = 7;
        c.signalGroup = sg;
        c.code = code;
        r.timeline.push_back(c);
    }
    return r;
}

// Copies the distinct warning texts in the order Incidents keeps them, so a comparison of the
// vector checks both content and order.
std::vector<std::string> WarningTexts(const Incidents& incidents) {
    std::vector<std::string> texts;
    for (const Incident& w : incidents.Warnings())
        texts.push_back(w.text);
    return texts;
}

// Traced: red-amber 10 to 11 is 1 s (matches), green 11 to 19 is 8 s (below 10), amber 19 to 23 is
// 4 s (scenario 3), red-amber 60 to 62 is 2 s (scenario 1), and the last green has no end. "1 of
// 2" counts the deviating red-amber phases among both.
TEST(AnalysisTest, SignalTimesOfTheSupplyThatDifferFromTheScenarioAreWarnings) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    // Main: red-amber 1 s, green 8 s (minimum 10), amber 4 s (scenario 3), red, red-amber 2 s,
    // green until the end (not counted: the run ended it).
    const RunResult r = RunWith({{10, 1, sssRedAmber},
                                 {11, 1, sssGreen},
                                 {19, 1, sssAmber},
                                 {23, 1, sssRed},
                                 {60, 1, sssRedAmber},
                                 {62, 1, sssGreen}});
    Incidents incidents;
    CheckSignalTimes(s, r, incidents);
    EXPECT_EQ(WarningTexts(incidents),
              (std::vector<std::string>{
                  "controller 7, signal group 1 (Main): amber of 4 s (1 of 1), the scenario's "
                  "amber is 3 s: the supply's signal times apply",
                  "controller 7, signal group 1 (Main): red-amber of 2 s (1 of 2), the scenario's "
                  "red-amber is 1 s: the supply's signal times apply",
                  "controller 7, signal group 1 (Main): green of 8 s (1 of 1), the scenario's "
                  "minimum green is 10 s: the supply's signal times apply"}));
    // The red-amber warning's first time is 60 s, the start of the deviating phase, not 10 s,
    // where the red-amber matched the scenario.
    EXPECT_DOUBLE_EQ(incidents.Warnings()[1].firstTime, 60.0);
}

// Intergreens are measured from the end of one green to the start of the conflicting one: in the
// first case Main's green ends at 20 and Side's starts at 25 (5 s), and Side's ends at 40 and
// Main's starts at 44 (4 s), so nothing is reported.
TEST(AnalysisTest, ConflictingGreensAndShortIntergreensAreReported) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    struct Case {
        const char* what;
        std::vector<std::tuple<double, int32_t, int32_t>> changes;
        std::vector<std::string> warnings;
    };
    // Second case: Side's green starts at 23, 3 s after Main's green ended at 20. Third case: Side
    // is green 10 to 15 and green flashing 30 to 32 while Main is green, giving 2 overlaps, 5 + 2
    // = 7 s. Fourth case: 3's green from 6 to 9 overlaps 2's, so it counts 3 s.
    const Case cases[] = {
        {"intergreens kept",
         {{0, 1, sssGreen},
          {20, 1, sssAmber},
          {23, 1, sssRed},
          {25, 2, sssGreen},
          {40, 2, sssAmber},
          {43, 2, sssRed},
          {44, 1, sssGreen}},
         {}},
        {"main to side 3 s instead of 5, side to main kept",
         {{0, 1, sssGreen},
          {20, 1, sssAmber},
          {23, 1, sssRed},
          {23, 2, sssGreen},
          {40, 2, sssAmber},
          {44, 1, sssGreen}},
         {"controller 7: intergreen from signal group 1 (Main) to signal group 2 (Side) of 3 s (1 "
          "of 1), the scenario asks for 5 s"}},
        {"green together twice; green flashing counts",
         {{0, 1, sssGreen},
          {10, 2, sssGreen},
          {15, 2, sssRed},
          {30, 2, sssGreenFlashing},
          {32, 2, sssRed},
          {40, 1, sssRed}},
         {"controller 7: signal group 1 (Main) and signal group 2 (Side), declared as "
          "conflicting, show green together 2 time(s), first at 10.00 s for 5 s, 7 s in all"}},
        {"a conflict without intergreen time",
         {{5, 2, sssGreen}, {6, 3, sssGreen}, {9, 3, sssRed}},
         {"controller 7: signal group 2 (Side) and signal group 3 (Walk), declared as "
          "conflicting, show green together 1 time(s), first at 6.00 s for 3 s, 3 s in all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Incidents incidents;
        CheckConflicts(s, RunWith(c.changes), incidents);
        EXPECT_EQ(WarningTexts(incidents), c.warnings);
        // These checks only ever add warnings; none of the cases may raise an error.
        EXPECT_EQ(incidents.ErrorCount(), 0);
    }
}

// The cases pin the boundaries: 10 s is still A and 10.1 s is B; 80 s is still E and 80.5 s is F;
// a degree of saturation above 1 gives F whatever the delay, as with 5 s at x 1.01.
TEST(AnalysisTest, LevelOfServiceFollowsHcm2010) {
    struct Case {
        double delay, x;
        char los;
    };
    for (const Case c : {Case{0, 0.5, 'A'}, Case{10, 0.5, 'A'}, Case{10.1, 0.5, 'B'},
                         Case{20, 0.9, 'B'}, Case{35, 0.9, 'C'}, Case{55, 1.0, 'D'},
                         Case{80, 0.2, 'E'}, Case{80.5, 0.2, 'F'}, Case{5, 1.01, 'F'}})
        EXPECT_EQ(LevelOfService(c.delay, c.x), c.los) << c.delay << " s, x " << c.x;
}

// Five errors with the same text collapse into one entry with count 5 and the time of the first;
// ErrorCount counts occurrences (6), Errors() counts distinct texts (2).
TEST(IncidentsTest, EachTextOnceWithItsCountAndFirstTime) {
    Incidents incidents;
    for (int k = 0; k < 5; ++k)
        incidents.AddError("server lost", 10.0 + k);
    incidents.AddWarning("slow", 3.0);
    incidents.AddError("other", 20.0);
    EXPECT_EQ(incidents.ErrorCount(), 6);
    EXPECT_EQ(incidents.WarningCount(), 1);
    ASSERT_EQ(incidents.Errors().size(), 2u);
    EXPECT_EQ(incidents.FirstError()->text, "server lost");
    EXPECT_EQ(incidents.FirstError()->count, 5);
    // firstTime is that of the earliest of the five additions, 10 s, not the latest, 14 s.
    EXPECT_DOUBLE_EQ(incidents.FirstError()->firstTime, 10.0);
    // Beyond the distinct texts kept, occurrences are still counted.
    for (std::size_t k = 0; k < Incidents::kMaxDistinct + 10; ++k)
        incidents.AddWarning("warning " + std::to_string(k), 1.0);
    // The distinct list stops growing at kMaxDistinct. "slow" already holds one place, so
    // kMaxDistinct + 10 new texts leave 11 unkept, counted as OtherWarnings and still in
    // WarningCount.
    EXPECT_EQ(incidents.Warnings().size(), Incidents::kMaxDistinct);
    EXPECT_EQ(incidents.OtherWarnings(), 11);
    EXPECT_EQ(incidents.WarningCount(), static_cast<int64_t>(Incidents::kMaxDistinct) + 11);
    // OneLine joins the lines of a multi-line message, turns runs of blanks into one space and
    // drops the trailing newline.
    EXPECT_EQ(OneLine("Allgemeiner Fehler!\nFunktion: X\nGrund:    Y\n"),
              "Allgemeiner Fehler! Funktion: X Grund: Y");
}

// A run of the scenario with traffic figures for the main road.
RunResult RunWithTraffic(bool partial, bool withError) {
    // Main is green from 0 to 40 s, which matches greenSeconds of 40. Seventeen delays of 10 s and
    // one of 40 s add up to 210 s, while delaySum is set to 216 s, and the mean delay checked
    // later is 216 / 18 = 12 s. So that figure comes from delaySum, and the delays list only feeds
    // the percentile.
    RunResult r = RunWith({{0, 1, sssGreen}, {40, 1, sssAmber}, {43, 1, sssRed}});
    // A partial run stops at 60 of the 100 planned steps, which is what the summary reports as
    // stopped early.
    r.steps = partial ? 60 : 100;
    r.simulatedSeconds = static_cast<double>(r.steps);
    ControllerResult c;
    c.number = 7;
    c.name = "Junction";
    c.greenSeconds = {40.0, 0.0, 0.0};
    ApproachStats a;
    a.signalGroup = 1;
    a.arrived = 20;
    a.served = 18;
    a.waiting = 2;
    a.queued = 1;
    a.delaySum = 18 * 12.0;
    for (int k = 0; k < 18; ++k)
        a.delays.Add(k < 17 ? 10.0 : 40.0);
    a.seconds = 100.0;
    a.effectiveGreenSeconds = 41.0;
    a.saturationFlow = 1800.0;
    a.queueMetreSeconds = 800.0;
    a.maxQueue = 32.5;
    c.approaches.push_back(a);
    r.controllers.push_back(c);
    // The error is placed at 60 s, which is where a partial run stops.
    if (withError) r.incidents.AddError("controller 7: the command calculate (3) failed", 60.0);
    return r;
}

// Each column of the figure tables says what it holds, where the studies look it up.
TEST(SummaryTest, TheColumnsOfTheFigureTablesSayWhatTheyHold) {
    // Columns that identify a row are keys, those describing the run are bookkeeping, and computed
    // results are figures; queue_m and unknown names have no kind.
    const std::pair<const char*, std::optional<CsvKind>> cases[] = {
        {"controller", CsvKind::Key},
        {"signal_group", CsvKind::Key},
        {"name", CsvKind::Key},
        {"route", CsvKind::Key},
        {"junctions", CsvKind::Key},
        {"level", CsvKind::Key},
        {"from_clock", CsvKind::Key},
        {"to_clock", CsvKind::Key},
        {"simulated_s", CsvKind::Bookkeeping},
        {"partial", CsvKind::Bookkeeping},
        {"controlled", CsvKind::Bookkeeping},
        {"from_s", CsvKind::Bookkeeping},
        {"to_s", CsvKind::Bookkeeping},
        {"mean_delay_s", CsvKind::Figure},
        {"level_of_service", CsvKind::Figure},
        {"travel_time_s", CsvKind::Figure},
        {"queue_m", std::nullopt},
        {"no_such_column", std::nullopt},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(OutputColumnKind(name), kind) << name;
    // Every header is its table's names, once each.
    for (const std::string* header :
         {&kSummaryHeader, &kJunctionsHeader, &kIntervalsHeader, &kCorridorHeader}) {
        const CsvTable table = ParseCsv(*header, "header");
        std::set<std::string> names(table.header.begin(), table.header.end());
        EXPECT_EQ(names.size(), table.header.size()) << *header;
        for (const std::string& name : table.header)
            EXPECT_TRUE(OutputColumnKind(name).has_value()) << name;
    }
}

// Worked figures for Main: green share 40 / 100 = 0.4; flow 20 arrivals in 100 s = 720 veh/h;
// capacity 1800 × 41 / 100 = 738; degree of saturation 720 / 738 ≈ 0.976; mean queue 800 m·s / 100
// s = 8 m; 12 s of delay at x ≤ 1 gives B.
TEST(SummaryTest, FiguresPerSignalGroupInTextAndTable) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    const RunResult r = RunWithTraffic(false, false);
    const std::vector<SignalGroupFigures> f = Figures(s, r);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_TRUE(f[0].hasTraffic);
    EXPECT_DOUBLE_EQ(f[0].greenShare, 0.4);
    EXPECT_DOUBLE_EQ(f[0].flow, 720.0);
    EXPECT_DOUBLE_EQ(f[0].capacity, 1800.0 * 0.41);
    EXPECT_NEAR(f[0].degreeOfSaturation, 720.0 / 738.0, 1e-9);
    EXPECT_DOUBLE_EQ(f[0].meanDelay, 12.0);
    EXPECT_DOUBLE_EQ(f[0].delay95, 40.5); // the 18th of 18 vehicles
    EXPECT_EQ(f[0].levelOfService, 'B');
    EXPECT_DOUBLE_EQ(f[0].meanQueue, 8.0);
    EXPECT_DOUBLE_EQ(f[0].maxQueue, 32.5);
    // Side has no approach in the scenario, so it has no traffic figures at all.
    EXPECT_FALSE(f[1].hasTraffic);

    // In the CSV, Side keeps its key and bookkeeping columns but every figure cell is empty, while
    // Main's figures are written unrounded.
    const std::string csv = SummaryCsv(s, r);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "controller,signal_group,name,controlled,green_share,arrived,served,served_public_"
              "transport,"
              "queued_at_end,driving_at_end,flow_veh_h,capacity_veh_h,degree_of_saturation,"
              "mean_delay_s,"
              "p95_delay_s,level_of_service,queue_mean_m,queue_max_m,simulated_s,partial,"
              "arrivals_on_green,stopped_share,stops_per_vehicle,public_transport_mean_delay_s,"
              "pedestrians,pedestrians_served,pedestrian_mean_delay_s,pedestrian_max_delay_s,"
              "from_s,to_s");
    // The figures unrounded (a study computes with them), the seconds of the period as before.
    EXPECT_NE(
        csv.find("\n7,1,\"Main\",1,0.4,20,18,0,1,1,720,738,0.975609756097561,12,40.5,B,8,32.5,"
                 "100.0,0,0,0,0,,,,,,0.0,100.0\n"),
        std::string::npos)
        << csv;
    // Parsing the written row back must give exactly the computed degree of saturation, so the CSV
    // loses no precision.
    const CsvTable table = ParseCsv(csv, "summary.csv");
    EXPECT_EQ(CsvNumber(table.rows.at(0).at(table.Require("degree_of_saturation"))),
              f[0].degreeOfSaturation);
    EXPECT_NE(csv.find("\n7,2,\"Side\",1,0,,,,,,,,,,,,,,100.0,0,,,,,,,,,0.0,100.0\n"),
              std::string::npos)
        << csv;

    // The text table rounds, 0.975… to 0.98 and the green share to 40.0%, unlike the CSV.
    SummaryContext context;
    const std::string text = SummaryText(s, r, context);
    EXPECT_NE(text.find("  1 Main                       40.0%  0.98      20             18  "
                        "12.0 s  40.5 s   B   8.0 m  32.5 m    0%  0.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("HCM 2010"), std::string::npos);
}

// "errors: none" appears only without errors. A partial run with an error names the first error as
// the cause, and a complete run with errors says so.
TEST(SummaryTest, ErrorsNoneOnlyWithoutErrorsAndPartialRunsSaySo) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    SummaryContext context;
    struct Case {
        bool partial, error;
        const char* result;
        const char* errors;
    };
    for (const Case c :
         {Case{false, false, "result:             complete\n", "\nerrors: none\n"},
          Case{true, true,
               "result:             PARTIAL: stopped after 60 of 100 steps by the first error",
               "\nerrors: 1; the first, at 60.00 s: controller 7: the command calculate (3) "
               "failed\n"},
          Case{false, true, "result:             complete, with errors\n", "\nerrors: 1; "}}) {
        const std::string text = SummaryText(s, RunWithTraffic(c.partial, c.error), context);
        EXPECT_NE(text.find(c.result), std::string::npos) << text;
        EXPECT_NE(text.find(c.errors), std::string::npos) << text;
        EXPECT_EQ(text.find("errors: none") != std::string::npos, !c.error) << text;
    }
    // Every way from outside to stop a run is named.
    struct Stop {
        int signal;
        bool displayLost;
        const char* result;
    };
    // Each signal and the lost display give their own reason, followed by the 60 of 100 steps. The
    // CSV marks the same runs with 60.0 simulated seconds and the partial flag 1.
    for (const Stop c :
         {Stop{SIGINT, false, "stopped by Ctrl-C"}, Stop{SIGTERM, false, "stopped by SIGTERM"},
          Stop{SIGHUP, false, "stopped by SIGHUP"}, Stop{SIGUSR1, false, "stopped by SIGUSR1"},
          Stop{SIGQUIT, false, "stopped by SIGQUIT"},
          Stop{0, true, "stopped as the display was lost"}}) {
        RunResult stopped = RunWithTraffic(true, false);
        stopped.stopSignal = c.signal;
        stopped.displayLost = c.displayLost;
        const std::string text = SummaryText(s, stopped, context);
        EXPECT_NE(text.find(std::string("result:             PARTIAL: ") + c.result +
                            " after 60 of 100 steps"),
                  std::string::npos)
            << text;
        EXPECT_NE(SummaryCsv(s, stopped).find(",60.0,1,"), std::string::npos);
    }
}

// The widths of the bars of one state in a diagram.
std::vector<double> BarWidths(const std::string& svg, const char* fill) {
    // Captures the width of each 11-high bar drawn with the given fill. The fill is spliced into
    // the pattern without escaping, so it must hold no regex metacharacters.
    std::vector<double> widths;
    const std::regex bar(std::string("<rect x=\"[0-9.]+\" y=\"[0-9.]+\" width=\"([0-9.]+)\" "
                                     "height=\"11\" fill=\"") +
                         fill + "\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator();
         ++it)
        widths.push_back(std::stod((*it)[1].str()));
    return widths;
}

// Signal groups the server's supply lacks: with traffic (the main road) or without (the side
// road), no figure of theirs is written as a number anywhere.
TEST(SummaryTest, SignalGroupsNothingControlledHaveNoFigures) {
    // Marking groups 1 and 2 as not controlled must hide Main's figures too, although Main has
    // traffic; Walk stays controlled.
    const Scenario s = ParseScenario(kScenario, "t.xml");
    RunResult r = RunWithTraffic(false, false);
    r.controllers[0].notControlled = {1, 2};
    const std::vector<SignalGroupFigures> f = Figures(s, r);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_FALSE(f[0].controlled);
    EXPECT_FALSE(f[1].controlled);
    EXPECT_TRUE(f[2].controlled);

    const std::string csv = SummaryCsv(s, r);
    // Fourteen figure columns lie between "controlled" and "simulated_s" (green_share to
    // queue_max_m), and eight between "partial" and "from_s" (arrivals_on_green to
    // pedestrian_max_delay_s), each written as "not controlled".
    std::string none;
    for (int i = 0; i < 14; ++i)
        none += "not controlled,";
    std::string later;
    for (int i = 0; i < 8; ++i)
        later += "not controlled,";
    for (const char* row : {"\n7,1,\"Main\",0,", "\n7,2,\"Side\",0,"})
        EXPECT_NE(csv.find(row + none + "100.0,0," + later + "0.0,100.0\n"), std::string::npos)
            << row << "\n"
            << csv;
    EXPECT_NE(csv.find("\n7,3,\"Walk\",1,0,"), std::string::npos) << csv;

    const std::string text = SummaryText(s, r, SummaryContext());
    for (const char* row : {"  1 Main                       not controlled: the VELX server's "
                            "supply lacks it\n",
                            "  2 Side                       not controlled: the VELX server's "
                            "supply lacks it\n"})
        EXPECT_NE(text.find(row), std::string::npos) << row << text;
    // Main's 40% green share must not appear anywhere in the text once the group is not
    // controlled.
    EXPECT_EQ(text.find("40.0%"), std::string::npos) << "no green share of group 1\n" << text;

    // In the diagram, the label of a group that is not controlled carries the note, and a
    // controlled group's label does not.
    const std::string svg = SignalDiagramSvg(s, r, 0.0, 100.0);
    EXPECT_NE(svg.find(">1  Main (not controlled)<"), std::string::npos);
    EXPECT_NE(svg.find(">3  Walk<"), std::string::npos);
}

// The first error is the cause; the ones after it, also its own repetitions, are counted and
// listed as having followed it.
TEST(SummaryTest, ErrorsAfterTheFirstAreListedAsHavingFollowedIt) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    struct Case {
        std::vector<std::pair<std::string, double>> errors;
        const char* expected; // the errors' part of summary.txt
    };
    // An error at a negative time is reported as at start-up. Later repetitions of the first text
    // are listed as "the first again", and repeats of a later text appear once with its first time
    // and count.
    for (const Case& c : {
             Case{{{"A", 1.0}}, "errors: 1; the first, at 1.00 s: A\nwarnings: none\n"},
             Case{{{"A", -1.0}, {"B", 2.0}, {"B", 3.0}, {"C", 4.0}},
                  "errors: 4; the first, at start-up: A\n"
                  "  and 3 further errors, which followed the first:\n"
                  "  [2.00 s] B (2 times)\n"
                  "  [4.00 s] C\n"
                  "warnings: none\n"},
             Case{{{"A", 1.0}, {"A", 2.0}, {"B", 2.0}},
                  "errors: 3; the first, at 1.00 s: A\n"
                  "  and 2 further errors, which followed the first:\n"
                  "  the first again, 1 more time(s)\n"
                  "  [2.00 s] B\n"
                  "warnings: none\n"},
         }) {
        RunResult r = RunWithTraffic(false, false);
        for (const auto& [text, time] : c.errors)
            r.incidents.AddError(text, time);
        const std::string summary = SummaryText(s, r, SummaryContext());
        const std::size_t from = summary.find("errors: ");
        const std::size_t to = summary.find("warnings: none\n");
        ASSERT_NE(to, std::string::npos) << summary;
        // The 15 added to the position of "warnings: none\n" is that text's length, so the
        // substring ends after that line.
        EXPECT_EQ(summary.substr(from, to + 15 - from), c.expected);
    }
}

// 86400 / 90 = 960 cycles, each with 1 s of red-amber. Over the whole day a 1-s bar would be far
// narrower than a pixel, so the diagram must widen it to at least 2 units at both scales.
TEST(DiagramTest, RedAmberStaysVisibleAtEveryScaleAndTheCycleIsShown) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    // A day of 90 s cycles: 1 s of red-amber each.
    std::vector<std::tuple<double, int32_t, int32_t>> changes;
    for (double t = 0; t < 86400; t += 90) {
        changes.emplace_back(t + 10, 1, sssRedAmber);
        changes.emplace_back(t + 11, 1, sssGreen);
        changes.emplace_back(t + 41, 1, sssAmber);
        changes.emplace_back(t + 44, 1, sssRed);
    }
    RunResult r = RunWith(changes, 86400.0);
    r.plannedSteps = r.steps = 86400;
    ControllerResult c;
    c.number = 7;
    // As the title checked below shows, each entry reads: from-second, to-second, first and last
    // cycle second, program; the third is program 2 from 91 to 300 s, cycle second 0 to 209.
    c.cycle = {{1, 89, 0, 88, 1}, {90, 90, 0, 0, 1}, {91, 300, 0, 209, 2}};
    r.controllers.push_back(c);
    for (const double window : {300.0, 86400.0}) {
        const std::string svg = SignalDiagramSvg(s, r, 0.0, window);
        const std::vector<double> redAmber = BarWidths(svg, "#ff7a1a");
        ASSERT_FALSE(redAmber.empty());
        for (double w : redAmber)
            ASSERT_GE(w, 2.0) << "window " << window;
        EXPECT_NE(svg.find("cycle second (0 to "), std::string::npos);
        EXPECT_NE(svg.find(">P1</text>"), std::string::npos);
    }
    // P2 starts at 91 s, so it is checked only in the 300-s window, where the third cycle entry
    // falls.
    const std::string svg = SignalDiagramSvg(s, r, 0.0, 300.0);
    EXPECT_NE(svg.find(">P2</text>"), std::string::npos);
    EXPECT_NE(svg.find("<title>cycle second 0 to 209, program 2, 91 to 300 s</title>"),
              std::string::npos);
    EXPECT_EQ(svg.find("PARTIAL"), std::string::npos);
    // With steps equal to plannedSteps the diagram is unmarked; 100 of 86400 steps makes it a
    // partial run and adds the mark.
    r.steps = 100;
    EXPECT_NE(SignalDiagramSvg(s, r, 0.0, 300.0).find("PARTIAL RUN"), std::string::npos);
}

// Columns are counted as UTF-8 characters: each byte that is not a continuation byte (10xxxxxx)
// starts one, so umlauts count once.
TEST(TerminalTest, HelpAndProgressFitEightyColumns) {
    std::istringstream help(HelpText());
    int lines = 0;
    for (std::string line; std::getline(help, line); ++lines) {
        const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        EXPECT_LE(columns, 80) << line;
    }
    EXPECT_GT(lines, 40);

    // The bar is scoped so it finishes writing before the file is rewound and read.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        ProgressBar bar(true, 1.0, out);
        bar.Update(1234567, 2592000);
        bar.Update(2592000, 2592000);
    }
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(out);
    std::size_t drawn = 0;
    // Each redraw starts with a carriage return; the text up to the next return or newline is one
    // drawn line, which must stay under 80 characters and name the total of 2592000 s. Two updates
    // give exactly two lines.
    for (std::size_t from = text.find('\r'); from != std::string::npos;
         from = text.find('\r', from + 1)) {
        const std::size_t to = text.find_first_of("\r\n", from + 1);
        const std::string line = text.substr(from + 1, to - from - 1);
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_NE(line.find("2592000 s simulated"), std::string::npos) << line;
        ++drawn;
    }
    EXPECT_EQ(drawn, 2u);
}

// With no receiver in place the report returns None. Receivers nest: only the innermost one hears
// a report, and the outer one hears again once the inner scope ends. The recorded prefixes show
// kLevelCritical as 0, kLevelError as 1 and kLevelWarning as 2.
TEST(HostReportTest, TheLibrariesReachTheInnermostReceiverThroughTheExportedHook) {
    // Without a receiver the libraries are left to themselves.
    EXPECT_EQ(platform::ReportToHost(kLevelError, "x"), platform::HostAnswer::None);
    std::vector<std::string> outer, inner;
    {
        const HostReportScope a([&](int level, const std::string& text) {
            outer.push_back(std::to_string(level) + " " + text);
            return platform::HostAnswer::Stop;
        });
        EXPECT_EQ(platform::ReportToHost(kLevelError, "kaputt"), platform::HostAnswer::Stop);
        {
            const HostReportScope b([&](int level, const std::string& text) {
                inner.push_back(std::to_string(level) + " " + text);
                // A throwing receiver still records the line first; the exception is caught and
                // the report returns None instead.
                if (text == "throw") throw std::runtime_error("no");
                return platform::HostAnswer::Continue;
            });
            EXPECT_EQ(platform::ReportToHost(kLevelWarning, "Warnung"),
                      platform::HostAnswer::Continue);
            // A receiver's failure does not reach the library: the line is left to it.
            EXPECT_EQ(platform::ReportToHost(kLevelError, "throw"), platform::HostAnswer::None);
        }
        EXPECT_EQ(platform::ReportToHost(kLevelCritical, "again"), platform::HostAnswer::Stop);
    }
    // Once both scopes have ended, reports go unanswered again.
    EXPECT_EQ(platform::ReportToHost(kLevelError, "y"), platform::HostAnswer::None);
    EXPECT_EQ(outer, (std::vector<std::string>{"1 kaputt", "0 again"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"2 Warnung", "1 throw"}));
}

// What the libraries write on standard error for a person is a warning of the run, and still
// written: the user sees it, and the counts take it in.
TEST(HostReportTest, LinesForAPersonOnStandardErrorReachTheReceiverAsWarnings) {
    // Each line written for a person reaches the receiver as level 2, titled "title: text" or just
    // the text when the title is empty, and is still written to standard error with a newline.
    std::vector<std::string> lines;
    const HostReportScope scope([&](int level, const std::string& text) {
        lines.push_back(std::to_string(level) + " " + text);
        return platform::HostAnswer::Continue;
    });
    ::testing::internal::CaptureStderr();
    platform::WriteToStandardError("Das Protokoll konnte nicht gespeichert werden", "Protokoll");
    platform::WriteToStandardError("ohne Titel", "");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "2 Protokoll: Das Protokoll konnte nicht gespeichert werden", "2 ohne Titel"}));
    EXPECT_EQ(written, "Protokoll: Das Protokoll konnte nicht gespeichert werden\nohne Titel\n");
}

// A note on a wait still under way is written the same way, but is no warning of the run.
TEST(HostReportTest, ANoteOnStandardErrorIsNoWarning) {
    // A note is written to standard error in the same form, with no second newline after text that
    // already ends in one, but the receiver is never called.
    std::vector<std::string> lines;
    const HostReportScope scope([&](int level, const std::string& text) {
        lines.push_back(std::to_string(level) + " " + text);
        return platform::HostAnswer::Continue;
    });
    ::testing::internal::CaptureStderr();
    platform::WriteNoteToStandardError("Der VELX Server antwortet seit 5000 ms nicht", "Kern");
    platform::WriteNoteToStandardError("ohne Titel\n", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Kern: Der VELX Server antwortet seit 5000 ms nicht\nohne Titel\n");
    EXPECT_TRUE(lines.empty());
}

} // namespace
