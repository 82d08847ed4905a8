// Configuration files kept parsed between reads. In a network one file holds every controller's
// entry, and each controller reads it at its initialization: parsing it once for all of them,
// and finding a controller's entries without walking everyone's, keeps the start-up linear in
// the number of controllers.
#pragma once

#include "server_client/XMLDoc.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What loading a configuration file gave.
enum class TLoadResult {
    Missing,
    Loaded,
    Unreadable, // not well-formed or not accessible
    TooDeep     // well-formed, but refused for its nesting: never replaced by a write
};

// The controller number an SCNr text names: a 64-bit number of which only the low 32 bits
// count, blanks around it allowed; nothing when the text is no number.
std::optional<uint32_t> SCNrValue(std::string_view AText);

// One configuration file as it was loaded, and where each controller's entries lie in it.
class TParsedConfigFile {
  public:
    TLoadResult Result = TLoadResult::Missing;
    std::string Reason; // why it is unreadable or too deep
    TXMLDoc Doc;

    // Indexes the root's children; call once the document is loaded.
    void IndexRoot();
    // The root's children that a record read for controller ASCNr looks at, in document order:
    // every child but the <SignalControl> elements, and of these the ones that hold ASCNr or a
    // key that is no number (which a strict read must meet). With AOnlyGlobal no <SignalControl>.
    std::vector<pugi::xml_node> ChildrenFor(uint32_t ASCNr, bool AOnlyGlobal) const;

  private:
    std::vector<pugi::xml_node> FChildren; // the root's element children, in document order
    std::vector<std::size_t> FAlways;      // positions every read looks at, ascending
    std::unordered_map<uint32_t, std::vector<std::size_t>> FByKey; // ascending positions
};

// The files read since the last Clear, while keeping is on. A kept file is loaded again when it
// has changed: by its size or its time stamp, or by a write through Forget.
class TConfigFileCache {
  public:
    // Off by default: every Get loads the file.
    void SetKeep(bool AKeep);
    // The file, loaded or taken as kept. The reference holds until the next call.
    const TParsedConfigFile& Get(const std::string& AFileName);
    void Forget(const std::string& AFileName);
    void Clear();

  private:
    struct TStamp {
        bool Exists = false;
        std::uintmax_t Size = 0;
        std::filesystem::file_time_type Time{};
        bool operator==(const TStamp&) const = default;
    };
    static TStamp StampOf(const std::string& AFileName);
    struct TEntry {
        TStamp Stamp;
        bool Kept = false;
        std::unique_ptr<TParsedConfigFile> File;
    };
    std::map<std::string, TEntry> FFiles;
    bool FKeep = false;
};

// Loads the file into ADoc (nothing stays loaded when it cannot be read); AReason tells why it
// could not.
TLoadResult LoadConfigFile(TXMLDoc& ADoc, const std::string& AFileName,
                           std::string* AReason = nullptr);
