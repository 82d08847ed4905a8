// The simhost program in the test process: command line, exit codes, the output folder.
#include "SimhostTestSupport.h"
#include "tests/common/SmallDisk.h"

#include "simhost/App.h"
#include "simhost/Options.h"
#include "simhost/OutputFolder.h"
#include "simhost/Outputs.h"
#include "simhost/RunInfo.h"
#include "simhost/Study.h"

#include "abi/CoreAbi.h"
#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using simtest::Core;
using simtest::ReadFile;
using simtest::TempDir;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs simhost::RunSimhost in the test process, with string streams in place of standard output
// and error, and returns the exit code with both texts. No child process is started, so the test
// core and its event hooks are shared with the test.
Outcome Simhost(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = simhost::RunSimhost(args, out, err);
    return {code, out.str(), err.str()};
}

// Names and contents of the files of a folder.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    // Keys are full path strings and only regular files are kept. Two snapshots are equal only
    // when the same files at the same paths have identical contents; folders alone, empty ones
    // included, leave no trace.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
    return files;
}

// Each test gets its own temporary folder holding a fresh copy of the example scenario. A test may
// rewrite the scenario or a controller's configuration without touching the examples or other
// tests.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test core is shared by every test in the process. Clearing it before and after each
        // test keeps hooks set with onEvent, and events recorded by one test, out of the counts
        // and checks of the next.
        Core().Clear();
        // The copy goes into this test's folder, and scenario_ names the copied scenario file, so
        // runs read and may change only that copy.
        fs::copy(SIMHOST_EXAMPLES_DIR "/hauptstrasse", scenarioDir_);
        scenario_ = scenarioDir_ + "/hauptstrasse.scenario.xml";
    }
    void TearDown() override { Core().Clear(); }

    // Declared before scenarioDir_, whose initializer uses it. Members are initialized in
    // declaration order, so moving this below scenarioDir_ would have it read an unconstructed
    // dir_.
    TempDir dir_{"app"};
    std::string scenarioDir_ = dir_ / "hauptstrasse";
    std::string scenario_;
};

TEST_F(AppTest, ARunFillsTheOutputFolderAndLeavesTheScenarioAlone) {
    // Taken before the run and compared afterwards, to show that a run writes nothing into the
    // scenario's own folder.
    const auto before = Snapshot(scenarioDir_);
    const std::string out = dir_ / "out";
    // -DEBUG counts only as the first argument (see OptionsTest). The later runs in this file
    // leave it out.
    const Outcome r = Simhost(
        {"-DEBUG", "--console", "--quiet", "--server", "coupling", "--duration", "400", "--library",
         simtest::ControllerLibraryWithTestCore(dir_), "--output", out, scenario_});
    // ASSERT rather than EXPECT: every later check reads files of the run, which are meaningless
    // if it failed; the error text is printed to show why.
    ASSERT_EQ(r.code, simhost::kExitOk) << r.err;
    EXPECT_NE(r.out.find("400 of 400 steps"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(scenarioDir_), before);

    // Besides the tables and diagrams, a run copies the scenario, both configuration files and the
    // supply file into the output folder, and writes the marker simhost-output.txt.
    for (const char* name : {"timeline.csv", "records.csv", "signals.svg", "signals_full.svg",
                             "summary.txt", "summary.csv", "report.html", "k101.xml", "k102.xml",
                             "velx_supply.xml", "hauptstrasse.scenario.xml", "simhost-output.txt"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    // The marker lists the files written, one per line. Searching with a newline on both sides
    // matches the whole line report.html, not some longer name that contains it.
    EXPECT_NE(ReadFile(out + "/simhost-output.txt").find("\nreport.html\n"), std::string::npos);
    // The configuration copy must be byte for byte the scenario folder's file.
    EXPECT_EQ(ReadFile(out + "/k101.xml"), ReadFile(scenarioDir_ + "/k101.xml"));
    // run.csv: how the run went, then what else its figures depend on.
    const std::string info = ReadFile(out + "/run.csv");
    // No --interval is given, hence interval 0. Each digest is computed with the same
    // ContentDigest over the file contents; the configuration digest takes k101.xml then k102.xml,
    // in that order. The text stops at "simhost_version,", so the version value itself is not
    // checked.
    const std::string settings =
        "interval,0\nsteps_per_second,1\nscenario_digest," +
        simhost::ContentDigest({ReadFile(scenario_)}) + "\nconfiguration_digest," +
        simhost::ContentDigest(
            {ReadFile(scenarioDir_ + "/k101.xml"), ReadFile(scenarioDir_ + "/k102.xml")}) +
        "\nsupply_digest," + simhost::ContentDigest({ReadFile(scenarioDir_ + "/velx_supply.xml")}) +
        "\nsimhost_version,";
    // rfind(prefix, 0) can only find a match starting at position 0, so comparing its result with
    // 0 is a starts-with test. No --seed is given, so the seed line shows the one the run used
    // without it.
    EXPECT_EQ(
        info.rfind("key,value\nscenario,hauptstrasse\nseed,20240514\nduration,400\nwarm_up,0\n"
                   "steps,400\nplanned_steps,400\noutcome,complete\nexit_code,0\nfirst_error,\n" +
                       settings,
                   0),
        0u)
        << info;

    // The test core commands nothing: every signal group keeps its initial red.
    const std::string timeline = ReadFile(out + "/timeline.csv");
    // The header, then the first row: 0.00 s, controller 101, group 1, red with code 4, and empty
    // cycle_second and program.
    EXPECT_EQ(timeline.rfind("time,controller,signal_group,state_name,state_code,cycle_second,"
                             "program\n0.00,101,1,red,4,,\n",
                             0),
              0u);
    // One header line plus 14 rows. With no commands, each of the 10 + 4 signal groups of the two
    // controllers gets only its row at 0 s.
    EXPECT_EQ(std::count(timeline.begin(), timeline.end(), '\n'), 1 + 14);

    const std::string svg = ReadFile(out + "/signals.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("K101 Hauptstraße / Bahnhofstraße (101)"), std::string::npos);
    // The short diagram covers 0 s to 300 s of the 400 s run, so the full one is written as well.
    // In the 100 s run below there is no full diagram.
    EXPECT_NE(svg.find("0 s to 300 s of 400 s"), std::string::npos);
    EXPECT_NE(ReadFile(out + "/signals_full.svg").find("0 s to 400 s of 400 s"), std::string::npos);

    const std::string summary = ReadFile(out + "/summary.txt");
    // The spaces are those of the summary's aligned columns. Changing that alignment breaks every
    // find of this kind in this file.
    EXPECT_NE(summary.find("steps:              400 of 400"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Controller 102  K102 Hauptstraße / Schillerstraße"), std::string::npos);
    EXPECT_NE(summary.find("errors: none"), std::string::npos);
    EXPECT_NE(summary.find("result:             complete\n"), std::string::npos);
    EXPECT_NE(summary.find("left to the coupling (--server coupling)"), std::string::npos);
    // The test core commands no signal state: two warnings, counted once on standard error.
    EXPECT_EQ(r.err, "simhost: errors: 0, warnings: 2; see " + out + "/summary.txt\n");

    // A shorter run into the same folder leaves no diagram of the longer one behind, and
    // keeps what the user put there.
    simtest::WriteFile(out + "/notes.txt", "mine");
    // A second run into the same output folder, 100 s long and without -DEBUG.
    const Outcome again =
        Simhost({"--console", "--quiet", "--server", "coupling", "--duration", "100", "--library",
                 simtest::ControllerLibraryWithTestCore(dir_), "--output", out, scenario_});
    ASSERT_EQ(again.code, simhost::kExitOk) << again.err;
    // A 100 s run fits the short diagram, so no full diagram is written, and the one left by the
    // 400 s run is gone.
    EXPECT_FALSE(fs::exists(out + "/signals_full.svg"));
    EXPECT_NE(ReadFile(out + "/summary.txt").find("100 of 100"), std::string::npos);
    // The user's file survives the rewrite of the folder.
    EXPECT_EQ(ReadFile(out + "/notes.txt"), "mine");
    // notes.txt is not listed in the new marker, so simhost does not claim it as its own.
    EXPECT_EQ(ReadFile(out + "/simhost-output.txt").find("notes.txt"), std::string::npos);
}

// --warm-up 100 and --interval=100 on a 300 s run: the figures cover 100 s to 300 s, in two
// intervals of 100 s.
TEST_F(AppTest, AWarmUpAndIntervalsGiveTheFiguresOfTheRestOfTheRun) {
    const std::string out = dir_ / "out";
    const Outcome r =
        Simhost({"--console", "--quiet", "--server", "coupling", "--duration", "300", "--warm-up",
                 "100", "--interval=100", "--library", simtest::ControllerLibraryWithTestCore(dir_),
                 "--output", out, scenario_});
    ASSERT_EQ(r.code, simhost::kExitOk) << r.err;
    EXPECT_NE(ReadFile(out + "/summary.txt")
                  .find("\nfigures:            cover 100 s to 300 s (the first 100 s are "
                        "warm-up); per 100 s in intervals.csv\n"),
              std::string::npos);
    // getline drops each newline and yields no empty last entry for text that ends in one. A file
    // with a header and N rows gives N + 1 entries.
    auto lines = [](const std::string& text) {
        std::vector<std::string> rows;
        std::istringstream in(text);
        for (std::string row; std::getline(in, row);)
            rows.push_back(row);
        return rows;
    };
    const auto junctions = lines(ReadFile(out + "/junctions.csv"));
    // The header plus one row for each controller, 101 then 102.
    ASSERT_EQ(junctions.size(), 3u);
    EXPECT_EQ(junctions[1].rfind("101,\"K101 ", 0), 0u) << junctions[1];
    // The last 14 characters of 102's row; the figures' span 100.0 to 300.0 is among them.
    EXPECT_EQ(junctions[2].substr(junctions[2].size() - 14), ",100.0,300.0,0") << junctions[2];
    // Two intervals of the two controllers' 10 and 4 signal groups and their junctions.
    const auto intervals = lines(ReadFile(out + "/intervals.csv"));
    // 1 header + 2 intervals × (11 + 5). Each controller gives a row per signal group plus one
    // junction row: 10 + 1 for 101 and 4 + 1 for 102.
    ASSERT_EQ(intervals.size(), 1u + 2 * (11 + 5));
    EXPECT_EQ(intervals[0] + "\n", simhost::kIntervalsHeader);
    // The clock times follow from a clock of 08:30:00 at 0 s: 100 s later is 08:31:40, 200 s later
    // is 08:33:20.
    EXPECT_EQ(intervals[1].rfind("100.0,200.0,08:31:40,08:33:20,signal_group,101,1,", 0), 0u)
        << intervals[1];
    // Rows 1 to 10 are 101's groups, so row 11 is its junction row for the first interval.
    EXPECT_EQ(intervals[11].rfind("100.0,200.0,08:31:40,08:33:20,junction,101,,", 0), 0u)
        << intervals[11];
    // Row 32 is the last row. The first interval takes rows 1 to 16, the second rows 17 to 32, and
    // 102's junction comes last.
    EXPECT_EQ(intervals[32].rfind("200.0,300.0,08:33:20,08:35:00,junction,102,,", 0), 0u)
        << intervals[32];
    // A sample a second for the 9 approaches with vehicles, from 101 s to 300 s.
    const auto queues = lines(ReadFile(out + "/queues.csv"));
    // From 101 s to 300 s there are 200 samples, each for 9 approaches: 1800 rows plus the header.
    // The warm-up's 100 s yield none.
    ASSERT_EQ(queues.size(), 1u + 200 * 9);
    // The first sample is at 101 s, the first second after the warm-up, for controller 101.
    EXPECT_EQ(queues[1].rfind("101,101,1,", 0), 0u) << queues[1];
    // The last sample, at 300 s, belongs to controller 102.
    EXPECT_EQ(queues.back().rfind("300,102,3,", 0), 0u) << queues.back();
    // The header of delays.csv must be the exported constant, which takes a newline that the line
    // splitting dropped.
    EXPECT_EQ(lines(ReadFile(out + "/delays.csv")).at(0) + "\n", simhost::kDelaysHeader);

    // Without intervals there is no file of them, and none is left from before.
    const Outcome again =
        Simhost({"--console", "--quiet", "--server", "coupling", "--duration", "50", "--library",
                 simtest::ControllerLibraryWithTestCore(dir_), "--output", out, scenario_});
    ASSERT_EQ(again.code, simhost::kExitOk) << again.err;
    // No --interval this time: the intervals.csv of the previous run must not remain, while
    // junctions.csv is written on every run.
    EXPECT_FALSE(fs::exists(out + "/intervals.csv"));
    EXPECT_TRUE(fs::exists(out + "/junctions.csv"));
    EXPECT_NE(ReadFile(out + "/summary.txt")
                  .find("\nfigures:            cover 0 s to 50 s (the whole run)\n"),
              std::string::npos);
}

// The scenario is given warmUp="200". Both cases must fail on usage before any output folder is
// made.
TEST_F(AppTest, AWarmUpThatLeavesNoTimeIsAUsageError) {
    std::string text = ReadFile(scenario_);
    simtest::ReplaceAll(text, "<SimhostScenario ", "<SimhostScenario warmUp=\"200\" ");
    simtest::WriteFile(scenario_, text);
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The first case shows the scenario's warm-up exceeding --duration. The second shows that
    // --warm-up equal to the duration is refused too: it must be strictly shorter.
    for (const Case& c : {Case{{"--duration", "150"},
                               "the scenario's warmUp (200 s) must be shorter than the "
                               "duration (150 s): no time would be left for the figures"},
                          Case{{"--warm-up", "300", "--duration", "300"},
                               "--warm-up (300 s) must be shorter than the duration (300 s)"}}) {
        std::vector<std::string> args = c.args;
        // The options shared by both cases go after each case's own, with the scenario file last.
        args.insert(args.end(), {"--console", "--output", dir_ / "out", scenario_});
        const Outcome r = Simhost(args);
        EXPECT_EQ(r.code, simhost::kExitUsage);
        EXPECT_EQ(r.err.rfind(std::string("simhost: ") + c.reason, 0), 0u) << r.err;
        // The check comes before the output folder is prepared, so it must not exist.
        EXPECT_FALSE(fs::exists(dir_ / "out"));
    }
}

// With no --output, the folder is simhost-out/<scenario name> below the current directory. That is
// why the test changes the current directory to its own folder.
TEST_F(AppTest, TheDefaultOutputFolderIsNamedAfterTheScenario) {
    const fs::path old = fs::current_path();
    fs::current_path(dir_.Path());
    const Outcome r =
        Simhost({"--console", "--quiet", "--server", "coupling", "--duration", "5", "--library",
                 simtest::ControllerLibraryWithTestCore(dir_), scenario_});
    // Restored before the ASSERT below. A failing ASSERT returns at once and would otherwise leave
    // later tests in this folder.
    fs::current_path(old);
    ASSERT_EQ(r.code, simhost::kExitOk) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "simhost-out/hauptstrasse/timeline.csv"));
}

TEST_F(AppTest, AnErrorOfTheControllerLibraryGivesExitCodeOne) {
    // At every calculation the hook calls back into the coupling with controller number 4711,
    // which the library does not know, so each calculation ends in a library error.
    Core().onEvent = [](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        if (e.name == "mavoCalculate")
            simtest::Callback<TSC_CycleSecond>(lookup, 201)(4711); // no such controller
    };
    const std::string out = dir_ / "out";
    const Outcome r =
        Simhost({"--console", "--quiet", "--server", "coupling", "--duration", "50", "--library",
                 simtest::ControllerLibraryWithTestCore(dir_), "--output", out, scenario_});
    // By default the run stops after the step with the first error.
    EXPECT_EQ(r.code, simhost::kExitControllerErrors);
    // The first error, once, with the counts.
    // (The step is finished: the core of controller 102 makes the same mistake.)
    EXPECT_EQ(r.err,
              "simhost: error: first error at 1.00 s: controller 101, calculate (3): the coupling "
              "reported: Allgemeiner Fehler! Funktion: LSA_PUFF.SetLSAPuffer Grund: SC No. 4711 "
              "not found! (and 1 further error after it)\n"
              "simhost: the run stopped after 1 of 50 steps (--on-error continue would go on)\n"
              "simhost: errors: 2, warnings: 2; see " +
                  out + "/summary.txt\n");
    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("steps:              1 of 50"), std::string::npos) << summary;
    EXPECT_NE(summary.find("result:             PARTIAL: stopped after 1 of 50 steps by the "
                           "first error"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("errors: 2; the first, at 1.00 s: controller 101, calculate (3)"),
              std::string::npos)
        << summary;
    // Some line of the summary is marked "(error)".
    EXPECT_NE(summary.find("(error)"), std::string::npos) << summary;
    EXPECT_NE(ReadFile(out + "/summary.csv").find(",1.0,1,"), std::string::npos)
        << "partial in the table too";
    // What a study reads: an error makes the run a failed one.
    const std::string info = ReadFile(out + "/run.csv");
    // run.csv records 1 of 50 steps, the outcome failed, exit code 1, and the quoted first error,
    // which a study reads.
    EXPECT_NE(info.find("\nsteps,1\nplanned_steps,50\noutcome,failed\nexit_code,1\n"
                        "first_error,\"at 1.00 s: controller 101, calculate (3): the coupling "),
              std::string::npos)
        << info;
}

// Each case is a command line and a part of the message it must put on standard error.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// Every bad command line gives kExitUsage, names its mistake and shows the usage text, all on
// standard error.
TEST_P(UsageTest, BadCommandLinesGiveExitCodeTwo) {
    const Outcome r = Simhost(GetParam().args);
    EXPECT_EQ(r.code, simhost::kExitUsage);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: simhost"), std::string::npos);
}

// The cases are: no arguments, -DEBUG alone, an unknown option, a duration that is not a number, a
// zero duration, an option missing its value at the end, a negative seed, a value given to a flag,
// and two scenario files.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(UsageCase{{}, "no scenario file given"},
                      UsageCase{{"-DEBUG"}, "no scenario file given"},
                      UsageCase{{"--bogus", "s.xml"}, "unknown option --bogus"},
                      UsageCase{{"--duration", "ten", "s.xml"},
                                "--duration expects a number of seconds"},
                      UsageCase{{"--duration=0", "s.xml"}, "--duration expects a number"},
                      UsageCase{{"s.xml", "--seed"}, "--seed needs a value"},
                      UsageCase{{"--seed", "-3", "s.xml"}, "--seed expects a whole number"},
                      UsageCase{{"--console=yes", "s.xml"}, "--console takes no value"},
                      UsageCase{{"a.xml", "b.xml"}, "only one scenario file can be given"}));

// ParseOptions directly, with no run. A later -DEBUG does not set debug, and s.xml is still the
// scenario.
TEST(OptionsTest, DebugCountsOnlyAsTheFirstArgument) {
    EXPECT_TRUE(simhost::ParseOptions({"-DEBUG", "s.xml"}).debug);
    const simhost::Options later = simhost::ParseOptions({"s.xml", "-DEBUG"});
    EXPECT_FALSE(later.debug);
    EXPECT_EQ(later.scenario, "s.xml");
    // Both "--name=value" and "--name value" are accepted. Values land in optional fields; console
    // stays false when --console is not given.
    const simhost::Options all = simhost::ParseOptions(
        {"--output=o", "--duration", "12.5", "--seed=9", "--library", "l.so", "--quiet", "x.xml"});
    EXPECT_EQ(*all.output, "o");
    EXPECT_DOUBLE_EQ(*all.duration, 12.5);
    EXPECT_EQ(*all.seed, 9u);
    EXPECT_EQ(*all.library, "l.so");
    EXPECT_TRUE(all.quiet);
    EXPECT_FALSE(all.console);
}

// --help writes to standard output and succeeds. The parts checked cover the usage line, exit
// codes, outputs, the scenario format, Ctrl-C and --on-error.
TEST_F(AppTest, HelpExplainsAndSucceeds) {
    const Outcome r = Simhost({"--help"});
    EXPECT_EQ(r.code, simhost::kExitOk);
    for (const char* part : {"Usage: simhost [-DEBUG]", "Exit codes:", "timeline.csv",
                             "<SimhostScenario", "Ctrl-C", "--on-error"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Each scenario problem names the file. A file that cannot be opened is one; a bad attribute value
// is another, with its line number.
TEST_F(AppTest, ScenarioProblemsGiveExitCodeTwoAndNameTheFile) {
    const Outcome missing = Simhost({dir_ / "none.xml"});
    EXPECT_EQ(missing.code, simhost::kExitUsage);
    EXPECT_NE(missing.err.find(dir_ / "none.xml" + ": cannot be opened"), std::string::npos)
        << missing.err;

    const std::string bad = dir_ / "bad.xml";
    simtest::WriteFile(bad, "<SimhostScenario duration=\"-5\"/>");
    const Outcome invalid = Simhost({bad});
    EXPECT_EQ(invalid.code, simhost::kExitUsage);
    EXPECT_NE(invalid.err.find(bad + ": line 1: attribute 'duration' is -5"), std::string::npos)
        << invalid.err;

    // The scenario refers to a configuration file that does not exist; this is reported with the
    // controller's number.
    const std::string noConfig = scenarioDir_ + "/other.xml";
    simtest::WriteFile(noConfig, "<SimhostScenario><Controller number=\"1\" config=\"gone.xml\">"
                                 "<SignalGroup number=\"1\"/></Controller></SimhostScenario>");
    const Outcome config = Simhost({"--library", simtest::ControllerLibraryWithTestCore(dir_),
                                    "--output", dir_ / "o", noConfig});
    EXPECT_EQ(config.code, simhost::kExitUsage);
    EXPECT_NE(config.err.find("the configuration file \"gone.xml\" of controller 1 does not exist"),
              std::string::npos)
        << config.err;
}

// A library path that cannot be loaded gives kExitLibrary and names the path.
TEST_F(AppTest, ALibraryThatCannotBeLoadedGivesExitCodeThree) {
    const std::string out = dir_ / "out";
    const Outcome missing = Simhost({"--library", dir_ / "nothing.so", "--output", out, scenario_});
    EXPECT_EQ(missing.code, simhost::kExitLibrary);
    EXPECT_NE(missing.err.find(dir_ / "nothing.so: cannot be loaded"), std::string::npos)
        << missing.err;

    // The test core is a shared library, but not a controller library.
    const Outcome wrong = Simhost({"--library", TESTCORE_PATH, "--output", out, scenario_});
    EXPECT_EQ(wrong.code, simhost::kExitLibrary);
    EXPECT_NE(wrong.err.find("not a controller library, it lacks the export(s) ControllerSetValue "
                             "ControllerGetValue ControllerExecuteCommand"),
              std::string::npos)
        << wrong.err;
    // The library is checked before the output folder is prepared.
    EXPECT_FALSE(fs::exists(out)) << "nothing is prepared without a library";
}

} // namespace

namespace {

// simhost with the test core: no VELX server needed.
Outcome WithTestCore(const TempDir& dir, std::vector<std::string> args) {
    // The options every run with the test core needs come first, so a test passes only what it
    // varies.
    std::vector<std::string> all = {"--console", "--quiet",
                                    "--server",  "coupling",
                                    "--library", simtest::ControllerLibraryWithTestCore(dir)};
    all.insert(all.end(), args.begin(), args.end());
    return Simhost(all);
}

// Each case prepares the path runs/out in a fresh folder, then runs 5 s into it. The result is
// either a normal run or a usage error with a message, leaving the folder as it was.
TEST_F(AppTest, OnlyANewAnEmptyOrAnEarlierOutputFolderIsWrittenInto) {
    struct Case {
        const char* what;
        std::function<void(const std::string& out)> prepare;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"new, two levels deep", [](const std::string&) {}, simhost::kExitOk, ""},
        {"empty", [](const std::string& out) { fs::create_directories(out); }, simhost::kExitOk,
         ""},
        {"an earlier run's, from before the marker file",
         [](const std::string& out) {
             fs::create_directories(out);
             // There is no marker, but summary.txt begins as simhost's does; such a folder is
             // accepted as an earlier run's.
             simtest::WriteFile(out + "/summary.txt", "simhost run of scenario \"x\"\n");
             simtest::WriteFile(out + "/timeline.csv", "old");
         },
         simhost::kExitOk, ""},
        {"somebody's files",
         [](const std::string& out) {
             // A subfolder and a file that simhost did not write. The message must quote both
             // names and advise another --output.
             fs::create_directories(out + "/photos");
             simtest::WriteFile(out + "/thesis.tex", "important");
         },
         simhost::kExitUsage,
         "already holds files that simhost did not write (\"photos\", \"thesis.tex\"); simhost "
         "writes only into a new folder, an empty one, or one that an earlier simhost run "
         "wrote (it holds simhost-output.txt). Choose another --output."},
        {"a file",
         [](const std::string& out) {
             // Only the parent is made, and a plain file is put where the output folder would be.
             fs::create_directories(fs::path(out).parent_path());
             simtest::WriteFile(out, "x");
         },
         simhost::kExitUsage, " exists and is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("folder");
        const std::string out = dir / "runs/out";
        c.prepare(out);
        std::map<std::string, std::string> before;
        // In the new-folder case nothing exists yet, so there is nothing to compare.
        if (fs::is_directory(out)) before = Snapshot(out);
        const Outcome r = WithTestCore(dir, {"--duration", "5", "--output", out, scenario_});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == simhost::kExitOk) {
            EXPECT_NE(ReadFile(out + "/summary.txt").find("steps:              5 of 5"),
                      std::string::npos);
            // After a successful run the marker lists the files written, timeline.csv among them.
            EXPECT_NE(ReadFile(out + "/" + simhost::OutputFolder::kMarker).find("timeline.csv"),
                      std::string::npos);
            continue;
        }
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (fs::is_directory(out)) {
            // A refused folder must be byte for byte what it was before the run.
            EXPECT_EQ(Snapshot(out), before) << "nothing touched";
        }
    }
}

// The marker of an earlier run names files to replace. Only entries that resolve inside the output
// folder may be removed.
TEST_F(AppTest, AnEarlierRunsListRemovesNothingOutsideTheFolder) {
    const std::string out = dir_ / "out";
    fs::create_directories(out);
    fs::create_directories(dir_ / "elsewhere");
    simtest::WriteFile(dir_ / "outside.txt", "keep");
    simtest::WriteFile(dir_ / "elsewhere/victim.txt", "keep");
    // link points to a folder outside, so link/victim.txt lies outside although written as a
    // relative name.
    fs::create_directory_symlink(dir_ / "elsewhere", out + "/link");
    simtest::WriteFile(out + "/own.txt", "earlier output");
    // dir_ / "outside.txt\nlink/victim.txt\n" puts the absolute path of outside.txt on one line
    // and link/victim.txt on the next. The list thus holds a plain name, a name going up with ..,
    // an absolute path and a path through the link.
    simtest::WriteFile(out + "/" + simhost::OutputFolder::kMarker,
                       "run: complete\nfiles:\nown.txt\n../outside.txt\n" +
                           dir_ / "outside.txt\nlink/victim.txt\n");
    const Outcome r = WithTestCore(dir_, {"--duration", "5", "--output", out, scenario_});
    EXPECT_EQ(r.code, simhost::kExitOk) << r.err;
    // own.txt, a plain name inside the folder, is removed. None of the other three entries may
    // touch its target.
    EXPECT_FALSE(fs::exists(out + "/own.txt"));
    EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(dir_ / "elsewhere/victim.txt"), "keep");
}

TEST_F(AppTest, AConfigurationThatDoesNotFitLeavesNoFolderBehind) {
    const std::string config = scenarioDir_ + "/k102.xml";
    std::string text = ReadFile(config);
    // k102.xml now names controller 103, so controller 102 finds no <SignalControl> entry of its
    // own.
    simtest::ReplaceAll(text, "<SCNr>102</SCNr>", "<SCNr>103</SCNr>");
    simtest::WriteFile(config, text);
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an empty folder" : "a new folder");
        TempDir dir("misfit");
        const std::string out = dir / "new/out";
        if (existed) fs::create_directories(out);
        const Outcome r = WithTestCore(dir, {"--output", out, scenario_});
        EXPECT_EQ(r.code, simhost::kExitUsage);
        EXPECT_NE(r.err.find("the configuration file \"k102.xml\" of controller 102 has no "
                             "<SignalControl> entry with <SCNr>102</SCNr>"),
                  std::string::npos)
            << r.err;
        // When simhost made the folders, none remain, dir/new included. When the folder existed
        // already, it stays, empty.
        EXPECT_EQ(fs::exists(dir / "new"), existed);
        if (existed) {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

TEST_F(AppTest, EveryOutputThatCanBeWrittenIsAndEachFailureIsNamed) {
    const std::string out = dir_ / "out";
    // During the run three of the outputs become impossible to write.
    Core().onEvent = [&](const simtest::CoreEvent& e, simtest::TLookup) {
        if (e.name != "mavoCalculate" || fs::exists(out + "/timeline.csv")) return;
        fs::create_directories(out + "/timeline.csv/x");
        fs::create_directories(out + "/summary.csv/x");
        fs::create_directories(out + "/report.html/x");
    };
    const Outcome r = WithTestCore(dir_, {"--duration", "20", "--output", out, scenario_});
    // Outputs that cannot be written give kExitOutputs. Each failure is named on standard error
    // with its reason.
    EXPECT_EQ(r.code, simhost::kExitOutputs) << r.err;
    for (const char* name : {"timeline.csv", "summary.csv", "report.html"})
        EXPECT_NE(r.err.find(std::string("simhost: error: an output could not be written: ") +
                             name + ": "),
                  std::string::npos)
            << r.err;
    // The other outputs are still written.
    for (const char* name : {"records.csv", "signals.svg", "summary.txt"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    const std::string summary = ReadFile(out + "/summary.txt");
    // In the order they are written: the tables before the timeline.
    EXPECT_NE(summary.find("outputs not written:\n  summary.csv: "), std::string::npos) << summary;
    EXPECT_NE(summary.find("\n  timeline.csv: "), std::string::npos) << summary;
    EXPECT_NE(summary.find("\n  report.html: "), std::string::npos) << summary;
    // Failed outputs are reported apart from the run's own errors, which stay at none.
    EXPECT_NE(summary.find("errors: none"), std::string::npos) << "the run itself went well";
}

// Outputs that take at most so many bytes of disk, for as long as it lives.
class SpaceLimit {
  public:
    // Caps the disk space the outputs may take, for the object's lifetime. Copying is deleted so
    // that only one object lifts the cap.
    explicit SpaceLimit(std::uintmax_t bytes) { simhost::OutputFolder::LimitSpaceForTests(bytes); }
    // std::nullopt lifts the cap.
    ~SpaceLimit() { simhost::OutputFolder::LimitSpaceForTests(std::nullopt); }
    SpaceLimit(const SpaceLimit&) = delete;
    SpaceLimit& operator=(const SpaceLimit&) = delete;
};

TEST_F(AppTest, OnANearlyFullDiskTheSummaryAndRunCsvComeFirstAndTheMissingOnesAreNamed) {
    // The outputs besides summary.txt, run.csv and the report, measured where there is space.
    const std::string whole = dir_ / "whole";
    // A 900 s run without a cap measures the outputs' sizes, which fix the cap used below.
    ASSERT_EQ(WithTestCore(dir_, {"--duration", "900", "--output", whole, scenario_}).code,
              simhost::kExitOk);
    std::uintmax_t big = 0;
    for (const char* name : {"timeline.csv", "records.csv", "signals.svg", "signals_full.svg",
                             "summary.csv", "junctions.csv", "queues.csv", "delays.csv"})
        big += fs::file_size(whole + "/" + name);
    // What is written before the diagrams besides them, and the room a diagram must leave for
    // rewriting it: the largest of them in whole blocks and one block more.
    std::uintmax_t first = 0, largest = 0;
    // summary.txt, run.csv and the marker are written before the other outputs. first is their
    // total; largest is the biggest of them.
    for (const char* name : {"summary.txt", "run.csv", simhost::OutputFolder::kMarker}) {
        first += fs::file_size(whole + "/" + name);
        largest = std::max(largest, fs::file_size(whole + "/" + name));
    }
    // largest is rounded up to whole 4096-byte blocks plus one block. For example, 5000 bytes
    // gives (5000 + 4095) / 4096 = 2 blocks, so 8192 + 4096 = 12288.
    const std::uintmax_t keep = (largest + 4095) / 4096 * 4096 + 4096;
    const std::uintmax_t full = fs::file_size(whole + "/signals_full.svg");

    // Space for all of it but the full diagram, and 2 KB more: written first, the diagrams would
    // leave no room for summary.txt.
    const std::uintmax_t space = big - full + first + keep + 2048;
    // This holds exactly when full > keep + 4096. Otherwise the full diagram would fit, and the
    // test would show nothing.
    ASSERT_GT(big + first, space + 2048) << "the full diagram must not fit";
    const std::string out = dir_ / "out";
    Outcome r;
    {
        // The cap covers only the run and is lifted before the checks read and measure the files.
        const SpaceLimit limit(space);
        r = WithTestCore(dir_, {"--duration", "900", "--output", out, scenario_});
    }
    EXPECT_EQ(r.code, simhost::kExitOutputs) << r.err;
    // The names of the outputs that standard error reports as not written.
    const std::vector<std::string> failed = simtest::NotWritten(r.err);
    EXPECT_NE(std::find(failed.begin(), failed.end(), "signals_full.svg"), failed.end()) << r.err;
    for (const char* name : {"summary.txt", "run.csv", "summary.csv", "junctions.csv", "queues.csv",
                             "delays.csv", "timeline.csv", "records.csv", "signals.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
        EXPECT_EQ(std::find(failed.begin(), failed.end(), name), failed.end()) << name;
    }
    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("result:             complete\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("steps:              900 of 900\n"), std::string::npos) << summary;
    const std::string marker = simhost::OutputFolder::MarkerOutcome(out);
    // The marker's outcome begins with "incomplete: not written: " and names each failed output.
    EXPECT_EQ(marker.rfind("incomplete: not written: ", 0), 0u) << marker;
    for (const std::string& name : failed) {
        EXPECT_NE(summary.find("outputs not written:\n"), std::string::npos) << summary;
        EXPECT_NE(summary.find("\n  " + name + ": No space left on device\n"), std::string::npos)
            << summary;
        EXPECT_NE(marker.find(name), std::string::npos) << marker;
        // An output that failed leaves no partial file behind.
        EXPECT_FALSE(fs::exists(out + "/" + name)) << name;
    }
    // run.csv tells the exit code the run ended with.
    EXPECT_NE(ReadFile(out + "/run.csv").find("\noutcome,complete\nexit_code,5\n"),
              std::string::npos)
        << ReadFile(out + "/run.csv");
    // No temporary file with .simhost-tmp in its name may remain at the folder's top level.
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().string().find(".simhost-tmp"), std::string::npos) << e.path();
}

TEST_F(AppTest, OnARealSmallDiskTheMostImportantOutputsAreThere) {
    // What the run writes where there is space, in whole pages of the file system.
    const std::string whole = dir_ / "whole";
    ASSERT_EQ(WithTestCore(dir_, {"--duration", "900", "--output", whole, scenario_}).code,
              simhost::kExitOk);
    // 16 KiB plus every file of the uncapped run except signals_full.svg and report.html, each
    // rounded up to whole 4096-byte pages. A 5000-byte file counts 8192.
    std::uintmax_t room = 16 * 1024;
    for (const auto& e : fs::recursive_directory_iterator(whole))
        if (e.is_regular_file() && e.path().filename() != "signals_full.svg" &&
            e.path().filename() != "report.html")
            room += (e.file_size() + 4095) / 4096 * 4096;
    const testutil::SmallDisk disk(dir_ / "disk", room);
    // Mounting a tmpfs may be refused, as without the needed rights; the test is then skipped and
    // gives the reason.
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Why();

    const std::string out = dir_ / "disk/out";
    const Outcome r = WithTestCore(dir_, {"--duration", "900", "--output", out, scenario_});
    // Which outputs fail depends on the real file system, so only the shape of the result is
    // checked.
    EXPECT_EQ(r.code, simhost::kExitOutputs) << r.err;
    const std::vector<std::string> failed = simtest::NotWritten(r.err);
    EXPECT_FALSE(failed.empty()) << r.err;
    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("result:             complete\n"), std::string::npos) << summary;
    for (const std::string& name : failed)
        EXPECT_NE(summary.find("\n  " + name + ": "), std::string::npos) << name << summary;
    EXPECT_NE(ReadFile(out + "/run.csv").find("\noutcome,complete\nexit_code,5\n"),
              std::string::npos)
        << ReadFile(out + "/run.csv");
    EXPECT_EQ(simhost::OutputFolder::MarkerOutcome(out).rfind("incomplete: not written: ", 0), 0u)
        << simhost::OutputFolder::MarkerOutcome(out);
}

TEST_F(AppTest, AnErrorAtTheCleanUpAfterTheLastStepIsNoStartThatFailed) {
    // As when the core cannot write its files back at the end.
    Core().onEvent = [](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        // The error comes at the clean-up after the last step, with the same unknown controller
        // number as above.
        if (e.name == "mavoCleanup") simtest::Callback<TSC_CycleSecond>(lookup, 201)(4711);
    };
    const std::string out = dir_ / "out";
    const Outcome r = WithTestCore(dir_, {"--duration", "30", "--output", out, scenario_});
    EXPECT_EQ(r.code, simhost::kExitControllerErrors) << r.err;
    // An error at clean-up must not be reported as a failed start.
    EXPECT_EQ(r.err.find("did not start"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("simhost: error: first error at 30.00 s: controller 101, clean up (4): "
                         "the coupling reported: "),
              std::string::npos)
        << r.err;
    const std::string summary = ReadFile(out + "/summary.txt");
    // All 30 steps ran, so the result reads "complete steps, error at clean-up" rather than
    // partial.
    EXPECT_NE(summary.find("result:             complete steps, error at clean-up\n"
                           "steps:              30 of 30\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("; the first, at 30.00 s: controller 101, clean up (4): "),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("start-up failure"), std::string::npos) << summary;
    EXPECT_NE(ReadFile(out + "/run.csv")
                  .find("\nsteps,30\nplanned_steps,30\noutcome,failed\nexit_code,1\n"
                        "first_error,\"at 30.00 s: controller 101, clean up (4): "),
              std::string::npos)
        << ReadFile(out + "/run.csv");
    // The marker's outcome matches the summary's result line.
    EXPECT_EQ(simhost::OutputFolder::MarkerOutcome(out), "complete steps, error at clean-up");
    for (const char* name : {"summary.csv", "signals.svg", "report.html"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
}

// A study in one process goes the way of the simulator's multi-run: the controller library stays
// loaded, the core is loaded for every run and unloaded after its last clean-up, with the
// callbacks handed over again, and each run's controllers learn their run number.
TEST_F(AppTest, InProcessRunsDriveTheLibrariesAsTheSimulatorsMultiRun) {
    std::vector<int32_t> runNumbers;
    // At each initialisation, the hook asks the coupling for the run number and records it.
    Core().onEvent = [&runNumbers](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        if (e.name == "mavoInit")
            runNumbers.push_back(simtest::Callback<TProcessSimRunID>(lookup, 704)());
    };
    const std::string out = dir_ / "study";
    const Outcome r = WithTestCore(
        dir_, {"--runs", "3", "--in-process", "--duration", "60", "--output", out, scenario_});
    ASSERT_EQ(r.code, simhost::kExitOk) << r.err;
    EXPECT_NE(r.err.find("one after the other in this process"), std::string::npos) << r.err;
    // Three loads and three unloads, one pair per run.
    EXPECT_EQ(Core().Count("load"), 3);
    EXPECT_EQ(Core().Count("unload"), 3);
    EXPECT_EQ(Core().Count("mavoInitVissimFkt"), 3 * 58);
    // Two clean-ups per run, one per controller.
    EXPECT_EQ(Core().Count("mavoCleanup"), 3 * 2);
    // Each controller initialises once per run, so each run number appears twice.
    EXPECT_EQ(runNumbers, (std::vector<int32_t>{1, 1, 2, 2, 3, 3}));
    // The core's events in order: no run's commands reach a core loaded for another run.
    std::vector<std::string> lifecycle;
    // Only the lifecycle events are kept, in the order they happened.
    for (const simtest::CoreEvent& e : Core().events)
        if (e.name == "load" || e.name == "unload" || e.name == "mavoInit" ||
            e.name == "mavoCleanup")
            lifecycle.push_back(e.name);
    const std::vector<std::string> oneRun = {"load",        "mavoInit",    "mavoInit",
                                             "mavoCleanup", "mavoCleanup", "unload"};
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k)
        expected.insert(expected.end(), oneRun.begin(), oneRun.end());
    // Each run must load, initialise, clean up and unload before the next run's load. Any
    // interleaving fails this comparison.
    EXPECT_EQ(lifecycle, expected);

    for (int k = 1; k <= 3; ++k) {
        const std::string run = out + "/" + simhost::RunFolderName(k);
        const std::string info = ReadFile(run + "/run.csv");
        // Each run's seed is RunSeed of the base seed and its run number.
        EXPECT_NE(info.find("\nseed," + std::to_string(simhost::RunSeed(20240514, k)) + "\n"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("\noutcome,complete\n"), std::string::npos) << info;
        EXPECT_NE(ReadFile(run + "/summary.txt").find(", run number " + std::to_string(k) + ","),
                  std::string::npos);
        EXPECT_NE(ReadFile(out + "/" + simhost::RunFolderName(k) + ".log").find("60 of 60 steps"),
                  std::string::npos);
    }
    // The study folder holds the study's own tables, text and report beside the run folders.
    for (const char* name : {"study.csv", "study.txt", "study-runs.csv", "report.html"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    EXPECT_EQ(simhost::OutputFolder::MarkerOutcome(out), "3 of 3 runs complete");
}

// What the controller library keeps from run to run on purpose: its error file, opened in the
// first run's folder with that run's number, and the warnings it has given. A later run names
// the file where it is.
TEST_F(AppTest, InProcessRunsShareTheControllerLibrarysErrorFile) {
    // At controller 101's calculations, the hook calls back with detector 55, which the library
    // does not know; this gives warnings, not errors, since the run succeeds.
    Core().onEvent = [](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        if (e.name == "mavoCalculate" && e.arg == 101)
            simtest::Callback<TDet_Presence>(lookup, 403)(e.arg, 55);
    };
    const std::string out = dir_ / "study";
    const Outcome r = WithTestCore(
        dir_, {"--runs", "3", "--in-process", "--duration", "30", "--output", out, scenario_});
    ASSERT_EQ(r.code, simhost::kExitOk) << r.err;
    // The file name is made from the library's platform suffix and ends in the first run's number.
    const std::string name =
        std::string("Mavo_Vissim") + platform::SharedLibrarySuffix() + ".err_1";
    const std::string file = out + "/run-001/" + name;
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string text = ReadFile(file);
    EXPECT_EQ(text, "LSA 101\nFunktion Det_Presence:\nDetektornummer 55 unbekannt!\n");
    for (int k = 1; k <= 3; ++k) {
        const std::string run = out + "/" + simhost::RunFolderName(k);
        const std::string summary = ReadFile(run + "/summary.txt");
        // Every run reports error status 2.
        EXPECT_NE(summary.find("error status of the controller library: 2"), std::string::npos)
            << summary;
        // Said once, in the run that met it first.
        EXPECT_EQ(summary.find("the coupling warned: Funktion Det_Presence") != std::string::npos,
                  k == 1)
            << summary;
        if (k == 1) {
            EXPECT_NE(summary.find("\nerror file " + name + ":\n"), std::string::npos) << summary;
            continue;
        }
        EXPECT_FALSE(fs::exists(run + "/" + name));
        // Later runs have no copy of the file. They name it by its full path in run-001 and still
        // quote its lines.
        EXPECT_NE(
            summary.find("\nerror file " + file + ":\n  (an earlier run of this process opened it"),
            std::string::npos)
            << summary;
        EXPECT_NE(summary.find("  Detektornummer 55 unbekannt!\n"), std::string::npos) << summary;
    }
}

// The controller library's error flag stays set while it is loaded: after an error in the first
// run of a multi-run, every later run fails as well, and says so.
TEST_F(AppTest, InProcessRunsAfterAnErrorOfTheControllerLibraryFail) {
    int calculations = 0;
    // The fifth calculation is in step 3 of run 1. Calculations 1 and 2 are step 1, calls 3 and 4
    // step 2, one per controller.
    Core().onEvent = [&calculations](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        // Once, in the first run: a controller the library does not know.
        if (e.name == "mavoCalculate" && ++calculations == 5)
            simtest::Callback<TSC_CycleSecond>(lookup, 201)(4711);
    };
    const std::string out = dir_ / "study";
    const Outcome r = WithTestCore(
        dir_, {"--runs", "3", "--in-process", "--duration", "30", "--output", out, scenario_});
    // Not every run completed, so the study exits with kExitRunsIncomplete.
    EXPECT_EQ(r.code, simhost::kExitRunsIncomplete) << r.err;
    for (int k = 1; k <= 3; ++k) {
        const std::string info = ReadFile(out + "/" + simhost::RunFolderName(k) + "/run.csv");
        // All three runs failed: the first by the error, the later two because the flag remains
        // set.
        EXPECT_NE(info.find("\noutcome,failed\n"), std::string::npos) << k << ": " << info;
    }
    EXPECT_NE(ReadFile(out + "/run-001/summary.txt").find("SC No. 4711 not found!"),
              std::string::npos);
    // The later runs name the cause.
    for (const char* run : {"run-002", "run-003"}) {
        const std::string summary = ReadFile(out + "/" + run + "/summary.txt");
        // Later runs show status 3 (error), and run.csv names the flag left from run 1 as the
        // first error.
        EXPECT_NE(summary.find("error status of the controller library: 3 (error)"),
                  std::string::npos)
            << summary;
        EXPECT_NE(ReadFile(out + "/" + run + "/run.csv")
                      .find("first_error,\"the coupling did not start: the controller library's "
                            "error flag is still set from run 1 of this process"),
                  std::string::npos)
            << ReadFile(out + "/" + run + "/run.csv");
    }
    // The progress line on standard error for run 2, with its seed and runs done.
    EXPECT_NE(r.err.find("run 2 of 3 (seed 2724293009, 2 done): failed after "), std::string::npos);
    EXPECT_NE(r.err.find("exit code 4: the coupling did not start: the controller library's error "
                         "flag is still set from run 1"),
              std::string::npos)
        << r.err;
}

// Ctrl-C while the coupling starts: the run ends before its first step, and says so.
TEST_F(AppTest, ARunStoppedDuringItsStartUpSaysSo) {
    Core().onEvent = [](const simtest::CoreEvent& e, simtest::TLookup) {
        // Ctrl-C is raised during controller 101's initialisation, before any step.
        if (e.name == "mavoInit" && e.arg == 101) std::raise(SIGINT);
    };
    const std::string out = dir_ / "out";
    const Outcome r = WithTestCore(dir_, {"--duration", "60", "--output", out, scenario_});
    // Ctrl-C gives kExitInterrupted, and the partial outputs are still written.
    EXPECT_EQ(r.code, simhost::kExitInterrupted) << r.err;
    EXPECT_NE(r.err.find("simhost: Ctrl-C: stopped during its start-up, before the first of 60 "
                         "steps; the outputs are partial\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(ReadFile(out + "/summary.txt")
                  .find("PARTIAL: stopped by Ctrl-C during its start-up, before the first of 60 "
                        "steps; no step was simulated"),
              std::string::npos)
        << ReadFile(out + "/summary.txt");
    // ReadRunFolder reads run 1 back as a study would; its reason says the run stopped during
    // start-up.
    const simhost::StudyRun run = simhost::ReadRunFolder(out, 1);
    EXPECT_EQ(run.reason, "stopped by Ctrl-C during its start-up, before the first of 60 steps");
}

TEST_F(AppTest, OnErrorContinueRunsToTheEndAndStillReportsTheErrors) {
    Core().onEvent = [](const simtest::CoreEvent& e, simtest::TLookup lookup) {
        // Every calculation of both controllers reports the unknown controller 4711.
        if (e.name == "mavoCalculate") simtest::Callback<TSC_CycleSecond>(lookup, 201)(4711);
    };
    const std::string out = dir_ / "out";
    const Outcome r = WithTestCore(
        dir_, {"--duration", "30", "--on-error", "continue", "--output", out, scenario_});
    // With --on-error continue, all steps run but the exit code still reports the errors.
    EXPECT_EQ(r.code, simhost::kExitControllerErrors);
    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("steps:              30 of 30"), std::string::npos) << summary;
    EXPECT_NE(summary.find("result:             complete, with errors"), std::string::npos);
    // The same mistake every step of both controllers, each a line of its own kind.
    EXPECT_NE(summary.find("errors: 60; the first, at 1.00 s: controller 101"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("(--on-error continue: the run went on)"), std::string::npos);
    // A repeated message is given once with its count, here 30 times per controller.
    EXPECT_NE(summary.find("not found! (30 times)"), std::string::npos) << summary;
    // Standard error holds exactly two lines; repeated errors are not printed one by one.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

} // namespace
