#include "ChildProcess.h"

#include "Clock.h"
#include "Process.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace platform {

ChildProcess::~ChildProcess() {
    Terminate();
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#endif
}

bool ChildProcess::Running() {
    return Started() && !Poll();
}

bool ChildProcess::Wait(uint32_t milliseconds) {
    if (!Started()) return true;
    const uint64_t deadline = TickCountMs() + milliseconds;
    for (;;) {
        if (Poll()) return true;
        if (TickCountMs() >= deadline) return false;
        SleepMs(10);
    }
}

#ifdef _WIN32

namespace {

// One argument quoted the way SplitWindowsCommandLine takes it apart again.
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& logFile, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const std::string path = ResolveProgramFile(program);
    if (path.empty()) return fail("program not found: " + program);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log =
        CreateFileW(Utf8ToWide(logFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return fail("cannot create " + logFile);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    std::wstring commandLine = QuoteArgument(Utf8ToWide(path));
    for (const std::string& a : args)
        commandLine += L" " + QuoteArgument(Utf8ToWide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(Utf8ToWide(path).c_str(), commandLine.data(), nullptr, nullptr,
                                   TRUE, CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &info);
    const DWORD lastError = GetLastError();
    CloseHandle(log);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!ok) return fail("cannot start " + path + ": " + SystemErrorText(lastError));
    CloseHandle(info.hThread);
    handle_ = info.hProcess;
    id_ = static_cast<int64_t>(info.dwProcessId);
    return true;
}

bool ChildProcess::Poll() {
    if (ended_ || !handle_) return true;
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    ended_ = true;
    exitCode_ = static_cast<int>(code);
    endText_ = "exit code " + std::to_string(code);
    return true;
}

void ChildProcess::Terminate(uint32_t /*graceMilliseconds*/) {
    if (!Started() || Poll()) return;
    TerminateProcess(static_cast<HANDLE>(handle_), 1);
    Wait(5000);
}

#else

namespace {

// The spawn attributes and file actions, released in any case.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& logFile, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const std::string path = ResolveProgramFile(program);
    if (path.empty()) return fail("program not found: " + program);
    std::vector<std::string> all = args;
    all.insert(all.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, NullDevice(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
    // A process group of its own; the signals the caller catches or ignores back to default.
    sigset_t all_signals, none;
    sigfillset(&all_signals);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) return fail("cannot start " + path + ": " + std::strerror(rc));
    id_ = pid;
    return true;
}

bool ChildProcess::Poll() {
    if (ended_ || id_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    if (r < 0) {
        endText_ = "ended (its exit status is unknown)";
    } else if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
        endText_ = "exit code " + std::to_string(*exitCode_);
    } else if (WIFSIGNALED(status)) {
        endText_ = "signal " + std::to_string(WTERMSIG(status));
    }
    return true;
}

void ChildProcess::Terminate(uint32_t graceMilliseconds) {
    if (!Started() || Poll()) return;
    kill(static_cast<pid_t>(id_), SIGTERM);
    if (Wait(graceMilliseconds)) return;
    kill(static_cast<pid_t>(id_), SIGKILL);
    Wait(5000);
}

#endif

} // namespace platform
