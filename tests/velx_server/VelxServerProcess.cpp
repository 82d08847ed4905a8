/*
 * Starts the server as a java child process through posix_spawn, sends its standard output and
 * error into one log file, and polls that log until a start-up line names the listening port. The
 * child is reaped by polling waitpid, and the first exit code seen is cached. Stop sends SIGTERM
 * and then SIGKILL. FreePort and ExamplesDir are small helpers for callers.
 */
#include "VelxServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velxtest {

namespace {

// A file that cannot be opened gives an empty string, so the start-up loop can read the log before
// the child has written anything.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string ExamplesDir() {
    return VELX_EXAMPLES_DIR;
}

// Binding to port 0 lets the kernel pick a port, and getsockname reads it back; once the socket is
// closed another process may take that port before the caller uses it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::vector<std::string> VelxServerProcess::QuickStartOptions() {
    return {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-Xshare:auto"};
}

VelxServerProcess::VelxServerProcess(const std::string& dataDir, const std::string& logName,
                                     const std::vector<std::string>& options) {
    // The test process id in the name keeps logs of test processes running side by side apart.
    logPath_ =
        std::string(VELX_TEST_WORK_DIR) + "/" + logName + "-" + std::to_string(::getpid()) + ".log";
    std::vector<std::string> args = {VELX_JAVA};
    args.insert(args.end(), options.begin(), options.end());
    // The port that is actually used is not fixed here; it is read from the log line matched
    // below.
    args.push_back("-Dvelx.port=0");
    args.push_back("-Dvelx.datadir=" + dataDir);
    args.push_back("-jar");
    args.push_back(VELX_SERVER_JAR);
    // argv points into the strings held by args, so args must stay alive until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in this order in the child: stdin from /dev/null, stdout to the
    // truncated log, then stderr duplicated onto that stdout so both streams share one file.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn does not search PATH, so argv[0] must be a usable path; rc is the error number
    // itself, not errno.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start java: ") + std::strerror(rc));
    }

    // The start-up line names the port the server listens on.
    static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    // Each pass rereads the whole log and waits 20 ms, so a start is noticed within about 20 ms of
    // the line appearing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string log = ReadFile(logPath_);
        if (std::regex_search(log, m, listening)) {
            port_ = std::stoi(m[1].str());
            return;
        }
        // A zero timeout only checks whether the child has already ended; if it has, the loop
        // breaks instead of waiting out the 30 s.
        if (WaitForExit(std::chrono::milliseconds(0))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string log = ReadFile(logPath_);
    // The destructor does not run when the constructor throws, so the child is stopped and the log
    // is removed here; its text is kept in the message.
    Stop();
    std::remove(logPath_.c_str());
    throw std::runtime_error("the VELX server did not start; its log:\n" + log);
}

VelxServerProcess::~VelxServerProcess() {
    Stop();
    if (!keepLog_) std::remove(logPath_.c_str());
}

void VelxServerProcess::Stop() {
    // Nothing is left to do when the spawn failed or the exit was already reaped.
    if (pid_ <= 0 || exitCode_) return;
    ::kill(pid_, SIGTERM);
    // The child gets 10 s to react to SIGTERM; after SIGKILL a second 10 s wait reaps it.
    if (!WaitForExit(std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
}

std::string VelxServerProcess::LogText() const {
    return ReadFile(logPath_);
}

// Polls waitpid with WNOHANG every 10 ms. A result of 0 means the child still runs, EINTR retries,
// and any other error such as ECHILD gives nothing. A child ended by SIGKILL is recorded as -9.
std::optional<int> VelxServerProcess::WaitForExit(std::chrono::milliseconds ATimeout) {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return exitCode_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace velxtest
