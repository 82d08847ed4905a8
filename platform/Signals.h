// Requests to stop the program from outside: Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and the
// other signals that end a program unless it catches them (on Windows Ctrl-C, Ctrl-Break and
// closing the console window).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// From now on the first stop request is only recorded (see StopRequest) and `notice` (a text
// that must outlive the program, may be null) is written to standard error; the program goes on
// until it looks. A second request ends the process at once with exit code 128 + signal number,
// after asking the child processes registered with EndChildWithProcess to end. A signal the
// program was started ignoring (SIGHUP under nohup) stays ignored.
void CatchStopRequests(const char* notice);
// Back to the handling before CatchStopRequests; a request recorded so far stays recorded.
void ReleaseStopRequests();

// 0 while no stop was requested; else the signal number (2 Ctrl-C, 15 SIGTERM, 1 SIGHUP, ...).
int StopRequest();
// The name of a stop request's signal for a person: "Ctrl-C", "SIGTERM", "SIGHUP", ...;
// "signal N" for one without a name here.
std::string StopRequestName(int signal);

// A write to a pipe whose reader has gone fails with an error instead of ending the process
// (SIGPIPE ignored; nothing to do on Windows). Child processes get the default back.
void IgnoreBrokenPipes();
// Forgets a recorded request (for a program that runs several times in one process, and tests).
void ClearStopRequest();

// A child process that must not outlive an abrupt end (at most 16 at once); RemoveChild...
// when it has ended or been stopped.
void EndChildWithProcess(int64_t processId);
void RemoveChildFromProcessEnd(int64_t processId);

} // namespace platform
