// The simhost program: command line, output folder, run, outputs, exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace simhost {

// Runs simhost with the arguments after the program name; messages go to `out` and `err`.
// Returns the exit code (see Options.h).
int RunSimhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The program as the user called it (the command line's first word): the commands of a plan
// name it so, since another machine may find it there and not where this one has it.
void SetProgramAsCalled(std::string program);

} // namespace simhost
