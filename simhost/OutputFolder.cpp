/*
 * Guards and fills the output folder of one run. Claim decides whether the folder may be used: a
 * missing one is created, with its outermost new ancestor kept in created_; an empty one is taken
 * as it is; one holding the marker or an earlier summary.txt is first cleared of that run's files;
 * anything else is refused. Prepare adds a copy of the scenario's files, recorded in copied_, and
 * Abandon undoes both. before_ holds the entries present once the folder is claimed, and it keeps
 * the marker's listing and Abandon to this run's own files. Outputs are written whole through
 * Begin and Commit, or through Write, with checks on free disk. Seal rewrites the marker with the
 * outcome.
 */
#include "OutputFolder.h"

#include "platform/Files.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>

namespace simhost {

namespace fs = std::filesystem;

namespace {

// Seal writes this header, then the "run: " line with the outcome, then "files:" and one relative
// path per line. CleanEarlierRun reads only the paths after "files:", and MarkerOutcome only the
// lines before it.
constexpr const char* kMarkerHeader =
    "This folder holds the outputs of a simhost run. A later simhost run into this folder\n"
    "removes the files listed below (what that run wrote) and leaves everything else.\n";
constexpr const char* kFilesLine = "files:";
constexpr const char* kOutcomeLine = "run: ";

// What the outputs may still take of the disk, when a test limits it.
std::optional<std::uintmax_t> gSpaceForTests;

// The outputs of a simhost run from before the marker file existed.
bool IsEarlierOutput(const std::string& name) {
    // Used only for a folder without a marker. These names, and names that start with the prefix
    // below and contain ".err", are all that CleanEarlierRun may remove there.
    static const char* const kNames[] = {"timeline.csv",     "records.csv", "signals.svg",
                                         "signals_full.svg", "summary.txt", "summary.csv"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) ||
           (name.rfind("Mavo_Vissim", 0) == 0 && name.find(".err") != std::string::npos);
}

// A relative path that stays inside the folder.
// A relative path with "/" between its parts, in UTF-8.
std::string Generic(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

bool StaysInside(const fs::path& relative) {
    // Empty, absolute and rooted paths are refused, as is any path with a ".." part, so no marker
    // line can reach outside dir_. A Windows "C:x" has a root name but is not absolute, which is
    // why both are tested.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

} // namespace

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

OutputFolder::OutputFolder(fs::path dir) {
    // A folder that cannot be made absolute stays as given: claiming it names the problem.
    std::error_code ec;
    dir_ = platform::AbsolutePath(dir, ec).lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename ("out/" stays "out/"), so
    // the parent is taken to get "out". The root is kept as it is, since its parent is itself.
    if (dir_.has_filename() == false && dir_ != dir_.root_path()) dir_ = dir_.parent_path();
}

std::set<std::string> OutputFolder::Entries() const {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        entries.insert(Generic(fs::relative(it->path(), dir_, ec)));
    return entries;
}

void OutputFolder::Claim() {
    std::error_code ec;
    const std::string where = "the output folder " + platform::PathToUtf8(dir_);
    if (fs::exists(dir_, ec) && !fs::is_directory(dir_, ec))
        throw OutputFolderError(where + " exists and is not a folder");

    if (fs::is_directory(dir_, ec)) {
        std::vector<std::string> names;
        for (const fs::path& entry : platform::FolderEntries(dir_, ec))
            names.push_back(platform::PathToUtf8(entry.filename()));
        std::sort(names.begin(), names.end());
        const bool marked = std::find(names.begin(), names.end(), kMarker) != names.end();
        // Without a marker, a folder counts as simhost's when its summary.txt starts with the
        // first words that SummaryText writes.
        const bool earlier =
            !marked && fs::is_regular_file(dir_ / "summary.txt", ec) &&
            ReadWholeFile(dir_ / "summary.txt").rfind("simhost run of scenario", 0) == 0;
        // The folder is refused before anything in it is changed. With names "a", "b", "c" and
        // "d", the message quotes "a", "b", "c", ...
        if (!names.empty() && !marked && !earlier) {
            std::string shown;
            for (std::size_t i = 0; i < names.size() && i < 3; ++i)
                shown += (i ? ", \"" : "\"") + names[i] + "\"";
            if (names.size() > 3) shown += ", ...";
            throw OutputFolderError(
                where + " already holds files that simhost did not write (" + shown +
                "); simhost writes only into a new folder, an empty one, or one that an earlier "
                "simhost run wrote (it holds " +
                kMarker + "). Choose another --output.");
        }
        if (!names.empty()) CleanEarlierRun();
    } else {
        // Remember the outermost folder created, to remove it again if the run cannot start.
        fs::path missing = dir_;
        // Walks up while the parent is missing. For "/data/a/b/c" with only "/data" present,
        // missing ends at "/data/a": the outermost folder the next line creates, which Abandon can
        // then remove whole. The empty-parent and self-parent checks stop the walk at a relative
        // path's first part and at the root.
        while (!missing.parent_path().empty() && missing.parent_path() != missing &&
               !fs::exists(missing.parent_path(), ec))
            missing = missing.parent_path();
        fs::create_directories(dir_, ec);
        if (std::error_code made = ec; !fs::is_directory(dir_, ec))
            throw OutputFolderError(where + " cannot be created" +
                                    (made ? ": " + made.message() : std::string()));
        created_ = missing;
    }
    // Taken after the earlier run's files are gone and before the marker is written. Seal leaves
    // these entries out of its listing, and Abandon leaves them in place.
    before_ = Entries();
    // The marker says "in progress" from the start, so a run that ends before its last Seal still
    // leaves a folder that the next run may clear.
    Seal(kInProgress);
}

void OutputFolder::Prepare(const Scenario& scenario, const fs::path& scenarioDir,
                           std::ostream& err) {
    std::error_code ec;
    // Checked before Claim, which would otherwise clear or seal the scenario's own folder. The
    // error_code overload returns false when a path cannot be compared, as for an output folder
    // that does not exist yet.
    if (fs::equivalent(dir_, scenarioDir, ec))
        throw OutputFolderError("the output folder " + platform::PathToUtf8(dir_) +
                                " is the scenario's own folder; choose another --output");
    Claim();

    // The empty path stands for the scenario folder itself, so its files are always copied. Each
    // sub-folder named by a configuration file is added to the set only once.
    std::set<fs::path> folders = {fs::path()};
    for (const auto& c : scenario.controllers) {
        const fs::path config = platform::PathFromUtf8(c.configFile);
        if (config.is_absolute()) {
            err << "simhost: warning: the configuration file " << c.configFile << " of controller "
                << c.number
                << " is given with an absolute path; the run uses it in place and may change it\n";
            continue;
        }
        // A missing configuration file stops Prepare after Claim has already created or cleared
        // the folder, but before anything is copied.
        if (!fs::is_regular_file(scenarioDir / config, ec))
            throw OutputFolderError(scenario.file + ": the configuration file \"" + c.configFile +
                                    "\" of controller " + std::to_string(c.number) +
                                    " does not exist in " + platform::PathToUtf8(scenarioDir));
        folders.insert(config.parent_path());
    }
    for (const auto& rel : folders) {
        const fs::path from = scenarioDir / rel, to = dir_ / rel;
        fs::create_directories(to, ec);
        for (const fs::path& entry : platform::FolderEntries(from, ec)) {
            if (!fs::is_regular_file(entry, ec)) continue;
            fs::copy_file(entry, to / entry.filename(), fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw OutputFolderError(platform::PathToUtf8(entry) + ": cannot be copied to " +
                                        platform::PathToUtf8(to) + ": " + ec.message());
            copied_.push_back(Generic(rel / entry.filename()));
        }
    }
}

void OutputFolder::CleanEarlierRun() {
    std::error_code ec;
    std::vector<fs::path> listed;
    // With a marker, only its listed paths are removed. Without one, only the IsEarlierOutput
    // names that are regular files at the top level are removed.
    if (fs::is_regular_file(dir_ / kMarker, ec)) {
        std::istringstream lines(ReadWholeFile(dir_ / kMarker));
        bool files = false;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == kFilesLine) {
                files = true;
                continue;
            }
            if (files && !line.empty() && StaysInside(platform::PathFromUtf8(line)))
                listed.emplace_back(line);
        }
    } else {
        for (const fs::path& entry : platform::FolderEntries(dir_, ec))
            if (IsEarlierOutput(platform::PathToUtf8(entry.filename())) &&
                fs::is_regular_file(entry, ec))
                listed.push_back(entry.filename());
    }
    // Only what lies in this folder: not through a link to a folder elsewhere.
    const fs::path root = fs::weakly_canonical(dir_, ec);
    // An entry is dropped when its resolved parent does not start with the resolved dir_, for
    // example "sub/x" where "sub" links to a folder elsewhere. It is also dropped when resolving
    // it fails.
    std::erase_if(listed, [&](const fs::path& rel) {
        const fs::path parent = fs::weakly_canonical(dir_ / rel, ec).parent_path();
        const auto mismatch = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
        return ec || mismatch.first != root.end();
    });
    // Files first, then the folders that are empty now, the deepest first.
    std::sort(listed.begin(), listed.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
    // Sorted in descending order, "a/b" comes before "a". This pass removes files and links
    // themselves, since symlink_status does not follow a link, so a link to a folder goes without
    // its target. The next pass removes only the listed folders that are empty by then.
    for (const auto& rel : listed)
        if (!fs::is_directory(fs::symlink_status(dir_ / rel, ec))) fs::remove(dir_ / rel, ec);
    for (const auto& rel : listed)
        if (fs::is_directory(fs::symlink_status(dir_ / rel, ec)) && fs::is_empty(dir_ / rel, ec))
            fs::remove(dir_ / rel, ec);
}

void OutputFolder::Abandon() {
    std::error_code ec;
    // When Claim made the folder, removing its outermost new folder restores the disk, copies and
    // marker included.
    if (!created_.empty()) {
        fs::remove_all(created_, ec);
        return;
    }
    for (auto it = copied_.rbegin(); it != copied_.rend(); ++it)
        fs::remove(dir_ / *it, ec);
    // Leave the folder as it was: without a marker when it had none.
    if (!before_.count(kMarker) || before_.size() == 1) fs::remove(dir_ / kMarker, ec);
    for (const std::string& entry : Entries())
        if (!before_.count(entry) && fs::is_directory(dir_ / entry, ec) &&
            fs::is_empty(dir_ / entry, ec))
            fs::remove(dir_ / entry, ec);
}

bool OutputFolder::Write(const std::string& name, const std::string& text, OutputFailure* failure,
                         std::uintmax_t keepFree) {
    // The summaries quote servers, configuration files and the libraries: what is no UTF-8 text
    // there is shown escaped, so that every file stays readable as UTF-8.
    const std::string valid = support::EscapeInvalidText(text);
    return Write(
        name, [&valid](std::ostream& out) { out << valid; }, failure, keepFree);
}

// produce runs only on a stream that opened. An exception it throws marks the stream failed with
// its message, and Commit then reports that message.
bool OutputFolder::Write(const std::string& name, const std::function<void(std::ostream&)>& produce,
                         OutputFailure* failure, std::uintmax_t keepFree) {
    OutputStream stream = Begin(name);
    try {
        if (stream.Good()) produce(stream.Out());
    } catch (const std::exception& e) {
        stream.Fail(e.what());
    }
    return Commit(stream, failure, keepFree);
}

OutputFolder::OutputStream OutputFolder::Begin(const std::string& name) {
    OutputStream stream;
    stream.name_ = name;
    // A link in the folder is replaced itself: simhost writes nothing outside the folder.
    stream.file_ = std::make_unique<platform::FileReplacement>(
        platform::PathToUtf8(dir_ / name),
        platform::FileReplaceOptions{.temporarySuffix = ".simhost-tmp", .throughLinks = false});
    return stream;
}

void OutputFolder::OutputStream::Fail(const std::string& reason, bool noSpace) {
    if (file_) file_->Fail(reason, noSpace);
}

bool OutputFolder::OutputStream::Good() {
    return file_ && file_->Good();
}

OutputFailure OutputFolder::OutputStream::Failure() const {
    if (!file_) return {"it was given up", false};
    return {file_->Failure(), file_->NoSpace()};
}

void OutputFolder::LimitSpaceForTests(std::optional<std::uintmax_t> bytes) {
    gSpaceForTests = bytes;
}

// Rounds up to whole 4096-byte blocks: 1 byte and 4096 bytes both give 4096, and 5000 bytes give
// 8192.
std::uintmax_t OutputFolder::SpaceOf(const std::string& name) const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(dir_ / name, ec);
    if (ec) return 0;
    constexpr std::uintmax_t kBlock = 4096;
    return (size + kBlock - 1) / kBlock * kBlock;
}

bool OutputFolder::Commit(OutputStream& stream, OutputFailure* failure, std::uintmax_t keepFree) {
    if (stream.Good()) {
        // What the disk has left once the new file has taken the old one's place.
        std::error_code ec;
        // The bytes of the file being replaced come back once the new file takes its place, so
        // they count as free.
        const std::uintmax_t old = fs::is_regular_file(dir_ / stream.name_, ec)
                                       ? fs::file_size(dir_ / stream.name_, ec)
                                       : 0;
        stream.Out().flush();
        std::optional<std::uintmax_t> left;
        if (gSpaceForTests) {
            // Under the test limit the stream position is the new file's size. For example, with
            // 10000 bytes left, a new file of 3000 replacing one of 2000 fits and leaves 10000 -
            // 3000 + 2000 = 9000. A failed size lookup counts the old file as 0.
            const auto size =
                static_cast<std::uintmax_t>(std::max<std::streamoff>(stream.Out().tellp(), 0));
            // The new file is written while the old one still takes its room.
            if (size > *gSpaceForTests)
                stream.Fail("No space left on device", true);
            else
                left = *gSpaceForTests - size + (ec ? 0 : old);
        } else if (keepFree > 0) {
            const fs::space_info space = fs::space(dir_, ec);
            if (!ec) left = space.available + old;
        }
        // With keepFree 9500, those 9000 bytes fail the write as a full disk would. Otherwise the
        // test limit shrinks to what is left, so the next write sees the room this one took.
        if (left && *left < keepFree)
            stream.Fail("No space left on device: the rest is kept for the outputs that matter "
                        "more",
                        true);
        else if (left && gSpaceForTests)
            *gSpaceForTests = *left;
    }
    try {
        if (!stream.file_) throw platform::FileReplaceError("it was given up");
        stream.file_->Commit();
    } catch (const platform::FileReplaceError& e) {
        if (failure) *failure = {e.what(), e.NoSpace()};
        // The file is released whatever the result, so the stream is closed and a second Commit
        // reports "it was given up".
        stream.file_.reset();
        return false;
    }
    stream.file_.reset();
    return true;
}

void OutputFolder::Discard(OutputStream& stream) {
    if (stream.file_) stream.file_->Discard();
    stream.file_.reset();
}

// Lists every current entry that is absent from before_, plus the names in `coming`, sorted and
// without duplicates. The marker never lists itself.
bool OutputFolder::Seal(const std::string& outcome, const std::vector<std::string>& coming) {
    std::ostringstream text;
    text << kMarkerHeader << kOutcomeLine << outcome << "\n" << kFilesLine << "\n";
    std::set<std::string> listed = Entries();
    listed.insert(coming.begin(), coming.end());
    for (const std::string& entry : listed)
        if (entry != kMarker && !before_.count(entry)) text << entry << "\n";
    OutputFailure failure;
    if (Write(kMarker, text.str(), &failure)) return true;
    // On a full disk the marker takes its own room again: one that still says "in progress"
    // would tell a run that has not ended.
    std::error_code ec;
    // Falls back only for a full disk and a marker that is a plain file, not a link. The text is
    // escaped as Write would escape it.
    if (!failure.noSpace || !fs::is_regular_file(fs::symlink_status(dir_ / kMarker, ec)))
        return false;
    try {
        platform::OverwriteFile(platform::PathToUtf8(dir_ / kMarker),
                                support::EscapeInvalidText(text.str()));
        return true;
    } catch (const platform::FileReplaceError&) {
        return false;
    }
}

// Only lines before "files:" are searched, so a listed path that starts with "run: " is never
// taken as the outcome. An unreadable or missing marker gives an empty outcome.
std::string OutputFolder::MarkerOutcome(const fs::path& dir) {
    std::istringstream lines(ReadWholeFile(dir / kMarker));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kFilesLine) break;
        if (line.rfind(kOutcomeLine, 0) == 0) return line.substr(std::string(kOutcomeLine).size());
    }
    return {};
}

} // namespace simhost
