#include "Probe.h"

#include "Clock.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

ProbeOutcome TryInCopyOfProcess(const std::function<bool()>&, uint32_t) {
    return ProbeOutcome::Unsupported;
}

#else

ProbeOutcome TryInCopyOfProcess(const std::function<bool()>& attempt, uint32_t timeoutMs) {
    const pid_t pid = fork();
    if (pid < 0) return ProbeOutcome::Unsupported;
    if (pid == 0) {
        // What the attempt says on its way down is the caller's to report, not the copy's.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // _exit: the copy must not run the caller's exit handlers or flush its buffers.
        _exit(attempt() ? 0 : 1);
    }
    const uint64_t deadline = TickCountMs() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ProbeOutcome::Succeeded
                                                                 : ProbeOutcome::Failed;
        if (r < 0 && errno != EINTR) return ProbeOutcome::Failed;
        if (TickCountMs() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return ProbeOutcome::TimedOut;
        }
        SleepMs(10);
    }
}

#endif

} // namespace platform
