#include "FileReplace.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

bool IsNoSpace(int err) {
#ifdef EDQUOT
    if (err == EDQUOT) return true;
#endif
    return err == ENOSPC;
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

// Makes an empty file where no file has the name: 0, EEXIST when one has, else the error.
int CreateNew(const std::string& path) {
    HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return EEXIST;
    return error == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

int ProcessNumber() {
    return static_cast<int>(GetCurrentProcessId());
}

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

int CreateNew(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno ? errno : EIO;
    ::close(fd);
    return 0;
}

int ProcessNumber() {
    return static_cast<int>(::getpid());
}

#endif

// A name part no other writer uses: this process's number and a random one.
std::string UniquePart() {
    // Made for each name: an object of a thread's own with a destructor would keep the library
    // it lives in loaded until the thread ends, so that unloading the core would not unload it.
    std::random_device random;
    char text[32];
    std::snprintf(text, sizeof text, "%d-%08x", ProcessNumber(), static_cast<unsigned>(random()));
    return text;
}

// What the file holds; nothing when it is not there.
std::optional<std::string> ContentIfThere(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(PathFromUtf8(path), ec)) return std::nullopt;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The new file, written through the system's own calls: a write that fails keeps its reason (a
// full disk above all), which a file stream of the standard library forgets.
class FileReplacement::Output final : public std::streambuf {
  public:
    // Opens (and empties) the file; Error() tells when that failed.
    explicit Output(const std::string& path) : buffer_(64 * 1024) {
        errno = 0;
#ifdef _WIN32
        fd_ = ::_wopen(PathFromUtf8(path).c_str(),
                       _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
        if (fd_ < 0) error_ = errno ? errno : EIO;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~Output() override {
        Close();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::ostream& Stream() {
        return stream_;
    }
    // The system's error number of the first failure; 0 while all went well.
    int Error() const {
        return error_;
    }
    // Writes what is left and closes the file; false (see Error) when that failed.
    bool Close() {
        if (fd_ < 0) return error_ == 0;
        Drain();
#ifdef _WIN32
        const int closed = ::_close(fd_);
#else
        const int closed = ::close(fd_);
#endif
        if (closed != 0 && error_ == 0) error_ = errno ? errno : EIO;
        fd_ = -1;
        return error_ == 0;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        return Drain() ? 0 : -1;
    }
    // Where the stream stands (tellp): what was written and what waits in the buffer.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(written_ + (pptr() - pbase())));
    }

  private:
    bool Drain() {
        const char* at = pbase();
        while (error_ == 0 && at < pptr()) {
            const auto left = static_cast<std::size_t>(pptr() - at);
            errno = 0;
#ifdef _WIN32
            const int n =
                ::_write(fd_, at, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
#else
            const ssize_t n = ::write(fd_, at, left);
            if (n < 0 && errno == EINTR) continue;
#endif
            if (n <= 0) {
                error_ = errno ? errno : EIO;
                break;
            }
            at += n;
            written_ += n;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return error_ == 0;
    }

    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
    std::int64_t written_ = 0;
    std::ostream stream_{this};
};

FileReplacement::FileReplacement(const std::string& path, FileReplaceOptions options)
    : target_(path), expected_(std::move(options.expectedContent)) {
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

    const std::string suffix =
        options.temporarySuffix.empty() ? std::string(".tmp") : options.temporarySuffix;
    int err = 0;
    if (options.uniqueTemporary || options.temporarySuffix.empty()) {
        // A name that is taken belongs to another writer (or to one that ended early): never
        // use or remove it.
        err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            temporary_ = target_ + "." + UniquePart() + suffix;
            err = CreateNew(temporary_);
        }
    } else {
        temporary_ = target_ + suffix;
    }
    if (err == 0) {
        file_ = std::make_unique<Output>(temporary_);
        if (file_->Error() == 0) return;
        err = file_->Error();
        file_.reset();
        if (options.uniqueTemporary || options.temporarySuffix.empty()) {
            std::error_code ignored;
            fs::remove(PathFromUtf8(temporary_), ignored);
        }
    }
    const std::string name = temporary_;
    temporary_.clear();
    // A folder that takes no new file: the file itself may still be writable.
    if (exists_ && (err == EACCES || err == EPERM)) {
        inPlace_ = true;
        return;
    }
    FailWith(err, "the new file " + name + " cannot be written: " + ErrnoText(err));
}

FileReplacement::~FileReplacement() {
    if (!finished_) Discard();
}

std::ostream& FileReplacement::Out() {
    if (inPlace_ || !file_) return memory_;
    return file_->Stream();
}

bool FileReplacement::Good() {
    if (failure_.empty() && file_ && file_->Error() != 0)
        FailWith(file_->Error(), ErrnoText(file_->Error()));
    if (failure_.empty() && !Out()) Fail("the file cannot be written");
    return failure_.empty();
}

void FileReplacement::Fail(const std::string& reason, bool noSpace) {
    if (failure_.empty()) {
        failure_ = reason;
        noSpace_ = noSpace;
    }
    if (file_) file_->Stream().setstate(std::ios::badbit);
    memory_.setstate(std::ios::badbit);
}

void FileReplacement::FailWith(int error, const std::string& what) {
    Fail(what, IsNoSpace(error));
}

void FileReplacement::Discard() {
    finished_ = true;
    file_.reset();
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(PathFromUtf8(temporary_), ignored);
    temporary_.clear();
}

void FileReplacement::Commit() {
    if (finished_) throw FileReplaceError("the new content is gone");
    if (file_ && Good()) {
        file_->Stream().flush();
        file_->Close();
        Good();
    }
    if (!failure_.empty()) {
        Discard();
        throw FileReplaceError(failure_, noSpace_);
    }
    if (inPlace_) {
        finished_ = true;
        CheckUnchanged();
        OverwriteFile(target_, memory_.str());
        return;
    }

    std::string reason = FlushToDisk(temporary_);
    if (!reason.empty()) reason = "the new file cannot be flushed to disk: " + reason;
    if (reason.empty()) {
        // Right before the new content takes the file's place: what is left between is giving
        // the new file the old one's rights and owner, and the rename.
        try {
            CheckUnchanged();
        } catch (const FileChangedError&) {
            Discard();
            throw;
        }
    }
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
        const std::string content = ContentIfThere(temporary_).value_or(std::string());
        Discard();
        OverwriteFile(target_, content);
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

void FileReplacement::CheckUnchanged() const {
    if (!expected_) return;
    const std::optional<std::string> now = ContentIfThere(target_);
    if (!now) throw FileChangedError("the file was removed since it was read");
    if (*now != *expected_) throw FileChangedError("the file was changed since it was read");
}

void OverwriteFile(const std::string& path, std::string_view content) {
    errno = 0;
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw FileReplaceError("the file cannot be written: " + ErrnoText(errno), IsNoSpace(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        throw FileReplaceError("the file cannot be written in place: " + ErrnoText(errno),
                               IsNoSpace(errno));
    const std::string reason = FlushToDisk(path);
    if (!reason.empty()) throw FileReplaceError("the file cannot be flushed to disk: " + reason);
}

bool WriteNewFile(const std::string& path, std::string_view content) {
    const int err = CreateNew(path);
    if (err == EEXIST) return false;
    if (err != 0) throw FileReplaceError("the file cannot be made: " + ErrnoText(err));
    errno = 0;
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        const int writeError = errno;
        std::error_code ignored;
        fs::remove(PathFromUtf8(path), ignored);
        throw FileReplaceError("the file cannot be written: " + ErrnoText(writeError),
                               IsNoSpace(writeError));
    }
    return true;
}

void ReplaceFileContent(const std::string& path, std::string_view content,
                        FileReplaceOptions options) {
    FileReplacement replacement(path, std::move(options));
    replacement.Out().write(content.data(), static_cast<std::streamsize>(content.size()));
    replacement.Commit();
}

} // namespace platform
