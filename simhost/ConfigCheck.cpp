/*
 * Finds the elements of a coupling configuration XML that its reader would not take, each with a
 * suggested name when a known one is close. UnknownConfigElements parses the text with pugixml,
 * checks the root's children against one list and descends only into known Zentrale and
 * SignalControl elements, whose children are checked against their own lists. Checker records each
 * unknown element with its line, parent, suggestion and, under SignalControl, the controller
 * number from SCNr. Found hands the list over once at the end.
 */
#include "ConfigCheck.h"

#include "server_client/XMLDoc.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace simhost {

namespace {

// What the coupling's configuration reader (server_client/ConfigFile.cpp) takes from
// the file, by parent; the names compare as the reader compares them.
constexpr std::array<std::string_view, 4> kRootChildren = {"BTSettings", "VELXServerMode",
                                                           "Zentrale", "SignalControl"};
constexpr std::array<std::string_view, 8> kZentraleChildren = {
    "UseZentrale",    "ZentraleZNr",     "ZentraleFNr", "VELXServerIP",
    "VELXServerPort", "JavaMaxHeapSize", "VELXServer",  "DataDir"};
constexpr std::array<std::string_view, 9> kSignalControlChildren = {"SCNr",
                                                                    "ZNr",
                                                                    "FNr",
                                                                    "RelKnoten",
                                                                    "VELXServerIP",
                                                                    "VELXServerPort",
                                                                    "JavaMaxHeapSize",
                                                                    "VELXServer",
                                                                    "VELXServerMode"};

// Lowers ASCII letters only; other bytes, including those of UTF-8 sequences, pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits (insert, delete, replace) from one name to the other, without regard to ASCII case.
std::size_t Distance(std::string_view a, std::string_view b) {
    // Levenshtein distance kept in one row: row[j] holds the distance from a's first i characters
    // to b's first j, and diagonal carries the previous row's row[j - 1]. Example: "VELXSeverPort"
    // to "VELXServerPort" is one insertion, so 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

template <std::size_t N>
bool Known(const std::array<std::string_view, N>& names, std::string_view name) {
    // Uses SameName, the reader's own comparison, so only names the reader accepts count as known.
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view known) { return SameName(known, name); });
}

bool HasChild(const pugi::xml_node& parent, std::string_view name) {
    return static_cast<bool>(ChildByName(parent, name));
}

// The known name a misspelt one most likely meant, if the parent lacks it.
template <std::size_t N>
std::string Meant(const std::array<std::string_view, N>& names, const pugi::xml_node& parent,
                  std::string_view name) {
    // Only a strictly smaller distance replaces best, so on a tie the earlier name in the list
    // wins. A name is offered only when fewer edits than its own length separate it.
    std::string_view best;
    std::size_t bestDistance = 3; // more edits than two make another word
    for (std::string_view known : names) {
        const std::size_t d = Distance(known, name);
        if (d < bestDistance && d < known.size()) {
            best = known;
            bestDistance = d;
        }
    }
    // No suggestion when the parent already has that element.
    if (best.empty() || HasChild(parent, best)) return {};
    return std::string(best);
}

class Checker {
  public:
    // text_ is held by reference, so the text must outlive the Checker.
    Checker(const std::string& text, bool exactOffsets) : text_(text), exact_(exactOffsets) {}

    // Notes `child` of `parent` when it is none of `names`; true when it is known.
    template <std::size_t N>
    bool Check(const pugi::xml_node& parent, const pugi::xml_node& child,
               const std::array<std::string_view, N>& names,
               std::optional<int64_t> controller = std::nullopt) {
        const std::string_view name = LocalName(child);
        if (Known(names, name)) return true;
        found_.push_back(
            {LineOf(child), child.name(), parent.name(), Meant(names, parent, name), controller});
        return false;
    }

    template <std::size_t N>
    void Children(const pugi::xml_node& parent, const std::array<std::string_view, N>& names,
                  std::optional<int64_t> controller = std::nullopt) {
        for (pugi::xml_node child : parent.children())
            if (child.type() == pugi::node_element) Check(parent, child, names, controller);
    }

    // Moves the findings out, so it is called once, after all checks.
    std::vector<UnknownElement> Found() { return std::move(found_); }

  private:
    int64_t LineOf(const pugi::xml_node& node) {
        const std::ptrdiff_t offset = node.offset_debug();
        if (!exact_ || offset < 0 || static_cast<std::size_t>(offset) > text_.size()) return 0;
        // Counted on from the last element: a file is read front to back.
        if (static_cast<std::size_t>(offset) < counted_) {
            counted_ = 0;
            line_ = 1;
        }
        line_ += std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                            text_.begin() + offset, '\n');
        counted_ = static_cast<std::size_t>(offset);
        return line_;
    }

    const std::string& text_;
    bool exact_;
    std::size_t counted_ = 0;
    int64_t line_ = 1;
    std::vector<UnknownElement> found_;
};

// Only a byte order mark counts (FE FF or FF FE); UTF-16 without one is read as UTF-8.
bool IsUtf16(const std::string& text) {
    return text.size() >= 2 && ((static_cast<unsigned char>(text[0]) == 0xFE &&
                                 static_cast<unsigned char>(text[1]) == 0xFF) ||
                                (static_cast<unsigned char>(text[0]) == 0xFF &&
                                 static_cast<unsigned char>(text[1]) == 0xFE));
}

} // namespace

std::vector<UnknownElement> UnknownConfigElements(const std::string& text) {
    // Element names are ASCII: read as UTF-8, every other 8-bit file keeps its byte offsets and
    // so its lines. A UTF-16 file is converted, and its offsets no longer count bytes.
    const bool utf16 = IsUtf16(text);
    pugi::xml_document doc;
    // Unparsable text or a document without a root element gives no findings, not an error.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default,
                         utf16 ? pugi::encoding_auto : pugi::encoding_utf8))
        return {};
    const pugi::xml_node root = doc.document_element();
    if (!root) return {};
    Checker checker(text, !utf16);
    // An unknown root child is recorded and not descended into; the children of BTSettings and
    // VELXServerMode are not checked.
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element || !checker.Check(root, child, kRootChildren))
            continue;
        if (SameName(LocalName(child), "Zentrale")) {
            checker.Children(child, kZentraleChildren);
        } else if (SameName(LocalName(child), "SignalControl")) {
            // The controller number is attached only when SCNr exists and its trimmed text parses
            // as an integer.
            std::optional<int64_t> controller;
            if (const pugi::xml_node nr = ChildByName(child, "SCNr"))
                if (const auto value = support::ParseInt64(support::TrimBlanks(NodeText(nr))))
                    controller = static_cast<uint32_t>(*value);
            checker.Children(child, kSignalControlChildren, controller);
        }
    }
    return checker.Found();
}

} // namespace simhost
