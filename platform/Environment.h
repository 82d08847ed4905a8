// The process's environment variables.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> EnvironmentVariable(const std::string& name);
// Sets a variable for this process and the programs it starts from now on.
void SetEnvironmentVariable(const std::string& name, const std::string& value);

// Where no XDG_RUNTIME_DIR is set (a plain terminal, a service), sets it to a folder of this
// user only, so that the window system libraries neither complain nor use a shared folder. Does
// nothing on Windows.
void EnsureRuntimeDirectory();

} // namespace platform
