/*
 * Reads and sets the process's environment variables and, except on Windows, points
 * XDG_RUNTIME_DIR at a private folder in the temporary directory when it is unset.
 */
#include "Environment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void EnsureRuntimeDirectory() {
#ifndef _WIN32
    // An empty value counts as unset.
    if (const auto current = EnvironmentVariable("XDG_RUNTIME_DIR"); current && !current->empty())
        return;
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    // For user id 1000 and /tmp this gives /tmp/runtime-1000.
    const std::filesystem::path dir = tmp / ("runtime-" + std::to_string(getuid()));
    // The folder must belong to this user and be closed to others, or it is not used.
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link, a file or another user's folder at that
    // name is refused; whether mkdir succeeded is not needed.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return;
    SetEnvironmentVariable("XDG_RUNTIME_DIR", dir.string());
#endif
}

} // namespace platform
