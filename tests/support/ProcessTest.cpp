// The host program's identity, command-line splitting, program look-up and detached starts.
#include "platform/Process.h"
#include "tests/common/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Sets an environment variable for one scope and restores the previous state.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

using testutil::TempDir;

void WriteFile(const std::string& path, const std::string& content, bool executable = false) {
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, executable ? fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::others_read
                                     : fs::perms::owner_read | fs::perms::owner_write);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until a started program has produced a file; a generous bound keeps a broken run finite.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// --- Command-line splitting ---------------------------------------------------------------------

struct SplitCase {
    std::string line;
    Args args;
};

TEST(SplitWindowsCommandLine, FollowsTheWindowsRules) {
    const SplitCase cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"a b\t c  ", {"a", "b", "c"}},
        {"-Xmx512m -jar \"/opt/velx dir/Zolquin.jar\"",
         {"-Xmx512m", "-jar", "/opt/velx dir/Zolquin.jar"}},
        {"a\"b c\"d e", {"ab cd", "e"}}, // quotes may open and close mid-argument
        {"\"\" x \"\"", {"", "x", ""}},  // empty arguments
        {"\"a\"\"b\"", {"a\"b"}},        // "" inside quotes: one literal quote
        {"\"my \"\" dir/x.jar\" next", {"my \" dir/x.jar", "next"}}, // ... and still quoted
        {"\"\"\"a\"\"\"", {"\"a\""}},
        {R"(C:\dir\file)", {R"(C:\dir\file)"}}, // backslashes alone stay
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(a\"b)", {"a\"b"}}, // odd count: literal quote
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}}, // even count: half, quote is special
        {R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
        {R"(tail\)", {R"(tail\)"}},
        {"\"never closed arg", {"never closed arg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitWindowsCommandLine(c.line), c.args) << c.line;
}

// --- The host program ---------------------------------------------------------------------------

TEST(HostProgram, IsTheRunningExecutable) {
    const std::string path = platform::HostProgramPath();
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    const std::string dir = platform::HostProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir + fs::path(path).filename().string(), path);
    // The arguments exactly as the program received them, its own name first.
    EXPECT_EQ(platform::HostCommandLine(), ::testing::internal::GetArgvs());
}

// --- Look-up on the search path -----------------------------------------------------------------

TEST(FindOnSearchPath, FindsTheFirstExecutableFile) {
    TempDir first, second;
    WriteFile(first / "tool", "#!/bin/sh\n"); // not executable: skipped
    WriteFile(second / "tool", "#!/bin/sh\n", true);
    fs::create_directory(first / "dir-tool");
    ScopedEnv path("PATH", first.str() + ":" + second.str());

    EXPECT_EQ(platform::FindOnSearchPath("tool"), second / "tool");
    EXPECT_EQ(platform::FindOnSearchPath("dir-tool"), "");
    EXPECT_EQ(platform::FindOnSearchPath("missing"), "");
    EXPECT_EQ(platform::FindOnSearchPath(""), "");
    // A name with a directory is that file, never searched.
    EXPECT_EQ(platform::FindOnSearchPath(second / "tool"), second / "tool");
    EXPECT_EQ(platform::FindOnSearchPath(first / "tool"), "");
}

// --- Starting programs --------------------------------------------------------------------------

TEST(StartDetachedProgram, ReportsWhyAProgramCannotStart) {
    TempDir dir("process_test");
    WriteFile(dir / "not-executable", "#!/bin/sh\n");
    WriteFile(dir / "no-format", "just text, no interpreter line\n", true);
    ScopedEnv path("PATH", dir.str());
    struct Case {
        std::string program, error;
    };
    const Case cases[] = {
        {"no-such-program", "program not found: no-such-program"},
        {dir / "missing", "program not found: " + dir / "missing"},
        {"not-executable", "program not found: not-executable"}, // the search wants an executable
        {dir / "not-executable", dir / "not-executable" + ": Permission denied"},
        {dir / "no-format", dir / "no-format" + ": Exec format error"},
        {"", "program not found: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(platform::StartDetachedProgram(c.program, "-x", &error)) << c.program;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(platform::StartDetachedProgram("no-such-program", ""));
    // A failed start leaves no child behind either.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetachedProgram, UsesJavaWhereNoJavawExists) {
    TempDir onlyJava, both;
    // Each launcher notes its own name in a file named after its first argument.
    const std::string launcher = "#!/bin/sh\necho \"${0##*/}\" > \"$1\"\n";
    WriteFile(onlyJava / "java", launcher, true);
    WriteFile(both / "java", launcher, true);
    WriteFile(both / "javaw", launcher, true);
    TempDir results;
    struct Case {
        std::string path, program, ran; // ran empty: not started
    };
    const Case cases[] = {
        {onlyJava.str(), "javaw", "java"},
        {onlyJava.str(), "JAVAW.EXE", "java"},
        {onlyJava.str(), onlyJava / "javaw", "java"},
        {onlyJava.str(), onlyJava / "javaw.exe", "java"},
        {both.str(), "javaw", "javaw"},
        {both.str(), both / "javaw", "javaw"},
        {onlyJava.str(), "javac", ""}, // only javaw has a stand-in
        {results.str(), "javaw", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        ScopedEnv path("PATH", c.path);
        const std::string marker = results / ("ran" + std::to_string(++n));
        std::string error;
        const bool started =
            platform::StartDetachedProgram(c.program, "\"" + marker + "\"", &error);
        EXPECT_EQ(started, !c.ran.empty()) << c.program << ": " << error;
        if (!started) continue;
        ASSERT_TRUE(WaitForFile(marker)) << c.program;
        // The file may still be empty for a moment after it appeared.
        std::string ran;
        for (int i = 0; i < 500 && (ran = ReadFile(marker)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ran, c.ran + "\n") << c.program;
    }
}

TEST(StartDetachedProgram, RunsOnItsOwnWithArgumentsEnvironmentAndLog) {
    TempDir dir("process_test");
    const std::string script = dir / "detached.sh";
    WriteFile(script, R"(#!/bin/sh
out="$1"; shift
for a in "$@"; do printf '[%s]' "$a"; done > "$out/args"
pwd > "$out/cwd"
printf '%s' "$PROCESS_TEST_MARK" > "$out/env"
readlink /proc/$$/fd/0 > "$out/stdin"
cut -d' ' -f4,6 /proc/$$/stat > "$out/stat"
echo "to standard output"
echo "to standard error" >&2
echo $$ > "$out/pid.tmp" && mv "$out/pid.tmp" "$out/pid"
i=0
while [ ! -e "$out/stop" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
echo finished > "$out/done.tmp" && mv "$out/done.tmp" "$out/done"
)");
    const std::string log = dir / "program.log";
    WriteFile(log, "earlier line\n");
    ScopedEnv mark("PROCESS_TEST_MARK", "inherited value");

    // A descriptor the host holds open without close-on-exec: the program must not keep it.
    int hostPipe[2];
    ASSERT_EQ(pipe(hostPipe), 0);

    std::string error;
    const bool started = platform::StartDetachedProgram(
        "sh", "\"" + script + "\" \"" + dir.str() + "\" \"a b\" c\\\"d \"\" tail\\\\", &error, log);
    close(hostPipe[1]);
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(WaitForFile(dir / "pid"));

    // While the program runs, the pipe is closed for good: no one else holds its writing end.
    fcntl(hostPipe[0], F_SETFL, O_NONBLOCK);
    char byte;
    EXPECT_EQ(read(hostPipe[0], &byte, 1), 0);
    close(hostPipe[0]);

    // Not our child (and no intermediate left to reap), in a session of its own.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::istringstream stat(ReadFile(dir / "stat"));
    pid_t parent = 0, session = 0;
    stat >> parent >> session;
    EXPECT_NE(parent, getpid());
    EXPECT_NE(session, getsid(0));
    EXPECT_NE(session, 0);

    EXPECT_EQ(ReadFile(dir / "args"), "[a b][c\"d][][tail\\\\]");
    EXPECT_EQ(ReadFile(dir / "cwd"), fs::current_path().string() + "\n");
    EXPECT_EQ(ReadFile(dir / "env"), "inherited value");
    EXPECT_EQ(ReadFile(dir / "stdin"), "/dev/null\n");

    WriteFile(dir / "stop", "");
    ASSERT_TRUE(WaitForFile(dir / "done"));
    EXPECT_EQ(ReadFile(log), "earlier line\nto standard output\nto standard error\n");
}

} // namespace
