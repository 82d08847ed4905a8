// Programs started and owned by the caller: their log, their reasons for not starting, that they
// live as long as the caller, not as long as the thread that started them, and that nothing they
// start outlives the caller, however the caller ends.
#include "platform/ChildProcess.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ChildProcess, WritesItsOutputAndErrorsToTheLogAndReadsNothing) {
    testutil::TempDir dir("child");
    const std::string log = dir / "log.txt";
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start("sh", {"-c", "echo out; echo err >&2; cat; exit 3"}, log));
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_EQ(child.ExitCode(), 3);
    EXPECT_EQ(child.EndText(), "exit code 3");
    EXPECT_EQ(ReadFile(log), "out\nerr\n");
}

TEST(ChildProcess, AStopRequestReachesTheProgramAsACtrlC) {
    testutil::TempDir dir("child");
    const std::string log = dir / "log.txt";
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start(
        "sh", {"-c", "trap 'echo stopping; exit 7' INT; echo ready; while :; do sleep 0.05; done"},
        log));
    // Only once the trap is set does the program take the request as it means to.
    for (int i = 0; i < 1000 && ReadFile(log).find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(ReadFile(log).find("ready"), std::string::npos);
    child.RequestStop();
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_EQ(child.ExitCode(), 7) << child.EndText();
    EXPECT_EQ(ReadFile(log), "ready\nstopping\n");
}

TEST(ChildProcess, SaysWhyItCannotStart) {
    testutil::TempDir dir("child");
    platform::ChildProcess missing;
    std::string error;
    EXPECT_FALSE(missing.Start("mavo-no-such-program", {}, dir / "log.txt", &error));
    EXPECT_EQ(error, "program not found: mavo-no-such-program");
    EXPECT_FALSE(missing.Started());

    platform::ChildProcess noLog;
    const std::string log = dir / "no-such-folder/log.txt";
    EXPECT_FALSE(noLog.Start("sh", {"-c", "exit 0"}, log, &error));
    EXPECT_NE(error.find(log), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(noLog.Started());
}

TEST(ChildProcess, OutlivesTheThreadThatStartedIt) {
    testutil::TempDir dir("child");
    platform::ChildProcess child;
    // The kernel's "end with the parent" follows the thread that forked: a program started from a
    // thread that is gone must still run.
    std::thread starter([&] { ASSERT_TRUE(child.Start("sleep", {"30"}, dir / "log.txt")); });
    starter.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(child.Running()) << child.EndText();
    child.Terminate(1000);
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.EndText(), "signal 15");
}

// A start command that is a script which does not hand over to the real program, as a wrapper
// that runs `java "$@"` without exec: the real program (here a long sleep) is the script's child,
// in its process group. Both record their process ids in the folder given as first argument.
// With "leave" as second argument the script starts the program in the background and ends.
constexpr const char* kWrapper = R"(#!/bin/sh
echo $$ > "$1/wrapper.pid"
server() { sh -c 'echo $$ > "$1/server.pid"; touch "$1/ready"; exec sleep 300' sh "$1"; }
if [ "$2" = leave ]; then
    server "$1" &
    i=0
    while [ ! -e "$1/ready" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
    exit 5
fi
server "$1"
echo ended
)";

// True while the process runs (a zombie has ended).
bool Alive(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The running processes of a process group.
std::vector<int> GroupMembers(int group) {
    std::vector<int> members;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = ReadFile(entry.path() / "stat");
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        int parent = 0, pgrp = 0;
        if ((rest >> state >> parent >> pgrp) && pgrp == group && state != 'Z')
            members.push_back(std::stoi(name));
    }
    return members;
}

int ReadPid(const std::filesystem::path& file) {
    const std::string text = ReadFile(file);
    return text.empty() ? 0 : std::stoi(text);
}

template <class Condition> bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The owner's exit code once it has ended within the timeout.
std::optional<int> WaitForOwner(pid_t owner, std::chrono::milliseconds timeout) {
    int status = 0;
    std::optional<int> code;
    WaitFor(
        [&] {
            if (waitpid(owner, &status, WNOHANG) != owner) return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    return code;
}

struct OwnerEndCase {
    const char* what;
    const char* mode;    // of child_owner
    const char* leave;   // second argument of the script
    bool killOwner;      // the owner ends by SIGKILL once the program runs
    const char* endText; // how the owner saw the program end; empty when it was killed
};

TEST(ChildProcess, NothingTheProgramStartsOutlivesTheOwnerOrItsStop) {
    const OwnerEndCase cases[] = {
        {"the owner killed outright", "hold", "", true, ""},
        {"the owner ends the program", "terminate", "", false, "signal 15"},
        {"the program ends and leaves its child", "wait", "leave", false, "exit code 5"},
    };
    for (const OwnerEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir("owner");
        const std::filesystem::path folder = std::filesystem::path(dir.Path());
        const std::string script = (folder / "wrapper.sh").string();
        std::ofstream(script) << kWrapper;
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::vector<std::string> args = {CHILD_OWNER_PATH, c.mode,          folder.string(),
                                         script,           folder.string(), c.leave};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t owner = 0;
        ASSERT_EQ(posix_spawn(&owner, argv[0], nullptr, nullptr, argv.data(), environ), 0);

        const bool ready = WaitFor(
            [&] {
                return std::filesystem::exists(folder / "ready") &&
                       ReadPid(folder / "server.pid") > 0 && ReadPid(folder / "owner.txt") > 0;
            },
            std::chrono::seconds(10));
        const int wrapper = ReadPid(folder / "wrapper.pid");
        const int server = ReadPid(folder / "server.pid");
        std::optional<int> code;
        if (ready) {
            EXPECT_EQ(ReadPid(folder / "owner.txt"), wrapper) << "the program's id is the script's";
            if (c.killOwner) kill(owner, SIGKILL);
            code = WaitForOwner(owner, std::chrono::seconds(15));
            EXPECT_TRUE(code.has_value());
            if (!c.killOwner) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(ReadFile(folder / "ended.txt"), std::string(c.endText) + "\n");
            }
            // The owner's own end is bounded; a killed owner's guard takes a grace time at most.
            EXPECT_TRUE(WaitFor([&] { return GroupMembers(wrapper).empty(); },
                                std::chrono::seconds(c.killOwner ? 10 : 1)))
                << GroupMembers(wrapper).size() << " processes of the program's group are left";
            EXPECT_FALSE(Alive(wrapper));
            EXPECT_FALSE(Alive(server)) << "the script's child outlived the owner";
        } else {
            ADD_FAILURE() << "the program did not start: " << ReadFile(folder / "log.txt");
        }
        // Whatever happened above, nothing started here runs on.
        if (!code) {
            kill(owner, SIGKILL);
            WaitForOwner(owner, std::chrono::seconds(10));
        }
        if (wrapper > 0) kill(-wrapper, SIGKILL);
        if (server > 0) kill(server, SIGKILL);
    }
}

} // namespace
