/*
 * Loads configuration files and indexes their root so that a read for one controller looks only at
 * the elements it needs. LoadConfigFile turns a file into a TLoadResult. IndexRoot splits the
 * root's element children into positions that every read sees and positions filed under each SCNr
 * key, and ChildrenFor merges the two back into document order. TConfigFileCache::Get keeps each
 * parsed file by name with its size and time stamp, and loads it again when the stamp differs,
 * when keeping is off, or when the last load gave Missing or Unreadable.
 */
#include "ConfigFileCache.h"

#include "platform/Files.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

// The cast keeps the low 32 bits: "4294967297" gives 1, "-1" gives 4294967295.
std::optional<uint32_t> SCNrValue(std::string_view AText) {
    if (const auto value = support::ParseInt64(support::TrimBlanks(AText)))
        return static_cast<uint32_t>(*value);
    return std::nullopt;
}

TLoadResult LoadConfigFile(TXMLDoc& ADoc, const std::string& AFileName, std::string* AReason) {
    // Cleared first, so that a Missing result leaves no earlier document loaded.
    ADoc.Deactivate();
    std::error_code ec;
    const fs::path path = platform::PathFromUtf8(AFileName);
    // The error_code overloads do not throw: a path that cannot be examined counts as missing.
    if (AFileName.empty() || !fs::exists(path, ec) || fs::is_directory(path, ec))
        return TLoadResult::Missing;
    try {
        ADoc.LoadFromFile(AFileName);
        return TLoadResult::Loaded;
    } catch (const EXMLTooDeep& e) {
        // Nothing half-parsed stays loaded after a refused file.
        ADoc.Deactivate();
        if (AReason) *AReason = e.what();
        return TLoadResult::TooDeep;
    } catch (const std::exception& e) {
        ADoc.Deactivate();
        if (AReason) *AReason = e.what();
        return TLoadResult::Unreadable;
    }
}

void TParsedConfigFile::IndexRoot() {
    FChildren.clear();
    FAlways.clear();
    FByKey.clear();
    std::vector<uint32_t> keys;
    for (pugi::xml_node child : Doc.DocumentElement().children()) {
        if (child.type() != pugi::node_element) continue;
        const std::size_t position = FChildren.size();
        FChildren.push_back(child);
        if (!IsElementNamed(child, "SignalControl")) {
            FAlways.push_back(position);
            continue;
        }
        keys.clear();
        // Any SCNr that is no number sends the whole element to FAlways, and none of its keys are
        // filed.
        bool faulty = false;
        for (pugi::xml_node key : child.children()) {
            if (!IsElementNamed(key, "SCNr")) continue;
            const auto value = SCNrValue(NodeText(key));
            if (!value) {
                faulty = true;
                break;
            }
            // Each key is filed once per element, so that every key's list stays ascending and
            // holds no duplicates.
            if (std::find(keys.begin(), keys.end(), *value) == keys.end()) keys.push_back(*value);
        }
        // Whether an element with an unusable key is a controller's depends on where its keys
        // stand: every read looks at it itself.
        if (faulty)
            FAlways.push_back(position);
        else
            for (uint32_t key : keys)
                FByKey[key].push_back(position);
    }
}

std::vector<pugi::xml_node> TParsedConfigFile::ChildrenFor(uint32_t ASCNr, bool AOnlyGlobal) const {
    static const std::vector<std::size_t> kNone;
    // With AOnlyGlobal the lookup is skipped, so only FAlways counts.
    const auto own = AOnlyGlobal ? FByKey.end() : FByKey.find(ASCNr);
    const std::vector<std::size_t>& ownPositions = own == FByKey.end() ? kNone : own->second;
    std::vector<std::size_t> positions;
    positions.reserve(FAlways.size() + ownPositions.size());
    // No position is in both lists, and both are ascending: FAlways {0,3} and own {1,4} give
    // {0,1,3,4}.
    std::merge(FAlways.begin(), FAlways.end(), ownPositions.begin(), ownPositions.end(),
               std::back_inserter(positions));
    std::vector<pugi::xml_node> children;
    children.reserve(positions.size());
    for (std::size_t position : positions)
        children.push_back(FChildren[position]);
    return children;
}

TConfigFileCache::TStamp TConfigFileCache::StampOf(const std::string& AFileName) {
    TStamp stamp;
    std::error_code ec;
    const fs::path path = platform::PathFromUtf8(AFileName);
    const fs::file_status status = fs::status(path, ec);
    // A missing path, a directory or a status error gives the default stamp, with Exists false.
    if (ec || !fs::exists(status) || fs::is_directory(status)) return stamp;
    stamp.Exists = true;
    stamp.Size = fs::file_size(path, ec);
    // A size or time that cannot be read makes the stamp the same as that of a missing file.
    if (ec) return {};
    stamp.Time = fs::last_write_time(path, ec);
    if (ec) return {};
    return stamp;
}

void TConfigFileCache::SetKeep(bool AKeep) {
    FKeep = AKeep;
    // Turning keeping off drops every kept file at once.
    if (!FKeep) Clear();
}

const TParsedConfigFile& TConfigFileCache::Get(const std::string& AFileName) {
    // Without keeping, the map holds at most the file asked for now.
    if (!FKeep) Clear();
    // Taken before the file is read: a change while it is read shows at the next call.
    const TStamp stamp = StampOf(AFileName);
    TEntry& entry = FFiles[AFileName];
    // Loaded and TooDeep entries are taken as kept only while the stamp taken above still matches.
    if (entry.File && entry.Kept && entry.Stamp == stamp) return *entry.File;
    auto file = std::make_unique<TParsedConfigFile>();
    file->Result = LoadConfigFile(file->Doc, AFileName, &file->Reason);
    if (file->Result == TLoadResult::Loaded) file->IndexRoot();
    // A file that could not be read may become readable without a change of size or time
    // (its access rights): it is read again each time.
    entry.Kept = file->Result == TLoadResult::Loaded || file->Result == TLoadResult::TooDeep;
    entry.Stamp = stamp;
    entry.File = std::move(file);
    return *entry.File;
}

void TConfigFileCache::Forget(const std::string& AFileName) {
    FFiles.erase(AFileName);
}

void TConfigFileCache::Clear() {
    FFiles.clear();
}
