/*
 * Gives the rest of the program UTF-8 file names on both platforms. On Windows, names are widened
 * before they reach std::filesystem or the C runtime; elsewhere the bytes pass through unchanged.
 * The query functions turn std::filesystem errors into empty or false answers, or pass them to the
 * caller's error_code, and never throw. The functions share no state.
 */
#include "Files.h"

#include <system_error>

#ifdef _WIN32
#include "WideText.h"

#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(Utf8ToWide(utf8));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return WideToUtf8(path.native());
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    // _wfopen takes both the name and the mode as wide strings, so the mode is converted too.
    return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

#else

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

#endif

std::string CurrentDirectory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    // The error_code overload does not throw, so a failure comes back as an empty string.
    return ec ? std::string() : PathToUtf8(p);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // An empty name is rejected before any filesystem call; an error in is_regular_file also gives
    // false.
    return !path.empty() && std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& dir,
                                                 std::error_code& ec) {
    std::vector<std::filesystem::path> entries;
    ec.clear();
    // ec is checked before comparing with end: a failed open returns nothing, and a failed step
    // keeps the entries read so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // On failure the caller gets the path unchanged, with ec set.
    return ec ? path : absolute;
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(PathFromUtf8(path), ec);
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && PathFromUtf8(path).is_absolute();
}

#ifdef _WIN32

unsigned HardLinkCount(const std::string& path) {
    // Access 0 only queries attributes, and the share flags let it open files that others hold
    // open.
    HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file and a file that cannot be opened both give 0.
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok ? static_cast<unsigned>(info.nNumberOfLinks) : 0;
}

bool CopyFileOwner(const std::string&, const std::string&) {
    return true;
}

#else

unsigned HardLinkCount(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so the count is that of the target.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_nlink) : 0;
}

bool CopyFileOwner(const std::string& like, const std::string& path) {
    struct stat want {
    }, have{};
    // If either file cannot be stat'ed, the result is false and nothing is changed.
    if (::stat(like.c_str(), &want) != 0 || ::stat(path.c_str(), &have) != 0) return false;
    // When owner and group already match, chown is skipped, so a caller without the right to chown
    // still succeeds.
    if (want.st_uid == have.st_uid && want.st_gid == have.st_gid) return true;
    return ::chown(path.c_str(), want.st_uid, want.st_gid) == 0;
}

#endif

bool IsTerminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

} // namespace platform
