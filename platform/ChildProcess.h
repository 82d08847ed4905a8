// A program started and owned by the caller: it can be watched, waited for and stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
  public:
    ChildProcess() = default;
    // Stops the program if it still runs (see Terminate).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (found like StartDetachedProgram finds it: the search path, javaw falling
    // back to java) with `args`, in the caller's working directory and environment. Standard
    // input is the null device; standard output and error go to `logFile`, which is replaced.
    // The program runs in a process group of its own, so that the Ctrl-C of a terminal reaches
    // only the caller, who decides when the program ends; no other descriptor of the caller
    // reaches it. The program never outlives the caller, however the caller ends (a crash,
    // SIGKILL): on Linux the kernel kills it when the caller's process is gone, on Windows it
    // sits in a job that ends with the caller. Returns false with the reason in *error.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& logFile, std::string* error = nullptr);

    bool Started() const { return id_ > 0; }
    int64_t Id() const { return id_; }
    // True while the program runs.
    bool Running();
    // Waits at most `milliseconds` for the end; true when the program has ended.
    bool Wait(uint32_t milliseconds);
    // How it ended, once it has: "exit code 1", "signal 9"; empty while it runs.
    const std::string& EndText() const { return endText_; }
    // The exit code when the program ended by itself.
    std::optional<int> ExitCode() const { return exitCode_; }
    // Asks the program to stop as a Ctrl-C at a terminal would (SIGINT) and returns at once; the
    // program decides how it ends. On Windows a program without a console gets no Ctrl-C: it is
    // ended at once.
    void RequestStop();
    // Asks the program to end (SIGTERM; on Windows it is ended at once) and waits at most
    // `graceMilliseconds`, then ends it forcibly.
    void Terminate(uint32_t graceMilliseconds = 5000);

  private:
    bool Poll();

    int64_t id_ = 0;
    bool ended_ = false;
    std::optional<int> exitCode_;
    std::string endText_;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
};

} // namespace platform
