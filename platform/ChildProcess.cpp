#include "ChildProcess.h"

#include "Clock.h"
#include "Process.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
extern char** environ;
#endif

namespace platform {

ChildProcess::~ChildProcess() {
    Terminate();
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    if (job_) CloseHandle(static_cast<HANDLE>(job_));
#else
    if (lifeFd_ >= 0) close(lifeFd_);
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

// A job of its own for every started program, which holds everything the program starts (nothing
// may break away from it). Its only handle is this process's and is never inherited: when this
// process ends, however it ends, the system closes the handle and ends every program in the job.
HANDLE KillOnCloseJob() {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (!h) return h;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(h);
        return HANDLE{};
    }
    return h;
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
    if (!job) {
        const DWORD jobError = GetLastError();
        CloseHandle(log);
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        return fail("cannot start " + path + ": " + SystemErrorText(jobError));
    }
    PROCESS_INFORMATION info{};
    // Suspended until it sits in the job, so that not even its first instructions escape it.
    const BOOL ok =
        CreateProcessW(Utf8ToWide(path).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &info);
    const DWORD lastError = GetLastError();
    CloseHandle(log);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!ok) {
        CloseHandle(job);
        return fail("cannot start " + path + ": " + SystemErrorText(lastError));
    }
    if (!AssignProcessToJobObject(job, info.hProcess)) {
        const DWORD jobError = GetLastError();
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        CloseHandle(job);
        return fail("cannot start " + path + ": " + SystemErrorText(jobError));
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    handle_ = info.hProcess;
    job_ = job;
    id_ = static_cast<int64_t>(info.dwProcessId);
    return true;
}

bool ChildProcess::Poll() {
    if (ended_ || !handle_) return true;
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    // What the program left behind ends with it.
    TerminateJobObject(static_cast<HANDLE>(job_), 1);
    ended_ = true;
    exitCode_ = static_cast<int>(code);
    endText_ = "exit code " + std::to_string(code);
    return true;
}

void ChildProcess::RequestStop() {
    if (!Started() || Poll()) return;
    TerminateJobObject(static_cast<HANDLE>(job_), 1);
}

void ChildProcess::Terminate(uint32_t /*graceMilliseconds*/) {
    if (!Started() || Poll()) return;
    TerminateJobObject(static_cast<HANDLE>(job_), 1);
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

// What the guard and the program report through the start pipe: a failure before the program
// runs, or the program's process id once it has been forked.
struct StartReport {
    enum Stage : int { Input, Log, Exec, Fork, Started } stage;
    int value; // the error number; the process id for Started
};

// How long what the program left behind gets to end after being asked, before it is killed.
constexpr int kGroupGraceMs = 3000;

[[noreturn]] void Report(int reportFd, StartReport::Stage stage, int value) {
    const StartReport report{stage, value};
    ssize_t ignored = write(reportFd, &report, sizeof report);
    (void)ignored;
    _exit(127);
}

// Between fork and exec only async-signal-safe calls: everything is prepared before.
[[noreturn]] void BecomeProgram(pid_t guard, int reportFd, const char* path, char* const argv[],
                                const char* logFile) {
    // Ends with its guard, however that ends; a guard already gone before this line would never
    // send the signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guard) _exit(127);
    // A process group of its own, which holds everything it starts: the Ctrl-C of a terminal
    // reaches only the caller, who decides when the program ends, and the guard can end all of it.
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
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) Report(reportFd, StartReport::Input, errno);
    const int log = open(logFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0)
        Report(reportFd, StartReport::Log, errno);
    // No other descriptor of the caller reaches the program; the report pipe closes on exec.
    if (reportFd > 3) close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
    execve(path, argv, environ);
    Report(reportFd, StartReport::Exec, errno);
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Nap() {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// The guard: a copy of the caller that never runs another program, so only async-signal-safe
// calls (the caller may run other threads). It starts the program as the leader of a process
// group and ends that whole group when the program's owner goes, which the kernel tells by
// closing the owner's end of `lifeFd`, also after a SIGKILL. The owner's requests to signal the
// program come through the same descriptor, one byte per signal. The guard ends as the program
// did, once nothing of its group is left.
class Guard {
  public:
    [[noreturn]] static void Run(pid_t owner, int lifeFd, int reportFd, const char* path,
                                 char* const argv[], const char* logFile) {
        // The kernel's word that the owner's process is gone comes as SIGTERM, which ends the
        // group as the closed lifeFd does; both are read in Watch, never by a handler.
        sigset_t taken;
        sigemptyset(&taken);
        sigaddset(&taken, SIGCHLD);
        sigaddset(&taken, SIGTERM);
        sigprocmask(SIG_SETMASK, &taken, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != owner) _exit(127);
        // What the program leaves behind when its parent ends comes to the guard, which reaps
        // it: no zombie keeps the group alive where the system's first process does not reap.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // No other descriptor of the owner: another guard's end of life among them would keep
        // that guard from seeing the owner go.
        const unsigned low = static_cast<unsigned>(std::min(lifeFd, reportFd));
        const unsigned high = static_cast<unsigned>(std::max(lifeFd, reportFd));
        if (low > 3) close_range(3, low - 1, 0);
        if (high > low + 1) close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0U, 0);
        // The terminal's signals are the owner's business.
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP) continue;
            const bool ignore = signal == SIGINT || signal == SIGQUIT || signal == SIGHUP ||
                                signal == SIGPIPE || signal == SIGTSTP || signal == SIGTTIN ||
                                signal == SIGTTOU;
            action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
        const int signals = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);

        Guard guard;
        const pid_t self = getpid();
        const pid_t pid = ForkInChild();
        if (pid == 0) BecomeProgram(self, reportFd, path, argv, logFile);
        if (pid < 0) Report(reportFd, StartReport::Fork, errno);
        guard.program_ = pid;
        // Also here, so that the group exists before the guard may signal it.
        setpgid(pid, pid);
        const StartReport started{StartReport::Started, pid};
        ssize_t ignored = write(reportFd, &started, sizeof started);
        (void)ignored;
        close(reportFd);
        guard.Watch(lifeFd, signals);
    }

  private:
    [[noreturn]] void Watch(int life, int signals) {
        bool ownerGone = false;
        while (!ownerGone && !Reap()) {
            pollfd watched[2] = {{life, POLLIN, 0}, {signals, POLLIN, 0}};
            // Without the signal descriptor, the program's end is found by looking now and then.
            if (poll(watched, signals >= 0 ? 2 : 1, signals >= 0 ? -1 : 100) < 0 && errno != EINTR)
                ownerGone = true;
            if (watched[1].revents != 0) {
                signalfd_siginfo info{};
                while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    if (info.ssi_signo == SIGTERM) ownerGone = true;
            }
            if (watched[0].revents != 0) {
                unsigned char requests[16];
                const ssize_t n = read(life, requests, sizeof requests);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) ownerGone = true;
                for (ssize_t i = 0; i < n; ++i)
                    if (!reaped_) kill(-program_, requests[i]);
            }
        }
        // Whatever ended the watch, nothing of the program's group outlives the guard.
        if (!reaped_ || GroupLeft()) EndGroup();
        EndAsProgram();
    }

    // Reaps whatever has ended (the program, or what it left behind); true once the program has.
    bool Reap() {
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
            if (pid == program_) {
                reaped_ = true;
                status_ = status;
            }
        return reaped_;
    }

    bool GroupLeft() const { return kill(-program_, 0) == 0 || errno == EPERM; }

    // Asks everything in the group to end, and after a grace time forces it.
    void EndGroup() {
        kill(-program_, SIGTERM);
        // A stopped process takes the request only once it goes on.
        kill(-program_, SIGCONT);
        const int64_t graceEnd = MonotonicMs() + kGroupGraceMs;
        while (!(Reap() && !GroupLeft()) && MonotonicMs() < graceEnd)
            Nap();
        if (reaped_ && !GroupLeft()) return;
        kill(-program_, SIGKILL);
        const int64_t end = MonotonicMs() + 5000;
        while (!(Reap() && !GroupLeft()) && MonotonicMs() < end)
            Nap();
    }

    // The owner sees the program's end as if it had been its own child.
    [[noreturn]] void EndAsProgram() const {
        if (reaped_ && WIFSIGNALED(status_)) {
            const int signal = WTERMSIG(status_);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            sigaction(signal, &standard, nullptr);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            kill(getpid(), signal);
            _exit(128 + signal);
        }
        _exit(reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : 127);
    }

    pid_t program_ = 0;
    bool reaped_ = false;
    int status_ = 0;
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

    pid_t guard = -1;
    pid_t pid = -1;
    int forkError = 0;
    int lifeFd = -1;
    StartReport failure{StartReport::Started, 0};
    const pid_t owner = getpid();
    const std::function<void()> launch = [&] {
        int report[2];
        int life[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            forkError = errno;
            return;
        }
        // A socket rather than a pipe: a request to a guard that is gone must not raise SIGPIPE.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, life) != 0) {
            forkError = errno;
            close(report[0]);
            close(report[1]);
            return;
        }
        guard = fork();
        if (guard == 0)
            Guard::Run(owner, life[0], report[1], path.c_str(), argv.data(), logFile.c_str());
        if (guard < 0) forkError = errno;
        close(report[1]);
        close(life[0]);
        lifeFd = life[1];
        // The guard reports the program's id; nothing more arrives when exec succeeded.
        StartReport message{};
        for (;;) {
            const ssize_t n = read(report[0], &message, sizeof message);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(sizeof message)) break;
            if (message.stage == StartReport::Started)
                pid = message.value;
            else
                failure = message;
        }
        close(report[0]);
    };
    Launcher::Instance().Run(launch);
    if (guard < 0) {
        if (lifeFd >= 0) close(lifeFd);
        return fail("cannot start " + path + ": " + std::strerror(forkError));
    }
    if (failure.stage != StartReport::Started || pid <= 0) {
        // The guard ends as soon as the program has.
        close(lifeFd);
        int status = 0;
        while (waitpid(guard, &status, 0) < 0 && errno == EINTR) {
        }
        if (failure.stage == StartReport::Started) return fail("cannot start " + path);
        const std::string what = failure.stage == StartReport::Input ? std::string(NullDevice())
                                 : failure.stage == StartReport::Log ? logFile
                                                                     : path;
        return fail("cannot start " + path + ": " + what + ": " + std::strerror(failure.value));
    }
    id_ = pid;
    guard_ = guard;
    lifeFd_ = lifeFd;
    return true;
}

bool ChildProcess::Poll() {
    if (ended_ || guard_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(guard_), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    close(lifeFd_);
    lifeFd_ = -1;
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

void ChildProcess::Signal(int signal) {
    const unsigned char request = static_cast<unsigned char>(signal);
    ssize_t ignored = send(lifeFd_, &request, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

void ChildProcess::RequestStop() {
    if (!Started() || Poll()) return;
    Signal(SIGINT);
}

void ChildProcess::Terminate(uint32_t graceMilliseconds) {
    if (!Started() || Poll()) return;
    Signal(SIGTERM);
    if (Wait(graceMilliseconds)) return;
    Signal(SIGKILL);
    if (Wait(5000)) return;
    // A guard that does not answer: its end ends the program too.
    kill(static_cast<pid_t>(guard_), SIGKILL);
    Wait(5000);
}

#endif

} // namespace platform
