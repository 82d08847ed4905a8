/*
 * Implements simhost edit. It drives a signal configuration library through set, get and command
 * calls as the simulator's editor would, prints what the library hands back, and with --write
 * applies that result to the scenario file. EditController announces the controller, has the
 * library read its configuration and opens a dialog. It then reads back renumbered, deleted and
 * new signal groups with their times. ApplyEdit turns that EditResult into text edits at the
 * positions pugixml reports, leaving the rest of the file byte for byte, and checks that the
 * result still parses as a scenario. RunEditWith replaces the file only if it is unchanged on disk
 * since it was read.
 */
#include "Edit.h"

#include "ControllerLibrary.h"
#include "Options.h"

#include "abi/ValueTypes.h"
#include "platform/DynLib.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/StringUtils.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

namespace simhost {

namespace {

namespace fs = std::filesystem;

// Texts come back into a buffer of this size. The library copies without a limit; its editors
// hold far less than this (a text field at most 32767 characters, a path at most 4096 bytes).
constexpr std::size_t kTextBuffer = 65536;

int32_t ParseController(const std::string& text) {
    int64_t value = 0;
    // The text is read as a 64-bit number so that values past the 32-bit range get this message
    // rather than a parse failure. The whole text must be digits: " 5", "+5" and "0" are all
    // refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 2147483647)
        throw UsageError("the controller is a whole number from 1 to 2147483647, not \"" + text +
                         "\"");
    return static_cast<int32_t>(value);
}

// The library's side of one controller: every call checked.
class Editor {
  public:
    // The text buffer is allocated once and reused by every GetText.
    Editor(SignalGuiApi& api, uint32_t sc) : api_(api), sc_(sc), buffer_(kTextBuffer, '\0') {}

    void Command(uint32_t number, const char* what) {
        // Any answer other than 1 is taken as a refusal.
        if (api_.Command(number, sc_) != 1)
            throw EditError(std::string("the configuration library refused command ") +
                            std::to_string(number) + " (" + what + ") for controller " +
                            std::to_string(sc_));
    }
    // The raw answer, for steps whose failure is reported rather than thrown.
    int TryCommand(uint32_t number) { return api_.Command(number, sc_); }

    void SetText(uint32_t type, uint32_t idx1, const std::string& utf8) {
        // Texts cross to the library converted by WideToAnsi on the way in and by AnsiToWide on
        // the way out.
        const std::string ansi = support::WideToAnsi(utf8);
        Check(api_.SetValue(type, sc_, idx1, 0, 0, 0.0, ansi.c_str()), "set", type, idx1);
    }
    void SetInt(uint32_t type, int32_t value) {
        Check(api_.SetValue(type, sc_, 0, 0, value, 0.0, nullptr), "set", type, 0);
    }
    std::string GetText(uint32_t type, uint32_t idx1) {
        // The buffer is zeroed before each call, so a shorter text, or none at all, cannot leave
        // the end of an older one behind.
        buffer_.assign(kTextBuffer, '\0');
        Check(api_.GetValue(type, sc_, idx1, 0, nullptr, nullptr, buffer_.data()), "get", type,
              idx1);
        return support::AnsiToWide(buffer_.c_str());
    }
    int32_t GetInt(uint32_t type, uint32_t idx1) {
        int32_t value = 0;
        Check(api_.GetValue(type, sc_, idx1, 0, &value, nullptr, nullptr), "get", type, idx1);
        return value;
    }
    int32_t GetTime(uint32_t type, uint32_t group) {
        double value = 0.0;
        Check(api_.GetValue(type, sc_, group, 0, nullptr, &value, nullptr), "get", type, group);
        // Times come back as doubles. A negative, non-finite or over-range one is an error; any
        // other is rounded to the nearest whole number, so 3.5 gives 4.
        if (!std::isfinite(value) || value < 0.0 || value > 2147483647.0)
            throw EditError("the configuration library reported the time " + std::to_string(value) +
                            " (value type " + std::to_string(type) + ") for signal group " +
                            std::to_string(group));
        return static_cast<int32_t>(std::llround(value));
    }
    GroupTimes Times(uint32_t group) {
        GroupTimes t;
        // Each of the six times is a separate get for the same signal group; any refusal aborts
        // with an EditError.
        t.amber = GetTime(ggvAmber, group);
        t.redAmber = GetTime(ggvRedAmber, group);
        t.minGreen = GetTime(ggvMinGreen, group);
        t.minRed = GetTime(ggvMinRed, group);
        t.redClearance = GetTime(ggvRedClearance, group);
        t.green = GetTime(ggvGreen, group);
        return t;
    }

  private:
    void Check(int result, const char* kind, uint32_t type, uint32_t idx1) const {
        if (result == 1) return;
        throw EditError(std::string("the configuration library answered ") +
                        std::to_string(result) + " to " + kind + "-value " + std::to_string(type) +
                        " (index " + std::to_string(idx1) + ") for controller " +
                        std::to_string(sc_));
    }

    SignalGuiApi& api_;
    uint32_t sc_;
    std::string buffer_;
};

std::string RoundTrip(const std::string& utf8) {
    // This is the text as the library would see it after conversion and hand it back. Names and
    // the data file are compared against this, so a lossy conversion is not mistaken for a change.
    return support::AnsiToWide(support::WideToAnsi(utf8));
}

std::string TimesText(const GroupTimes& t) {
    // Six right-aligned columns of width 6, lined up under EditReport's heading.
    std::ostringstream s;
    s << std::setw(6) << t.amber << std::setw(6) << t.redAmber << std::setw(6) << t.minGreen
      << std::setw(6) << t.minRed << std::setw(6) << t.redClearance << std::setw(6) << t.green;
    return s.str();
}

// ---- Applying the edit to the scenario file
// ------------------------------------------------------
//
// The file is changed by editing its text at the elements concerned, so that its layout, its
// comments and everything else stay exactly as the user wrote them.

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An attribute's whole number as the scenario reader takes it (blanks around it allowed); 0 when
// it holds none.
int32_t NumberAttribute(const pugi::xml_node& node, const char* name) {
    // Blanks around the value are trimmed. "12abc", an empty value or an out-of-range number give
    // 0, which matches no controller or signal group number used here.
    std::string_view text = node.attribute(name).value();
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The start tag of an element in the text: from its "<" to just after its ">".
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

Span StartTag(const std::string& text, const pugi::xml_node& node) {
    Span tag;
    // The offset names the element's name, just after its "<".
    const std::size_t name = static_cast<std::size_t>(node.offset_debug());
    const std::size_t length = std::char_traits<char>::length(node.name());
    if (name == 0 || name > text.size() || text[name - 1] != '<' ||
        text.compare(name, length, node.name()) != 0)
        throw ScenarioError(std::string("the element <") + node.name() +
                            "> cannot be found in the text");
    tag.begin = name - 1;
    // The scan ends at the first '>' outside a quoted value, so a value such as a>b inside quotes
    // does not end the tag.
    char quote = 0;
    for (std::size_t i = name + length; i < text.size(); ++i) {
        if (quote) {
            if (text[i] == quote) quote = 0;
        } else if (text[i] == '"' || text[i] == '\'') {
            quote = text[i];
        } else if (text[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
    }
    throw ScenarioError(std::string("the element <") + node.name() + "> has no end");
}

// The start tag with the attribute set to the value (added at its end when it is missing).
std::string WithAttribute(const std::string& tag, const char* name, const std::string& value) {
    const std::string escaped = support::EscapeXML(value);
    std::size_t i = 1;
    // Skips the '<' and the element's name; attributes start after it.
    while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '/' && tag[i] != '>')
        ++i; // the element name
    while (i < tag.size()) {
        while (i < tag.size() && IsBlank(tag[i]))
            ++i;
        const std::size_t nameBegin = i;
        while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '/' &&
               tag[i] != '>')
            ++i;
        // No attribute name means "/>" or ">" is reached, and the attribute is added at the end.
        if (i == nameBegin) break; // "/>" or ">"
        const std::string attr = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '='))
            ++i;
        // An attribute without a quoted value stops the scan; the attribute is then appended
        // rather than replaced.
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
        const char quote = tag[i];
        const std::size_t valueBegin = i + 1;
        const std::size_t valueEnd = tag.find(quote, valueBegin);
        if (valueEnd == std::string::npos) break;
        // Only the text between the quotes is replaced; the existing quote character and
        // everything around it stay as written.
        if (attr == name) return tag.substr(0, valueBegin) + escaped + tag.substr(valueEnd);
        i = valueEnd + 1;
    }
    // Appends before "/>" or ">", in front of any blanks there. Example: <A x="1" /> with y=2
    // gives <A x="1" y="2" />.
    std::size_t end = tag.size() - (tag.size() >= 2 && tag[tag.size() - 2] == '/' ? 2 : 1);
    while (end > 0 && IsBlank(tag[end - 1]))
        --end;
    return tag.substr(0, end) + " " + name + "=\"" + escaped + "\"" + tag.substr(end);
}

// Collects changes of the text and applies them all at once.
class TextEditor {
  public:
    explicit TextEditor(const std::string& text) : text_(text) {}

    // The start tag of the element, as changed so far.
    std::string& Tag(const pugi::xml_node& node) {
        const Span span = StartTag(text_, node);
        // Edits are keyed by the tag's start position. Several changes to one element pile up on
        // one copy of its tag, which replaces the original once in Result.
        auto [it, added] = tags_.try_emplace(span.begin, TagEdit{span, {}});
        if (added) it->second.text = text_.substr(span.begin, span.end - span.begin);
        return it->second.text;
    }
    void SetAttribute(const pugi::xml_node& node, const char* name, const std::string& value) {
        std::string& tag = Tag(node);
        tag = WithAttribute(tag, name, value);
    }
    void SetNumber(const pugi::xml_node& node, const char* name, int32_t value) {
        SetAttribute(node, name, std::to_string(value));
    }
    // Removes the element together with the line break and indentation in front of it.
    void Remove(const pugi::xml_node& node) {
        // The indentation and one line break (LF or CRLF) in front of the element go with it. When
        // something else precedes it on its line, only the element itself is removed.
        const Span extent = Extent(node);
        std::size_t begin = extent.begin;
        while (begin > 0 && (text_[begin - 1] == ' ' || text_[begin - 1] == '\t'))
            --begin;
        if (begin > 0 && text_[begin - 1] == '\n') {
            --begin;
            if (begin > 0 && text_[begin - 1] == '\r') --begin;
        } else {
            begin = extent.begin;
        }
        removals_.push_back({begin, extent.end});
    }
    // Inserts lines after the element, indented like the element.
    void InsertAfter(const pugi::xml_node& node, const std::vector<std::string>& lines) {
        const Span extent = Extent(node);
        // The new lines copy the indentation of the element's own line and the line break in front
        // of that line, so a CRLF file gets CRLF lines.
        std::size_t lineStart = extent.begin;
        while (lineStart > 0 && (text_[lineStart - 1] == ' ' || text_[lineStart - 1] == '\t'))
            --lineStart;
        const std::string indent = text_.substr(lineStart, extent.begin - lineStart);
        const bool crlf = lineStart >= 2 && text_.compare(lineStart - 2, 2, "\r\n") == 0;
        std::string inserted;
        for (const std::string& line : lines)
            inserted += (crlf ? "\r\n" : "\n") + indent + line;
        insertions_.push_back({extent.end, inserted});
    }

    std::string Result() const {
        // Changes from the end of the text to its start, so that positions stay valid; at one
        // position an insertion goes before a removal that ends there.
        struct Change {
            std::size_t begin, end;
            std::string text;
        };
        std::vector<Change> changes;
        for (const auto& [begin, edit] : tags_)
            changes.push_back({edit.span.begin, edit.span.end, edit.text});
        for (const Span& r : removals_)
            changes.push_back({r.begin, r.end, {}});
        for (const auto& [at, text] : insertions_)
            changes.push_back({at, at, text});
        // Changes are sorted by falling start position, so each one is applied where no earlier
        // one has moved the text. An insertion at the end of a removed element has the larger
        // start and goes in first.
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
            return a.begin != b.begin ? a.begin > b.begin : a.end < b.end;
        });
        // All changes are made on a copy; the text the positions were measured in stays untouched
        // until here.
        std::string out = text_;
        for (const Change& c : changes)
            out.replace(c.begin, c.end - c.begin, c.text);
        return out;
    }

  private:
    struct TagEdit {
        Span span;
        std::string text;
    };

    // The whole element: its start tag, and for one that is not empty its content and end tag.
    Span Extent(const pugi::xml_node& node) const {
        Span span = StartTag(text_, node);
        // A self-closing element is its start tag alone. Otherwise it runs to the first end tag of
        // that name after the start tag.
        if (text_.compare(span.end - 2, 2, "/>") == 0) return span;
        const std::string endTag = std::string("</") + node.name();
        const std::size_t close = text_.find(endTag, span.end);
        const std::size_t gt = close == std::string::npos ? close : text_.find('>', close);
        // A missing end tag or its '>' is an error.
        if (gt == std::string::npos) throw ScenarioError("unterminated element");
        span.end = gt + 1;
        return span;
    }

    // Only a reference is kept: the text passed in must outlive the editor, as ApplyEdit's
    // parameter does.
    const std::string& text_;
    std::map<std::size_t, TagEdit> tags_;
    std::vector<Span> removals_;
    std::vector<std::pair<std::size_t, std::string>> insertions_;
};

// The attributes of a controller's element that name one of its signal groups.
std::vector<const char*> SignalGroupAttributes(const pugi::xml_node& AElement) {
    // An <Intergreen> names two groups, in from and to; every other element names one, in
    // signalGroup.
    if (std::string_view(AElement.name()) == "Intergreen") return {"from", "to"};
    return {"signalGroup"};
}

// The times the dialog changed, written into the element (the scenario knows four of them).
void ApplyTimes(TextEditor& editor, const pugi::xml_node& node, const GroupTimes& before,
                const GroupTimes& after) {
    // Only times that differ from those read before the dialog are written; times the dialog left
    // alone keep the scenario's own values.
    if (after.amber != before.amber) editor.SetNumber(node, "amber", after.amber);
    if (after.redAmber != before.redAmber) editor.SetNumber(node, "redAmber", after.redAmber);
    if (after.minGreen != before.minGreen) editor.SetNumber(node, "minGreen", after.minGreen);
    if (after.minRed != before.minRed) editor.SetNumber(node, "minRed", after.minRed);
}

std::string NewSignalGroupTag(const EditedGroup& g) {
    // A new group always gets all four times, while the name is written only when it is non-empty.
    std::string tag = "<SignalGroup number=\"" + std::to_string(g.now) + "\"";
    if (!g.name.empty()) tag += " name=\"" + support::EscapeXML(g.name) + "\"";
    tag += " minGreen=\"" + std::to_string(g.after.minGreen) + "\" minRed=\"" +
           std::to_string(g.after.minRed) + "\" amber=\"" + std::to_string(g.after.amber) +
           "\" redAmber=\"" + std::to_string(g.after.redAmber) + "\"/>";
    return tag;
}

} // namespace

EditOptions ParseEditOptions(const std::vector<std::string>& args) {
    EditOptions o;
    std::vector<std::string> positional;
    OptionReader()
        .Flag({"--help", "-h"}, [&] { o.help = true; })
        .Flag({"--write"}, [&] { o.write = true; })
        .Choice("--dialog", {"config", "groups", "none"},
                [&](const std::string& which) {
                    o.dialog = which == "config"   ? EditDialog::Configuration
                               : which == "groups" ? EditDialog::SignalGroups
                                                   : EditDialog::None;
                })
        .Name("--library", o.library, "a file name")
        .Positional([&](const std::string& arg) { positional.push_back(arg); })
        .Read(args);
    if (o.help) return o;
    // Exactly two positional arguments are needed: the scenario file, then the controller.
    if (positional.size() != 2)
        throw UsageError("edit needs a scenario file and a controller number");
    o.scenario = positional[0];
    o.controller = ParseController(positional[1]);
    return o;
}

std::string EditHelpText() {
    const std::string library = std::string("Vissim2MavoDlg") + platform::SharedLibrarySuffix();
    std::string text = R"(Usage: simhost edit [options] SCENARIO.xml CONTROLLER

Plays the simulator's signal-control editor for one controller of a scenario:
loads the configuration library @LIBRARY@, announces the controller
(command 0, input file and path, data file, the scenario's signal groups with
their names), lets the library read the controller's configuration file
(command 1), opens the dialog asked for (commands 2 and 3), then reads back what
the library reports and prints it.

Options:
  --dialog WHICH   config (default): the controller configuration dialog;
                   groups: the signal group dialog;
                   none: no dialog, only announce and read back
  --write          apply the edit to the scenario file: signal groups
                   renumbered, deleted and added, their names, the times the
                   dialog changed, and the configuration file name; the file
                   is replaced in one step. A scenario that was changed on
                   disk while the dialog was open is not overwritten: the
                   edit is kept beside it as SCENARIO.unsaved-edit.xml
  --library PATH   configuration library to load
                   (default: @LIBRARY@ beside simhost)
  --help           this text

The dialogs need a display. Without one (or on Qt's offscreen platform) they
close at once as with "Abbrechen" and nothing changes. "OK" in the
configuration dialog writes the configuration file in the scenario's folder.

Exit codes: 0 done, 1 the library refused a call, 2 bad usage, a scenario that
cannot be read or a scenario file that cannot be written (also one changed on
disk meanwhile), 3 the library could not be loaded.
)";
    // Every placeholder is replaced; 9 is the length of "@LIBRARY@".
    for (std::size_t at; (at = text.find("@LIBRARY@")) != std::string::npos;)
        text.replace(at, 9, library);
    return text;
}

EditResult EditController(SignalGuiApi& api, const std::string& scenarioFile,
                          const ScenarioController& controller, EditDialog dialog) {
    const uint32_t sc = static_cast<uint32_t>(controller.number);
    Editor editor(api, sc);
    EditResult result;
    // The order follows the simulator: create, then the input file and path, data files 1 and 2
    // (both the configuration file), and each signal group's number followed by its name indexed
    // by that number. Only then comes the read command.
    editor.Command(gcCreate, "create");
    std::error_code ec;
    const fs::path file =
        platform::AbsolutePath(platform::PathFromUtf8(scenarioFile), ec).lexically_normal();
    editor.SetText(gsvInputFile, 0, platform::PathToUtf8(file.filename()));
    editor.SetText(gsvInputPath, 0,
                   support::TrimWithBackslash(platform::PathToUtf8(file.parent_path())));
    editor.SetText(gsvDataFile, 1, controller.configFile);
    editor.SetText(gsvDataFile, 2, controller.configFile);
    result.announcedDataFile = RoundTrip(controller.configFile);
    for (const ScenarioSignalGroup& sg : controller.signalGroups) {
        editor.SetInt(gsvSignalGroup, sg.number);
        editor.SetText(gsvSignalGroupName, static_cast<uint32_t>(sg.number), sg.name);
    }
    // A failed read does not abort: the library keeps its own values and the report says the file
    // was not read.
    result.readResult = editor.TryCommand(gcReadConfiguration);

    for (const ScenarioSignalGroup& sg : controller.signalGroups) {
        EditedGroup group;
        group.was = sg.number;
        group.announcedName = RoundTrip(sg.name);
        // The before times are taken after the read and before the dialog, so ApplyTimes later
        // writes only what the dialog itself changed.
        group.before = editor.Times(static_cast<uint32_t>(sg.number));
        result.groups.push_back(group);
    }

    switch (dialog) {
    case EditDialog::Configuration:
        result.dialogResult = editor.TryCommand(gcConfigurationDialog);
        break;
    case EditDialog::SignalGroups:
        result.dialogResult = editor.TryCommand(gcSignalGroupDialog);
        break;
    case EditDialog::None:
        // With no dialog, the read-back below still runs.
        result.dialogResult = 1;
        break;
    }
    // Any answer other than 1 aborts the edit; no read-back is done.
    if (result.dialogResult != 1)
        throw EditError("the configuration library did not open its dialog for controller " +
                        std::to_string(sc));

    result.dataFile1 = editor.GetText(ggvDataFile, 1);
    result.dataFile2 = editor.GetText(ggvDataFile, 2);
    for (EditedGroup& group : result.groups) {
        // The library answers the current number for each announced old one; 0 means deleted, and
        // no name or times are read for such a group.
        group.now = editor.GetInt(ggvRenumbered, static_cast<uint32_t>(group.was));
        if (group.now == 0) continue;
        group.name = editor.GetText(ggvSignalGroupName, static_cast<uint32_t>(group.now));
        group.after = editor.Times(static_cast<uint32_t>(group.now));
    }
    const int32_t added = editor.GetInt(ggvNewCount, 0);
    // The count is bounded before it drives a loop of library calls.
    if (added < 0 || added > 999999)
        throw EditError("the configuration library reported " + std::to_string(added) +
                        " new signal groups");
    for (int32_t i = 0; i < added; ++i) {
        EditedGroup group;
        // Nothing sets was here; the report and ApplyEdit treat a zero was as a new group.
        group.now = editor.GetInt(ggvNewGroup, static_cast<uint32_t>(i));
        group.name = editor.GetText(ggvSignalGroupName, static_cast<uint32_t>(group.now));
        group.after = editor.Times(static_cast<uint32_t>(group.now));
        result.groups.push_back(group);
    }
    return result;
}

std::string EditReport(const ScenarioController& controller, const EditResult& result) {
    std::ostringstream s;
    s << "controller " << controller.number << " (" << controller.name << ")\n";
    s << "configuration file read: "
      << (result.readResult == 1 ? "yes"
                                 : "no, the library could not read it cleanly (its reasons are "
                                   "above)")
      << "\n";
    s << "data file 1: " << result.dataFile1 << "\n";
    s << "data file 2: " << result.dataFile2 << "\n";
    s << "signal groups (times in seconds):\n";
    s << "   was    now   amber redAm minGr minRd redCl green  name\n";
    for (const EditedGroup& g : result.groups) {
        s << std::setw(6);
        // Columns: was shows "new" for an added group, and now shows "-" with "deleted" for a
        // removed one.
        if (g.was)
            s << g.was;
        else
            s << "new";
        s << " " << std::setw(6);
        if (g.now)
            s << g.now << " " << TimesText(g.after) << "  " << g.name;
        else
            s << "-"
              << "  deleted";
        s << "\n";
        // The scenario's own times below the library's: the library starts from its own, and
        // only what the dialog changed is written.
        const ScenarioSignalGroup* own = g.was ? controller.FindSignalGroup(g.was) : nullptr;
        // The scenario row is printed only for kept groups that came from the scenario. Clearance
        // and green are "-" because the scenario holds neither.
        if (g.now && own)
            s << std::setw(13) << "scenario"
              << " " << std::setw(6) << own->amber << std::setw(6) << own->redAmber << std::setw(6)
              << own->minGreen << std::setw(6) << own->minRed << std::setw(6) << "-" << std::setw(6)
              << "-"
              << "\n";
    }
    return s.str();
}

// A first byte of 0xFE or above, or any zero byte, marks text that is not UTF-8 (such as UTF-16).
// Such text is refused before parsing, because edits are made at byte offsets of this text.
std::string ApplyEdit(const std::string& text, const std::string& fileName, int32_t controller,
                      const EditResult& result) {
    // The text is edited where the parser found the elements: it must be the parser's own
    // text, not a conversion of it.
    if (text.size() >= 2 &&
        (static_cast<unsigned char>(text[0]) >= 0xFE || text.find('\0') != std::string::npos))
        throw ScenarioError(fileName + ": simhost edit changes UTF-8 scenario files only");
    pugi::xml_document doc;
    // The declaration is parsed too, so its encoding can be checked. Parsing as UTF-8 keeps
    // pugixml's offsets as byte positions in this same string.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                        pugi::encoding_utf8);
    if (!parsed) throw ScenarioError(fileName + ": " + parsed.description());
    const std::string encoding = doc.child("xml").attribute("encoding").value();
    // A missing encoding declaration is accepted; any declared name other than UTF-8 is refused.
    if (!encoding.empty() && !support::SameText(encoding, "UTF-8") &&
        !support::SameText(encoding, "UTF8"))
        throw ScenarioError(fileName + ": simhost edit changes UTF-8 scenario files only, not " +
                            encoding);
    pugi::xml_node node;
    // If several controllers have the number, the last one wins.
    for (pugi::xml_node c : doc.document_element().children("Controller"))
        if (NumberAttribute(c, "number") == controller) node = c;
    if (!node)
        throw ScenarioError(fileName + ": there is no controller " + std::to_string(controller));

    // Only groups with a was number are in the map, so new groups never match a scenario element.
    std::map<int32_t, const EditedGroup*> byOldNumber; // the scenario's groups
    for (const EditedGroup& g : result.groups)
        if (g.was) byOldNumber[g.was] = &g;

    TextEditor editor(text);
    pugi::xml_node last;
    // last ends up as the controller's final <SignalGroup>, where added groups will be inserted.
    for (pugi::xml_node sg : node.children("SignalGroup")) {
        last = sg;
        const auto found = byOldNumber.find(NumberAttribute(sg, "number"));
        // A scenario group the library did not report is left untouched.
        if (found == byOldNumber.end()) continue;
        const EditedGroup& g = *found->second;
        if (g.now == 0) {
            editor.Remove(sg);
            continue;
        }
        if (g.now != g.was) editor.SetNumber(sg, "number", g.now);
        // The name is compared with the round-tripped name that was announced, so only a real
        // rename is written.
        if (g.name != g.announcedName) editor.SetAttribute(sg, "name", g.name);
        ApplyTimes(editor, sg, g.before, g.after);
    }
    // What refers to a signal group follows its number; a deleted group must not be in use.
    for (pugi::xml_node user : node.children()) {
        if (std::string_view(user.name()) == "SignalGroup") continue;
        for (const char* attribute : SignalGroupAttributes(user)) {
            if (!user.attribute(attribute)) continue;
            const auto found = byOldNumber.find(NumberAttribute(user, attribute));
            // References to groups that kept their number, or that the library never reported,
            // stay as they are.
            if (found == byOldNumber.end() || found->second->now == found->first) continue;
            if (found->second->now == 0)
                throw ScenarioError(fileName + ": controller " + std::to_string(controller) +
                                    ": signal group " + std::to_string(found->first) +
                                    " is deleted, but a <" + user.name() +
                                    "> still uses it; change or remove that element first");
            editor.SetNumber(user, attribute, found->second->now);
        }
    }
    std::vector<std::string> added;
    for (const EditedGroup& g : result.groups)
        if (!g.was) added.push_back(NewSignalGroupTag(g));
    // Added groups go after the last existing <SignalGroup>, one per line, in the order the
    // library reported them.
    if (!added.empty()) editor.InsertAfter(last, added);
    // The config attribute is rewritten only when the library reports a non-empty data file 1 that
    // differs from the one announced after conversion.
    if (!result.dataFile1.empty() && result.dataFile1 != result.announcedDataFile)
        editor.SetAttribute(node, "config", result.dataFile1);

    std::string edited = editor.Result();
    // The edited scenario must still be one that simhost can run.
    ParseScenario(edited, fileName);
    return edited;
}

void ReplaceFileAtomically(const std::string& path, const std::string& text,
                           const std::optional<std::string>& expected) {
    std::error_code ec;
    // A file without owner write permission is refused before any temporary file is made.
    const fs::file_status status = fs::status(platform::PathFromUtf8(path), ec);
    if (!ec && fs::exists(status) &&
        (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw std::runtime_error(path + ": the file is read-only; nothing was written");
    try {
        // Two editors of one scenario at once each write a new file of their own.
        platform::ReplaceFileContent(path, text,
                                     {.temporarySuffix = ".simhost-edit.tmp",
                                      .uniqueTemporary = true,
                                      .expectedContent = expected});
    } catch (const platform::FileChangedError& e) {
        // A change on disk becomes FileChangedOnDisk, which RunEditWith answers by keeping the
        // edit beside the scenario.
        throw FileChangedOnDisk(path + ": " + e.what() +
                                " (by another program or another "
                                "simhost edit); nothing was written");
    } catch (const platform::FileReplaceError& e) {
        throw std::runtime_error(path + ": " + e.what() + "; nothing was written");
    }
}

std::string KeepUnsavedEdit(const std::string& scenario, const std::string& text) {
    std::string base = scenario;
    // ".xml" in any letter case is stripped, so S.XML gives S.unsaved-edit.xml.
    if (base.size() > 4 && support::SameText(base.substr(base.size() - 4), ".xml"))
        base.resize(base.size() - 4);
    // Tries S.unsaved-edit.xml, then -2 up to -1000, and returns the first name that WriteNewFile
    // creates; an existing file is never overwritten.
    for (int n = 1; n <= 1000; ++n) {
        const std::string name =
            base + ".unsaved-edit" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".xml";
        try {
            if (platform::WriteNewFile(name, text)) return name;
        } catch (const platform::FileReplaceError& e) {
            throw std::runtime_error(name + ": " + e.what());
        }
    }
    throw std::runtime_error(base + ".unsaved-edit-1000.xml: too many unsaved edits beside it");
}

int RunEditWith(const EditOptions& options, SignalGuiApi& api, std::ostream& out,
                std::ostream& err) {
    Scenario scenario;
    // The text read here is the basis of the edit and also the content expected on disk at write
    // time.
    std::string read; // the scenario as it was before the dialog: the edit applies to this
    try {
        read = ReadScenarioText(options.scenario);
        scenario = ParseScenario(read, options.scenario);
    } catch (const ScenarioError& e) {
        err << "simhost edit: " << e.what() << "\n";
        // An unreadable scenario exits with the usage code, as the help text's exit codes list.
        return kExitUsage;
    }
    const ScenarioController* controller = nullptr;
    for (const ScenarioController& c : scenario.controllers)
        if (c.number == options.controller) controller = &c;
    if (!controller) {
        err << "simhost edit: " << options.scenario << ": there is no controller "
            << options.controller << "\n";
        return kExitUsage;
    }

    EditResult result;
    try {
        result = EditController(api, options.scenario, *controller, options.dialog);
    } catch (const EditError& e) {
        err << "simhost edit: " << e.what() << "\n";
        return kExitControllerErrors;
    }
    out << EditReport(*controller, result);
    // Without --write the run ends after the report.
    if (!options.write) return kExitOk;

    std::string edited;
    try {
        edited = ApplyEdit(read, options.scenario, controller->number, result);
        // An edit that changes nothing writes nothing, not even an identical file.
        if (edited == read) {
            out << "scenario unchanged: " << options.scenario << "\n";
            return kExitOk;
        }
        // Someone who wrote the scenario while the dialog was open keeps their change: this
        // edit was made on what the dialog showed, so it is kept beside, not merged.
        ReplaceFileAtomically(options.scenario, edited, read);
        out << "scenario written: " << options.scenario << "\n";
    } catch (const FileChangedOnDisk& e) {
        err << "simhost edit: " << e.what() << "\n";
        // Keeping the edit can fail too; that case is reported and the exit stays the usage code.
        try {
            err << "simhost edit: your edit is kept in "
                << KeepUnsavedEdit(options.scenario, edited)
                << ": compare it with the scenario and take over what you need, or edit the "
                   "changed scenario again\n";
        } catch (const std::exception& keep) {
            err << "simhost edit: your edit could not be kept beside it either (" << keep.what()
                << "); the changes are listed above\n";
        }
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "simhost edit: " << e.what() << "\n";
        return kExitUsage;
    }
    return kExitOk;
}

int RunEdit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    EditOptions options;
    try {
        options = ParseEditOptions(args);
    } catch (const UsageError& e) {
        return UsageFailure(err, "simhost edit", e,
                            "Usage: simhost edit [options] SCENARIO.xml CONTROLLER   (simhost "
                            "edit --help)");
    }
    if (options.help) {
        out << EditHelpText();
        return kExitOk;
    }
    std::error_code ec;
    // Without --library the library is looked for in the program's own folder. Either path is made
    // absolute and normalized, so error messages name a full path.
    const std::string libraryPath = platform::PathToUtf8(
        platform::AbsolutePath(platform::PathFromUtf8(options.library
                                                          ? *options.library
                                                          : platform::HostProgramDirectory() +
                                                                "Vissim2MavoDlg" +
                                                                platform::SharedLibrarySuffix()),
                               ec)
            .lexically_normal());
    std::unique_ptr<SignalGuiLibrary> library;
    try {
        library = std::make_unique<SignalGuiLibrary>(libraryPath);
    } catch (const LibraryError& e) {
        err << "simhost edit: " << e.what() << "\n";
        // A library that cannot be loaded has its own exit code, 3.
        return kExitLibrary;
    }
    return RunEditWith(options, *library, out, err);
}

} // namespace simhost
