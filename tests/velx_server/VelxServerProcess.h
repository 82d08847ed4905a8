// Starts the VELX server (Zolquin.jar) as a child process on a free loopback port, waits until
// it listens and stops it again. Used by the server's tests and its benchmark.
#pragma once

#include "tests/common/TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velxtest {

class VelxServerProcess {
  public:
    // Starts "java <options> -Dvelx.port=0 -Dvelx.datadir=<dir> -jar Zolquin.jar" with standard
    // output and error in <work dir>/<logName>-<test process id>.log, and waits (at most 30 s)
    // for the start-up line that names the port. Throws std::runtime_error when the server does
    // not come up; the message holds its log.
    VelxServerProcess(const std::string& dataDir, const std::string& logName,
                      const std::vector<std::string>& options = {});
    // Stops the process if it still runs (SIGTERM, then SIGKILL after a bounded wait) and
    // removes the log unless KeepLog was called.
    ~VelxServerProcess();
    VelxServerProcess(const VelxServerProcess&) = delete;
    VelxServerProcess& operator=(const VelxServerProcess&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    const std::string& LogPath() const { return logPath_; }
    std::string LogText() const;
    void KeepLog() { keepLog_ = true; }
    // Waits at most ATimeout for the process to end; its exit code, -signal when a signal
    // ended it, or nothing when it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds ATimeout);

    // JVM options that favour a quick start over peak speed (for tests).
    static std::vector<std::string> QuickStartOptions();

  private:
    void Stop();

    pid_t pid_ = -1;
    int port_ = 0;
    std::optional<int> exitCode_;
    std::string logPath_;
    bool keepLog_ = false;
};

// A fresh directory below the build tree, removed with everything in it at destruction.
struct TempDir : testutil::TempDir {
    explicit TempDir(const std::string& AName) : testutil::TempDir(AName, VELX_TEST_WORK_DIR) {}
};

std::string ExamplesDir();

// A loopback port that was free a moment ago.
int FreePort();

} // namespace velxtest
