// The signal plans of the VELX server's supply file, as far as simhost compares the scenario with
// them: per controller (ZNr, FNr, RelKnoten) its plans' numbers, names and cycle times. The server
// itself reads the file and tells its problems; simhost only looks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace simhost {

struct SupplyPlan {
    int32_t number = 0;
    std::string name;
    double cycle = 0.0; // seconds
};

// ZNr, FNr, RelKnoten.
using SupplyController = std::tuple<int32_t, int32_t, int32_t>;

// A supply file larger than this is not looked at.
inline constexpr std::size_t kLargestSupplyFile = 16u << 20;

// The plans of every controller of the supply text; nothing when the text is no supply the
// server could read (too large, not XML, another root element). Entries the server would refuse
// (a controller or plan without its numbers, a cycle that is no number) are left out.
std::optional<std::map<SupplyController, std::vector<SupplyPlan>>>
ReadSupplyPlans(const std::string& text);

// A warning when the scenario's cycle time is the cycle of none of the controller's plans, naming
// those plans; nothing when one has it or the supply has no plan for the controller.
std::optional<std::string> CycleTimeWarning(int32_t controller, double cycleTime,
                                            const std::vector<SupplyPlan>& plans);

} // namespace simhost
