#include "ChildProcess.h"

#include "Clock.h"
#include "Process.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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

// The job every started program sits in. Its only handle is this process's and is never
// inherited: when this process ends, however it ends, the system closes the handle and ends
// every program in the job.
HANDLE KillOnCloseJob() {
    static const HANDLE job = [] {
        HANDLE h = CreateJobObjectW(nullptr, nullptr);
        if (!h) return h;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(h);
            return HANDLE{};
        }
        return h;
    }();
    return job;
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
    HANDLE job = KillOnCloseJob();
    if (!job) return fail("cannot start " + path + ": " + SystemErrorText(GetLastError()));
    PROCESS_INFORMATION info{};
    // Suspended until it sits in the job, so that not even its first instructions escape it.
    const BOOL ok =
        CreateProcessW(Utf8ToWide(path).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &info);
    const DWORD lastError = GetLastError();
    CloseHandle(log);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!ok) return fail("cannot start " + path + ": " + SystemErrorText(lastError));
    if (!AssignProcessToJobObject(job, info.hProcess)) {
        const DWORD jobError = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return fail("cannot start " + path + ": " + SystemErrorText(jobError));
    }
    ResumeThread(info.hThread);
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

void ChildProcess::RequestStop() {
    if (!Started() || Poll()) return;
    TerminateProcess(static_cast<HANDLE>(handle_), 1);
}

void ChildProcess::Terminate(uint32_t /*graceMilliseconds*/) {
    if (!Started() || Poll()) return;
    TerminateProcess(static_cast<HANDLE>(handle_), 1);
    Wait(5000);
}

#else

namespace {

// The kernel sends the death signal when the thread that forked ends, not the process: every
// program is therefore started from one thread that lives as long as the process.
class Launcher {
  public:
    static Launcher& Instance() {
        static Launcher launcher;
        return launcher;
    }
    // Runs the job on the launcher's thread and waits for it.
    void Run(const std::function<void()>& job) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !job_; });
        job_ = &job;
        wake_.notify_all();
        idle_.wait(lock, [this, &job] { return job_ != &job; });
    }
    ~Launcher() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    Launcher() : thread_([this] { Loop(); }) {}
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_; });
            if (job_) {
                (*job_)();
                job_ = nullptr;
                idle_.notify_all();
            } else if (stop_) {
                return;
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    const std::function<void()>* job_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

// What the child reports through the pipe when it cannot become the program.
struct ChildFailure {
    int stage; // 0 standard input, 1 log file, 2 program
    int error;
};

// Between fork and exec only async-signal-safe calls: everything is prepared before.
[[noreturn]] void BecomeProgram(pid_t parent, int reportFd, const char* path, char* const argv[],
                                const char* logFile) {
    auto fail = [reportFd](int stage) {
        const ChildFailure failure{stage, errno};
        ssize_t ignored = write(reportFd, &failure, sizeof failure);
        (void)ignored;
        _exit(127);
    };
    // Ends with the caller, however the caller ends (a crash, SIGKILL); a caller already gone
    // before this line would never send the signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // A process group of its own, so that the Ctrl-C of a terminal reaches only the caller, and
    // the signals the caller catches or ignores back to their defaults.
    setpgid(0, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = open(NullDevice(), O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) fail(0);
    const int log = open(logFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) fail(1);
    // No other descriptor of the caller reaches the program; the report pipe closes on exec.
    if (reportFd > 3) close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
    execve(path, argv, environ);
    fail(2);
    _exit(127);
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
    std::vector<std::string> all = args;
    all.insert(all.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int forkError = 0;
    ChildFailure failure{-1, 0};
    const pid_t parent = getpid();
    const std::function<void()> launch = [&] {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            forkError = errno;
            return;
        }
        pid = fork();
        if (pid == 0) BecomeProgram(parent, report[1], path.c_str(), argv.data(), logFile.c_str());
        if (pid < 0) forkError = errno;
        close(report[1]);
        // Nothing arrives when exec succeeded: the pipe just closes.
        ssize_t n;
        do {
            n = read(report[0], &failure, sizeof failure);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof failure)) failure.stage = -1;
        close(report[0]);
    };
    Launcher::Instance().Run(launch);
    if (pid < 0) return fail("cannot start " + path + ": " + std::strerror(forkError));
    if (failure.stage >= 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const std::string what = failure.stage == 0   ? std::string(NullDevice())
                                 : failure.stage == 1 ? logFile
                                                      : path;
        return fail("cannot start " + path + ": " + what + ": " + std::strerror(failure.error));
    }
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

void ChildProcess::RequestStop() {
    if (!Started() || Poll()) return;
    kill(static_cast<pid_t>(id_), SIGINT);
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
