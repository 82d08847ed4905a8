// "simhost edit": the simulator's signal-control editor for one controller of a scenario. It
// announces the controller to the configuration library (Vissim2MavoDlg.so), lets it read the
// controller's configuration file, opens one of its dialogs, reads back what the library
// reports and, on request, applies it to the scenario file.
#pragma once

#include "Scenario.h"
#include "SignalGuiLibrary.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

enum class EditDialog { Configuration, SignalGroups, None };

struct EditOptions {
    bool help = false;
    std::string scenario;
    int32_t controller = 0;
    EditDialog dialog = EditDialog::Configuration;
    bool write = false;
    std::optional<std::string> library;
};

// Parses the arguments after "edit"; throws UsageError.
EditOptions ParseEditOptions(const std::vector<std::string>& args);
std::string EditHelpText();

// The times of a signal group as the library reports them (value types 311 to 316).
struct GroupTimes {
    int32_t amber = 0;
    int32_t redAmber = 0;
    int32_t minGreen = 0;
    int32_t minRed = 0;
    int32_t redClearance = 0;
    int32_t green = 0;
    bool operator==(const GroupTimes&) const = default;
};

struct EditedGroup {
    int32_t was = 0; // its number in the scenario; 0 for a group the library added
    int32_t now = 0; // its number after the edit; 0 when it was deleted
    std::string name;
    std::string announcedName; // the scenario's name as it came back through the code page
    GroupTimes before;         // as the library had them before the dialog (scenario groups)
    GroupTimes after;
};

struct EditResult {
    int readResult = 0;   // command 1
    int dialogResult = 0; // command 2 or 3; 1 when no dialog was asked for
    std::string announcedDataFile;
    std::string dataFile1;
    std::string dataFile2;
    std::vector<EditedGroup> groups; // the scenario's groups in its order, then the new ones
};

// A call the library answered with 0, or an answer that makes no sense.
class EditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Plays the editor against the library: announces the controller (command 0, input file and
// path, data files, signal groups), reads its configuration file (command 1), opens the dialog
// and reads back data files, renumbered, deleted and new groups, names and times. Throws
// EditError.
EditResult EditController(SignalGuiApi& api, const std::string& scenarioFile,
                          const ScenarioController& controller, EditDialog dialog);

// What EditController found, for a person; below each group of the scenario that is left, the
// scenario's own times.
std::string EditReport(const ScenarioController& controller, const EditResult& result);

// The scenario text with the edit applied to the controller: signal groups renumbered, deleted
// and added, names and the times the dialog changed, references to renumbered groups, and the
// configuration file name. Throws ScenarioError when the result would not be a valid scenario
// (a deleted group still in use, for instance).
std::string ApplyEdit(const std::string& text, const std::string& fileName, int32_t controller,
                      const EditResult& result);

// Replaces the file by the text through a new file beside it, so that the file is either the old
// or the new one; throws std::runtime_error naming the file and the reason (also for a read-only
// file). A symbolic link stays a link: the file it leads to is the one replaced. A file with
// several names (hard links) is written in place, so that every name sees the new text.
// With `expected` (the text the edit was made on), the file is replaced only while it still holds
// exactly that; else FileChangedOnDisk.
void ReplaceFileAtomically(const std::string& path, const std::string& text,
                           const std::optional<std::string>& expected = std::nullopt);

// The file no longer holds what simhost edit read: someone else wrote it meanwhile.
class FileChangedOnDisk : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Keeps an edit that could not be written beside the scenario, under a name no file has:
// "s.xml" gives "s.unsaved-edit.xml", then "s.unsaved-edit-2.xml", ... The name; throws
// std::runtime_error when it cannot be written.
std::string KeepUnsavedEdit(const std::string& scenario, const std::string& text);

// "simhost edit ...": returns the exit code.
int RunEdit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with options already parsed and a library at hand.
int RunEditWith(const EditOptions& options, SignalGuiApi& api, std::ostream& out,
                std::ostream& err);

} // namespace simhost
