#include "Process.h"

#include "Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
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
    return FileExists(java) ? java : std::string();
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

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* text, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back(); // the terminating zero
    return out;
}

std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? Narrow(buffer, static_cast<int>(n)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace

std::string HostProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Narrow(buffer.data(), static_cast<int>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> HostCommandLine() {
    std::vector<std::string> args;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i)
            args.push_back(Narrow(argv[i]));
        LocalFree(argv);
    }
    return args;
}

std::string FindOnSearchPath(const std::string& program) {
    if (program.empty()) return {};
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n =
        SearchPathW(nullptr, Widen(program).c_str(), L".exe", MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? Narrow(buffer, static_cast<int>(n)) : std::string();
}

const char* NullDevice() {
    return "NUL";
}

// The shell's "open" action; javaw has no console, so there is no output to keep.
bool StartDetachedProgram(const std::string& program, const std::string& parameters,
                          std::string* error, const std::string& /*logFile*/) {
    const std::string path = ResolveProgram(program);
    if (path.empty()) {
        if (error) *error = "program not found: " + program;
        return false;
    }
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", Widen(path).c_str(),
        parameters.empty() ? nullptr : Widen(parameters).c_str(), nullptr, SW_SHOWNORMAL));
    if (result > 32) return true;
    if (error) *error = SystemMessage(GetLastError());
    return false;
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

pid_t ForkInChild() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork(); // no atfork handlers, which might wait for locks of vanished threads
#else
    return fork();
#endif
}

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

} // namespace platform
