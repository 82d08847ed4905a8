/*
 * Starts child processes for simhost's tests through posix_spawn, with standard input from
 * /dev/null, standard output truncated into a log file, standard error into that log or a given
 * descriptor, and every signal at its default. Spawn and the polling Wait underlie both
 * RunProcess, which blocks until the child ends or kills it on timeout, and BackgroundProcess,
 * which keeps the exit code once the child is reaped. The file helpers read and rewrite whole
 * files, edit the copied example's two configuration files, find processes whose standard output
 * is a given file, and poll a file for text. The exported hooks feed one process-wide CoreRecorder
 * reached through Core(), which records every box and event and hands each event to onEvent.
 */
#include "SimhostTestSupport.h"

#include "abi/Export.h"
#include "abi/HostHooks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// The environment of the test program, handed unchanged to every child Spawn starts.
extern char** environ;

namespace simtest {

namespace {

namespace fs = std::filesystem;

// Runs argv[0] as a path, since posix_spawn does no PATH search. Standard input is /dev/null,
// standard output goes truncated into logPath, and standard error comes from errorFd or, when none
// is given, from the log. Throws when the start fails; the caller must reap the returned pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath, int errorFd = -1) {
    // posix_spawn wants non-const char pointers, so they point into a local copy that lives until
    // the call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so this dup2 sees the log already opened on standard output; with
    // no errorFd both streams end in the same file.
    posix_spawn_file_actions_adddup2(&actions, errorFd >= 0 ? errorFd : STDOUT_FILENO,
                                     STDERR_FILENO);
    // The signals' default handling, as from a shell, whatever the test runner ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below;
    // attributes and actions are destroyed before any throw.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// The process's exit code (or -signal) once it has ended within `timeout`.
std::optional<int> Wait(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so polling every 10 ms lets the deadline hold
        // instead of blocking.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A normal exit gives its status; a death by signal gives the negated signal number, e.g.
        // -9 after SIGKILL.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        // EINTR is retried; any other failure, such as a pid already reaped, gives nullopt just as
        // a timeout does.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// A file that cannot be opened yields an empty string rather than an error, which lets WaitForText
// poll a file not yet created.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream state after writing reports a failed open as well as a failed write.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ControllerLibraryWithTestCore(const TempDir& dir) {
    static int copies = 0;
    // The static counter gives lib0, lib1, ... across the whole test program, so repeated calls on
    // one folder never reuse a target; copy_file would throw on an existing file.
    const fs::path libDir = fs::path(dir.Path()) / ("lib" + std::to_string(copies++));
    fs::create_directories(libDir);
    fs::copy_file(MAVO_VISSIM_PATH, libDir / "Mavo_Vissim.so");
    // The test core goes into the same folder as the controller copy, under the name
    // Vissim2Mavo.so.
    fs::copy_file(TESTCORE_PATH, libDir / "Vissim2Mavo.so");
    return (libDir / "Mavo_Vissim.so").string();
}

int RunProcess(const std::vector<std::string>& argv, const std::string& logPath,
               std::chrono::seconds timeout) {
    const pid_t pid = Spawn(argv, logPath);
    // On timeout the child is killed and reaped before the throw, so no zombie is left, and the
    // message carries the log written so far.
    if (auto code = Wait(pid, timeout)) return *code;
    ::kill(pid, SIGKILL);
    Wait(pid, std::chrono::seconds(10));
    throw std::runtime_error(argv[0] + " did not end within " + std::to_string(timeout.count()) +
                             " s; its output:\n" + ReadFile(logPath));
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, std::string logPath,
                                     int errorFd)
    : pid_(Spawn(argv, logPath, errorFd)), logPath_(std::move(logPath)) {}

BackgroundProcess::~BackgroundProcess() {
    // A child already reaped is left alone; otherwise it is killed and reaped, waiting at most 10
    // s.
    if (code_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
}

void BackgroundProcess::Signal(int signal) const {
    // No signal is sent once the exit code is known, because the pid no longer names the child.
    if (!code_) ::kill(pid_, signal);
}

std::optional<int> BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
    // The first exit code is kept because a reaped child cannot be waited for again; a timeout
    // leaves code_ empty, so a later call waits once more.
    if (!code_) code_ = simtest::Wait(pid_, timeout);
    return code_;
}

// Compares the file's canonical path with each /proc/<pid>/fd/1 link. Entries that are not all
// digits are skipped, and links that cannot be read, e.g. those of another user's process or one
// that just ended, are ignored. A file that does not exist gives an empty list.
std::vector<int> ProcessesWritingTo(const std::string& file) {
    namespace fs = std::filesystem;
    std::vector<int> found;
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (ec) return found;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const fs::path out = fs::read_symlink(entry.path() / "fd" / "1", linkError);
        if (!linkError && out == target) found.push_back(std::stoi(name));
    }
    return found;
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Rereads the whole file every 20 ms; a missing file reads as empty, so it simply counts as
    // not yet holding the text.
    while (ReadFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again: "aa" with "a" → "aa" becomes "aaaa".
    for (std::size_t p = text.find(from); p != std::string::npos;
         p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

std::string CopyExample(const TempDir& dir) {
    fs::copy(SIMHOST_EXAMPLES_DIR "/hauptstrasse", dir / "hauptstrasse");
    return dir / "hauptstrasse/hauptstrasse.scenario.xml";
}

void EditConfigurations(const std::string& scenario, const std::string& from,
                        const std::string& to) {
    // The files are edited one after another, so a `from` missing in k102.xml throws after
    // k101.xml is already rewritten. Requiring the text in both turns an edit that matches nothing
    // into a failure.
    for (const char* name : {"k101.xml", "k102.xml"}) {
        const std::string path = (fs::path(scenario).parent_path() / name).string();
        std::string text = ReadFile(path);
        if (text.find(from) == std::string::npos)
            throw std::runtime_error(path + " holds no \"" + from + "\"");
        ReplaceAll(text, from, to);
        WriteFile(path, text);
    }
}

void StartServersThroughScript(const TempDir& dir, const std::string& scenario) {
    const std::string script = dir / "java-wrapper.sh";
    // The script passes all its arguments ("$@") to the java of VELX_JAVA; owner_all sets mode
    // 0700 so the script can run.
    WriteFile(script, std::string("#!/bin/sh\n\"") + VELX_JAVA + "\" \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // Both configuration files must hold the empty VELXServer element, or EditConfigurations
    // throws.
    EditConfigurations(scenario, "<VELXServer></VELXServer>",
                       "<VELXServer>" + script + " -jar " + VELX_SERVER_JAR + "</VELXServer>");
}

std::string LineAfter(const std::string& text, const std::string& before) {
    const std::size_t p = text.find(before);
    if (p == std::string::npos) return {};
    const std::size_t from = p + before.size();
    // With no later line break, npos - from is still huge and substr takes the rest: text "a:
    // 1\nb: 2" and before "b: " give "2".
    return text.substr(from, text.find('\n', from) - from);
}

int CoreRecorder::Count(const std::string& name) const {
    // Counts by exact name over every event recorded since the last Clear.
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const CoreEvent& e) { return e.name == name; }));
}

CoreRecorder& Core() {
    // Never destroyed: a core still loaded when the process ends reports its finalizer after the
    // test program's own static objects are gone.
    static CoreRecorder& recorder = *std::make_unique<CoreRecorder>().release();
    return recorder;
}

std::vector<std::string> NotWritten(const std::string& err) {
    const std::string prefix = "simhost: error: an output could not be written: ";
    std::vector<std::string> names;
    std::istringstream lines(err);
    // Only lines that start with the prefix count; the name ends at the next ": ". For example
    // "...written: report.html: disk full" gives "report.html", and with no ": " the whole rest of
    // the line is taken.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            names.push_back(
                line.substr(prefix.size(), line.find(": ", prefix.size()) - prefix.size()));
    return names;
}

} // namespace simtest

// Hooks the libraries look up in the test program by name.
MAVO_EXPORT void platform_message_box_hook(const char* text, const char* /*caption*/,
                                           int /*icon*/) {
    // Each box's text is kept in order of arrival; caption and icon are dropped.
    simtest::Core().boxes.emplace_back(text);
}

MAVO_EXPORT void testcore_event(const char* event, uint32_t arg, const char* text1,
                                const char* text2, simtest::TLookup lookup) {
    // The event is recorded before onEvent runs, so a handler already finds it in events and can
    // call back into the library through lookup.
    simtest::CoreEvent e{event, arg, text1, text2};
    simtest::Core().events.push_back(e);
    if (simtest::Core().onEvent) simtest::Core().onEvent(e, lookup);
}
