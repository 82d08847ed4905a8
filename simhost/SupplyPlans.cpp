/*
 * Reads the supply XML text with pugixml into lists of plans, one list per controller triple, and
 * compares a scenario's cycle time with one controller's list. ReadSupplyPlans keeps only plans
 * with a valid number and a positive cycle. Its lists are what CycleTimeWarning takes.
 */
#include "SupplyPlans.h"

#include "CsvTable.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>

namespace simhost {

namespace {

// Accepts only a whole number from 0 to 2147483647 that fills the attribute. "-1", "12a" and an
// empty value all give nothing. A missing attribute gives `fallback` unless it is `required`.
std::optional<int64_t> Whole(const pugi::xml_node& node, const char* name, int64_t fallback,
                             bool required) {
    const pugi::xml_attribute attr = node.attribute(name);
    if (!attr) return required ? std::nullopt : std::optional<int64_t>(fallback);
    const std::string_view text = attr.value();
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 2147483647)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::map<SupplyController, std::vector<SupplyPlan>>>
ReadSupplyPlans(const std::string& text) {
    // The size check comes before parsing, so an oversized text is never loaded.
    if (text.size() > kLargestSupplyFile) return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "VelxSupply") return std::nullopt;
    std::map<SupplyController, std::vector<SupplyPlan>> plans;
    for (const pugi::xml_node& c : root.children("Controller")) {
        const auto znr = Whole(c, "znr", 0, true), fnr = Whole(c, "fnr", 0, true),
                   rel = Whole(c, "relKnoten", 0, false);
        // relKnoten may be missing (it then counts as 0), but a malformed one drops the whole
        // controller.
        if (!znr || !fnr || !rel) continue;
        // Controllers with the same triple share one list, and their plans are appended in order.
        // A controller whose plans are all skipped still gets an empty list.
        std::vector<SupplyPlan>& own = plans[{
            static_cast<int32_t>(*znr), static_cast<int32_t>(*fnr), static_cast<int32_t>(*rel)}];
        for (const pugi::xml_node& p : c.children("Plan")) {
            const auto number = Whole(p, "number", 0, true);
            const std::optional<double> cycle = CsvNumber(p.attribute("cycle").value());
            if (!number || !cycle || *cycle <= 0.0) continue;
            own.push_back({static_cast<int32_t>(*number), p.attribute("name").value(), *cycle});
        }
    }
    return plans;
}

std::optional<std::string> CycleTimeWarning(int32_t controller, double cycleTime,
                                            const std::vector<SupplyPlan>& plans) {
    if (plans.empty()) return std::nullopt;
    std::string list;
    for (const SupplyPlan& p : plans) {
        // A single plan whose cycle matches within 1e-9 silences the warning. With plans of 80 and
        // 90 s, a cycle time of 90 gives nothing.
        if (std::abs(p.cycle - cycleTime) < 1e-9) return std::nullopt;
        list += (list.empty() ? "" : ", ") + std::string("plan ") + std::to_string(p.number) +
                (p.name.empty() ? "" : " (" + p.name + ")") + " " + ShownNumber(p.cycle) + " s";
    }
    return "controller " + std::to_string(controller) + ": the scenario's cycle time of " +
           ShownNumber(cycleTime) + " s is the cycle of none of the VELX server's plans for it (" +
           list + "): the simulator's cycle time does not fit the signal program that runs";
}

} // namespace simhost
