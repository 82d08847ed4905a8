#include "FileReplace.h"

#include "Files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) {
    return err ? std::strerror(err) : "the file cannot be written";
}

#ifdef _WIN32

std::string LastErrorText() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

// Empty when the file's content has reached the disk, else the reason.
std::string FlushToDisk(const std::string& path) {
    HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastErrorText();
    const bool ok = FlushFileBuffers(h) != 0;
    std::string reason = ok ? std::string() : LastErrorText();
    CloseHandle(h);
    return reason;
}

// Puts the file `from` in the place of `to`; empty when done, else the reason. `inPlace` is set
// when the place cannot take another file but the old one may still be written.
std::string MoveOver(const std::string& from, const std::string& to, bool exists, bool& inPlace) {
    inPlace = false;
    const std::wstring source = PathFromUtf8(from).native(), target = PathFromUtf8(to).native();
    // ReplaceFileW keeps what Windows attaches to the old file (attributes, access control).
    if (exists && ReplaceFileW(target.c_str(), source.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return {};
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return LastErrorText();
}

void FlushFolder(const std::string&) {}

#else

std::string FlushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string reason;
    // File systems that cannot sync at all (EINVAL) have nothing to wait for.
    if (::fsync(fd) != 0 && errno != EINVAL) reason = std::strerror(errno);
    ::close(fd);
    return reason;
}

std::string MoveOver(const std::string& from, const std::string& to, bool exists, bool& inPlace) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    // A file mounted on its own (a container's bind mount) cannot be renamed over.
    inPlace = exists && (errno == EBUSY || errno == EXDEV);
    return std::strerror(errno);
}

// The new name reaches the disk as well; the file is complete either way.
void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

#endif

std::string ReadBack(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

FileReplacement::FileReplacement(const std::string& path, FileReplaceOptions options)
    : target_(path) {
    std::error_code ec;
    fs::path target = PathFromUtf8(path);
    const fs::file_status link = fs::symlink_status(target, ec);
    bool isLink = fs::is_symlink(link);
    if (isLink && options.throughLinks) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) {
            Fail("the symbolic link leads nowhere (" + ec.message() + ")");
            return;
        }
        target = resolved;
        target_ = PathToUtf8(resolved);
        isLink = false;
    }
    const fs::file_status status = isLink ? link : fs::status(target, ec);
    if (fs::is_directory(status)) {
        Fail("it is a folder");
        return;
    }
    exists_ = fs::is_regular_file(status);
    // A new file would part the names: every one of them must see the new content.
    inPlace_ = exists_ && HardLinkCount(target_) > 1;
    if (inPlace_) return;

    temporary_ =
        target_ + (options.temporarySuffix.empty() ? ".tmp" + std::to_string(std::random_device()())
                                                   : options.temporarySuffix);
    errno = 0;
    file_.open(PathFromUtf8(temporary_), std::ios::binary | std::ios::trunc);
    if (file_) return;
    const int err = errno;
    const std::string name = temporary_;
    temporary_.clear();
    // A folder that takes no new file: the file itself may still be writable.
    if (exists_ && (err == EACCES || err == EPERM)) {
        inPlace_ = true;
        return;
    }
    Fail("the new file " + name + " cannot be written: " + ErrnoText(err));
}

FileReplacement::~FileReplacement() {
    if (!finished_) Discard();
}

std::ostream& FileReplacement::Out() {
    if (inPlace_) return memory_;
    return file_;
}

bool FileReplacement::Good() {
    if (failure_.empty() && !Out()) Fail(ErrnoText(errno));
    return failure_.empty();
}

void FileReplacement::Fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
    file_.setstate(std::ios::badbit);
    memory_.setstate(std::ios::badbit);
}

void FileReplacement::Discard() {
    finished_ = true;
    file_.close();
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(PathFromUtf8(temporary_), ignored);
    temporary_.clear();
}

void FileReplacement::WriteInPlace(const std::string& content) {
    errno = 0;
    std::ofstream out(PathFromUtf8(target_), std::ios::binary | std::ios::trunc);
    if (!out) throw FileReplaceError("the file cannot be written: " + ErrnoText(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw FileReplaceError("the file cannot be written in place: " + ErrnoText(errno));
    const std::string reason = FlushToDisk(target_);
    if (!reason.empty()) throw FileReplaceError("the file cannot be flushed to disk: " + reason);
}

void FileReplacement::Commit() {
    if (finished_) throw FileReplaceError("the new content is gone");
    errno = 0;
    if (file_.is_open() && Good()) {
        file_.close();
        Good();
    }
    if (!failure_.empty()) {
        Discard();
        throw FileReplaceError(failure_);
    }
    if (inPlace_) {
        finished_ = true;
        WriteInPlace(memory_.str());
        return;
    }

    std::string reason = FlushToDisk(temporary_);
    if (!reason.empty()) reason = "the new file cannot be flushed to disk: " + reason;
    bool inPlace = false;
    if (reason.empty() && exists_) {
        std::error_code ec;
        const fs::file_status old = fs::status(PathFromUtf8(target_), ec);
        if (!ec) fs::permissions(PathFromUtf8(temporary_), old.permissions(), ec);
        if (ec) reason = "the access rights cannot be kept: " + ec.message();
        // Only the old file has the owner: it takes the new content itself.
        if (reason.empty()) inPlace = !CopyFileOwner(target_, temporary_);
    }
    if (reason.empty() && !inPlace) {
        reason = MoveOver(temporary_, target_, exists_, inPlace);
        if (!reason.empty()) reason = "the new file cannot take the old one's place: " + reason;
    }
    if (inPlace) {
        const std::string content = ReadBack(temporary_);
        Discard();
        WriteInPlace(content);
        return;
    }
    if (!reason.empty()) {
        Discard();
        throw FileReplaceError(reason);
    }
    temporary_.clear();
    finished_ = true;
    const fs::path folder = PathFromUtf8(target_).parent_path();
    FlushFolder(folder.empty() ? std::string(".") : PathToUtf8(folder));
}

void ReplaceFileContent(const std::string& path, std::string_view content,
                        FileReplaceOptions options) {
    FileReplacement replacement(path, std::move(options));
    replacement.Out().write(content.data(), static_cast<std::streamsize>(content.size()));
    replacement.Commit();
}

} // namespace platform
