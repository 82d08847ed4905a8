// A display that is named but cannot be reached, or a Qt platform the user forces and that cannot
// start, must not end the host's process: the windows go offscreen, nobody is waited for, and one
// line on standard error says why. Each case runs as a process of its own, since a process gets
// one Qt application at a time.
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Runs the program with the environment of the test less the display variables, plus `extra`;
// its exit code or -signal, after at most two minutes.
int RunWithEnvironment(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extra, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
            extra.count(name))
            continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -SIGKILL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct DisplayCase {
    std::string name;
    std::map<std::string, std::string> env;
    // The one line that says why the windows are not shown; empty: no such line.
    std::string note;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name;
}

// A display number nobody serves on this machine.
std::string FreeDisplay() {
    for (int n = 77; n < 200; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    return ":199";
}

std::vector<DisplayCase> Cases() {
    const std::string dead = FreeDisplay();
    return {
        {"NoDisplayVariable", {}, ""},
        {"UnreachableDisplay",
         {{"DISPLAY", dead}},
         "Die Anzeige ist nicht erreichbar (DISPLAY=" + dead + ")"},
        // Over TCP, to a port nobody listens on.
        {"UnreachableTcpDisplay",
         {{"DISPLAY", "127.0.0.1" + dead}},
         "Die Anzeige ist nicht erreichbar (DISPLAY=127.0.0.1" + dead + ")"},
        {"UnreachableWaylandDisplay",
         {{"WAYLAND_DISPLAY", "mavo-no-such-compositor"}},
         "Die Anzeige ist nicht erreichbar (WAYLAND_DISPLAY=mavo-no-such-compositor)"},
        {"UnusableForcedPlatform",
         {{"QT_QPA_PLATFORM", "mavo-no-such-platform"}},
         "Die Qt-Plattform \"mavo-no-such-platform\" (QT_QPA_PLATFORM) kann nicht starten"},
        // One that ends the process when it cannot start ("could not find DRM device").
        {"ForcedPlatformThatAbortsWhenItCannotStart",
         {{"QT_QPA_PLATFORM", "eglfs"}},
         "Die Qt-Plattform \"eglfs\" (QT_QPA_PLATFORM) kann nicht starten"},
        // One that starts without a screen and ends the process at the first window.
        {"ForcedPlatformWithoutAScreen",
         {{"QT_QPA_PLATFORM", "linuxfb"}},
         "Die Qt-Plattform \"linuxfb\" (QT_QPA_PLATFORM) kann nicht starten"},
        {"ForcedPlatformWithoutItsDisplay",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}},
         "Die Qt-Plattform \"xcb\" (QT_QPA_PLATFORM) kann nicht starten"},
    };
}

class DisplayFallback : public ::testing::TestWithParam<DisplayCase> {
  protected:
    void SetUp() override {
        fs::copy(DISPLAY_EXAMPLES_DIR "/hauptstrasse", folder_);
        scenario_ = (folder_ / "hauptstrasse.scenario.xml").string();
    }
    // Exit code 0, the case's note exactly once (or no note at all), and no word of Qt giving up.
    void ExpectFallback(int code, const std::string& output) const {
        EXPECT_EQ(code, 0) << output;
        const DisplayCase& c = GetParam();
        if (c.note.empty()) {
            EXPECT_EQ(Count(output, "Die Anzeige"), 0) << output;
            EXPECT_EQ(Count(output, "Die Qt-Plattform"), 0) << output;
        } else {
            EXPECT_EQ(Count(output, c.note), 1) << output;
        }
        EXPECT_EQ(Count(output, "failed to start because no Qt platform plugin"), 0) << output;
    }

    testutil::TempDir dir_{"display", DISPLAY_TEST_WORK_DIR};
    fs::path folder_ = fs::path(dir_.Path()) / "hauptstrasse";
    std::string scenario_;
    fs::path log_ = fs::path(dir_.Path()) / "out.log";
};

TEST_P(DisplayFallback, TheCoreInACoupledRun) {
    // Not in console mode and with the start window: the core makes its windows as for a person.
    const int code = RunWithEnvironment({SIMHOST_EXE, "--quiet", "--duration", "30", "--output",
                                         (fs::path(dir_.Path()) / "out").string(), scenario_},
                                        GetParam().env, log_);
    ExpectFallback(code, ReadFile(log_));
    EXPECT_TRUE(fs::exists(fs::path(dir_.Path()) / "out" / "summary.txt")) << ReadFile(log_);
}

TEST_P(DisplayFallback, TheConfigurationLibraryThroughItsExports) {
    const int code = RunWithEnvironment(
        {DLG_PROBE_EXE, VISSIM2MAVODLG_PATH, folder_.string(), "k101.xml"}, GetParam().env, log_);
    const std::string output = ReadFile(log_);
    ExpectFallback(code, output);
    EXPECT_NE(output.find("announce 1 read 1 dialog 1 groups 1"), std::string::npos) << output;
    // Nobody answered: both dialogs closed as with "Abbrechen".
    EXPECT_EQ(Count(output, "\"Abbrechen\""), 2) << output;
}

TEST_P(DisplayFallback, SimhostEdit) {
    const std::string config = ReadFile(folder_ / "k101.xml");
    const int code =
        RunWithEnvironment({SIMHOST_EXE, "edit", scenario_, "101"}, GetParam().env, log_);
    const std::string output = ReadFile(log_);
    ExpectFallback(code, output);
    EXPECT_NE(output.find("\"Abbrechen\""), std::string::npos) << output;
    EXPECT_EQ(ReadFile(folder_ / "k101.xml"), config);
}

INSTANTIATE_TEST_SUITE_P(Displays, DisplayFallback, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
