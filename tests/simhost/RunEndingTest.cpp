// The unusual ways a simhost run ends, end to end with the real libraries and the real VELX
// server: standard error a pipe nobody reads, file names the system refuses, folders that are
// gone, and the display going away under the run's windows.
#include "SimhostTestSupport.h"
#include "tests/common/SmallDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;
using Clock = std::chrono::steady_clock;

const std::string kLongName(300, 'x');

// What a finished run left: its summary's result line, run.csv's outcome and exit code, the
// marker's outcome.
struct Left {
    std::string result;
    std::string outcome;
    std::string exitCode;
    std::string marker;
};
Left LeftIn(const std::string& out) {
    const std::string summary = ReadFile(out + "/summary.txt");
    const std::string info = ReadFile(out + "/run.csv");
    return {simtest::LineAfter(summary, "result:             "),
            simtest::LineAfter(info, "\noutcome,"), simtest::LineAfter(info, "\nexit_code,"),
            simtest::LineAfter(ReadFile(out + "/simhost-output.txt"), "run: ")};
}

// Standard error a pipe whose reader has gone (`simhost ... 2>&1 | head -n 3`): the warnings of
// the configuration cannot be shown, and the run goes on all the same.
TEST(RunEndingTest, StandardErrorNobodyReadsDoesNotEndTheRun) {
    simtest::TempDir work("pipe");
    const std::string scenario = simtest::CopyExample(work);
    // An element the coupling does not read: a warning before the run.
    simtest::EditConfigurations(scenario, "<RelKnoten>0</RelKnoten>",
                                "<RelKnoten>0</RelKnoten><Bemerkung>x</Bemerkung>");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const std::string out = work / "out";
    simtest::BackgroundProcess run({SIMHOST_EXE, "-DEBUG", "--console", "--quiet", "--duration",
                                    "120", "--output", out, scenario},
                                   work / "stdout.log", ends[1]);
    ::close(ends[1]);
    const auto code = run.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << run.Output();
    const Left left = LeftIn(out);
    EXPECT_EQ(left.result, "complete");
    EXPECT_EQ(left.outcome, "complete");
    EXPECT_EQ(left.marker, "complete");
    EXPECT_NE(ReadFile(out + "/summary.txt").find("<Bemerkung>"), std::string::npos)
        << "the warning is kept where it can be read";
    for (const char* name : {"timeline.csv", "records.csv", "signals.svg", "summary.csv"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    EXPECT_NE(run.Output().find("simhost: 120 of 120 steps"), std::string::npos) << run.Output();
}

// Names the system refuses and folders that cannot be found: a clear message and an exit code of
// simhost's, never a crash.
TEST(RunEndingTest, PathsTheSystemRefusesAreNamedNotFatal) {
    simtest::TempDir work("paths");
    struct Case {
        const char* what;
        std::string command; // for /bin/sh, in `work`
        int code;
        std::string message;
    };
    const std::string simhost = SIMHOST_EXE;
    const Case cases[] = {
        {"a study folder name too long", simhost + " collect " + kLongName, 2,
         "simhost collect: the study folder "},
        {"study folder names too long", simhost + " compare " + kLongName + " " + kLongName, 2,
         "simhost compare: the study folder "},
        {"an output folder name too long",
         simhost + " -DEBUG --console --quiet --duration 10 --output out/" + kLongName + " " +
             SIMHOST_EXAMPLES_DIR + "/hauptstrasse/hauptstrasse.scenario.xml",
         2, "cannot be created: File name too long"},
        {"a working directory that is gone",
         "mkdir gone && cd gone && rmdir ../gone && exec " + simhost +
             " -DEBUG --console --quiet --duration 10 --output out " + SIMHOST_EXAMPLES_DIR +
             "/hauptstrasse/hauptstrasse.scenario.xml",
         2, "cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = work / "run.log";
        const int code = simtest::RunProcess(
            {"/bin/sh", "-c", "cd '" + std::string(work.Path()) + "' && " + c.command}, log,
            std::chrono::seconds(60));
        const std::string output = ReadFile(log);
        EXPECT_EQ(code, c.code) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    }
}

// A protocol file name of 300 characters in the configuration: the file cannot be written, the
// run and its outputs are there all the same.
TEST(RunEndingTest, AProtocolFileNameTooLongLeavesTheRunsOutputs) {
    simtest::TempDir work("protocol");
    const std::string scenario = simtest::CopyExample(work);
    // The first configuration file names the protocol file.
    const std::string config = (fs::path(scenario).parent_path() / "k101.xml").string();
    std::string text = ReadFile(config);
    ASSERT_NE(text.find(";protokoll.txt;"), std::string::npos);
    simtest::ReplaceAll(text, ";protokoll.txt;", ";" + kLongName + ".txt;");
    simtest::WriteFile(config, text);
    const std::string out = work / "out";
    const int code = simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet",
                                          "--duration", "60", "--output", out, scenario},
                                         work / "run.log", std::chrono::seconds(120));
    const std::string output = ReadFile(work / "run.log");
    EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    EXPECT_EQ(code, 0) << output;
    const Left left = LeftIn(out);
    EXPECT_EQ(left.outcome, "complete") << output;
    EXPECT_EQ(left.exitCode, std::to_string(code));
    EXPECT_EQ(left.marker, "complete");
    EXPECT_TRUE(fs::is_regular_file(out + "/report.html"));
    // The coupling's own word that it could not save it is a warning of the run.
    EXPECT_NE(ReadFile(out + "/summary.txt")
                  .find("the coupling warned: Protokoll: Das Protokoll konnte nicht gespeichert "
                        "werden"),
              std::string::npos)
        << ReadFile(out + "/summary.txt");
}

// An hour of the example on a disk with room for the scenario, the servers' files, summary.txt,
// run.csv and the tables, but not for the timeline and the records the run writes as it goes:
// they fill the disk during the run and give their room to what matters more; the diagrams get
// what is left. What is missing is named, and the coupling's own files still fit.
TEST(RunEndingTest, OnADiskThatTheRunFillsTheMostImportantOutputsComeFirst) {
    simtest::TempDir work("fulldisk");
    const std::string scenario = simtest::CopyExample(work);
    auto run = [&](const std::string& out) {
        const int code =
            simtest::RunProcess({SIMHOST_EXE, "--console", "--quiet", "--output", out, scenario},
                                work / "run.log", std::chrono::seconds(300));
        return std::pair{code, ReadFile(work / "run.log")};
    };
    const std::string whole = work / "whole";
    ASSERT_EQ(run(whole).first, 0) << ReadFile(work / "run.log");
    // The files that must fit, in whole pages, and a little more.
    const std::vector<std::string> first = {"summary.txt",   "run.csv",    "summary.csv",
                                            "junctions.csv", "queues.csv", "delays.csv"};
    std::uintmax_t room = 32 * 1024, later = 0;
    for (const auto& e : fs::recursive_directory_iterator(whole)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const std::uintmax_t pages = (e.file_size() + 4095) / 4096 * 4096;
        if (name == "timeline.csv" || name == "records.csv" || name == "report.html" ||
            name.find(".svg") != std::string::npos)
            later += pages;
        else
            room += pages;
    }
    ASSERT_GT(later, 2 * room) << "the later outputs fill such a disk";
    const testutil::SmallDisk disk(work / "disk", room);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Why();

    const std::string out = work / "disk/out";
    const auto [code, output] = run(out);
    EXPECT_EQ(code, 5) << output;
    const std::vector<std::string> failed = simtest::NotWritten(output);
    EXPECT_FALSE(failed.empty()) << output;
    for (const std::string& name : first) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name << "\n" << output;
        EXPECT_EQ(std::find(failed.begin(), failed.end(), name), failed.end()) << name;
    }
    const std::string summary = ReadFile(out + "/summary.txt");
    const Left left = LeftIn(out);
    EXPECT_EQ(left.result, "complete") << "the coupling's files fit: " << summary;
    EXPECT_EQ(left.outcome, "complete");
    EXPECT_EQ(left.exitCode, "5");
    EXPECT_EQ(left.marker.rfind("incomplete: not written: ", 0), 0u) << left.marker;
    for (const std::string& name : failed) {
        EXPECT_EQ(std::count(failed.begin(), failed.end(), name), 1) << name;
        EXPECT_FALSE(fs::exists(out + "/" + name)) << name;
        EXPECT_NE(summary.find("\n  " + name + ": No space left on device"), std::string::npos)
            << name << "\n"
            << summary;
        EXPECT_NE(left.marker.find(name), std::string::npos) << name;
    }
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().string().find(".simhost-tmp"), std::string::npos) << e.path();
}

// An X server of the test's own, on a display number nobody uses.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const simtest::TempDir& work) {
        for (int n = 90 + static_cast<int>(::getpid() % 100); n < 400; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
            name_ = ":" + std::to_string(n);
            // -noreset: an X server resets when its last client leaves, and a client that
            // connects during the reset is turned away; the run's display check is such a
            // client, and the windows come right after it.
            server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", name_, "-screen", "0",
                                                     "1280x1024x24", "-nolisten", "tcp",
                                                     "-noreset"},
                            work / "xvfb.log");
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            while (!fs::exists(socket) && Clock::now() < deadline &&
                   !server_->Wait(std::chrono::milliseconds(50)))
                ;
            if (fs::exists(socket)) return;
            server_.reset();
        }
        name_.clear();
    }
    const std::string& Name() const { return name_; }
    void Kill() { server_->Signal(SIGKILL), server_->Wait(std::chrono::seconds(10)); }
    // Whether a window with this title came up on the display within `limit`: only then does the
    // program that shows it use the display (on a busy machine that can take a while).
    bool WaitForWindow(const simtest::TempDir& work, const std::string& title,
                       std::chrono::seconds limit) const {
        const auto deadline = Clock::now() + limit;
        const std::string tree = work / "xwininfo.txt";
        do {
            if (simtest::RunProcess({"/usr/bin/xwininfo", "-root", "-tree", "-display", name_},
                                    tree, std::chrono::seconds(10)) == 0 &&
                simtest::ReadFile(tree).find("\"" + title + "\"") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (Clock::now() < deadline);
        return false;
    }

  private:
    std::string name_;
    std::optional<simtest::BackgroundProcess> server_;
};

// The variable set (or, without a value, removed) for as long as it lives: the programs the
// test starts inherit it.
class Variable {
  public:
    Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* was = std::getenv(name)) before_ = was;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Variable() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

// The run's windows on an X server that goes away a few seconds into a day-long run: the window
// system ends the process, and the run's outputs so far are there, marked partial, with the
// servers stopped.
TEST(RunEndingTest, TheDisplayGoingAwayLeavesThePartialOutputs) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    simtest::TempDir work("display");
    VirtualDisplay display(work);
    ASSERT_FALSE(display.Name().empty()) << ReadFile(work / "xvfb.log");
    const Variable shown("DISPLAY", display.Name());
    const Variable noWayland("WAYLAND_DISPLAY", std::nullopt);
    // (Libraries loaded into the test program without a display may have chosen offscreen.)
    const Variable anyPlatform("QT_QPA_PLATFORM", std::nullopt);
    const std::string out = work / "out";
    simtest::BackgroundProcess run({SIMHOST_EXE, "--quiet", "--duration", "86400", "--output", out,
                                    simtest::CopyExample(work)},
                                   work / "simhost.log");
    ASSERT_TRUE(simtest::WaitForText(
        out + "/velx_server.log", "(controller ZNr 1 FNr 102): started", std::chrono::seconds(60)))
        << run.Output();
    ASSERT_TRUE(display.WaitForWindow(work, "VELX Bedienteil", std::chrono::seconds(60)))
        << run.Output() << "\nthe X server's log:\n"
        << ReadFile(work / "xvfb.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    display.Kill();
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value()) << run.Output();
    const std::string output = run.Output();
    EXPECT_EQ(*code, 6) << output;
    EXPECT_NE(output.find("simhost: the display was lost: stopped after "), std::string::npos)
        << output;
    const Left left = LeftIn(out);
    EXPECT_EQ(left.result.rfind("PARTIAL: stopped as the display was lost after ", 0), 0u)
        << left.result;
    EXPECT_EQ(left.outcome, "partial");
    EXPECT_EQ(left.exitCode, "6");
    EXPECT_EQ(left.marker.rfind("PARTIAL", 0), 0u) << left.marker;
    for (const char* name : {"timeline.csv", "records.csv", "signals.svg", "summary.csv"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    EXPECT_NE(ReadFile(out + "/velx_server.log").find("VELX server stopped"), std::string::npos);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!simtest::ProcessesWritingTo(out + "/velx_server.log").empty() &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(simtest::ProcessesWritingTo(out + "/velx_server.log").empty())
        << "no server is left";
}

// The same during a study in one process: the run's own lines go to its log, so the study's
// standard error says where the partial run is and how to gather the runs.
TEST(RunEndingTest, TheDisplayGoingAwayDuringAStudyInOneProcessIsTold) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    simtest::TempDir work("display-study");
    VirtualDisplay display(work);
    ASSERT_FALSE(display.Name().empty()) << ReadFile(work / "xvfb.log");
    const Variable shown("DISPLAY", display.Name());
    const Variable noWayland("WAYLAND_DISPLAY", std::nullopt);
    const Variable anyPlatform("QT_QPA_PLATFORM", std::nullopt);
    const std::string study = work / "study";
    simtest::BackgroundProcess run({SIMHOST_EXE, "--quiet", "--runs", "2", "--in-process",
                                    "--duration", "86400", "--output", study,
                                    simtest::CopyExample(work)},
                                   work / "simhost.log");
    ASSERT_TRUE(simtest::WaitForText(study + "/run-001/velx_server.log",
                                     "(controller ZNr 1 FNr 102): started",
                                     std::chrono::seconds(60)))
        << run.Output();
    ASSERT_TRUE(display.WaitForWindow(work, "VELX Bedienteil", std::chrono::seconds(60)))
        << run.Output() << "\nthe X server's log:\n"
        << ReadFile(work / "xvfb.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    display.Kill();
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value()) << run.Output();
    EXPECT_EQ(*code, 6) << run.Output();
    EXPECT_NE(run.Output().find("simhost: the display was lost during the run in " + study +
                                "/run-001 (see its log): its outputs are partial, the study ends "
                                "without its own files; simhost collect " +
                                study + " gathers the runs\n"),
              std::string::npos)
        << run.Output();
    EXPECT_EQ(LeftIn(study + "/run-001").exitCode, "6");
    EXPECT_FALSE(fs::exists(study + "/run-002"));
}

} // namespace

namespace {

// Started ignoring SIGHUP (nohup), simhost goes on when the terminal closes; other requests
// still stop it.
TEST(RunEndingTest, AHangUpIgnoredFromTheStartStaysIgnored) {
    simtest::TempDir work("nohup");
    const std::string out = work / "out";
    simtest::BackgroundProcess run(
        {"/bin/sh", "-c",
         "trap '' HUP; exec \"$0\" -DEBUG --console --quiet --duration 86400 --output \"$1\" "
         "\"$2\"",
         SIMHOST_EXE, out, simtest::CopyExample(work)},
        work / "simhost.log");
    ASSERT_TRUE(simtest::WaitForText(
        out + "/velx_server.log", "(controller ZNr 1 FNr 102): started", std::chrono::seconds(60)))
        << run.Output();
    run.Signal(SIGHUP);
    EXPECT_FALSE(run.Wait(std::chrono::seconds(2)).has_value()) << run.Output();
    run.Signal(SIGTERM);
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 143) << run.Output();
    EXPECT_EQ(LeftIn(out).result.rfind("PARTIAL: stopped by SIGTERM after ", 0), 0u)
        << LeftIn(out).result;
}

} // namespace
