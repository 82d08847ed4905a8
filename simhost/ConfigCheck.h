// The elements of a coupling configuration file (kNNN.xml) that the coupling does not read: a
// misspelt name is otherwise silently ignored, and the value it was meant to give stays at its
// default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simhost {

struct UnknownElement {
    int64_t line = 0;    // 1-based; 0 where the file's encoding hides it
    std::string element; // the name as written
    std::string parent;  // "SignalControl", "Zentrale", or the root's name
    // The element of that parent the name is closest to, when the parent lacks that one: what
    // the name probably meant to give.
    std::string meant;
    std::optional<int64_t> controller; // the SCNr of the <SignalControl> it is in
};

// The unknown elements of a configuration file's text, in document order; nothing for a text
// that is no XML (the coupling's reader names that).
std::vector<UnknownElement> UnknownConfigElements(const std::string& text);

} // namespace simhost
