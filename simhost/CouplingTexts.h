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

// The item of the server's supply that a protocol line of the core names as missing on the
// simulator's side (the scenario); nothing for every other line.
std::optional<MissingItem> MissingInSimulation(const std::string& text);

// What such a line means, in English, for the summary beside the core's own words.
std::string MissingInSimulationText(const MissingItem& item);

} // namespace simhost
