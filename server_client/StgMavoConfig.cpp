// The configuration file: one controller's record, the central's settings and the panel
// settings string, read and merged into an XML file that several controllers may share.
//
// Failures stay inside: a value that does not fit its element ends the operation with an error
// line naming the file, the element and the text; the record then holds its defaults and the
// file is left as it was. A file that is no XML is replaced by a write, but only after a copy of
// it has been kept as "<name>.bak".
#include "StgMavoDM.h"

#include "support/StringUtils.h"
#include "support/Translate.h"

#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Indexed by a bool turned into 0 or 1; used for the UseZentrale value written back.
constexpr const char* kXMLBoolText[] = {"false", "true"};

// Children of Zentrale, in the order of their StrIndex values.
constexpr std::array<std::string_view, 8> kZentraleNames = {
    "UseZentrale",    "ZentraleZNr",     "ZentraleFNr", "VELXServerIP",
    "VELXServerPort", "JavaMaxHeapSize", "VELXServer",  "DataDir"};
// Each value must equal the position of its name in kZentraleNames, as ReadZentrale switches on
// the position StrIndex finds: "VELXServerPort" stands at 4, which is zcVELXServerPort.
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
    // The message reads element, colon, then the text in single quotes; both parts are also kept
    // apart for the translated error line.
    EConfigValue(std::string AElement, std::string AText)
        : std::runtime_error(AElement + ": '" + AText + "'"), Element(std::move(AElement)),
          Text(std::move(AText)) {}
    std::string Element;
    std::string Text;
};

// The document is shared with the server replies: every operation leaves it empty.
class TDeactivateOnExit {
  public:
    // Deactivating in the destructor empties the document on every return and on every exception.
    explicit TDeactivateOnExit(TXMLDoc& ADoc) : FDoc(ADoc) {}
    ~TDeactivateOnExit() { FDoc.Deactivate(); }
    TDeactivateOnExit(const TDeactivateOnExit&) = delete;
    TDeactivateOnExit& operator=(const TDeactivateOnExit&) = delete;

  private:
    TXMLDoc& FDoc;
};

// Replaces the first "%s" of a translated text.
std::string FormatS(std::string AFormat, const std::string& AArg) {
    // A translation without "%s" comes back unchanged and the argument is dropped.
    const std::size_t pos = AFormat.find("%s");
    if (pos != std::string::npos) AFormat.replace(pos, 2, AArg);
    return AFormat;
}

bool IsElement(const pugi::xml_node& ANode) {
    return ANode.type() == pugi::node_element;
}

bool Named(const pugi::xml_node& ANode, std::string_view AName) {
    return SameName(LocalName(ANode), AName);
}

// The element's names from below the root down to it, as the user finds them in the file.
std::string ElementPath(const pugi::xml_node& ANode) {
    std::string path = ANode.name();
    // A parent is added only while its own parent is an element, so the root is left out: for
    // MavoConfig/Zentrale/ZentraleZNr the path is "Zentrale/ZentraleZNr". Names keep any prefix
    // they carry.
    for (pugi::xml_node p = ANode.parent(); IsElement(p) && IsElement(p.parent()); p = p.parent())
        path = std::string(p.name()) + "/" + path;
    return path;
}

// Numbers and Boolean words may carry the blanks and line breaks of a hand-edited file.
std::string_view TrimBlanks(std::string_view AText) {
    // Only space, tab, carriage return and line feed count; blanks inside the text stay.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!AText.empty() && blank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && blank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

int32_t IntValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    // The trimmed text is parsed, but the error carries the untrimmed one, so the user sees
    // exactly what the file holds.
    if (const auto value = support::ParseInt32(TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

bool BoolValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    if (const auto value = support::TryStrToBool(TrimBlanks(text))) return *value;
    throw EConfigValue(ElementPath(ANode), text);
}

TVELXServerModeType ModeValue(const pugi::xml_node& ANode) {
    const std::string text = NodeText(ANode);
    const auto value = support::ParseInt32(TrimBlanks(text));
    // Only 0 and 1 are accepted; "2" or a word throws.
    if (!value || (*value != osmFile && *value != osmWebservice))
        throw EConfigValue(ElementPath(ANode), text);
    return static_cast<TVELXServerModeType>(*value);
}

// Whether the element holds an SCNr for the controller; the key is read as a 64-bit number of
// which only the low 32 bits count.
bool HoldsSCNr(const pugi::xml_node& ASignalControl, uint32_t ASCNr) {
    for (pugi::xml_node child : ASignalControl.children()) {
        if (!IsElement(child) || !Named(child, "SCNr")) continue;
        const std::string text = NodeText(child);
        const auto value = support::ParseInt64(TrimBlanks(text));
        if (!value) throw EConfigValue(ElementPath(child), text);
        // Truncated to 32 bits: 4294967297 becomes 1 and matches SCNr 1. An SCNr that is no number
        // throws even when a later SCNr of the same element would match.
        if (static_cast<uint32_t>(*value) == ASCNr) return true;
    }
    return false;
}

void RemoveChildren(pugi::xml_node ANode) {
    // Removes every child node, comments and text included, and keeps the element itself.
    while (ANode.first_child())
        ANode.remove_child(ANode.first_child());
}

pugi::xml_node Checked(pugi::xml_node ANode) {
    // pugixml returns an empty node when it cannot add one; the exception ends the operation with
    // an error line instead of writing into nothing.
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
    // Only element children advance the count: with a comment and then Zentrale under the root,
    // position 0 is Zentrale, so the new element goes after the comment and before Zentrale.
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

bool FileExists(const std::string& AFileName) {
    std::error_code ec;
    // The error_code forms do not throw; an empty name, a directory or a path whose check fails
    // all count as missing.
    return !AFileName.empty() && fs::exists(AFileName, ec) && !fs::is_directory(AFileName, ec);
}

enum class TLoadResult { Missing, Loaded, Unreadable };

TLoadResult LoadConfig(TXMLDoc& ADoc, const std::string& AFileName) {
    // Emptied first, so a missing or unreadable file leaves nothing of an earlier load.
    ADoc.Deactivate();
    if (!FileExists(AFileName)) return TLoadResult::Missing;
    try {
        ADoc.LoadFromFile(AFileName);
        return TLoadResult::Loaded;
    } catch (const std::exception&) {
        // Any exception while loading, not only a parse error, makes the file count as unreadable,
        // and the document is emptied again.
        ADoc.Deactivate();
        return TLoadResult::Unreadable;
    }
}

pugi::xml_node LoadedRoot(const TXMLDoc& ADoc) {
    // An empty node has no children, so a loop over them runs no times and the callers then build
    // a new document.
    return ADoc.Active() ? ADoc.DocumentElement() : pugi::xml_node();
}

void ReadZentrale(const pugi::xml_node& AZentrale, TSC_XMLData& AData, const TLogFn& ALog) {
    for (pugi::xml_node child : AZentrale.children()) {
        if (!IsElement(child)) continue;
        const std::string_view name = LocalName(child);
        // A name not in kZentraleNames falls to default, is reported as a warning, and reading
        // goes on.
        switch (support::StrIndex(name, kZentraleNames)) {
        case zcUseZentrale:
            AData.FZentrale = BoolValue(child);
            break;
        case zcZentraleZNr:
            AData.FZentraleZNr = IntValue(child);
            break;
        case zcZentraleFNr:
            AData.FZentraleFNr = IntValue(child);
            break;
        // Like under SignalControl, an empty text leaves the setting as it is.
        case zcVELXServerIP:
            if (!NodeText(child).empty()) AData.FVELXServerIP = NodeText(child);
            break;
        case zcVELXServerPort:
            AData.FVELXServerPort = IntValue(child);
            break;
        case zcJavaMaxHeapSize:
            AData.FJavaMaxHeapSize = IntValue(child);
            break;
        case zcVELXServer:
            if (!NodeText(child).empty()) AData.FVELXServer = NodeText(child);
            break;
        case zcDataDir:
            // Unlike the server address and server name, an empty DataDir clears the setting.
            AData.FZentraleDataDir = NodeText(child);
            break;
        default:
            ALog(
                lltWarning,
                FormatS(support::Tr("Der XML-Zweig '%s' enthält ein nicht unterstütztes Element: "),
                        "Zentrale") +
                    child.name());
        }
    }
}

void ReadSignalControl(const pugi::xml_node& AControl, TSC_XMLData& AData, bool ARootHeldMode) {
    for (pugi::xml_node child : AControl.children()) {
        if (!IsElement(child)) continue;
        // These four may be empty: then the central's value or the default stays.
        const bool hasValue = !NodeText(child).empty();
        if (Named(child, "ZNr"))
            AData.FZNr = IntValue(child);
        else if (Named(child, "FNr"))
            AData.FFNr = IntValue(child);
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
    }
}

void ReadRecord(const pugi::xml_node& ARoot, TSC_XMLData& AData, bool AOnlyGlobal,
                const TLogFn& ALog) {
    bool rootHeldMode = false;
    // Children are read in file order, so position decides which value wins: a Zentrale after the
    // matching SignalControl overwrites the controller's server address, port, heap size and
    // server, while one before it is overridden. Every SignalControl holding the SCNr is read, the
    // last one winning. With AOnlyGlobal no SignalControl is read and its SCNr is not checked.
    for (pugi::xml_node child : ARoot.children()) {
        if (!IsElement(child)) continue;
        if (Named(child, "BTSettings"))
            AData.FBTSettings = NodeText(child);
        else if (Named(child, "VELXServerMode")) {
            AData.FVELXServerMode = ModeValue(child);
            rootHeldMode = true;
        } else if (Named(child, "Zentrale"))
            ReadZentrale(child, AData, ALog);
        else if (!AOnlyGlobal && Named(child, "SignalControl") && HoldsSCNr(child, AData.FSCNr))
            ReadSignalControl(child, AData, rootHeldMode);
    }
}

void FillSignalControl(pugi::xml_node AControl, const TSC_XMLData& AData) {
    // The children go in the order ReadSignalControl knows them; the server mode is written at the
    // root instead, and an empty address or server becomes an empty element, which the reader then
    // passes over.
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
    // The line reads: translated text, the file name in parentheses, a colon and the message.
    return support::Tr(AGermanText) + "(" + AFileName + "): " + AMessage;
}

void LogValueError(const TLogFn& ALog, const std::string& AFileName, const EConfigValue& e) {
    ALog(lltError,
         FileError("Fehler in der Konfigurationsdatei", AFileName,
                   FormatS(support::Tr("Das Element '%s' hat keinen gültigen Wert: "), e.Element) +
                       "'" + e.Text + "'"));
}

// The user's file could not be parsed; before it is replaced a copy is kept beside it.
bool BackupUnreadable(const std::string& AFileName, const TLogFn& ALog) {
    std::error_code ec;
    // An existing .bak is overwritten, so only the copy of the latest unreadable file is kept; the
    // error_code form reports failure without throwing.
    fs::copy_file(AFileName, AFileName + ".bak", fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    ALog(lltError, FileError("Die nicht lesbare Konfigurationsdatei konnte nicht gesichert werden",
                             AFileName, ec.message()));
    return false;
}

// Saves the document; a file that was no XML is kept as "<name>.bak" first.
bool SaveConfig(TXMLDoc& ADoc, const std::string& AFileName, TLoadResult ALoad,
                const TLogFn& ALog) {
    // When no copy could be made the save is not attempted and the unreadable file stays
    // untouched.
    if (ALoad == TLoadResult::Unreadable && !BackupUnreadable(AFileName, ALog)) return false;
    try {
        ADoc.SaveToFile(AFileName);
    } catch (const std::exception& e) {
        ALog(lltError,
             FileError("Fehler beim Speichern der Konfigurationsdatei", AFileName, e.what()));
        return false;
    }
    // The warning comes only after the new file has been written.
    if (ALoad == TLoadResult::Unreadable)
        ALog(lltWarning, FileError("Die nicht lesbare Konfigurationsdatei wurde ersetzt", AFileName,
                                   FormatS(support::Tr("Die alte Datei ist als '%s' erhalten"),
                                           AFileName + ".bak")));
    return true;
}

} // namespace

// Only AAll clears the file name and the SCNr, which say which file and which controller a record
// belongs to; reading passes false so both survive the reset.
void TSC_XMLData::SetDefault(bool AAll) {
    if (AAll) {
        FXMLDataFile.clear();
        FSCNr = 0;
    }
    FZNr = 1;
    FFNr = 0;
    FRelKnoten = 0;
    FVELXServerIP = kLocalHostName;
    FVELXServerPort = 9081;
    FJavaMaxHeapSize = 0;
    FVELXServer.clear();
    FVELXServerMode = osmFile;
    FZentrale = false;
    FZentraleZNr = 0;
    FZentraleFNr = 0;
    FBTSettings.clear();
    FZentraleDataDir.clear();
}

int32_t TDMStgMavo::ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal) {
    TDeactivateOnExit deactivate(XMLDoc);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    std::string fileName;
    try {
        // Copied first so the catch blocks can name the file.
        fileName = ASC_XMLData.FXMLDataFile;
        ASC_XMLData.SetDefault(false);
        switch (LoadConfig(XMLDoc, fileName)) {
        case TLoadResult::Missing:
            // A missing file is no error: the record keeps its defaults and 1 is returned. An
            // unreadable one returns 0 without a log line.
            return 1;
        case TLoadResult::Unreadable:
            return 0;
        case TLoadResult::Loaded:
            break;
        }
        // Read into a copy: a read that fails half-way leaves the defaults.
        TSC_XMLData data = ASC_XMLData;
        ReadRecord(XMLDoc.DocumentElement(), data, AOnlyGlobal, log);
        ASC_XMLData = std::move(data);
        return 1;
    } catch (const EConfigValue& e) {
        LogValueError(log, fileName, e);
    } catch (const std::exception& e) {
        log(lltError, FileError("Fehler in der Konfigurationsdatei", fileName, e.what()));
    } catch (...) {
    }
    return 0;
}

int32_t TDMStgMavo::WriteConfigurationFile(const TSC_XMLData* ASC_XMLData) {
    TDeactivateOnExit deactivate(XMLDoc);
    if (!ASC_XMLData) return 0;
    const TSC_XMLData& data = *ASC_XMLData;
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    try {
        const TLoadResult load = LoadConfig(XMLDoc, data.FXMLDataFile);
        // The mode as its number, "0" or "1".
        const std::string mode = std::to_string(static_cast<int>(data.FVELXServerMode));
        bool panelSeen = false;
        bool modeSeen = false;
        pugi::xml_node central;
        pugi::xml_node controller;
        pugi::xml_node root = LoadedRoot(XMLDoc);
        // Only the root's direct children are looked at. BTSettings and VELXServerMode get their
        // new text where they stand; Zentrale is emptied and refilled below. An SCNr that is no
        // number throws and the file stays as it was. A BTSettings, VELXServerMode or Zentrale
        // after the matching SignalControl counts as absent, so another is added below.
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
            // With a root but no matching controller, a new SignalControl is appended as the
            // root's last child.
            if (root)
                controller = Checked(root.append_child("SignalControl"));
            else {
                // No root element: BTSettings is left out when empty, and the flags stop the
                // inserts below. Zentrale then goes to position 2: with BTSettings that is before
                // SignalControl; without it only VELXServerMode and SignalControl stand there, so
                // Zentrale is appended after them.
                XMLDoc.New();
                root = Checked(XMLDoc.Document().append_child("MavoConfig"));
                if (!data.FBTSettings.empty()) AppendValue(root, "BTSettings", data.FBTSettings);
                AppendValue(root, "VELXServerMode", mode);
                controller = Checked(root.append_child("SignalControl"));
                panelSeen = true;
                modeSeen = true;
            }
        }
        // Positions 0, 1 and 2 aim at the order BTSettings, VELXServerMode, Zentrale; each insert
        // shifts the elements behind it, so the order of these three lines matters.
        if (!panelSeen) SetNodeText(InsertAt(root, 0, "BTSettings"), data.FBTSettings);
        if (!modeSeen) SetNodeText(InsertAt(root, 1, "VELXServerMode"), mode);
        if (!central) central = InsertAt(root, 2, "Zentrale");
        // Zentrale gets only these three children; whatever else it held was removed above.
        AppendValue(central, "UseZentrale", kXMLBoolText[data.FZentrale ? 1 : 0]);
        AppendValue(central, "ZentraleZNr", std::to_string(data.FZentraleZNr));
        AppendValue(central, "ZentraleFNr", std::to_string(data.FZentraleFNr));
        FillSignalControl(controller, data);
        // 1 only when the file was written; a missing file is created here.
        return SaveConfig(XMLDoc, data.FXMLDataFile, load, log) ? 1 : 0;
    } catch (const EConfigValue& e) {
        LogValueError(log, data.FXMLDataFile, e);
    } catch (const std::exception& e) {
        log(lltError, FileError("Fehler beim Speichern der Konfigurationsdatei", data.FXMLDataFile,
                                e.what()));
    } catch (...) {
    }
    return 0;
}

std::string TDMStgMavo::ReadBTSettings(const std::string& AXMLDataFile) {
    TDeactivateOnExit deactivate(XMLDoc);
    try {
        // A missing or unreadable file gives an empty string without a log line, as does a root
        // with no BTSettings; otherwise the text of the first BTSettings among the root's children
        // is returned.
        if (LoadConfig(XMLDoc, AXMLDataFile) != TLoadResult::Loaded) return {};
        for (pugi::xml_node child : XMLDoc.DocumentElement().children())
            if (IsElement(child) && Named(child, "BTSettings")) return NodeText(child);
    } catch (const std::exception& e) {
        LogText(lltError, FileError("Fehler in der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return {};
}

bool TDMStgMavo::WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings) {
    TDeactivateOnExit deactivate(XMLDoc);
    const TLogFn log = [this](TLogLevelType ALevel, const std::string& AText) {
        LogText(ALevel, AText);
    };
    try {
        const TLoadResult load = LoadConfig(XMLDoc, AXMLDataFile);
        if (pugi::xml_node root = LoadedRoot(XMLDoc)) {
            // Only the first element child is checked: a BTSettings further down is left as it is
            // and a new one is inserted at the front.
            pugi::xml_node first = FirstElement(root);
            if (first && Named(first, "BTSettings"))
                SetNodeText(first, ABTSettings);
            else
                SetNodeText(InsertAt(root, 0, "BTSettings"), ABTSettings);
        } else {
            // A new file gets only the root and, when not empty, BTSettings; the other settings
            // are added by WriteConfigurationFile.
            XMLDoc.New();
            root = Checked(XMLDoc.Document().append_child("MavoConfig"));
            if (!ABTSettings.empty()) AppendValue(root, "BTSettings", ABTSettings);
        }
        // False when the backup or the save failed; the error has already been logged.
        return SaveConfig(XMLDoc, AXMLDataFile, load, log);
    } catch (const std::exception& e) {
        log(lltError,
            FileError("Fehler beim Speichern der Konfigurationsdatei", AXMLDataFile, e.what()));
    } catch (...) {
    }
    return false;
}
