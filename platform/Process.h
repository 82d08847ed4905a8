// The host program (path, directory, command line) and starting other programs detached from it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Full path of the executable file of the running program (the host that loaded the libraries).
std::string HostProgramPath();

// Directory of HostProgramPath(), ending in kPathDelimiter; empty when it cannot be determined.
std::string HostProgramDirectory();

// The host program's command line split into its arguments; the first one is the program itself.
std::vector<std::string> HostCommandLine();

// Splits a command-line text into arguments the way Windows programs split theirs (the rules of
// the Microsoft C runtime that javaw and the other Java launchers use):
// - blanks and tabs outside double quotes separate arguments; "" forms an empty argument;
// - a double quote opens or closes a quoted part; inside a quoted part two double quotes give
//   one literal double quote;
// - 2n backslashes followed by a double quote give n backslashes, and the quote is special;
//   2n+1 backslashes followed by a double quote give n backslashes and a literal double quote;
// - backslashes not followed by a double quote stay as they are.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

// The executable file that a program name stands for: a name containing a path delimiter names
// that file itself, a bare name is looked up in the directories of the PATH variable. Empty when
// there is no such executable file.
std::string FindOnSearchPath(const std::string& program);

// The executable file a program name stands for, with the javaw fallback of
// StartDetachedProgram below; empty when there is none.
std::string ResolveProgramFile(const std::string& program);

#ifndef _WIN32
// fork() for a process that was itself forked from one with other threads and has not run a
// program since: no atfork handlers, which might wait for locks of threads that are gone. The
// same rule as in a signal handler holds on both sides: only async-signal-safe calls.
int ForkInChild();
#endif

// Ends the process at once with the exit code: no further exit handlers, no destructors of
// static objects (for an end forced from inside a library, whose state may be broken).
[[noreturn]] void EndProcessNow(int exitCode);

// The null device ("/dev/null", "NUL").
const char* NullDevice();

// Starts a program that runs on its own: the parameters text is split with
// SplitWindowsCommandLine into the program's arguments; the program inherits the working
// directory and the environment; it runs in a session of its own and outlives the caller, who
// keeps no handle and leaves no child process behind. Its standard input is the null device; its
// standard output and error are appended to logFile (the null device when logFile is empty or
// cannot be opened); no other descriptor of the caller reaches it.
//
// A bare program name is looked up on the search path. Where no "javaw" exists (it is the
// Windows-only console-less variant of the Java launcher), "java" is used instead: for a bare
// javaw or javaw.exe the java found on the search path, for a path whose javaw or javaw.exe file
// does not exist the java beside it.
//
// Returns false when the program could not be started, with the reason in *error
// ("program not found: X" or the system's text for the failure).
bool StartDetachedProgram(const std::string& program, const std::string& parameters,
                          std::string* error = nullptr, const std::string& logFile = {});

} // namespace platform
