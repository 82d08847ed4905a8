// Requests to stop the program from outside: Ctrl-C and SIGTERM (on Windows Ctrl-C, Ctrl-Break
// and closing the console window).
#pragma once

#include <cstdint>

namespace platform {

// From now on the first stop request is only recorded (see StopRequest) and `notice` (a text
// that must outlive the program, may be null) is written to standard error; the program goes on
// until it looks. A second request ends the process at once with exit code 128 + signal number,
// after asking the child processes registered with EndChildWithProcess to end.
void CatchStopRequests(const char* notice);
// Back to the system's default handling; a request recorded so far stays recorded.
void ReleaseStopRequests();

// 0 while no stop was requested; else the signal number: 2 (Ctrl-C) or 15 (SIGTERM).
int StopRequest();
// Forgets a recorded request (for a program that runs several times in one process, and tests).
void ClearStopRequest();

// A child process that must not outlive an abrupt end (at most 16 at once); RemoveChild...
// when it has ended or been stopped.
void EndChildWithProcess(int64_t processId);
void RemoveChildFromProcessEnd(int64_t processId);

} // namespace platform
