// Programs started and owned by the caller: their log, their reasons for not starting, and that
// they live as long as the caller, not as long as the thread that started them.
#include "platform/ChildProcess.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

} // namespace
