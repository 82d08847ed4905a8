#include "ConfigFile.h"

#include "platform/Files.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

// ==== Configuration file ========================================================================

namespace {

namespace fs = std::filesystem;

constexpr const char* kXMLBoolText[] = {"false", "true"};

// Children of Zentrale, in the order of their StrIndex values.
constexpr std::array<std::string_view, 8> kZentraleNames = {
    "UseZentrale",    "ZentraleZNr",     "ZentraleFNr", "VELXServerIP",
    "VELXServerPort", "JavaMaxHeapSize", "VELXServer",  "DataDir"};
enum TZentraleChild {
    zcUseZentrale,
    zcZentraleZNr,
    zcZentraleFNr,
    zcVELXServerIP,
    zcVELXServerPort,
    zcJavaMaxHeapSize,
    zcVELXServer,
    zcDataDir
};

using TLogFn = std::function<void(TLogLevelType, const std::string&)>;

// An element whose text is not the value it must hold.
class EConfigValue : public std::runtime_error {
  public:
    EConfigValue(std::string AElement, std::string AText, bool AKey = false, bool ANegative = false)
        : std::runtime_error(AElement + ": '" + AText + "'"), Element(std::move(AElement)),
          Text(std::move(AText)), Key(AKey), Negative(ANegative) {}
    std::string Element;
    std::string Text;
    bool Key;      // a controller's SCNr
    bool Negative; // a controller's identity below 0
};

// What a read does with an unusable value: a strict read throws it on and ends, a lenient one
// notes it and reads on.
using TFaultFn = std::function<void(const EConfigValue&)>;

void ThrowFault(const EConfigValue& AFault) {
    throw AFault;
}

// Runs one assignment from the file; an unusable value goes to AFault.
template <class TAssign> void Take(const TFaultFn& AFault, TAssign&& AAssign) {
    try {
        AAssign();
    } catch (const EConfigValue& e) {
        AFault(e);
    }
}

// A write leaves the document empty: nothing of a file stays loaded between operations.
class TDeactivateOnExit {
  public:
    explicit TDeactivateOnExit(TXMLDoc& ADoc) : FDoc(ADoc) {}
    ~TDeactivateOnExit() { FDoc.Deactivate(); }
    TDeactivateOnExit(const TDeactivateOnExit&) = delete;
    TDeactivateOnExit& operator=(const TDeactivateOnExit&) = delete;

  private:
    TXMLDoc& FDoc;
};

bool IsElement(const pugi::xml_node& ANode) {
    return ANode.type() == pugi::node_element;
}

bool Named(const pugi::xml_node& ANode, std::string_view AName) {
    return SameName(LocalName(ANode), AName);
}

// The element's names from below the root down to it, as the user finds them in the file.
std::string ElementPath(const pugi::xml_node& ANode) {
    std::string path = ANode.name();
    for (pugi::xml_node p = ANode.parent(); IsElement(p) && IsElement(p.parent()); p = p.parent())
        path = std::string(p.name()) + "/" + path;
    return path;
}

int32_t IntValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    if (const auto value = support::ParseInt32(support::TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

// A controller's central or field-device number: the server knows 0 and above, and a negative
// one would reach it changed (the controller keeps the low 16 bits), as another controller's.
int32_t IdentityValue(const pugi::xml_node& ANode) {
    const int32_t value = IntValue(ANode);
    if (value < 0) throw EConfigValue(ElementPath(ANode), NodeText(ANode), false, true);
    return value;
}

bool BoolValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    if (const auto value = support::TryStrToBool(support::TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

// Any integer: a mode other than the two known ones works as the file mode and is written back
// as it was read.
TVELXServerModeType ModeValue(const pugi::xml_node& ANode) {
    return static_cast<TVELXServerModeType>(IntValue(ANode));
}

// Whether the element holds an SCNr for the controller; the key is read as a 64-bit number of
// which only the low 32 bits count.
bool HoldsSCNr(const pugi::xml_node& ASignalControl, uint32_t ASCNr) {
    for (pugi::xml_node child : ASignalControl.children()) {
        if (!IsElementNamed(child, "SCNr")) continue;
        const std::string text = NodeText(child);
        const auto value = SCNrValue(text);
        if (!value) throw EConfigValue(ElementPath(child), text, true);
        if (*value == ASCNr) return true;
    }
    return false;
}

void RemoveChildren(pugi::xml_node ANode) {
    while (ANode.first_child())
        ANode.remove_child(ANode.first_child());
}

pugi::xml_node Checked(pugi::xml_node ANode) {
    if (!ANode) throw std::runtime_error("XML: cannot add an element");
    return ANode;
}

pugi::xml_node AppendValue(pugi::xml_node AParent, const char* AName, const std::string& AText) {
    pugi::xml_node node = Checked(AParent.append_child(AName));
    SetNodeText(node, AText);
    return node;
}

// Inserts before the element child at APosition (comments do not count), or at the end when
// there are fewer.
pugi::xml_node InsertAt(pugi::xml_node AParent, std::size_t APosition, const char* AName) {
    std::size_t index = 0;
    for (pugi::xml_node child : AParent.children())
        if (IsElement(child) && index++ == APosition)
            return Checked(AParent.insert_child_before(AName, child));
    return Checked(AParent.append_child(AName));
}

pugi::xml_node FirstElement(const pugi::xml_node& AParent) {
    for (pugi::xml_node child : AParent.children())
        if (IsElement(child)) return child;
    return {};
}

pugi::xml_node LoadedRoot(const TXMLDoc& ADoc) {
    return ADoc.Active() ? ADoc.DocumentElement() : pugi::xml_node();
}

void ReadZentrale(const pugi::xml_node& AZentrale, TSC_XMLData& AData, const TLogFn& ALog,
                  const TFaultFn& AFault) {
    for (pugi::xml_node child : AZentrale.children()) {
        if (!IsElement(child)) continue;
        const std::string_view name = LocalName(child);
        switch (support::StrIndex(name, kZentraleNames)) {
        case zcUseZentrale:
            Take(AFault, [&] { AData.FZentrale = BoolValue(child); });
            break;
        case zcZentraleZNr:
            Take(AFault, [&] { AData.FZentraleZNr = IntValue(child); });
            break;
        case zcZentraleFNr:
            Take(AFault, [&] { AData.FZentraleFNr = IntValue(child); });
            break;
        // Like under SignalControl, an empty text leaves the setting as it is.
        case zcVELXServerIP:
            if (!NodeText(child).empty()) AData.FVELXServerIP = NodeText(child);
            break;
        case zcVELXServerPort:
            Take(AFault, [&] { AData.FVELXServerPort = IntValue(child); });
            break;
        case zcJavaMaxHeapSize:
            Take(AFault, [&] { AData.FJavaMaxHeapSize = IntValue(child); });
            break;
        case zcVELXServer:
            if (!NodeText(child).empty()) AData.FVELXServer = NodeText(child);
            break;
        case zcDataDir:
            AData.FZentraleDataDir = NodeText(child);
            break;
        default:
            ALog(lltWarning,
                 support::WithArgument(
                     support::Tr("Der XML-Zweig '%s' enthält ein nicht unterstütztes Element: "),
                     "Zentrale") +
                     child.name());
        }
    }
}

void ReadSignalControl(const pugi::xml_node& AControl, TSC_XMLData& AData, bool ARootHeldMode,
                       const TFaultFn& AFault) {
    for (pugi::xml_node child : AControl.children()) {
        if (!IsElement(child)) continue;
        // These four may be empty: then the central's value or the default stays.
        const bool hasValue = !NodeText(child).empty();
        Take(AFault, [&] {
            if (Named(child, "ZNr"))
                AData.FZNr = IdentityValue(child);
            else if (Named(child, "FNr"))
                AData.FFNr = IdentityValue(child);
            else if (Named(child, "RelKnoten"))
                AData.FRelKnoten = IntValue(child);
            else if (Named(child, "VELXServerIP")) {
                if (hasValue) AData.FVELXServerIP = NodeText(child);
            } else if (Named(child, "VELXServerPort")) {
                if (hasValue) AData.FVELXServerPort = IntValue(child);
            } else if (Named(child, "JavaMaxHeapSize")) {
                if (hasValue) AData.FJavaMaxHeapSize = IntValue(child);
            } else if (Named(child, "VELXServer")) {
                if (hasValue) AData.FVELXServer = NodeText(child);
            } else if (Named(child, "VELXServerMode")) {
                // A mode the root names before the controller applies to all controllers.
                if (!ARootHeldMode) AData.FVELXServerMode = ModeValue(child);
            }
        });
    }
}

// Whether the controller element is the record's; a key that is no number makes it nobody's
// for a lenient read.
bool IsRecordsControl(const pugi::xml_node& AControl, uint32_t ASCNr, const TFaultFn& AFault) {
    bool holds = false;
    Take(AFault, [&] { holds = HoldsSCNr(AControl, ASCNr); });
    return holds;
}

// Reads the record from the root's children (all of them, or the ones a file's index names).
template <class TChildren>
void ReadRecord(const TChildren& AChildren, TSC_XMLData& AData, bool AOnlyGlobal,
                const TLogFn& ALog, const TFaultFn& AFault) {
    bool rootHeldMode = false;
    for (pugi::xml_node child : AChildren) {
        if (!IsElement(child)) continue;
        if (Named(child, "BTSettings"))
            AData.FBTSettings = NodeText(child);
        else if (Named(child, "VELXServerMode")) {
            Take(AFault, [&] { AData.FVELXServerMode = ModeValue(child); });
            rootHeldMode = true;
        } else if (Named(child, "Zentrale"))
            ReadZentrale(child, AData, ALog, AFault);
        else if (!AOnlyGlobal && Named(child, "SignalControl") &&
                 IsRecordsControl(child, AData.FSCNr, AFault))
            ReadSignalControl(child, AData, rootHeldMode, AFault);
    }
}

// Reads the record from a loaded document past every unusable value; the faults in document
// order.
template <class TChildren>
std::vector<TConfigFault> ReadLeniently(const TChildren& AChildren, TSC_XMLData& AData,
                                        bool AOnlyGlobal, const TLogFn& ALog) {
    std::vector<TConfigFault> faults;
    ReadRecord(AChildren, AData, AOnlyGlobal, ALog, [&faults](const EConfigValue& AFault) {
        faults.push_back({AFault.Element, AFault.Text, AFault.Key, AFault.Negative});
    });
    return faults;
}

void FillSignalControl(pugi::xml_node AControl, const TSC_XMLData& AData) {
    AppendValue(AControl, "SCNr", std::to_string(AData.FSCNr));
    AppendValue(AControl, "ZNr", std::to_string(AData.FZNr));
    AppendValue(AControl, "FNr", std::to_string(AData.FFNr));
    AppendValue(AControl, "RelKnoten", std::to_string(AData.FRelKnoten));
    AppendValue(AControl, "VELXServerIP", AData.FVELXServerIP);
    AppendValue(AControl, "VELXServerPort", std::to_string(AData.FVELXServerPort));
    AppendValue(AControl, "JavaMaxHeapSize", std::to_string(AData.FJavaMaxHeapSize));
    AppendValue(AControl, "VELXServer", AData.FVELXServer);
}

std::string FileError(const char* AGermanText, const std::string& AFileName,
                      const std::string& AMessage) {
    return support::Tr(AGermanText) + "(" + AFileName + "): " + AMessage;
}

// The error line of an unusable value; for a negative identity it also names the controller.
void LogValueError(const TLogFn& ALog, const std::string& AFileName, const std::string& AElement,
                   const std::string& AText, bool ANegative, uint32_t ASCNr) {
    std::string text = support::WithArgument(
                           support::Tr("Das Element '%s' hat keinen gültigen Wert: "), AElement) +
                       "'" + AText + "'";
    if (ANegative)
        text +=
            " (" +
            support::Format(
                support::Tr("Signalcontroller %u: ZNr und FNr dürfen nicht negativ sein").c_str(),
                static_cast<unsigned>(ASCNr)) +
            ")";
    ALog(lltError, FileError("Fehler in der Konfigurationsdatei", AFileName, text));
}

// Why the old file is kept beside the new one before it is replaced.
enum class TBackup {
    None,
    Unreadable, // not well-formed: the new file holds only what was written
    Faulty      // unusable values: the new file keeps them, but the user's text is changed
};

bool BackupFile(const std::string& AFileName, TBackup AWhy, const TLogFn& ALog) {
    std::error_code ec;
    fs::copy_file(platform::PathFromUtf8(AFileName), platform::PathFromUtf8(AFileName + ".bak"),
                  fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    ALog(lltError, FileError(AWhy == TBackup::Unreadable
                                 ? "Die nicht lesbare Konfigurationsdatei konnte nicht gesichert "
                                   "werden"
                                 : "Die Konfigurationsdatei mit ungültigen Werten konnte nicht "
                                   "gesichert werden",
                             AFileName, ec.message()));
    return false;
}

// Saves the document; a file that could not be read cleanly is kept as "<name>.bak" first.
bool SaveConfig(TXMLDoc& ADoc, const std::string& AFileName, TBackup ABackup, const TLogFn& ALog) {
    if (ABackup != TBackup::None && !BackupFile(AFileName, ABackup, ALog)) return false;
    try {
        ADoc.SaveToFile(AFileName);
    } catch (const std::exception& e) {
        ALog(lltError,
             FileError("Fehler beim Speichern der Konfigurationsdatei", AFileName, e.what()));
        return false;
    }
    if (ABackup != TBackup::None)
        ALog(lltWarning,
             FileError(ABackup == TBackup::Unreadable
                           ? "Die nicht lesbare Konfigurationsdatei wurde ersetzt"
                           : "Die Konfigurationsdatei mit ungültigen Werten wurde geändert",
                       AFileName,
                       support::WithArgument(support::Tr("Die alte Datei ist als '%s' erhalten"),
                                             AFileName + ".bak")));
    return true;
}

// A file refused for its nesting depth is well-formed and holds what the user wrote: a write
// leaves it as it is and fails, where an unreadable one would be replaced.
bool RefusedForDepth(TLoadResult ALoad, const std::string& AFileName, const std::string& AReason,
                     const TLogFn& ALog) {
    if (ALoad != TLoadResult::TooDeep) return false;
    ALog(lltError,
         FileError("Die Konfigurationsdatei wird nicht überschrieben", AFileName, AReason));
    return true;
}

TBackup BackupFor(TLoadResult ALoad) {
    return ALoad == TLoadResult::Unreadable ? TBackup::Unreadable : TBackup::None;
}

// Sets the text of every child named AName, or appends one: the reader takes the last of them,
// so all must say the same.
void SetEachValue(pugi::xml_node AParent, const char* AName, const std::string& AText) {
    bool found = false;
    for (pugi::xml_node child : AParent.children())
        if (IsElementNamed(child, AName)) {
            SetNodeText(child, AText);
            found = true;
        }
    if (!found) AppendValue(AParent, AName, AText);
}

// Writes the record into a file that holds unusable values, changing as little as possible:
// the values the configuration dialog edits are set wherever the reader would take them from;
// every other element keeps its text, the relative node too unless the record changes it.
void MergeIntoFaultyFile(pugi::xml_node ARoot, const TSC_XMLData& AData,
                         const TSC_XMLData& AAsRead) {
    const std::string mode = std::to_string(static_cast<int>(AData.FVELXServerMode));
    bool panelSeen = false;
    bool modeSeen = false;
    std::vector<pugi::xml_node> centrals;
    std::vector<pugi::xml_node> controllers;
    for (pugi::xml_node child : ARoot.children()) {
        if (!IsElement(child)) continue;
        if (Named(child, "BTSettings")) {
            SetNodeText(child, AData.FBTSettings);
            panelSeen = true;
        } else if (Named(child, "VELXServerMode")) {
            SetNodeText(child, mode);
            modeSeen = true;
        } else if (Named(child, "Zentrale")) {
            centrals.push_back(child);
        } else if (Named(child, "SignalControl")) {
            // Up to the first of the controller's elements an unusable key ends the write, as
            // in any file; behind it such an element is simply not the controller's.
            if (controllers.empty() ? HoldsSCNr(child, AData.FSCNr)
                                    : IsRecordsControl(child, AData.FSCNr, [](auto&) {}))
                controllers.push_back(child);
        }
    }
    if (!panelSeen) SetNodeText(InsertAt(ARoot, 0, "BTSettings"), AData.FBTSettings);
    if (!modeSeen) SetNodeText(InsertAt(ARoot, 1, "VELXServerMode"), mode);
    if (centrals.empty()) centrals.push_back(InsertAt(ARoot, 2, "Zentrale"));
    for (pugi::xml_node central : centrals) {
        SetEachValue(central, "UseZentrale", kXMLBoolText[AData.FZentrale ? 1 : 0]);
        SetEachValue(central, "ZentraleZNr", std::to_string(AData.FZentraleZNr));
        SetEachValue(central, "ZentraleFNr", std::to_string(AData.FZentraleFNr));
    }
    if (controllers.empty()) {
        FillSignalControl(Checked(ARoot.append_child("SignalControl")), AData);
        return;
    }
    for (pugi::xml_node controller : controllers) {
        SetEachValue(controller, "ZNr", std::to_string(AData.FZNr));
        SetEachValue(controller, "FNr", std::to_string(AData.FFNr));
        if (AData.FRelKnoten != AAsRead.FRelKnoten)
            SetEachValue(controller, "RelKnoten", std::to_string(AData.FRelKnoten));
        SetEachValue(controller, "VELXServerIP", AData.FVELXServerIP);
        SetEachValue(controller, "VELXServerPort", std::to_string(AData.FVELXServerPort));
        SetEachValue(controller, "JavaMaxHeapSize", std::to_string(AData.FJavaMaxHeapSize));
        SetEachValue(controller, "VELXServer", AData.FVELXServer);
    }
}

} // namespace

void TSC_XMLData::SetDefault(bool AAll) {
    // The defaults are the ones the declaration gives: there is one place to change them.
    TSC_XMLData defaults;
    if (!AAll) {
        defaults.FXMLDataFile = std::move(FXMLDataFile);
        defaults.FSCNr = FSCNr;
    }
    *this = std::move(defaults);
}

void TSC_XMLData::AssignServer(const TSC_XMLData& ASource) {
    FVELXServerIP = ASource.FVELXServerIP;
    FVELXServerPort = ASource.FVELXServerPort;
    FJavaMaxHeapSize = ASource.FJavaMaxHeapSize;
    FVELXServer = ASource.FVELXServer;
    FVELXServerMode = ASource.FVELXServerMode;
}

namespace {

// Reads the record of a file into ASC_XMLData, the defaults first. Without AFaults the read is
// strict: the first unusable value ends it and leaves the defaults. With AFaults it reads past
// every unusable value and lists them there. 0 where the file could not be read.
int32_t ReadConfig(TConfigFileCache& AFiles, const TLogFn& ALog, TSC_XMLData& ASC_XMLData,
                   bool AOnlyGlobal, std::vector<TConfigFault>* AFaults) {
    if (AFaults) AFaults->clear();
    const std::string fileName = ASC_XMLData.FXMLDataFile;
    try {
        ASC_XMLData.SetDefault(false);
        const TParsedConfigFile& file = AFiles.Get(fileName);
        switch (file.Result) {
        case TLoadResult::Missing:
            return 1;
        case TLoadResult::Unreadable:
        case TLoadResult::TooDeep:
            // The controller would run on the defaults: the user must learn why.
            ALog(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, file.Reason));
            return 0;
        case TLoadResult::Loaded:
            break;
        }
        const std::vector<pugi::xml_node> children =
            file.ChildrenFor(ASC_XMLData.FSCNr, AOnlyGlobal);
        // Read into a copy: a read that fails half-way leaves the defaults.
        TSC_XMLData data = ASC_XMLData;
        if (!AFaults) {
            ReadRecord(children, data, AOnlyGlobal, ALog, ThrowFault);
        } else {
            std::vector<TConfigFault> faults = ReadLeniently(children, data, AOnlyGlobal, ALog);
            for (const TConfigFault& fault : faults)
                LogValueError(ALog, fileName, fault.Element, fault.Text, fault.Negative,
                              ASC_XMLData.FSCNr);
            *AFaults = std::move(faults);
        }
        ASC_XMLData = std::move(data);
        return 1;
    } catch (const EConfigValue& e) {
        LogValueError(ALog, fileName, e.Element, e.Text, e.Negative, ASC_XMLData.FSCNr);
    } catch (const std::exception& e) {
        ALog(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, e.what()));
    } catch (...) {
    }
    ASC_XMLData.SetDefault(false);
    return 0;
}

} // namespace

int32_t TConfigFile::ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal) {
    return ReadConfig(
        FFiles, [this](TLogLevelType ALevel, const std::string& AText) { LogText(ALevel, AText); },
        ASC_XMLData, AOnlyGlobal, nullptr);
}

int32_t TConfigFile::ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal,
                                           std::vector<TConfigFault>& AFaults) {
    return ReadConfig(
        FFiles, [this](TLogLevelType ALevel, const std::string& AText) { LogText(ALevel, AText); },
        ASC_XMLData, AOnlyGlobal, &AFaults);
}

int32_t TConfigFile::WriteConfigurationFile(const TSC_XMLData* ASC_XMLData) {
    TDeactivateOnExit deactivate(FDoc);
    if (!ASC_XMLData) return 0;
    const TSC_XMLData& data = *ASC_XMLData;
    FFiles.Forget(data.FXMLDataFile);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    try {
        std::string reason;
        const TLoadResult load = LoadConfigFile(FDoc, data.FXMLDataFile, &reason);
        if (RefusedForDepth(load, data.FXMLDataFile, reason, log)) return 0;
        if (load == TLoadResult::Loaded) {
            // A file the controller cannot be read from cleanly keeps what the record does
            // not change, and a copy of itself.
            TSC_XMLData asRead;
            asRead.FXMLDataFile = data.FXMLDataFile;
            asRead.FSCNr = data.FSCNr;
            const TLogFn quiet = [](TLogLevelType, const std::string&) {};
            const std::vector<TConfigFault> faults =
                ReadLeniently(FDoc.DocumentElement().children(), asRead, false, quiet);
            // An unusable key alone loses nothing: the record holds every value of the file.
            if (std::any_of(faults.begin(), faults.end(),
                            [](const TConfigFault& AFault) { return !AFault.Key; })) {
                MergeIntoFaultyFile(FDoc.DocumentElement(), data, asRead);
                return SaveConfig(FDoc, data.FXMLDataFile, TBackup::Faulty, log) ? 1 : 0;
            }
        }
        const std::string mode = std::to_string(static_cast<int>(data.FVELXServerMode));
        bool panelSeen = false;
        bool modeSeen = false;
        pugi::xml_node central;
        pugi::xml_node controller;
        pugi::xml_node root = LoadedRoot(FDoc);
        for (pugi::xml_node child : root.children()) {
            if (!IsElement(child)) continue;
            if (Named(child, "BTSettings")) {
                SetNodeText(child, data.FBTSettings);
                panelSeen = true;
            } else if (Named(child, "VELXServerMode")) {
                SetNodeText(child, mode);
                modeSeen = true;
            } else if (Named(child, "Zentrale")) {
                central = child;
                RemoveChildren(central);
            } else if (Named(child, "SignalControl") && HoldsSCNr(child, data.FSCNr)) {
                // Rewritten in place; what follows it is not looked at.
                controller = child;
                RemoveChildren(controller);
                break;
            }
        }
        if (!controller) {
            if (root)
                controller = Checked(root.append_child("SignalControl"));
            else {
                FDoc.New();
                root = Checked(FDoc.Document().append_child("MavoConfig"));
                if (!data.FBTSettings.empty()) AppendValue(root, "BTSettings", data.FBTSettings);
                AppendValue(root, "VELXServerMode", mode);
                controller = Checked(root.append_child("SignalControl"));
                panelSeen = true;
                modeSeen = true;
            }
        }
        if (!panelSeen) SetNodeText(InsertAt(root, 0, "BTSettings"), data.FBTSettings);
        if (!modeSeen) SetNodeText(InsertAt(root, 1, "VELXServerMode"), mode);
        if (!central) central = InsertAt(root, 2, "Zentrale");
        AppendValue(central, "UseZentrale", kXMLBoolText[data.FZentrale ? 1 : 0]);
        AppendValue(central, "ZentraleZNr", std::to_string(data.FZentraleZNr));
        AppendValue(central, "ZentraleFNr", std::to_string(data.FZentraleFNr));
        FillSignalControl(controller, data);
        return SaveConfig(FDoc, data.FXMLDataFile, BackupFor(load), log) ? 1 : 0;
    } catch (const EConfigValue& e) {
        LogValueError(log, data.FXMLDataFile, e.Element, e.Text, e.Negative, data.FSCNr);
    } catch (const std::exception& e) {
        log(lltError, FileError("Fehler beim Speichern der Konfigurationsdatei", data.FXMLDataFile,
                                e.what()));
    } catch (...) {
    }
    return 0;
}

std::string TConfigFile::ReadBTSettings(const std::string& AXMLDataFile) {
    try {
        const TParsedConfigFile& file = FFiles.Get(AXMLDataFile);
        if (file.Result != TLoadResult::Loaded) return {};
        for (pugi::xml_node child : file.Doc.DocumentElement().children())
            if (IsElement(child) && Named(child, "BTSettings")) return NodeText(child);
    } catch (const std::exception& e) {
        LogText(lltError, FileError("Fehler in der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return {};
}

bool TConfigFile::WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings) {
    TDeactivateOnExit deactivate(FDoc);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    FFiles.Forget(AXMLDataFile);
    try {
        std::string reason;
        const TLoadResult load = LoadConfigFile(FDoc, AXMLDataFile, &reason);
        if (RefusedForDepth(load, AXMLDataFile, reason, log)) return false;
        if (pugi::xml_node root = LoadedRoot(FDoc)) {
            pugi::xml_node first = FirstElement(root);
            if (first && Named(first, "BTSettings"))
                SetNodeText(first, ABTSettings);
            else
                SetNodeText(InsertAt(root, 0, "BTSettings"), ABTSettings);
        } else {
            FDoc.New();
            root = Checked(FDoc.Document().append_child("MavoConfig"));
            if (!ABTSettings.empty()) AppendValue(root, "BTSettings", ABTSettings);
        }
        return SaveConfig(FDoc, AXMLDataFile, BackupFor(load), log);
    } catch (const std::exception& e) {
        log(lltError,
            FileError("Fehler beim Speichern der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return false;
}

void TConfigFile::LogText(TLogLevelType ALevel, const std::string& AText) const {
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}
