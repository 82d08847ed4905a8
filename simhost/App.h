// The simhost program: command line, output folder, run, outputs, exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace simhost {

// Runs simhost with the arguments after the program name; messages go to `out` and `err`.
// Returns the exit code (see Options.h).
int RunSimhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace simhost
