// The output folder of a run: simhost writes only into a folder that is new, empty, or written
// by an earlier simhost run (it holds the marker file, which lists what that run wrote), so that
// a mistyped --output cannot change anybody's files.
#pragma once

#include "Scenario.h"

#include "platform/FileReplace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

// The folder cannot or must not be used (exit code 2).
class OutputFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Why an output could not be written.
struct OutputFailure {
    std::string reason;
    bool noSpace = false; // the disk is full: room made elsewhere may let it be written
};

class OutputFolder {
  public:
    // Name of the marker file.
    static constexpr const char* kMarker = "simhost-output.txt";
    // How the marker tells a run that has not ended, and one that ended without all of its
    // outputs ("incomplete: ..." names them).
    static constexpr const char* kInProgress = "in progress";
    static constexpr const char* kIncomplete = "incomplete";

    // The outcome the marker of `dir` tells (its "run: " line); empty when there is none.
    static std::string MarkerOutcome(const std::filesystem::path& dir);

    explicit OutputFolder(std::filesystem::path dir);

    const std::filesystem::path& Path() const { return dir_; }

    // Makes the folder ready: creates it, or checks that simhost may write into it and removes
    // what the earlier run wrote; then copies the scenario's folder into it (the scenario, the
    // configuration files, the supply; configuration files named with a sub-folder bring the
    // files of that folder). Throws OutputFolderError.
    void Prepare(const Scenario& scenario, const std::filesystem::path& scenarioDir,
                 std::ostream& err);

    // The first half of Prepare, for a folder that gets no copy of the scenario: creates the
    // folder, or checks that simhost may write into it and removes what the earlier run wrote.
    void Claim();

    // Undoes Prepare after a check that failed before the run: removes what was copied, and
    // the folder itself when Prepare created it.
    void Abandon();

    // Writes one output file; false (and why in *failure) when it cannot be written. A failed
    // write leaves no half-written file in place of an older one. The text is written as valid
    // UTF-8: bytes that are none are escaped (support::EscapeInvalidText). With `keepFree`, the
    // file is written only where it leaves that many bytes of the disk free (for outputs that
    // matter more and are still to be written).
    bool Write(const std::string& name, const std::string& text, OutputFailure* failure,
               std::uintmax_t keepFree = 0);
    // The same with the text written by `produce` as it goes (an exception it throws is the
    // reason).
    bool Write(const std::string& name, const std::function<void(std::ostream&)>& produce,
               OutputFailure* failure, std::uintmax_t keepFree = 0);

    // An output written over a longer time (during the run): it takes its place with Commit, or
    // is removed with Discard. Out() only while it is open.
    class OutputStream {
      public:
        std::ostream& Out() { return file_->Out(); }
        const std::string& Name() const { return name_; }
        bool IsOpen() const { return file_ != nullptr; }
        bool Good();
        // Why it failed; empty while it is good.
        OutputFailure Failure() const;
        void Fail(const std::string& reason, bool noSpace = false);

      private:
        friend class OutputFolder;
        std::string name_;
        std::unique_ptr<platform::FileReplacement> file_;
    };
    OutputStream Begin(const std::string& name);
    bool Commit(OutputStream& stream, OutputFailure* failure, std::uintmax_t keepFree = 0);
    // Removes what was written; the stream is closed.
    void Discard(OutputStream& stream);

    // The size of an output file on disk, in whole blocks; 0 when there is none.
    std::uintmax_t SpaceOf(const std::string& name) const;

    // Lists in the marker file everything in the folder that this run put there, and the
    // outputs in `coming` that it is about to write (so that a later run removes them even when
    // this marker is the last one written). False when the marker cannot be written.
    bool Seal(const std::string& outcome, const std::vector<std::string>& coming = {});

    // For tests: from now on the outputs of every folder take at most `bytes` more bytes of
    // disk, as on a disk that is nearly full (a replaced file gives its bytes back); nullopt
    // lifts the limit.
    static void LimitSpaceForTests(std::optional<std::uintmax_t> bytes);

  private:
    void CleanEarlierRun();
    std::set<std::string> Entries() const;

    std::filesystem::path dir_;
    std::filesystem::path created_; // the outermost folder Prepare created, if any
    std::set<std::string> before_;  // entries that were there before this run wrote anything
    std::vector<std::string> copied_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

} // namespace simhost
