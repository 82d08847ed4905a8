// Lines of the coupling that simhost reads for what they mean, not only passes on: those that
// name a signal group or detector of the simulator's side that the VELX server's supply lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace simhost {

struct MissingItem {
    enum class Kind { SignalGroup, Detector } kind = Kind::SignalGroup;
    int32_t number = 0;
};

// The item a protocol line of the core names as missing in the server's supply (in the user's
// language, as the core writes it); nothing for every other line.
std::optional<MissingItem> MissingOnServer(const std::string& text);

} // namespace simhost
