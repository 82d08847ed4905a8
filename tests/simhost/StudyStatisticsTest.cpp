// The arithmetic of studies: Student's t, the summaries and differences of samples, the tables
// runs write and a study reads back, the seeds of the runs, and comparisons of study folders
// made by hand.
#include "SimhostTestSupport.h"

#include "simhost/Compare.h"
#include "simhost/CsvTable.h"
#include "simhost/RunInfo.h"
#include "simhost/Statistics.h"
#include "simhost/Study.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;
using simtest::WriteFile;

// Each tabled value is checked both ways: StudentTQuantile must give t within 5e-4, the tables'
// rounding, and StudentTDistribution must map t back to p within 1e-4; the zero case checks only
// the quantile.
TEST(StudyStatisticsTest, StudentTQuantilesMatchTheTables) {
    struct Case {
        double p, df, t;
    };
    // Two-sided 95 %, 99 % and one-sided 95 % values of the usual tables.
    for (const Case c : {Case{0.975, 1, 12.7062},
                         {0.975, 2, 4.3027},
                         {0.975, 4, 2.7764},
                         {0.975, 7, 2.3646},
                         {0.975, 10, 2.2281},
                         {0.975, 30, 2.0423},
                         {0.975, 1e6, 1.9600},
                         {0.995, 5, 4.0321},
                         {0.95, 3, 2.3534},
                         {0.025, 4, -2.7764},
                         {0.5, 9, 0.0},
                         {0.75, 1, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << ", df " << c.df);
        // df 1e6 is large enough to reach the normal quantile 1.96, p 0.025 mirrors the 0.975
        // case, and df 1 at p 0.75 is the Cauchy quartile tan(pi / 4) = 1.
        EXPECT_NEAR(simhost::StudentTQuantile(c.p, c.df), c.t, 5e-4);
        if (c.t != 0.0) {
            EXPECT_NEAR(simhost::StudentTDistribution(c.t, c.df), c.p, 1e-4);
        }
    }
    // p = 1 has no finite quantile and df 0 no distribution, so both must throw instead of
    // returning a number.
    EXPECT_THROW(simhost::StudentTQuantile(1.0, 3), std::domain_error);
    EXPECT_THROW(simhost::StudentTQuantile(0.9, 0), std::domain_error);
}

// Closed forms of the regularised I_x(a, b): a = b = 1 gives x, a = b gives 0.5 at x = 0.5 by
// symmetry, b = 1 gives x^a = 0.6^3 = 0.216, and a = 1 gives 1 - (1 - x)^b. The endpoints give 0
// and 1, and (20, 30, 0.99) lies so far in the tail that it is 1 within 1e-10.
TEST(StudyStatisticsTest, IncompleteBetaMatchesClosedForms) {
    struct Case {
        double a, b, x, expected;
    };
    for (const Case c : {Case{1, 1, 0.3, 0.3},
                         {2.5, 2.5, 0.5, 0.5},
                         {3, 1, 0.6, 0.216},
                         {1, 4, 0.2, 1.0 - std::pow(0.8, 4)},
                         {0.5, 0.5, 0.0, 0.0},
                         {0.5, 0.5, 1.0, 1.0},
                         {20, 30, 0.99, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b << ", " << c.x);
        EXPECT_NEAR(simhost::IncompleteBeta(c.a, c.b, c.x), c.expected, 1e-10);
    }
}

TEST(StudyStatisticsTest, SummariesOfSamples) {
    struct Case {
        std::vector<double> values;
        double mean;
        std::optional<double> sd, ciLow, ciHigh;
        std::optional<int> required; // tolerance 10 %
    };
    // First case: 5 ± 2.364624 * 2.138090 / sqrt(8) = 5 ± 1.787482, and its required runs are
    // (2.364624 * 2.138090 / 0.5)^2 = 102.2, raised to 103, since 10 % of mean 5 is 0.5. One value
    // has no spread, so sd, interval and required runs stay empty. Three equal values give sd 0,
    // an interval of width 0 and one required run. For -1 and 1 the half width is 12.7062 *
    // sqrt(2) / sqrt(2).
    const Case cases[] = {
        // sd = sqrt(32 / 7), t(0.975, 7) = 2.364624
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5.0, 2.138090, 3.212518, 6.787482, 103},
        {{7}, 7.0, {}, {}, {}, {}},
        {{3, 3, 3}, 3.0, 0.0, 3.0, 3.0, 1},
        // a mean of 0 with a spread: no relative tolerance
        {{-1, 1}, 0.0, std::sqrt(2.0), -12.7062, 12.7062, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, mean " << c.mean);
        const simhost::SampleSummary s = simhost::Summarise(c.values, 0.10);
        EXPECT_EQ(s.n, static_cast<int>(c.values.size()));
        EXPECT_NEAR(s.mean, c.mean, 1e-12);
        // The assertion ends the case before ciLow and ciHigh are dereferenced when no sd is
        // expected.
        ASSERT_EQ(s.sd.has_value(), c.sd.has_value());
        if (c.sd) {
            EXPECT_NEAR(*s.sd, *c.sd, 1e-5);
            EXPECT_NEAR(*s.ciLow, *c.ciLow, 1e-3);
            EXPECT_NEAR(*s.ciHigh, *c.ciHigh, 1e-3);
        }
        EXPECT_EQ(s.requiredRuns, c.required);
    }
}

// The difference is B minus A, e.g. 3..7 against 1..5 gives +2. The paired test works on the
// differences of each pair, Welch's on the two samples apart.
TEST(StudyStatisticsTest, PairedAndWelchDifferences) {
    struct Case {
        const char* name;
        bool paired;
        std::vector<double> a, b;
        double difference, ciLow, ciHigh;
        bool significant;
        double pValue; // two-sided, of the same t
    };
    // Paired constant shift: every difference is 2 with sd 0, so the interval shrinks to 2..2 and
    // p is 0. Welch on the same numbers: 2 ± 2.306 * 1 gives -0.306..4.306, which holds 0. Paired
    // spread: half width 2.7764 * 1.5811 / sqrt(5) = 1.9632. Welch with one side constant: se
    // sqrt(0 + 0.5) = 0.7071 and half width 2.7764 * 0.7071 = 1.9632 around -2.
    const Case cases[] = {
        // The same shift in every pair: no doubt about it.
        {"paired, constant shift", true, {1, 2, 3, 4, 5}, {3, 4, 5, 6, 7}, 2, 2, 2, true, 0.0},
        // The same numbers as independent samples: sd 1.58 each, se 1, df 8, t 2.306; t = 2.
        {"welch, same numbers",
         false,
         {1, 2, 3, 4, 5},
         {3, 4, 5, 6, 7},
         2,
         -0.306,
         4.306,
         false,
         0.08052},
        // d = 1..5: mean 3, sd 1.5811, t(0.975, 4) 2.7764; t = 4.2426.
        {"paired, spread",
         true,
         {1, 2, 3, 4, 5},
         {2, 4, 6, 8, 10},
         3,
         1.0368,
         4.9632,
         true,
         0.01324},
        // d = 2, -1, -1: sd sqrt(3), so the half width is t(0.975, 2) = 4.3027 itself.
        {"paired, no difference", true, {1, 2, 3}, {3, 1, 2}, 0, -4.3027, 4.3027, false, 1.0},
        // Unequal spreads: vA = 0, vB = 2.5 / 5, df = 4; t = 2.8284.
        {"welch, one without spread",
         false,
         {5, 5, 5},
         {1, 2, 3, 4, 5},
         -2,
         -3.9632,
         -0.0368,
         true,
         0.04742},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const simhost::Difference d =
            c.paired ? simhost::PairedDifference(c.a, c.b) : simhost::WelchDifference(c.a, c.b);
        EXPECT_NEAR(d.difference, c.difference, 1e-9);
        ASSERT_TRUE(d.ciLow && d.ciHigh);
        EXPECT_NEAR(*d.ciLow, c.ciLow, 1e-3);
        EXPECT_NEAR(*d.ciHigh, c.ciHigh, 1e-3);
        EXPECT_EQ(d.significant, c.significant);
        ASSERT_TRUE(d.pValue);
        EXPECT_NEAR(*d.pValue, c.pValue, 1e-4);
        // A p below 0.05 must coincide with a 95 % interval that excludes 0, or the report would
        // contradict itself.
        EXPECT_EQ(*d.pValue < 0.05, c.significant) << "the test and its interval agree";
    }
    // One value on a side: the difference only.
    const simhost::Difference one = simhost::WelchDifference({1}, {2, 3});
    EXPECT_EQ(one.difference, 1.5);
    EXPECT_FALSE(one.ciLow.has_value());
    EXPECT_FALSE(one.significant);
}

// Holm's step-down adjustment, and what the colours of a comparison say: a significant change
// of a figure with a better way is better or worse by its sign, one without is only different.
TEST(StudyStatisticsTest, HolmAdjustsTheTestsMadeTogetherAndVerdictsFollowTheBetterWay) {
    // Adjusted values come back in input order; an empty list stays empty and a single p is
    // unchanged. For 0.5 and 0.6: sorted, 0.5 * 2 = 1.0 and 0.6 * 1 = 0.6, and the second is
    // raised to 1.0 so the adjusted values never fall.
    struct Case {
        std::vector<double> p, adjusted;
    };
    for (const Case& c : {Case{{}, {}}, Case{{0.03}, {0.03}},
                          // Sorted 0.005, 0.01, 0.03, 0.04: times 4, 3, 2, 1, never falling.
                          Case{{0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}},
                          Case{{0.5, 0.6}, {1.0, 1.0}}}) {
        const std::vector<double> adjusted = simhost::HolmAdjusted(c.p);
        ASSERT_EQ(adjusted.size(), c.adjusted.size());
        for (std::size_t i = 0; i < adjusted.size(); ++i)
            EXPECT_NEAR(adjusted[i], c.adjusted[i], 1e-12) << i;
    }
    struct Verdict {
        const char* figure;
        double difference;
        double pHolm;
        const char* verdict;
    };
    // Lower delay, queue, stops and travel time are better, and more arrivals on green is better.
    // Flow has no better way, so its significant change is only "different", and a pHolm of 0.06
    // gives "no difference" whatever the sign.
    for (const Verdict& v : {Verdict{"mean_delay_s", -2.0, 0.01, "better"},
                             {"mean_delay_s", 2.0, 0.01, "worse"},
                             {"queue_max_m", -5.0, 0.001, "better"},
                             {"arrivals_on_green", 0.1, 0.01, "better"},
                             {"arrivals_on_green", -0.1, 0.01, "worse"},
                             {"stops_per_vehicle", 0.2, 0.04, "worse"},
                             {"travel_time_s", -3.0, 0.02, "better"},
                             {"flow_veh_h", 30.0, 0.01, "different"},
                             {"mean_delay_s", -2.0, 0.06, "no difference"}}) {
        simhost::ComparedFigure f;
        f.a.figure = v.figure;
        f.difference = v.difference;
        f.pValue = v.pHolm;
        f.pHolm = v.pHolm;
        EXPECT_EQ(f.Verdict(), v.verdict) << v.figure << " " << v.difference;
    }
    // Green share and capacity count as set by the plans, mean delay does not, and free travel
    // time has no better way (0).
    EXPECT_TRUE(simhost::SetByThePlans("green_share"));
    EXPECT_TRUE(simhost::SetByThePlans("capacity_veh_h"));
    EXPECT_FALSE(simhost::SetByThePlans("mean_delay_s"));
    EXPECT_EQ(simhost::BetterWay("free_travel_time_s"), 0);
}

TEST(StudyStatisticsTest, TablesAreReadAsWritten) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> rows;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"plain", "a,b\n1,2\n3,4\n", {{"1", "2"}, {"3", "4"}}, {2, 3}},
        {"quoted", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, {2}},
        {"CRLF and no last line break", "a,b\r\n1,2\r\n3,4", {{"1", "2"}, {"3", "4"}}, {2, 3}},
        {"line break in a field",
         "a,b\n\"l1\nl2\",3\n4,5\n",
         {{"l1\nl2", "3"}, {"4", "5"}},
         {2, 4}},
        {"empty cells", "a,b,c\n1,,\n,,\n", {{"1", "", ""}, {"", "", ""}}, {2, 3}},
        {"blank lines", "a\n\nx\n\n", {{"x"}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const simhost::CsvTable t = simhost::ParseCsv(c.text, "t.csv");
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.lines, c.lines);
    }
    struct Bad {
        std::string text;
        std::string message;
    };
    for (const Bad& b : {Bad{"", "t.csv: is empty"},
                         {"a,b\n1,2\n3\n", "t.csv:3: 1 fields where the header has 2"},
                         {"a\n1\n\"open\nstill\n", "t.csv:3: a quoted field that is never closed"},
                         {"a\n\"x\"y\n", "t.csv:2: text after the closing quote"},
                         {"a\nx\"y\n", "t.csv:2: a quote inside a field"},
                         {"a,a\n", "t.csv:1: the column \"a\" appears twice"},
                         {"a\n1\r2\n", "t.csv:2: a carriage return without a line feed"}}) {
        SCOPED_TRACE(b.text);
        try {
            simhost::ParseCsv(b.text, "t.csv");
            ADD_FAILURE() << "accepted";
        } catch (const simhost::CsvError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
    }
}

TEST(StudyStatisticsTest, OnlyWholeFiniteNumbersCount) {
    struct Case {
        const char* cell;
        std::optional<double> value;
    };
    // A cell counts only when all of it, spaces around it aside, is a finite number: "12abc",
    // "inf", "nan", "-" and words give nullopt.
    for (const Case c : {Case{"1.5", 1.5},
                         {"-2", -2.0},
                         {"1e3", 1000.0},
                         {"0", 0.0},
                         {"", std::nullopt},
                         {"not controlled", std::nullopt},
                         {"-", std::nullopt},
                         {"inf", std::nullopt},
                         {"nan", std::nullopt},
                         {"12abc", std::nullopt},
                         {" 1 ", 1.0},
                         {"A", std::nullopt}}) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(simhost::CsvNumber(c.cell), c.value);
    }
    // Tables carry a number unrounded (it reads back as the same double); a person reads it
    // with at most four decimals.
    struct Text {
        double value;
        const char* table;
        const char* shown;
    };
    // 1/3 needs 16 digits to read back as the same double and 0.1 + 0.2 needs 17. The shown text
    // rounds to four decimals and drops trailing zeros, so 0.01876 shows as 0.0188 and -0.00001 as
    // "0", not "-0".
    for (const Text t : {Text{1.0, "1", "1"},
                         {0.5, "0.5", "0.5"},
                         {1.0 / 3.0, "0.3333333333333333", "0.3333"},
                         {0.1 + 0.2, "0.30000000000000004", "0.3"},
                         {-0.00001, "-0.00001", "0"},
                         {-0.0, "0", "0"},
                         {0.01876, "0.01876", "0.0188"},
                         {1234567.0, "1234567", "1234567"},
                         {-2.25, "-2.25", "-2.25"}}) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(simhost::CsvNumberText(t.value), t.table);
        // The round trip is compared exactly, not within a tolerance.
        EXPECT_EQ(simhost::CsvNumber(simhost::CsvNumberText(t.value)), t.value);
        EXPECT_EQ(simhost::ShownNumber(t.value), t.shown);
    }
}

TEST(StudyStatisticsTest, RunCsvRoundTripsAndNamesWhatItCannotUse) {
    simhost::RunInfo info;
    // The scenario holds a comma and quotes, so it must be quoted with its quotes doubled; the
    // seed is the largest uint32; the first error holds a comma and a line break that quoting must
    // carry.
    info.scenario = "a, \"b\"";
    info.seed = 4294967295u;
    info.duration = 600;
    info.steps = 120;
    info.plannedSteps = 600;
    info.outcome = "partial";
    info.exitCode = 130;
    info.firstError = "at 0:01:00: one, two\nthree";
    const std::string text = simhost::RunInfoCsv(info);
    // Only the first lines are checked, as a prefix; warm_up appears as 0 though never set, so
    // RunInfo's default is written too.
    EXPECT_EQ(text.rfind("key,value\nscenario,\"a, \"\"b\"\"\"\nseed,4294967295\nduration,600\n"
                         "warm_up,0\nsteps,120\nplanned_steps,600\noutcome,partial\n",
                         0),
              0u)
        << text;
    const simhost::RunInfo back = simhost::ParseRunInfo(text, "run.csv");
    EXPECT_EQ(back.scenario, info.scenario);
    EXPECT_EQ(back.seed, info.seed);
    EXPECT_EQ(back.duration, 600);
    EXPECT_EQ(back.steps, 120);
    EXPECT_EQ(back.plannedSteps, 600);
    EXPECT_EQ(back.outcome, "partial");
    EXPECT_EQ(back.exitCode, 130);
    EXPECT_EQ(back.firstError, info.firstError);

    // Each malformed run.csv must throw CsvError naming file and line; the message is looked for
    // anywhere in what(). 4294967296 is 2^32, one past the seed's range; a repeated key fails on
    // its second line; the header must be key,value.
    for (const auto& [body, message] :
         {std::pair<std::string, std::string>{"key,value\noutcome,done\n",
                                              "run.csv:2: the outcome \"done\" is none of"},
          {"key,value\noutcome,complete\nseed,4294967296\n", "run.csv:3: the seed \"4294967296\""},
          {"key,value\noutcome,complete\nsteps,-1\n", "run.csv:3: the steps \"-1\""},
          {"key,value\noutcome,complete\noutcome,failed\n", "run.csv:3: the key \"outcome\""},
          {"name,value\noutcome,complete\n", "run.csv:1: the header is not"}}) {
        SCOPED_TRACE(body);
        try {
            simhost::ParseRunInfo(body, "run.csv");
            ADD_FAILURE() << "accepted";
        } catch (const simhost::CsvError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(StudyStatisticsTest, RunSeedsAreFixedAndApart) {
    // Run 1 keeps the base seed itself.
    EXPECT_EQ(simhost::RunSeed(20240514u, 1), 20240514u);
    // Written down once: a study of today gives the seeds of yesterday's.
    EXPECT_EQ(simhost::RunSeed(20240514u, 2), 2724293009u);
    EXPECT_EQ(simhost::RunSeed(20240514u, 3), 3905356579u);
    // Runs 1 to 1000 of bases 0, 1 and 2 must give 3000 distinct seeds, so no seed repeats within
    // a base or across neighbouring bases.
    std::set<uint32_t> seeds;
    for (uint32_t base : {0u, 1u, 2u})
        for (int run = 1; run <= 1000; ++run)
            seeds.insert(simhost::RunSeed(base, run));
    EXPECT_EQ(seeds.size(), 3000u) << "neighbouring bases share no seed";
    // Run numbers are padded to three digits; wider numbers are kept whole.
    EXPECT_EQ(simhost::RunFolderName(7), "run-007");
    EXPECT_EQ(simhost::RunFolderName(1234), "run-1234");
}

TEST(StudyStatisticsTest, ShellQuotingSurvivesTheShell) {
    for (const auto& [text, quoted] :
         {std::pair<std::string, std::string>{"abc-1.5/x_y:z=1,2", "abc-1.5/x_y:z=1,2"},
          {"a b", "'a b'"},
          {"it's", "'it'\\''s'"},
          {"", "''"},
          {"$HOME;`x`", "'$HOME;`x`'"}}) {
        // Text of letters, digits and -./_:=, stays bare; anything else goes in single quotes,
        // each ' written as '\'' (close, escaped quote, reopen), and empty text becomes ''.
        EXPECT_EQ(simhost::ShellQuote(text), quoted);
        // What the shell makes of it is the text again.
        simtest::TempDir work("quote");
        // printf %s adds no line break, so the output file must equal the text byte for byte after
        // sh has parsed the quoting.
        const int code = simtest::RunProcess({"/bin/sh", "-c", "printf %s " + quoted},
                                             work / "out.txt", std::chrono::seconds(10));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadFile(work / "out.txt"), text);
    }
}

// A run folder written by hand: run.csv and summary.csv (and junctions.csv when given); `info`
// gives run.csv's settings.
void WriteRun(const std::string& dir, uint32_t seed, const std::string& outcome,
              const std::string& summary, const std::string& junctions = {},
              simhost::RunInfo info = {}) {
    // Scenario, seed, outcome and exit code override whatever `info` holds, so callers pass only
    // the other settings. A run that is not complete gets exit code 1 and the first error "at
    // 0:00:05: broken", which later tests expect as its reason; junctions.csv is written only when
    // its text is not empty.
    fs::create_directories(dir);
    info.scenario = "s";
    info.seed = seed;
    info.outcome = outcome;
    info.exitCode = outcome == "complete" ? 0 : 1;
    if (outcome != "complete") info.firstError = "at 0:00:05: broken";
    WriteFile(dir + "/run.csv", simhost::RunInfoCsv(info));
    WriteFile(dir + "/summary.csv", summary);
    if (!junctions.empty()) WriteFile(dir + "/junctions.csv", junctions);
}

std::string Summary(double delay1, double delay2, const std::string& los = "B") {
    // K1's name holds a comma and must be quoted; K3 is not controlled and has words in its figure
    // cells. controlled and partial are bookkeeping columns that the study's figures must not
    // list, and doubles stream without trailing zeros, so 10 gives "10".
    std::ostringstream s;
    s << "controller,signal_group,name,controlled,mean_delay_s,level_of_service,partial\n"
      << "101,1,\"K1, west\",1," << delay1 << "," << los << ",0\n"
      << "101,2,K2,1," << delay2 << ",C,0\n"
      << "101,3,K3,0,not controlled,not controlled,0\n";
    return s.str();
}

// A run stopped from outside is named by what stopped it, as its exit code tells.
TEST(StudyStatisticsTest, StoppedRunsAreNamedByWhatStoppedThem) {
    simtest::TempDir work("stopped");
    struct Case {
        int exitCode;
        const char* reason;
    };
    // The codes follow the shell's 128 + signal number: 130 SIGINT, 143 SIGTERM, 129 SIGHUP and
    // 138 SIGUSR1 on Linux.
    const Case cases[] = {
        {130, "stopped by Ctrl-C after 120 of 600 steps"},
        {143, "stopped by SIGTERM after 120 of 600 steps"},
        {129, "stopped by SIGHUP after 120 of 600 steps"},
        {138, "stopped by SIGUSR1 after 120 of 600 steps"},
        {simhost::kExitDisplayLost, "stopped as the display was lost after 120 of 600 steps"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // This gives run-001 to run-005; the folders hold run.csv only, with no summary.
        const std::string dir = work / ("run-00" + std::to_string(i + 1));
        fs::create_directories(dir);
        simhost::RunInfo info;
        info.scenario = "s";
        info.seed = static_cast<uint32_t>(i + 1);
        info.steps = 120;
        info.plannedSteps = 600;
        info.outcome = "partial";
        info.exitCode = cases[i].exitCode;
        WriteFile(dir + "/run.csv", simhost::RunInfoCsv(info));
    }
    const std::vector<simhost::StudyRun> runs = simhost::ReadStudyFolder(work.Path());
    ASSERT_EQ(runs.size(), std::size(cases));
    // The runs come back in the order of their folder names, each reason built from its exit code
    // and its 120 of 600 steps.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(runs[i].reason, cases[i].reason) << cases[i].exitCode;
}

TEST(StudyStatisticsTest, FiguresGatherOnlyNumbersOfCompleteRuns) {
    simtest::TempDir work("gather");
    // run-003 failed; run-002's junction delay "-" is no number and run-004 has no junctions.csv,
    // so the junction delay ends up with a single value.
    WriteRun(work / "run-001", 11, "complete", Summary(10, 20, "B"),
             "controller,name,delay_s,level_of_service\n101,Main,15,B\n");
    WriteRun(work / "run-002", 12, "complete", Summary(14, 22, "C"),
             "controller,name,delay_s,level_of_service\n101,Main,-,C\n");
    WriteRun(work / "run-003", 13, "failed", Summary(99, 99));
    WriteRun(work / "run-004", 14, "complete", Summary(12, 24, "C"));
    // A folder that is no run, and a run whose summary is cut off.
    fs::create_directories(work / "notes");
    // extra's run.csv says complete but its summary has a row of 1 field, so it is read as run 5
    // and failed, with the parse error as reason; notes, without run.csv, is not counted, which
    // leaves 5 runs.
    WriteRun(work / "extra", 15, "complete", "controller,signal_group\n101\n");
    const std::vector<simhost::StudyRun> runs = simhost::ReadStudyFolder(work.Path());
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[4].folder, "extra");
    EXPECT_EQ(runs[4].number, 5);
    EXPECT_EQ(runs[4].outcome, "failed");
    EXPECT_NE(runs[4].reason.find("summary.csv:2: 1 fields where the header has 2"),
              std::string::npos)
        << runs[4].reason;
    // runs[2] is run-003, whose reason is the first error WriteRun gave it.
    EXPECT_EQ(runs[2].reason, "at 0:00:05: broken");

    // Only the three complete runs feed the figures: K1's delays 10, 14 and 12.
    const std::string csv =
        simhost::StudyCsv(simhost::GatherFigures(runs), simhost::kDefaultTolerance);
    // mean 12, sd 2, t(0.975, 2) 4.3027: 12 +- 4.9683; N = (4.3027 * 2 / 1.2)^2 = 51.4
    EXPECT_NE(csv.find("signal_group,101,1,\"K1, west\",mean_delay_s,3,12,2,7.031724576499005,"
                       "16.968275423500994,52,\n"),
              std::string::npos)
        << csv;
    // The levels B, C and C of the complete runs show as C with a count of 3 and no mean, spread
    // or interval cells.
    EXPECT_NE(csv.find("signal_group,101,1,\"K1, west\",level_of_service,3,C,,,,,\n"),
              std::string::npos)
        << csv;
    // Not controlled in every run: no value at all.
    EXPECT_NE(csv.find("signal_group,101,3,K3,mean_delay_s,0,,,,,,\n"), std::string::npos) << csv;
    // A junction figure of one run only: its mean, no spread.
    EXPECT_NE(csv.find("junction,101,,Main,delay_s,1,15,n/a,n/a,n/a,n/a,\n"), std::string::npos)
        << csv;
    // The junction levels B of run-001 and C of run-002 give C with a count of 2; run-004 adds
    // none.
    EXPECT_NE(csv.find("junction,101,,Main,level_of_service,2,C,,,,,\n"), std::string::npos) << csv;
    // The bookkeeping columns of summary.csv must not turn into figures.
    for (const char* bookkeeping : {",controlled,", ",partial,"})
        EXPECT_EQ(csv.find(bookkeeping), std::string::npos) << bookkeeping;
    EXPECT_EQ(csv.find(",99"), std::string::npos) << "the failed run is left out";
}

// Runs `simhost compare` in this process.
int Compare(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    // RunCompare writes to the streams it is given, so the test reads its report and its errors as
    // strings.
    const int code = simhost::RunCompare(args, o, e);
    out = o.str();
    err = e.str();
    return code;
}

TEST(StudyStatisticsTest, ComparePairsRunsOfEqualSeedsAndOtherwiseUsesWelch) {
    struct Case {
        const char* name;
        std::vector<uint32_t> seedsB;
        const char* test;
        const char* row; // K1's mean delay: the same +1 shift in every run
    };
    // B's K1 delays are A's plus 1 in every run. With seeds 1, 2 and 3 on both sides the runs pair
    // by seed and every difference is exactly 1, so sd 0, interval 1..1, p 0 and, as lower delay
    // is better, worse. With seeds 4, 5 and 6 none is shared and Welch's t applies.
    for (const Case& c :
         {Case{"same seeds",
               {1, 2, 3},
               "paired",
               "signal_group,101,1,\"K1, west\",mean_delay_s,12,13,1,1,1,yes,paired,,0,0,worse\n"},
          // sd 2 on both sides, df 4: 1 +- 2.7764 * 2 * sqrt(2 / 3)
          Case{"other seeds",
               {4, 5, 6},
               "welch",
               "signal_group,101,1,\"K1, west\",mean_delay_s,12,13,1,-3.5339158710554335,"
               "5.5339158710554335,no,welch,,0.5733922538253553,1,no difference\n"}}) {
        SCOPED_TRACE(c.name);
        simtest::TempDir work("compare");
        const double delays[] = {10, 12, 14};
        for (int i = 0; i < 3; ++i) {
            WriteRun(work / ("a/" + simhost::RunFolderName(i + 1)), static_cast<uint32_t>(i + 1),
                     "complete", Summary(delays[i], 20));
            WriteRun(work / ("b/" + simhost::RunFolderName(i + 1)), c.seedsB[i], "complete",
                     Summary(delays[i] + 1, 20));
        }
        std::string out, err;
        // With --output, compare writes compare.csv and compare.txt into that folder and exits 0.
        ASSERT_EQ(Compare({work / "a", work / "b", "--output", work / "cmp"}, out, err), 0) << err;
        const std::string csv = ReadFile(work / "cmp/compare.csv");
        EXPECT_EQ(csv.rfind("level,controller,signal_group,name,figure,a_mean,b_mean,difference,"
                            "ci_low,ci_high,significant,test,interval,p_value,p_holm,verdict\n",
                            0),
                  0u);
        EXPECT_NE(csv.find(c.row), std::string::npos) << csv;
        // K2 is 20 in every run of both studies, so its difference is 0; only the start of the row
        // is checked.
        EXPECT_NE(csv.find("signal_group,101,2,K2,mean_delay_s,20,20,0,"), std::string::npos)
            << csv;
        // Levels of service are not compared.
        EXPECT_EQ(csv.find("level_of_service"), std::string::npos) << csv;
        // compare.txt holds what the report printed before its first "simhost compare:" line.
        EXPECT_EQ(ReadFile(work / "cmp/compare.txt"), out.substr(0, out.find("simhost compare:")));
        // The report names the paired test when B's seeds start at 1 and Welch otherwise.
        EXPECT_NE(out.find(std::string("test: ") + (c.seedsB[0] == 1 ? "paired" : "Welch")),
                  std::string::npos)
            << out;
    }
}

TEST(StudyStatisticsTest, CompareRefusesStudiesOfOtherJunctions) {
    struct Case {
        const char* name;
        std::string summaryB;
        const char* message;
    };
    // B loses signal group 2 or gains controller 105, so the studies' junctions differ; compare
    // must exit 2, name the difference and create no output folder.
    const std::string lessGroups =
        "controller,signal_group,name,mean_delay_s\n101,1,K1,5\n101,3,K3,5\n";
    const std::string otherController = "controller,signal_group,name,mean_delay_s\n101,1,K1,5\n"
                                        "101,2,K2,5\n101,3,K3,5\n105,1,K1,5\n";
    for (const Case& c :
         {Case{"a signal group less", lessGroups, "signal group 2 of controller 101 only in A"},
          Case{"another controller", otherController, "controller 105 only in B"}}) {
        SCOPED_TRACE(c.name);
        simtest::TempDir work("refuse");
        WriteRun(work / "a/run-001", 1, "complete", Summary(10, 20));
        WriteRun(work / "b/run-001", 1, "complete", c.summaryB);
        std::string out, err;
        EXPECT_EQ(Compare({work / "a", work / "b", "--output", work / "cmp"}, out, err), 2);
        EXPECT_NE(err.find("the studies do not cover the same junctions: "), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(work / "cmp"));
    }
    // A study without a complete run and a folder that is none.
    simtest::TempDir work("refuse");
    // A study whose only run failed, a folder that does not exist, and a single folder each exit 2
    // with their own message; Compare overwrites out and err on every call.
    WriteRun(work / "a/run-001", 1, "failed", Summary(10, 20));
    WriteRun(work / "b/run-001", 1, "complete", Summary(10, 20));
    std::string out, err;
    EXPECT_EQ(Compare({work / "a", work / "b"}, out, err), 2);
    EXPECT_NE(err.find("(A) has no complete run"), std::string::npos) << err;
    EXPECT_EQ(Compare({work / "b", work / "none"}, out, err), 2);
    EXPECT_NE(err.find("(B) does not exist"), std::string::npos) << err;
    EXPECT_EQ(Compare({work / "b"}, out, err), 2);
    EXPECT_NE(err.find("two study folders are needed"), std::string::npos) << err;
}

} // namespace

namespace {

TEST(StudyStatisticsTest, CollectNamesWhatItCannotUse) {
    simtest::TempDir work("collect");
    fs::create_directories(work / "empty");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Usage errors exit 2: no folder, a missing folder, a folder without run folders, and a
    // tolerance outside (0, 100], given here in the --tolerance= form.
    for (const Case& c :
         {Case{{}, 2, "simhost collect: no study folder given\nUsage: simhost collect"},
          Case{{work / "none"}, 2, "the study folder " + work / "none" + " does not exist"},
          Case{{work / "empty"}, 2, " holds no run folders"},
          Case{{"--tolerance=200", work / "empty"},
               2,
               "--tolerance expects a percentage above 0 and at most 100, not \"200\""}}) {
        std::ostringstream out, err;
        EXPECT_EQ(simhost::RunCollect(c.args, out, err), c.code);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    // A run that failed: named, left out, and the exit code says so.
    WriteRun(work / "study/run-001", 1, "complete", Summary(10, 20));
    WriteRun(work / "study/run-002", 2, "failed", Summary(10, 20));
    std::ostringstream out, err;
    // --tolerance also takes its value as a separate argument. collect exits 1 as it leaves run 2
    // out and names its number, folder, outcome, exit code and first error; study-runs.csv still
    // lists every run with its reason.
    EXPECT_EQ(simhost::RunCollect({"--tolerance", "5", work / "study"}, out, err), 1);
    EXPECT_EQ(err.str(), "simhost collect: run 2 (run-002): failed, exit code 1: at 0:00:05: "
                         "broken\n");
    EXPECT_EQ(ReadFile(work / "study/study-runs.csv"),
              "run,seed,folder,outcome,exit_code,reason\n1,1,run-001,complete,0,\n"
              "2,2,run-002,failed,1,at 0:00:05: broken\n");
    EXPECT_NE(ReadFile(work / "study/study.txt").find("tolerance e = 5 % of the mean"),
              std::string::npos);
}

// The settings of an hour with 300 s of warm-up, as run.csv holds them.
simhost::RunInfo HourRun() {
    // The digests come from fixed contents, so every call gives equal digests; the scenario is
    // left to WriteRun.
    simhost::RunInfo info;
    info.duration = 3600;
    info.warmUp = 300;
    info.interval = "0";
    info.stepsPerSecond = "1";
    info.scenarioDigest = simhost::ContentDigest({"scenario"});
    info.configurationDigest = simhost::ContentDigest({"k101", "k102"});
    info.supplyDigest = simhost::ContentDigest({"supply"});
    info.version = "1.0.0";
    return info;
}

// Runs made otherwise than the others do not make one study: collect refuses them, naming every
// difference, unless the user means it; run.csv files of before these settings pass.
TEST(StudyStatisticsTest, CollectRefusesRunsMadeOtherwiseUnlessAllowed) {
    struct Case {
        const char* name;
        std::function<void(simhost::RunInfo&)> change;
        std::string line; // what collect says of run 4
    };
    // Only run 4 changes. collect must list every setting that differs, each with run 1's value in
    // parentheses, exit kExitUsage and write no study.csv; with --allow-mixed it exits 0, repeats
    // the same line as a warning and gathers all four runs.
    const Case cases[] = {
        {"shorter, no warm-up",
         [](simhost::RunInfo& i) {
             i.duration = 1800;
             i.warmUp = 0;
         },
         "run 4 (run-004) was made otherwise than run 1: duration 1800 (run 1: 3600), warm_up 0 "
         "(run 1: 300)"},
        {"another supply",
         [](simhost::RunInfo& i) { i.supplyDigest = simhost::ContentDigest({"other supply"}); },
         "run 4 (run-004) was made otherwise than run 1: supply_digest " +
             simhost::ContentDigest({"other supply"}) +
             " (run 1: " + simhost::ContentDigest({"supply"}) + ")"},
        {"two steps per second, another simhost",
         [](simhost::RunInfo& i) {
             i.stepsPerSecond = "2";
             i.version = "1.1.0";
         },
         "run 4 (run-004) was made otherwise than run 1: steps_per_second 2 (run 1: 1), "
         "simhost_version 1.1.0 (run 1: 1.0.0)"},
        {"a run.csv without the settings",
         [](simhost::RunInfo& i) {
             // Every setting but duration and warm-up returns to RunInfo's defaults, as in a
             // run.csv without those settings; such a run must pass with no message at all.
             i = simhost::RunInfo();
             i.duration = 3600;
             i.warmUp = 300;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simtest::TempDir work("mixed");
        for (uint32_t k = 1; k <= 4; ++k) {
            simhost::RunInfo info = HourRun();
            if (k == 4) c.change(info);
            info.scenario = "s";
            WriteRun(work / ("study/" + simhost::RunFolderName(static_cast<int>(k))), k, "complete",
                     Summary(10 + k, 20), {}, info);
        }
        std::ostringstream out, err;
        const int code = simhost::RunCollect({work / "study"}, out, err);
        // An empty expected line marks the case that must pass silently.
        if (c.line.empty()) {
            EXPECT_EQ(code, 0) << err.str();
            EXPECT_EQ(err.str(), "");
            continue;
        }
        EXPECT_EQ(code, simhost::kExitUsage);
        EXPECT_EQ(err.str(), "simhost collect: " + c.line +
                                 "\nsimhost collect: the runs were not made alike, so their "
                                 "figures do not belong to one study; --allow-mixed collects "
                                 "them all the same\n");
        EXPECT_FALSE(fs::exists(work / "study/study.csv"));
        std::ostringstream out2, err2;
        EXPECT_EQ(simhost::RunCollect({"--allow-mixed", work / "study"}, out2, err2), 0);
        EXPECT_EQ(err2.str(), "simhost collect: warning: " + c.line + "\n");
        // ",mean_delay_s,4," shows that all four runs were gathered.
        EXPECT_NE(ReadFile(work / "study/study.csv").find(",mean_delay_s,4,"), std::string::npos);
    }
}

// compare: studies of other analysis periods are refused; runs of the seeds both studies ran are
// paired (with how many said), Welch's t only where fewer than two seeds are shared.
// With intervals every figure of every interval is a figure of the study and of a comparison,
// named by its interval on the clock; the texts stay with the whole period and say where the
// intervals' figures are.
TEST(StudyStatisticsTest, EveryIntervalHasItsFiguresInStudiesAndComparisons) {
    simtest::TempDir work("intervals");
    // Every run gets a first interval of 10 throughout, then K1's delay before 9:15 (`before`) and
    // after it (`after`). K1 is named plain "K1" here but "K1, west" in summary.csv, which lets
    // the checks below tell interval rows from whole-period rows.
    auto intervals = [](double before, double after) {
        std::ostringstream s;
        s << "from_s,to_s,from_clock,to_clock,level,controller,signal_group,name,mean_delay_s,"
             "level_of_service\n"
          << "300.0,900.0,08:35:00,08:45:00,signal_group,101,1,K1,10,A\n"
          << "300.0,900.0,08:35:00,08:45:00,junction,101,,Main,10,A\n"
          << "1800.0,2700.0,09:00:00,09:15:00,signal_group,101,1,K1," << before << ",B\n"
          << "2700.0,3600.0,09:15:00,09:30:00,signal_group,101,1,K1," << after << ",B\n";
        return s.str();
    };
    // A's K1 delays are 11, 12, 13 before 9:15 and 21, 22, 23 after; B's are 13, 14, 15 before and
    // the same as A's after; both studies have the same summaries.
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::string a = work / ("a/" + simhost::RunFolderName(static_cast<int>(seed)));
        const std::string b = work / ("b/" + simhost::RunFolderName(static_cast<int>(seed)));
        WriteRun(a, seed, "complete", Summary(10 + seed, 20));
        WriteFile(a + "/intervals.csv", intervals(10 + seed, 20 + seed));
        WriteRun(b, seed, "complete", Summary(10 + seed, 20));
        WriteFile(b + "/intervals.csv", intervals(12 + seed, 20 + seed));
    }
    const std::vector<simhost::StudyRun> runs = simhost::ReadStudyFolder(work / "a");
    const std::string csv =
        simhost::StudyCsv(simhost::GatherFigures(runs), simhost::kDefaultTolerance);
    // 11 + seed: mean 12, sd 1; the whole period keeps its row without an interval.
    EXPECT_NE(csv.find("\nsignal_group,101,1,K1,mean_delay_s,3,12,1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",09:00:00-09:15:00\n"), std::string::npos) << csv;
    // After 9:15, K1's 21 to 23 give mean 22 and sd 1.
    EXPECT_NE(csv.find("\nsignal_group,101,1,K1,mean_delay_s,3,22,1,"), std::string::npos) << csv;
    // The 08:35 junction row is constant 10: sd 0, interval 10..10, one required run, and the
    // interval named by its clock times.
    EXPECT_NE(csv.find("\njunction,101,,Main,mean_delay_s,3,10,0,10,10,1,08:35:00-08:45:00\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\nsignal_group,101,1,\"K1, west\",mean_delay_s,3,12,1,"), std::string::npos)
        << csv;
    const std::string text =
        simhost::StudyText("t", runs, simhost::GatherFigures(runs), simhost::kDefaultTolerance);
    // study.txt gives no interval's clock time, only the pointer to study.csv.
    EXPECT_EQ(text.find("09:00:00"), std::string::npos) << text;
    EXPECT_NE(text.find("The figures of every interval, with their 95 % intervals, are in "
                        "study.csv (column interval)."),
              std::string::npos)
        << text;

    std::string out, err;
    ASSERT_EQ(Compare({work / "a", work / "b", "--output", work / "cmp"}, out, err), 0) << err;
    const std::string compare = ReadFile(work / "cmp/compare.csv");
    // Two more in the interval before 9:00 on the same seeds, nothing after it.
    EXPECT_NE(compare.find("\nsignal_group,101,1,K1,mean_delay_s,12,14,2,2,2,yes,paired,"
                           "09:00:00-09:15:00,0,0,worse\n"),
              std::string::npos)
        << compare;
    // After 9:15 both studies hold 21 to 23 on the same seeds: difference 0, p 1, no difference.
    EXPECT_NE(compare.find("\nsignal_group,101,1,K1,mean_delay_s,22,22,0,0,0,no,paired,"
                           "09:15:00-09:30:00,1,1,no difference\n"),
              std::string::npos)
        << compare;
    // The report counts only the whole period's figures, and A's and B's summaries are the same,
    // so none of them differs.
    EXPECT_NE(
        out.find("0 of 2 tested figures differ significantly after Holm's adjustment for 2 tests"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("are in compare.csv (column interval)."), std::string::npos) << out;
}

TEST(StudyStatisticsTest, CompareRefusesOtherPeriodsAndPairsTheSharedSeeds) {
    struct Case {
        const char* name;
        std::vector<uint32_t> seedsB;
        double warmUpB;
        int code;
        std::string said; // on standard output (0) or error
        const char* test; // of K1's mean delay row
    };
    // K1 is 10 + seed in A and 11 + seed in B, so every shared seed differs by 1. Warm-up 0 in B
    // against A's 300 must exit 2 with the period message and no output folder. Seeds 3, 2, 1 pair
    // by seed, not by folder position, and a single shared seed is too few to pair, so Welch's t
    // is used.
    const Case cases[] = {
        {"another warm-up",
         {1, 2, 3},
         0,
         2,
         "simhost compare: the studies' figures cover different periods: warm_up 300 in A, 0 in B",
         ""},
        {"three of five seeds shared",
         {1, 2, 3, 8, 9},
         300,
         0,
         "test: paired t on the 3 seeds both studies ran; the runs of the other seeds are left out",
         ",yes,paired,,"},
        {"the same seeds",
         {3, 2, 1},
         300,
         0,
         "test: paired t on the runs of equal seeds (both studies used the same 3 seeds)",
         ",yes,paired,,"},
        {"one seed shared",
         {1, 7, 8},
         300,
         0,
         "test: Welch's t (the studies share one seed, too few to pair)",
         ",welch,,"},
        {"none shared",
         {4, 5, 6},
         300,
         0,
         "test: Welch's t (the studies share no seed)",
         ",welch,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simtest::TempDir work("periods");
        simhost::RunInfo a = HourRun(), b = HourRun();
        b.warmUp = c.warmUpB;
        // K1's delay: 10 + seed in A, one more in B; K2 the same in both.
        for (uint32_t seed : {1u, 2u, 3u})
            WriteRun(work / ("a/" + simhost::RunFolderName(static_cast<int>(seed))), seed,
                     "complete", Summary(10 + seed, 20), {}, a);
        for (std::size_t i = 0; i < c.seedsB.size(); ++i)
            WriteRun(work / ("b/" + simhost::RunFolderName(static_cast<int>(i) + 1)), c.seedsB[i],
                     "complete", Summary(11 + c.seedsB[i], 20), {}, b);
        std::string out, err;
        ASSERT_EQ(Compare({work / "a", work / "b", "--output", work / "cmp"}, out, err), c.code)
            << err;
        if (c.code != 0) {
            EXPECT_EQ(err.rfind(c.said, 0), 0u) << err;
            EXPECT_FALSE(fs::exists(work / "cmp"));
            continue;
        }
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        const std::string csv = ReadFile(work / "cmp/compare.csv");
        // The K1 row is the first line from the first "signal_group,101,1," on; the test column is
        // looked for there only.
        const std::string row = csv.substr(csv.find("signal_group,101,1,"));
        EXPECT_NE(row.substr(0, row.find('\n') + 1).find(c.test), std::string::npos) << csv;
    }
}

// run.csv comes among the first outputs: a folder whose marker tells that the outputs after it
// are missing is no complete run, however run.csv ended.
TEST(StudyStatisticsTest, ARunWhoseMarkerTellsOfMissingOutputsIsNotComplete) {
    struct Case {
        const char* marker;
        const char* outcome;
        std::string reason;
    };
    // The marker is the "run:" line of simhost-output.txt, while run-002's run.csv says complete
    // in every case. A marker that starts "incomplete" counts as incomplete though it ends with ";
    // complete", and "in progress" means its outputs were never all written.
    for (const Case& c :
         {Case{"complete", "complete", ""},
          Case{"incomplete: not written: signals_full.svg, report.html; complete", "incomplete",
               "its marker says incomplete: not written: signals_full.svg, report.html; complete"},
          Case{"in progress", "incomplete",
               "its outputs were not all written (the marker still says \"in progress\")"}}) {
        SCOPED_TRACE(c.marker);
        simtest::TempDir work("marker");
        WriteRun(work / "study/run-001", 1, "complete", Summary(10, 20));
        WriteRun(work / "study/run-002", 2, "complete", Summary(12, 22));
        WriteFile(work / "study/run-002/simhost-output.txt",
                  std::string("This folder holds the outputs of a simhost run.\nrun: ") + c.marker +
                      "\nfiles:\nrun.csv\n");
        const simhost::StudyRun run = simhost::ReadRunFolder(work / "study/run-002", 2);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.reason, c.reason);
        // The summary is loaded only for a run that counts as complete.
        EXPECT_EQ(run.summary.has_value(), run.Complete());
        // collect leaves it out and names it.
        std::ostringstream out, err;
        // collect exits 1 when it leaves a run out; the exit code in its message is 0 because
        // WriteRun wrote run.csv as complete.
        EXPECT_EQ(simhost::RunCollect({"--tolerance", "5", work / "study"}, out, err),
                  run.Complete() ? 0 : 1);
        if (!run.Complete()) {
            EXPECT_EQ(err.str(), "simhost collect: run 2 (run-002): incomplete, exit code 0: " +
                                     c.reason + "\n");
        }
    }
}

} // namespace
