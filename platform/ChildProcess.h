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
    // reaches it. Neither the program nor anything it starts outlives the caller, however the
    // caller ends (a crash, SIGKILL), also when the program is a script that starts the real one:
    // on Linux a guard process between the two ends the program's whole process group when the
    // caller's process is gone; on Windows the program sits in a job, which holds what it starts
    // too and ends with the caller. Stopping the program (RequestStop, Terminate) stops all of it
    // in the same way, and when the program ends by itself, what it left behind is ended too.
    // Returns false with the reason in *error.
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
    // Asks the program to stop as a Ctrl-C at a terminal would (SIGINT to its process group) and
    // returns at once; the program decides how it ends. On Windows a program without a console
    // gets no Ctrl-C: it is ended at once.
    void RequestStop();
    // Asks the program to end (SIGTERM to its process group; on Windows it is ended at once) and
    // waits at most `graceMilliseconds`, then ends it forcibly.
    void Terminate(uint32_t graceMilliseconds = 5000);

  private:
    bool Poll();

    int64_t id_ = 0;
    bool ended_ = false;
    std::optional<int> exitCode_;
    std::string endText_;
#ifdef _WIN32
    void* handle_ = nullptr;
    void* job_ = nullptr;
#else
    // Sends a signal to the program's process group through its guard.
    void Signal(int signal);
    // The process between the caller and the program that ends the program's whole group when
    // the caller goes, and the caller's end of the connection whose closing tells it so.
    int64_t guard_ = 0;
    int lifeFd_ = -1;
#endif
};

} // namespace platform
