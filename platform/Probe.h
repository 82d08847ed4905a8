// Trying something that may end the process, in a copy of the process.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

enum class ProbeOutcome {
    Succeeded,  // the attempt returned true
    Failed,     // it returned false, or the copy ended abnormally (an abort, a crash)
    TimedOut,   // it did not finish within the time given; the copy was ended
    Unsupported // this system cannot copy a process: nothing was tried
};

// Runs `attempt` in a copy of the calling process (fork on Linux) and waits at most
// `timeoutMs` for it. For code that ends the whole process when it fails instead of reporting
// (a library's fatal error), so that the caller learns the outcome and stays alive. Only the
// calling thread exists in the copy: the attempt must not wait for other threads. On Windows
// nothing is tried (Unsupported).
ProbeOutcome TryInCopyOfProcess(const std::function<bool()>& attempt, uint32_t timeoutMs);

} // namespace platform
