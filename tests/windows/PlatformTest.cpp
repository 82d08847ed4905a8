// The Windows branches of the platform layer that the other tests do not reach: program starts
// through CreateProcess, the program's own path from its wide name, message boxes nobody sees.
#include "platform/Files.h"
#include "platform/Process.h"
#include "tests/common/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the helper detached, its output into a log, and waits until the log holds `lines` lines.
std::string RunHelper(const std::string& program, const std::string& parameters,
                      const std::string& log, std::size_t lines) {
    std::string error;
    EXPECT_TRUE(platform::StartDetachedProgram(program, parameters, &error, log)) << error;
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text = ReadFile(log);
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(StartDetachedProgram, HandsTheCommandLineOverAsGiven) {
    testutil::TempDir temp("start");
    const std::string log = temp / "log.txt";
    // The program splits the line itself, by the same rules SplitWindowsCommandLine follows.
    const std::string parameters = "args eins \"zwei drei\" \"\" vier\\\"f\xC3\xBCnf a\\\\\\\"b "
                                   "\"c\\\\\" \xC3\xA4\xCE\xA9";
    const std::string text = RunHelper(PLATFORM_HELPER_PATH, parameters, log, 8);
    std::vector<std::string> expected;
    for (const std::string& arg : platform::SplitWindowsCommandLine(parameters))
        if (arg != "args") expected.push_back("[" + arg + "]");
    std::vector<std::string> lines = Lines(text);
    ASSERT_FALSE(lines.empty()) << text;
    // Standard output and standard error both reach the log; their order is the program's.
    const auto stderrLine = std::find(lines.begin(), lines.end(), "stderr too");
    ASSERT_NE(stderrLine, lines.end()) << text;
    lines.erase(stderrLine);
    EXPECT_EQ(lines, expected) << text;
}

TEST(StartDetachedProgram, AppendsToTheLog) {
    testutil::TempDir temp("start");
    const std::string log = temp.Write("log.txt", "vorher\n");
    const std::string text = RunHelper(PLATFORM_HELPER_PATH, "args x", log, 3);
    EXPECT_EQ(text.rfind("vorher\n", 0), 0u) << text;
    EXPECT_NE(text.find("[x]"), std::string::npos) << text;
}

TEST(StartDetachedProgram, ReportsWhyAProgramCannotStart) {
    testutil::TempDir temp("start");
    std::string error;
    EXPECT_FALSE(platform::StartDetachedProgram("mavo-no-such-program", "", &error));
    EXPECT_EQ(error, "program not found: mavo-no-such-program");
    // A file that is no program.
    const std::string notAProgram = temp.Write("kein.exe", "kein Programm");
    error.clear();
    EXPECT_FALSE(platform::StartDetachedProgram(notAProgram, "", &error));
    EXPECT_EQ(error.rfind(notAProgram + ": ", 0), 0u) << error;
}

TEST(HostProgram, PathOfAProgramInANonAsciiFolder) {
    testutil::TempDir temp("host");
    const std::string folder = temp / "Pr\xC3\xBC"
                                      "fung \xCE\xA9\xCE\xBB";
    fs::create_directory(platform::PathFromUtf8(folder));
    const std::string program = folder + "\\helper \xC3\xA4.exe";
    fs::copy_file(platform::PathFromUtf8(PLATFORM_HELPER_PATH), platform::PathFromUtf8(program));
    const std::vector<std::string> lines = Lines(RunHelper(program, "path", temp / "log.txt", 2));
    ASSERT_EQ(lines.size(), 2u);
    // Both the program's path and the module's path, in UTF-8, name the file started.
    for (const std::string& line : lines)
        EXPECT_TRUE(fs::equivalent(platform::PathFromUtf8(line), platform::PathFromUtf8(program)))
            << line;
    EXPECT_EQ(lines[0], lines[1]);
}

TEST(MessageBox, GoesToStandardErrorWhereNobodyCanSeeIt) {
    testutil::TempDir temp("box");
    const std::vector<std::string> lines =
        Lines(RunHelper(PLATFORM_HELPER_PATH, "box", temp / "log.txt", 3));
    const std::vector<std::string> expected = {
        "display 0", "Fehler: Keine Verbindung zum Server \xC3\xA4\xC3\xB6\xC3\xBC", "returned"};
    EXPECT_EQ(lines, expected);
}

TEST(ChildProcess, EndsWithTheProgramThatStartedItHoweverThatEnds) {
    testutil::TempDir temp("orphan");
    const std::vector<std::string> lines = Lines(RunHelper(
        PLATFORM_HELPER_PATH, "orphan \"" + temp / "child.txt" + "\"", temp / "log.txt", 1));
    ASSERT_EQ(lines.size(), 1u);
    const DWORD id = static_cast<DWORD>(std::stoul(lines[0]));
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, id);
    // Already gone is fine too: what matters is that it does not run on.
    if (child == nullptr) return;
    EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0)
        << "the owned child outlived the program that started it";
    CloseHandle(child);
}

} // namespace
