// Helpers of simhost's tests: temporary folders, child processes, the real VELX server, copies of
// the controller library beside the test core, and the hooks through which the test core and
// the libraries report to the test program.
#pragma once

#include "tests/common/TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A fresh folder below the test's build folder, removed with its contents at destruction.
struct TempDir : testutil::TempDir {
    explicit TempDir(const std::string& name) : testutil::TempDir(name, SIMHOST_TEST_WORK_DIR) {}
};

// Copies the built controller library and the test core into a new folder of `dir` (a new folder
// per call, so that every load starts with fresh library-wide state). Returns the path of the
// copy of Mavo_Vissim.so.
std::string ControllerLibraryWithTestCore(const TempDir& dir);

// Runs a program to its end with standard output and error in `logPath`; its exit code, or
// -signal. Kills it after `timeout`.
int RunProcess(const std::vector<std::string>& argv, const std::string& logPath,
               std::chrono::seconds timeout);

// A program running beside the test, with standard output and error in a file (standard error in
// `errorFd` when one is given); killed at destruction if it still runs.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv, std::string logPath, int errorFd = -1);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    void Signal(int signal) const;
    // Its exit code (or -signal) once it has ended within `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::string Output() const { return ReadFile(logPath_); }

  private:
    pid_t pid_ = -1;
    std::optional<int> code_;
    std::string logPath_;
};

// The processes whose standard output goes to the file (a server a run started writes its log
// there, a study's run its standard output and error).
std::vector<int> ProcessesWritingTo(const std::string& file);

// Waits at most `timeout` for a file to contain `text`.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds timeout);

void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// A copy of the example corridor in `dir`/hauptstrasse; returns the scenario's path.
std::string CopyExample(const TempDir& dir);
// Replaces text in both configuration files of the example copy of `scenario`.
void EditConfigurations(const std::string& scenario, const std::string& from,
                        const std::string& to);
// Makes the server command of the example copy of `scenario` a script in `dir` that starts java
// as its child without handing over to it (no exec), as many a user's wrapper does.
void StartServersThroughScript(const TempDir& dir, const std::string& scenario);
// The outputs a run names on standard error as not written ("simhost: error: an output could not
// be written: NAME: reason").
std::vector<std::string> NotWritten(const std::string& err);
// The text between `before` and the next line break (or the end).
std::string LineAfter(const std::string& text, const std::string& before);

// What the test core reported while the controller library drove it.
struct CoreEvent {
    std::string name;
    uint32_t arg = 0;
    std::string text1;
    std::string text2;
};
using TLookup = void* (*)(int32_t index);

struct CoreRecorder {
    std::vector<CoreEvent> events;
    std::vector<std::string> boxes;
    // Called for every event of the test core; may call the callbacks back through `lookup`.
    std::function<void(const CoreEvent&, TLookup)> onEvent;
    void Clear() { *this = CoreRecorder(); }
    int Count(const std::string& name) const;
};
CoreRecorder& Core();

template <class F> F Callback(TLookup lookup, int32_t index) {
    return reinterpret_cast<F>(lookup(index));
}

} // namespace simtest
