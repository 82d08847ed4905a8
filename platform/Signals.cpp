#include "Signals.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace platform {
namespace {

constexpr int kMaxChildren = 16;

// Written and read from the signal handler: lock-free atomics only.
std::atomic<int> gStop{0};
std::atomic<int64_t> gChildren[kMaxChildren];
std::atomic<const char*> gNotice{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

#ifdef _WIN32

void EndChildren() {
    for (auto& slot : gChildren) {
        const int64_t id = slot.load();
        if (id <= 0) continue;
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id))) {
            TerminateProcess(h, 1);
            CloseHandle(h);
        }
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
        signal = 2;
        break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        signal = 15;
        break;
    default:
        return FALSE;
    }
    int expected = 0;
    if (!gStop.compare_exchange_strong(expected, signal)) {
        EndChildren();
        ExitProcess(static_cast<UINT>(128 + signal));
    }
    if (const char* notice = gNotice.load()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), notice, static_cast<DWORD>(std::strlen(notice)),
                  &written, nullptr);
    }
    return TRUE;
}

#else

void OnSignal(int signal) {
    int expected = 0;
    if (!gStop.compare_exchange_strong(expected, signal)) {
        // Only async-signal-safe calls from here on.
        for (auto& slot : gChildren) {
            const int64_t id = slot.load();
            if (id > 0) kill(static_cast<pid_t>(id), SIGTERM);
        }
        _exit(128 + signal);
    }
    if (const char* notice = gNotice.load()) {
        ssize_t ignored = write(STDERR_FILENO, notice, std::strlen(notice));
        (void)ignored;
    }
}

// The signals that end a program unless it handles them, and that announce no fault of its own
// (SIGSEGV and the like); SIGPIPE is a failed write, not a request (IgnoreBrokenPipes); SIGPROF
// belongs to profilers.
struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal kStopSignals[] = {
    {SIGINT, "Ctrl-C"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// The handling before CatchStopRequests, restored by ReleaseStopRequests.
struct sigaction gBefore[kStopSignalCount];
bool gCaught = false;

void Install() {
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the program looks at the request between its steps.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignalCount; ++i) {
        struct sigaction before {};
        sigaction(kStopSignals[i].number, nullptr, &before);
        if (!gCaught) gBefore[i] = before;
        // Whoever started the program ignoring it wants it so (nohup).
        if (before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO)) continue;
        sigaction(kStopSignals[i].number, &action, nullptr);
    }
    gCaught = true;
}

void Uninstall() {
    if (!gCaught) return;
    for (std::size_t i = 0; i < kStopSignalCount; ++i)
        sigaction(kStopSignals[i].number, &gBefore[i], nullptr);
    gCaught = false;
}

#endif

} // namespace

void CatchStopRequests(const char* notice) {
    gNotice.store(notice);
#ifdef _WIN32
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    Install();
#endif
}

void ReleaseStopRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
#else
    Uninstall();
#endif
    gNotice.store(nullptr);
}

int StopRequest() {
    return gStop.load();
}

std::string StopRequestName(int signal) {
#ifdef _WIN32
    // Ctrl-Break and closing the console are recorded as SIGTERM.
    if (signal == 2) return "Ctrl-C";
    if (signal == 15) return "SIGTERM";
#else
    for (const NamedSignal& s : kStopSignals)
        if (s.number == signal) return s.name;
#endif
    return "signal " + std::to_string(signal);
}

void IgnoreBrokenPipes() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
#endif
}

void ClearStopRequest() {
    gStop.store(0);
}

void EndChildWithProcess(int64_t processId) {
    for (auto& slot : gChildren) {
        int64_t expected = 0;
        if (slot.compare_exchange_strong(expected, processId)) return;
    }
}

void RemoveChildFromProcessEnd(int64_t processId) {
    for (auto& slot : gChildren) {
        int64_t expected = processId;
        slot.compare_exchange_strong(expected, 0);
    }
}

} // namespace platform
