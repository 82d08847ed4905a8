// Studies end to end: simhost --runs with the real libraries, every run with a VELX server of its
// own on a free port; the same study as a plan whose lines run one by one and are collected;
// runs that fail; Ctrl-C during a study.
#include "SimhostTestSupport.h"

#include "platform/DynLib.h"
#include "simhost/App.h"
#include "simhost/CsvTable.h"
#include "simhost/Edit.h"
#include "simhost/Scenario.h"
#include "simhost/SignalGuiLibrary.h"
#include "simhost/Study.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;

using Clock = std::chrono::steady_clock;

simhost::CsvTable Table(const std::string& path) {
    return simhost::ParseCsv(ReadFile(path), path);
}

// The rows of study-runs.csv as "run,seed,folder,outcome,exit_code".
std::vector<std::string> RunRows(const std::string& studyDir) {
    const simhost::CsvTable t = Table(studyDir + "/study-runs.csv");
    EXPECT_EQ(t.header, (std::vector<std::string>{"run", "seed", "folder", "outcome", "exit_code",
                                                  "reason"}));
    std::vector<std::string> rows;
    for (const auto& r : t.rows)
        rows.push_back(r[0] + "," + r[1] + "," + r[2] + "," + r[3] + "," + r[4]);
    return rows;
}

std::string Reason(const std::string& studyDir, std::size_t row) {
    return Table(studyDir + "/study-runs.csv").rows.at(row).at(5);
}

// The three runs of the example that both tests below make, with their seeds.
std::vector<std::string> ThreeCompleteRuns() {
    std::vector<std::string> rows;
    for (int k = 1; k <= 3; ++k)
        rows.push_back(std::to_string(k) + "," + std::to_string(simhost::RunSeed(20240514u, k)) +
                       "," + simhost::RunFolderName(k) + ",complete,0");
    return rows;
}

TEST(StudyTest, ThreeRunsAndTheSamePlanRunOneByOneGiveOneStudy) {
    simtest::TempDir work("study");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    const int code =
        simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3", "--jobs", "2",
                             "--duration", "60", "--output", study, scenario},
                            work / "study.log", std::chrono::seconds(240));
    const std::string log = ReadFile(work / "study.log");
    ASSERT_EQ(code, 0) << log;
    EXPECT_EQ(RunRows(study), ThreeCompleteRuns());
    // One progress line per run.
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(log.find("simhost: run " + std::to_string(k) + " of 3 (seed " +
                           std::to_string(simhost::RunSeed(20240514u, k))),
                  std::string::npos)
            << log;
    for (int k = 1; k <= 3; ++k) {
        const std::string run = study + "/" + simhost::RunFolderName(k);
        const std::string info = ReadFile(run + "/run.csv");
        EXPECT_NE(info.find("\nseed," + std::to_string(simhost::RunSeed(20240514u, k)) + "\n"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("\noutcome,complete\n"), std::string::npos) << info;
        EXPECT_NE(info.find("\nsteps,60\nplanned_steps,60\n"), std::string::npos) << info;
        // Each run had a server of its own.
        EXPECT_NE(ReadFile(run + "/summary.txt").find(", log velx_server.log"), std::string::npos);
    }

    const simhost::CsvTable figures = Table(study + "/study.csv");
    ASSERT_EQ(figures.header, (std::vector<std::string>{
                                  "level", "controller", "signal_group", "name", "figure", "runs",
                                  "mean", "sd", "ci_low", "ci_high", "required_runs", "interval"}));
    // Arrivals differ from seed to seed: a spread, and an interval around the mean.
    bool spread = false;
    for (const auto& row : figures.rows) {
        // (Signal groups without an approach have no arrivals in any run.)
        if (row[4] != "arrived" || row[5] == "0") continue;
        EXPECT_EQ(row[5], "3");
        const double mean = *simhost::CsvNumber(row[6]), sd = *simhost::CsvNumber(row[7]);
        EXPECT_LE(*simhost::CsvNumber(row[8]), mean);
        EXPECT_GE(*simhost::CsvNumber(row[9]), mean);
        spread = spread || sd > 0.0;
    }
    EXPECT_TRUE(spread) << ReadFile(study + "/study.csv");
    const std::string text = ReadFile(study + "/study.txt");
    EXPECT_NE(text.find("runs: 3, complete: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Controller 101, signal group 1"), std::string::npos) << text;

    // The same study planned: a folder whose name the shell must be careful with.
    const std::string planned = work / "plan'd study";
    ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3", "--duration",
                                   "60", "--plan", "--output", planned, scenario},
                                  work / "plan.txt", std::chrono::seconds(30)),
              0)
        << ReadFile(work / "plan.txt");
    std::istringstream lines(ReadFile(work / "plan.txt"));
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("simhost: ", 0) != 0) commands.push_back(line);
    ASSERT_EQ(commands.size(), 3u) << ReadFile(work / "plan.txt");
    EXPECT_TRUE(fs::is_directory(planned)) << "planning claims the study folder";
    for (int k = 1; k <= 3; ++k) {
        const std::string& line = commands[static_cast<std::size_t>(k - 1)];
        EXPECT_NE(line.find(" --seed " + std::to_string(simhost::RunSeed(20240514u, k)) + " "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("'\\''d study/" + simhost::RunFolderName(k) + "' "), std::string::npos)
            << line;
        const std::string runLog = work / ("line" + std::to_string(k) + ".log");
        EXPECT_EQ(simtest::RunProcess({"/bin/sh", "-c", line}, runLog, std::chrono::seconds(120)),
                  0)
            << line << "\n"
            << ReadFile(runLog);
    }
    ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "collect", planned}, work / "collect.log",
                                  std::chrono::seconds(60)),
              0)
        << ReadFile(work / "collect.log");
    EXPECT_EQ(RunRows(planned), ThreeCompleteRuns());
    // Runs of one seed are the same vehicle for vehicle: so are the studies.
    EXPECT_EQ(ReadFile(planned + "/study.csv"), ReadFile(study + "/study.csv"));

    // The two studies ran the same seeds: compared, their runs are paired and nothing differs.
    ASSERT_EQ(
        simtest::RunProcess({SIMHOST_EXE, "compare", study, planned, "--output", work / "compare"},
                            work / "compare.log", std::chrono::seconds(60)),
        0)
        << ReadFile(work / "compare.log");
    const simhost::CsvTable compared = Table(work / "compare/compare.csv");
    ASSERT_FALSE(compared.rows.empty());
    for (const auto& row : compared.rows) {
        EXPECT_EQ(row[7], "0") << row[4];
        EXPECT_EQ(row[10], "no") << row[4];
        EXPECT_EQ(row[11], "paired") << row[4];
    }
    EXPECT_NE(ReadFile(work / "compare.log").find("test: paired t"), std::string::npos);

    // A run folder that was damaged afterwards: collect names it and averages the others.
    simtest::WriteFile(planned + "/run-002/summary.csv", "controller,signal_group,name\n101,1\n");
    ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "collect", planned}, work / "collect.log",
                                  std::chrono::seconds(60)),
              1)
        << ReadFile(work / "collect.log");
    EXPECT_NE(ReadFile(work / "collect.log")
                  .find("run 2 (run-002): failed, exit code 0: " + planned +
                        "/run-002/summary.csv:2: 2 fields where the header has 3"),
              std::string::npos)
        << ReadFile(work / "collect.log");
    EXPECT_EQ(RunRows(planned)[1],
              "2," + std::to_string(simhost::RunSeed(20240514u, 2)) + ",run-002,failed,0");
    const std::string collected = ReadFile(planned + "/study.csv");
    EXPECT_NE(collected.find(",arrived,2,"), std::string::npos) << collected;
    EXPECT_EQ(collected.find(",arrived,3,"), std::string::npos) << collected;
}

// A plan names the files as the user gave them, reached through a link: another machine finds
// them as named, from the folder the plan was made in, and not under this machine's real path.
TEST(StudyTest, APlanNamesTheFilesAsTheyWereGiven) {
    simtest::TempDir work("plan-as-given");
    simtest::CopyExample(work);
    fs::create_directory_symlink(work.Path(), work / "linked");
    const std::string script = "cd '" + std::string(work / "linked") + "' && '" +
                               std::string(SIMHOST_EXE) +
                               "' --runs 2 --plan --output studies/a "
                               "hauptstrasse/hauptstrasse.scenario.xml";
    ASSERT_EQ(
        simtest::RunProcess({"/bin/sh", "-c", script}, work / "plan.txt", std::chrono::seconds(30)),
        0)
        << ReadFile(work / "plan.txt");
    const std::string plan = ReadFile(work / "plan.txt");
    EXPECT_NE(plan.find(std::string(SIMHOST_EXE) + " --seed 20240514 --run-number 1 --output "
                                                   "studies/a/run-001 "
                                                   "hauptstrasse/hauptstrasse.scenario.xml\n"),
              std::string::npos)
        << plan;
    EXPECT_TRUE(fs::is_directory(work / "studies/a")) << "planning claims the study folder";
}

TEST(StudyTest, RunsThatFailAreNamedWithTheirExitCodeAndReason) {
    simtest::TempDir work("failing");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    // No controller library: every run ends before it starts a server.
    const int code = simtest::RunProcess({SIMHOST_EXE, "--console", "--runs", "2", "--library",
                                          work / "none.so", "--output", study, scenario},
                                         work / "study.log", std::chrono::seconds(60));
    const std::string log = ReadFile(work / "study.log");
    EXPECT_EQ(code, 1) << log;
    const std::vector<std::string> rows = RunRows(study);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(",run-00" + std::to_string(i + 1) + ",failed,3"), std::string::npos)
            << rows[i];
        EXPECT_NE(Reason(study, i).find(work / "none.so"), std::string::npos) << Reason(study, i);
    }
    EXPECT_NE(log.find("simhost: run 1 of 2 (seed 20240514, "), std::string::npos) << log;
    EXPECT_NE(log.find("failed after "), std::string::npos) << log;
    const std::string text = ReadFile(study + "/study.txt");
    EXPECT_NE(text.find("runs: 2, complete: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("  run 2 (run-002): failed, exit code 3: "), std::string::npos) << text;
    // Only the header: no run to average.
    EXPECT_EQ(Table(study + "/study.csv").rows.size(), 0u);

    // A study folder with files simhost did not write is left alone.
    fs::create_directories(work / "mine");
    simtest::WriteFile(work / "mine/notes.txt", "mine");
    EXPECT_EQ(simtest::RunProcess({SIMHOST_EXE, "--runs", "2", "--output", work / "mine", scenario},
                                  work / "usage.log", std::chrono::seconds(30)),
              2);
    EXPECT_NE(ReadFile(work / "usage.log").find("already holds files that simhost did not write"),
              std::string::npos)
        << ReadFile(work / "usage.log");
    EXPECT_EQ(ReadFile(work / "mine/notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(work / "mine"), fs::directory_iterator()), 1);

    // Options of a study alone are refused.
    for (const char* option : {"--plan", "--jobs=2", "--tolerance=5"}) {
        EXPECT_EQ(simtest::RunProcess({SIMHOST_EXE, option, scenario}, work / "usage.log",
                                      std::chrono::seconds(30)),
                  2);
        EXPECT_NE(ReadFile(work / "usage.log").find("belongs to a study: give --runs N"),
                  std::string::npos);
    }
}

// Waits until every run of a study has begun its steps.
bool RunsStep(const std::string& study, int runs) {
    for (int k = 1; k <= runs; ++k)
        if (!simtest::WaitForText(study + "/" + simhost::RunFolderName(k) + "/velx_server.log",
                                  "(controller ZNr 1 FNr 102): started", std::chrono::seconds(60)))
            return false;
    return true;
}

// Waits a little for the processes writing to the file to end; true when none is left.
bool NoneWriting(const std::string& file) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!simtest::ProcessesWritingTo(file).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return simtest::ProcessesWritingTo(file).empty();
}

TEST(StudyTest, CtrlCStopsEveryRunWhichWritesItsPartialOutputs) {
    simtest::TempDir work("stop");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    simtest::BackgroundProcess run({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3", "--jobs",
                                    "2", "--duration", "86400", "--output", study, scenario},
                                   work / "study.log");
    ASSERT_TRUE(RunsStep(study, 2)) << run.Output();
    run.Signal(SIGINT);
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value());
    const std::string log = run.Output();
    EXPECT_EQ(*code, 130) << log;
    const std::vector<std::string> rows = RunRows(study);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(rows[i].find(",partial,130"), std::string::npos) << rows[i];
        EXPECT_EQ(Reason(study, i).rfind("stopped by Ctrl-C after ", 0), 0u) << Reason(study, i);
        const std::string run = study + "/" + simhost::RunFolderName(static_cast<int>(i) + 1);
        EXPECT_NE(ReadFile(run + "/summary.txt").find("PARTIAL: stopped by Ctrl-C"),
                  std::string::npos);
        EXPECT_NE(ReadFile(run + "/velx_server.log").find("VELX server stopped"),
                  std::string::npos);
    }
    EXPECT_EQ(rows[2],
              "3," + std::to_string(simhost::RunSeed(20240514u, 3)) + ",run-003,not started,");
    EXPECT_FALSE(fs::exists(study + "/run-003"));
}

// What the two runs of a study and their servers write while they go: each run's log, then its
// server's.
std::vector<std::string> RunAndServerLogs(const std::string& study) {
    std::vector<std::string> logs;
    for (int k = 1; k <= 2; ++k) {
        const std::string folder = study + "/" + simhost::RunFolderName(k);
        logs.push_back(folder + ".log");             // the run itself
        logs.push_back(folder + "/velx_server.log"); // its server
    }
    return logs;
}

TEST(StudyTest, ASecondCtrlCEndsAtOnceAndLeavesNoRunOrServerBehind) {
    simtest::TempDir work("twice");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    simtest::BackgroundProcess run({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "2", "--jobs",
                                    "2", "--duration", "86400", "--output", study, scenario},
                                   work / "study.log");
    ASSERT_TRUE(RunsStep(study, 2)) << run.Output();
    const std::vector<std::string> outputs = RunAndServerLogs(study);
    for (std::size_t server = 1; server < outputs.size(); server += 2)
        ASSERT_FALSE(simtest::ProcessesWritingTo(outputs[server]).empty()) << outputs[server];
    run.Signal(SIGINT);
    // Apart, or the system takes them for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Signal(SIGINT);
    const auto code = run.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 130) << run.Output();
    for (const std::string& file : outputs)
        EXPECT_TRUE(NoneWriting(file)) << file << " is still written";
}

TEST(StudyTest, AStudyKilledOutrightLeavesNoRunOrServerBehind) {
    simtest::TempDir work("killed");
    const std::string scenario = simtest::CopyExample(work);
    // Servers started by a script that does not hand over to java, whose java is nobody's child
    // that the study or its runs know.
    simtest::StartServersThroughScript(work, scenario);
    const std::string study = work / "study";
    simtest::BackgroundProcess run({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "2", "--jobs",
                                    "2", "--duration", "86400", "--output", study, scenario},
                                   work / "study.log");
    ASSERT_TRUE(RunsStep(study, 2)) << run.Output();
    const std::vector<std::string> outputs = RunAndServerLogs(study);
    for (std::size_t server = 1; server < outputs.size(); server += 2)
        ASSERT_FALSE(simtest::ProcessesWritingTo(outputs[server]).empty()) << outputs[server];
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.Wait(std::chrono::seconds(10)).has_value());
    for (const std::string& file : outputs) {
        EXPECT_TRUE(NoneWriting(file)) << file << " is still written";
        for (const int pid : simtest::ProcessesWritingTo(file))
            ::kill(pid, SIGKILL);
    }
}

// summary.txt without what differs from process to process: wall times, the folder, the port
// of the run's own server.
std::string SameInEveryProcess(const std::string& summary) {
    std::istringstream lines(summary);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        bool varies = false;
        for (const char* start :
             {"output folder:", "VELX server:", "wall time:", "first step:", "controller steps:"})
            varies = varies || line.rfind(start, 0) == 0;
        if (!varies) kept += line + "\n";
    }
    return kept;
}

// The coupling's protocol without the wall-clock time at the start of each line
// ("14.12.2026 10:59:37:497: ").
std::string WithoutClockTimes(const std::string& protocol) {
    std::istringstream lines(protocol);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        kept += line.substr(std::min<std::size_t>(line.size(), 25)) + "\n";
    return kept;
}

// The runs of a study in one process, the second and third included, are each exactly the run a
// fresh process makes with that seed and run number; the study is the one of separate processes.
TEST(StudyTest, InProcessRunsAreEachWhatAFreshProcessMakes) {
    simtest::TempDir work("inprocess");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    ASSERT_EQ(
        simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3", "--in-process",
                             "--duration", "120", "--output", study, scenario},
                            work / "study.log", std::chrono::seconds(240)),
        0)
        << ReadFile(work / "study.log");
    EXPECT_EQ(RunRows(study), ThreeCompleteRuns());
    for (int k = 1; k <= 3; ++k) {
        const uint32_t seed = simhost::RunSeed(20240514u, k);
        const std::string fresh = work / ("fresh" + std::to_string(k));
        ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--seed",
                                       std::to_string(seed), "--run-number", std::to_string(k),
                                       "--duration", "120", "--output", fresh, scenario},
                                      work / "fresh.log", std::chrono::seconds(120)),
                  0)
            << ReadFile(work / "fresh.log");
        const std::string run = study + "/" + simhost::RunFolderName(k);
        for (const char* name : {"timeline.csv", "records.csv", "summary.csv", "junctions.csv",
                                 "queues.csv", "delays.csv", "run.csv"})
            EXPECT_EQ(ReadFile(run + "/" + name), ReadFile(fresh + "/" + name))
                << "run " << k << ": " << name;
        EXPECT_EQ(WithoutClockTimes(ReadFile(run + "/protokoll.txt")),
                  WithoutClockTimes(ReadFile(fresh + "/protokoll.txt")))
            << "run " << k;
        EXPECT_EQ(SameInEveryProcess(ReadFile(run + "/summary.txt")),
                  SameInEveryProcess(ReadFile(fresh + "/summary.txt")))
            << "run " << k;
    }
    // The same study in separate processes; collect reads the one made in one process.
    const std::string separate = work / "separate";
    ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3", "--jobs", "2",
                                   "--duration", "120", "--output", separate, scenario},
                                  work / "separate.log", std::chrono::seconds(240)),
              0)
        << ReadFile(work / "separate.log");
    EXPECT_EQ(ReadFile(study + "/study.csv"), ReadFile(separate + "/study.csv"));
    const std::string before = ReadFile(study + "/study.csv");
    ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "collect", study}, work / "collect.log",
                                  std::chrono::seconds(60)),
              0)
        << ReadFile(work / "collect.log");
    EXPECT_EQ(ReadFile(study + "/study.csv"), before);
}

// Ctrl-C in a study made in one process: the current run ends after its step with its partial
// outputs, its server stopped, and no further run begins.
TEST(StudyTest, CtrlCInAnInProcessStudyEndsTheRunAndBeginsNoOther) {
    simtest::TempDir work("inprocess-stop");
    const std::string scenario = simtest::CopyExample(work);
    const std::string study = work / "study";
    simtest::BackgroundProcess run({SIMHOST_EXE, "-DEBUG", "--console", "--runs", "3",
                                    "--in-process", "--duration", "86400", "--output", study,
                                    scenario},
                                   work / "study.log");
    ASSERT_TRUE(RunsStep(study, 1)) << run.Output();
    run.Signal(SIGINT);
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 130) << run.Output();
    const std::vector<std::string> rows = RunRows(study);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find(",partial,130"), std::string::npos) << rows[0];
    EXPECT_NE(ReadFile(study + "/run-001/summary.txt").find("PARTIAL: stopped by Ctrl-C"),
              std::string::npos);
    EXPECT_NE(ReadFile(study + "/run-001/velx_server.log").find("VELX server stopped"),
              std::string::npos);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_NE(rows[i].find(",not started,"), std::string::npos) << rows[i];
        EXPECT_FALSE(fs::exists(study + "/" + simhost::RunFolderName(static_cast<int>(i) + 1)));
    }
    EXPECT_TRUE(NoneWriting(study + "/run-001/velx_server.log"));
}

// The simulator keeps the configuration library loaded while it runs. Its controller dialog
// opened and closed (as "Abbrechen", nobody answers it offscreen), then two runs in the same
// process with the core's windows: each is what a fresh process makes, and the configuration
// library still works afterwards.
TEST(StudyTest, InProcessRunsBesideTheConfigurationLibrary) {
    simtest::TempDir work("beside-dlg");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string scenarioFile = simtest::CopyExample(work);
    const simhost::Scenario scenario = simhost::LoadScenario(scenarioFile);
    simhost::SignalGuiLibrary dialogs(MAVO_DLG_PATH);
    const simhost::EditResult opened = simhost::EditController(
        dialogs, scenarioFile, scenario.controllers.front(), simhost::EditDialog::Configuration);
    EXPECT_EQ(opened.readResult, 1);
    EXPECT_EQ(opened.dialogResult, 1);

    const std::string study = work / "study";
    std::ostringstream out, err;
    ASSERT_EQ(
        simhost::RunSimhost({"-DEBUG", "--quiet", "--runs", "2", "--in-process", "--duration",
                             "120", "--library", MAVO_VISSIM_PATH, "--output", study, scenarioFile},
                            out, err),
        0)
        << err.str();
    // The controller library is unloaded at the end, and the core, which it unloaded after each
    // run's last clean-up, with it: neither stays in the process (nothing of theirs keeps them).
    const std::string maps = ReadFile("/proc/self/maps");
    EXPECT_EQ(maps.find("/Vissim2Mavo.so"), std::string::npos);
    EXPECT_EQ(maps.find("/Mavo_Vissim.so"), std::string::npos);
    EXPECT_NE(maps.find("/Vissim2MavoDlg.so"), std::string::npos);
    // Qt stayed loaded with the configuration library: no type the core registered with it may
    // outlive the core (the next run's first use of it would read freed memory).
    {
        std::string error;
        platform::LibHandle probe = platform::LoadLibraryByName(QT_TYPE_PROBE_PATH, &error);
        ASSERT_NE(probe, nullptr) << error;
        const auto types = reinterpret_cast<const char* (*)()>(
            platform::GetExport(probe, "TypesOfUnloadedLibraries"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(std::string(types()), "") << "ids of Qt meta types whose library is gone";
        platform::FreeLibraryHandle(probe);
    }
    for (int k = 1; k <= 2; ++k) {
        const std::string fresh = work / ("fresh" + std::to_string(k));
        ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--quiet", "--seed",
                                       std::to_string(simhost::RunSeed(20240514u, k)),
                                       "--run-number", std::to_string(k), "--duration", "120",
                                       "--output", fresh, scenarioFile},
                                      work / "fresh.log", std::chrono::seconds(120)),
                  0)
            << ReadFile(work / "fresh.log");
        const std::string run = study + "/" + simhost::RunFolderName(k);
        for (const char* name : {"timeline.csv", "records.csv", "summary.csv"})
            EXPECT_EQ(ReadFile(run + "/" + name), ReadFile(fresh + "/" + name))
                << "run " << k << ": " << name;
    }
    const simhost::EditResult again = simhost::EditController(
        dialogs, scenarioFile, scenario.controllers.back(), simhost::EditDialog::Configuration);
    EXPECT_EQ(again.dialogResult, 1);
    EXPECT_EQ(again.dataFile1, "k102.xml");
}

} // namespace
