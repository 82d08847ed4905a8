#include "Process.h"

#include "Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>

#include <shellapi.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EqualsIgnoreAsciiCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

bool IsDelimiter(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// The file a program name stands for, with the javaw fallback described in the header.
std::string ResolveProgram(const std::string& program) {
    const bool hasDirectory =
        std::find_if(program.begin(), program.end(), IsDelimiter) != program.end();
    if (hasDirectory) {
        // An existing file is taken as it is; starting it reports what is wrong with it.
        if (FileExists(program)) return program;
    } else if (std::string found = FindOnSearchPath(program); !found.empty()) {
        return found;
    }
    std::size_t nameStart = program.size();
    while (nameStart > 0 && !IsDelimiter(program[nameStart - 1]))
        --nameStart;
    const std::string name = program.substr(nameStart);
    if (!EqualsIgnoreAsciiCase(name, "javaw") && !EqualsIgnoreAsciiCase(name, "javaw.exe"))
        return {};
    const std::string java = program.substr(0, nameStart) + "java";
    if (!hasDirectory) return FindOnSearchPath(java);
#ifdef _WIN32
    return FindOnSearchPath(java); // takes java.exe too
#else
    return FileExists(java) ? java : std::string();
#endif
}

} // namespace

std::string ResolveProgramFile(const std::string& program) {
    return ResolveProgram(program);
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine) {
    const std::string& s = commandLine;
    const std::size_t n = s.size();
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < n && IsBlank(s[i]))
            ++i;
        if (i >= n) break;
        std::string arg;
        bool inQuotes = false;
        while (i < n) {
            std::size_t slashes = 0;
            while (i < n && s[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && s[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (inQuotes && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    inQuotes = !inQuotes;
                }
                ++i;
                continue;
            }
            arg.append(slashes, '\\');
            if (i >= n || (!inQuotes && IsBlank(s[i]))) break;
            arg += s[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string HostProgramDirectory() {
    const std::string path = HostProgramPath();
    std::size_t end = path.size();
    while (end > 0 && !IsDelimiter(path[end - 1]))
        --end;
    if (end == 0) return {};
    std::string dir = path.substr(0, end);
    dir.back() = kPathDelimiter;
    return dir;
}

#ifdef _WIN32

std::string HostProgramPath() {
    return ModuleHandlePath(nullptr);
}

std::vector<std::string> HostCommandLine() {
    std::vector<std::string> args;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i)
            args.push_back(WideToUtf8(argv[i]));
        LocalFree(argv);
    }
    return args;
}

std::string FindOnSearchPath(const std::string& program) {
    if (program.empty()) return {};
    const bool hasDirectory =
        std::find_if(program.begin(), program.end(), IsDelimiter) != program.end();
    if (hasDirectory) {
        if (FileExists(program)) return program;
        return FileExists(program + ".exe") ? program + ".exe" : std::string();
    }
    // Only the directories of PATH, as the contract says; SearchPathW with a path given
    // searches just those.
    const DWORD pathLength = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (pathLength == 0) return {};
    std::wstring searchPath(pathLength, L'\0');
    searchPath.resize(GetEnvironmentVariableW(L"PATH", searchPath.data(), pathLength));
    const std::wstring name = Utf8ToWide(program);
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = SearchPathW(searchPath.c_str(), name.c_str(), L".exe",
                                    static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return {};
        if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
        buffer.resize(n);
    }
}

const char* NullDevice() {
    return "NUL";
}

namespace {

// Owns a kernel handle.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            if (h_) CloseHandle(h_);
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HANDLE h_ = nullptr;
};

// Opens a file as an inheritable handle for a started program's standard streams.
Handle OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return Handle(CreateFileW(Utf8ToWide(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Owns the attribute list that restricts the inherited handles to the listed ones.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

} // namespace

// The parameters are the program's command line as given: Windows programs split it themselves.
bool StartDetachedProgram(const std::string& program, const std::string& parameters,
                          std::string* error, const std::string& logFile) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    const std::string path = ResolveProgram(program);
    if (path.empty()) return fail("program not found: " + program);

    Handle input = OpenInheritable(NullDevice(), GENERIC_READ, OPEN_EXISTING);
    Handle output;
    if (!logFile.empty()) output = OpenInheritable(logFile, FILE_APPEND_DATA, OPEN_ALWAYS);
    // The server's output is a help for diagnosis only: without the log it goes nowhere.
    if (!output) output = OpenInheritable(NullDevice(), GENERIC_WRITE, OPEN_EXISTING);
    if (!input || !output) return fail(SystemErrorText(GetLastError()));

    InheritedHandles inherited({input.get(), output.get()});
    if (!inherited.get()) return fail(SystemErrorText(GetLastError()));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = inherited.get();

    const std::wstring application = Utf8ToWide(path);
    std::wstring commandLine = L"\"" + application + L"\"";
    if (!parameters.empty()) commandLine += L" " + Utf8ToWide(parameters);
    // No console (javaw has none; java, its stand-in, must not open one), a process group of
    // its own so that the host's Ctrl+C does not reach it, and no job the host might close.
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB |
                        EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  flags, nullptr, nullptr, &startup.StartupInfo, &info);
    // A job that forbids breaking away refuses the flag; the program then stays in the job.
    if (!started && GetLastError() == ERROR_ACCESS_DENIED)
        started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 flags & ~CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                                 &startup.StartupInfo, &info);
    if (!started) return fail(path + ": " + SystemErrorText(GetLastError()));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

#else

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// Owns one file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    // Moves the descriptor above the standard ones, so that setting up 0, 1 and 2 in the child
    // cannot overwrite it (a host may run with some of them closed).
    bool LiftAboveStandard() {
        if (fd_ < 0 || fd_ > 2) return fd_ >= 0;
        const int lifted = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        reset(lifted);
        return lifted >= 0;
    }

  private:
    int fd_ = -1;
};

// What the started side reports through the pipe when it fails before the program runs.
struct StartFailure {
    enum Stage : int { Session, Fork, Redirect, Exec } stage;
    int error;
};

// Everything the child needs, prepared before forking: after fork only async-signal-safe calls
// are allowed, because the host may run other threads.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int input;
    int output;
    int report;
    int maxDescriptor; // for the fallback when close_range is not available
};

[[noreturn]] void ReportAndExit(int report, StartFailure::Stage stage, int error) {
    const StartFailure failure{stage, error};
    ssize_t ignored = write(report, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

// Leaves no descriptor of the host open in the program: each one still open at exec is closed
// by it. The report pipe must stay open until then.
void CloseOthersOnExec(int maxDescriptor) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (int fd = 3; fd < maxDescriptor; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Signal dispositions that the host ignores and its blocked signals would otherwise pass on.
void ResetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the first child: a new session without a terminal, then the program in a grandchild,
// so that the caller only has to reap this short-lived child and the program is adopted by init.
[[noreturn]] void RunChild(const ChildSetup& setup) {
    if (setsid() < 0) ReportAndExit(setup.report, StartFailure::Session, errno);
    const pid_t pid = ForkInChild();
    if (pid < 0) ReportAndExit(setup.report, StartFailure::Fork, errno);
    if (pid > 0) _exit(0);

    ResetSignals();
    if (dup2(setup.input, 0) < 0 || dup2(setup.output, 1) < 0 || dup2(setup.output, 2) < 0)
        ReportAndExit(setup.report, StartFailure::Redirect, errno);
    CloseOthersOnExec(setup.maxDescriptor);
    execve(setup.path, setup.argv, setup.envp);
    ReportAndExit(setup.report, StartFailure::Exec, errno);
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int MaxDescriptor() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > (1U << 20))
        return 1 << 20;
    return static_cast<int>(limit.rlim_cur);
}

} // namespace

int ForkInChild() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork(); // no atfork handlers, which might wait for locks of vanished threads
#else
    return fork();
#endif
}

std::string HostProgramPath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::vector<std::string> HostCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every argument is terminated by a zero byte.
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string FindOnSearchPath(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    const char* variable = std::getenv("PATH");
    const std::string searchPath = variable ? variable : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = searchPath.find(':', start);
        std::string dir = searchPath.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty()) dir = "."; // an empty entry is the current directory
        std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

const char* NullDevice() {
    return "/dev/null";
}

bool StartDetachedProgram(const std::string& program, const std::string& parameters,
                          std::string* error, const std::string& logFile) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    std::string path = ResolveProgram(program);
    if (path.empty()) return fail("program not found: " + program);

    std::vector<std::string> args = SplitWindowsCommandLine(parameters);
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    FileDescriptor input(open(NullDevice(), O_RDONLY | O_CLOEXEC));
    if (!input.LiftAboveStandard()) return fail(ErrorText(errno));
    FileDescriptor output;
    if (!logFile.empty())
        output.reset(open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    // The server's output is a help for diagnosis only: without the log it goes nowhere.
    if (!output) output.reset(open(NullDevice(), O_WRONLY | O_CLOEXEC));
    if (!output.LiftAboveStandard()) return fail(ErrorText(errno));

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return fail(ErrorText(errno));
    FileDescriptor reportRead(ends[0]), reportWrite(ends[1]);
    if (!reportRead.LiftAboveStandard() || !reportWrite.LiftAboveStandard())
        return fail(ErrorText(errno));

    const ChildSetup setup{path.c_str(), argv.data(),       environ,        input.get(),
                           output.get(), reportWrite.get(), MaxDescriptor()};
    const pid_t child = fork();
    if (child < 0) return fail(ErrorText(errno));
    if (child == 0) RunChild(setup);

    reportWrite.reset();
    // The first child ends at once; reaping it leaves no zombie behind. A host that ignores
    // SIGCHLD has it reaped already (ECHILD).
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // End of file without a report: the program runs (exec closed the pipe).
    StartFailure failure{};
    ssize_t n;
    do {
        n = read(reportRead.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return true;
    if (n != static_cast<ssize_t>(sizeof failure)) return fail("cannot start " + path);
    switch (failure.stage) {
    case StartFailure::Exec:
        return fail(path + ": " + ErrorText(failure.error));
    case StartFailure::Redirect:
        return fail("cannot redirect the output of " + path + ": " + ErrorText(failure.error));
    default:
        return fail("cannot start " + path + ": " + ErrorText(failure.error));
    }
}

#endif

void EndProcessNow(int exitCode) {
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(exitCode));
#else
    _exit(exitCode);
#endif
}

} // namespace platform
