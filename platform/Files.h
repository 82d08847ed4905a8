// Files, directories and paths.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Separator between directory and file name on this platform.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// A path from UTF-8 text and back. Every file name the project handles is UTF-8; on Windows the
// path holds the wide form, so that names outside the ANSI code page work (a std::filesystem
// path made from a std::string there would read it in the ANSI code page).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// std::fopen with a UTF-8 file name; nullptr on failure, with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The process's current directory (without a trailing delimiter, unless it is the root).
std::string CurrentDirectory();

// True when a file (not a directory) of that name exists.
bool FileExists(const std::string& path);

// True when the path names a directory.
bool DirectoryExists(const std::string& path);

// The entries of a folder (their full paths); empty, with `ec` set, when it cannot be read. Reading
// stops at the first error, with the entries read so far.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& dir,
                                                 std::error_code& ec);

// The absolute form of a path; the path as it is, with `ec` set, when it cannot be made absolute
// (the current directory is gone).
std::filesystem::path AbsolutePath(const std::filesystem::path& path, std::error_code& ec);

// True when the path is absolute on this platform.
bool IsAbsolutePath(const std::string& path);

// Number of names (hard links) of the file; 0 when it does not exist.
unsigned HardLinkCount(const std::string& path);

// Gives the file `path` the owner and group of the file `like`; true when they are the same
// afterwards (a platform without file owners: always).
bool CopyFileOwner(const std::string& like, const std::string& path);

// True when the file descriptor (0 standard input, 1 standard output, 2 standard error) is a
// terminal.
bool IsTerminal(int fd);

} // namespace platform
