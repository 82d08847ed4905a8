// Replacing the content of a file so that nobody sees it half-written.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The new content cannot be put in place. what() is the reason, without the file's name (the
// caller knows how to name it). The file is then as it was and no new file is left beside it.
class FileReplaceError : public std::runtime_error {
  public:
    explicit FileReplaceError(const std::string& reason, bool noSpace = false)
        : std::runtime_error(reason), noSpace_(noSpace) {}
    // The disk (or the writer's share of it) is full: room made elsewhere may let it succeed.
    bool NoSpace() const { return noSpace_; }

  private:
    bool noSpace_;
};

// The file no longer holds what the writer read: someone else wrote it meanwhile. Nothing was
// written.
class FileChangedError : public FileReplaceError {
  public:
    using FileReplaceError::FileReplaceError;
};

struct FileReplaceOptions {
    // The new file beside the target is named target + this (".tmp" when empty).
    std::string temporarySuffix{};
    // The new file's name gets a part of its own, target.<unique><suffix>, and is made only
    // where no file has that name: writers of one file at once never share a new file. Always
    // so when temporarySuffix is empty.
    bool uniqueTemporary = false;
    // A symbolic link stays a link and the file it leads to is replaced (a link that leads
    // nowhere is an error); false: the link itself is replaced by the new file.
    bool throughLinks = true;
    // What the writer read from the file: Commit puts the new content in place only while the
    // file still holds exactly this (a file that is gone counts as changed), else it throws
    // FileChangedError. Someone who writes between that comparison and the rename is not seen.
    std::optional<std::string> expectedContent{};
};

// New content for a file, written as it comes and put in place by Commit, so that a reader sees
// either the old file or the whole new one:
// - the text goes into a new file beside the target, which is flushed to disk and takes the
//   target's place, with the old file's access rights and owner;
// - a file with more than one name (hard links) is written in place, so that every name sees the
//   new content;
// - so is an existing, writable file whose folder takes no new file, or whose owner cannot be
//   given to the new file.
// Without Commit (or when the replacement fails) nothing is changed and the new file is removed.
class FileReplacement {
  public:
    explicit FileReplacement(const std::string& path, FileReplaceOptions options = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where the new content goes. After a failure it takes no more text.
    std::ostream& Out();

    // False once writing has failed; the reason is then in Failure().
    bool Good();
    const std::string& Failure() const { return failure_; }
    // The failure is a full disk.
    bool NoSpace() const { return noSpace_; }
    // Gives up with a reason of the caller's (the first reason stays); `noSpace` when the reason
    // is a full disk.
    void Fail(const std::string& reason, bool noSpace = false);

    // Puts the new content in place; throws FileReplaceError.
    void Commit();
    // Drops the new content: the file stays as it was.
    void Discard();

  private:
    class Output;

    void FailWith(int error, const std::string& what);
    void CheckUnchanged() const;

    std::string target_;    // the file that is replaced (a link resolved)
    std::string temporary_; // the new file beside it, while it exists
    bool exists_ = false;
    bool inPlace_ = false;
    bool finished_ = false;
    std::optional<std::string> expected_;
    std::unique_ptr<Output> file_; // the new file, while it is open
    std::ostringstream memory_;    // the content, when it is written in place
    std::string failure_;
    bool noSpace_ = false;
};

// Makes a file with the content only where no file has that name: false when one has (nothing is
// changed then). Throws FileReplaceError for any other failure, leaving no file behind.
bool WriteNewFile(const std::string& path, std::string_view content);

// Writes the file over in place: for a small file on a full disk, where a new one beside it finds
// no room but the file's own may do. A failure midway leaves it cut short. Throws
// FileReplaceError.
void OverwriteFile(const std::string& path, std::string_view content);

// The whole content at once; throws FileReplaceError.
void ReplaceFileContent(const std::string& path, std::string_view content,
                        FileReplaceOptions options = {});

} // namespace platform
