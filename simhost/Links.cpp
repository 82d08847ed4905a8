#include "Links.h"

#include <algorithm>
#include <cmath>

namespace simhost {

namespace {

// The key of the links' random numbers beside the controllers and signal groups they join.
constexpr uint32_t kLinkStream = 0x4c696e6b;

} // namespace

Links::Links(const Scenario& scenario, std::span<ControllerTraffic* const> traffic, uint32_t seed) {
    auto approach = [&](int32_t controller, int32_t signalGroup) -> Approach* {
        for (std::size_t i = 0; i < scenario.controllers.size() && i < traffic.size(); ++i)
            if (scenario.controllers[i].number == controller)
                return traffic[i]->FindApproach(signalGroup);
        return nullptr;
    };
    for (const ScenarioLink& def : scenario.links) {
        Approach* from = approach(def.fromController, def.fromSignalGroup);
        Approach* to = approach(def.toController, def.toSignalGroup);
        if (!from || !to) continue; // the scenario's reader lets no such link through
        from->AddOutlet(links_.size(), def.share);
        Link link{to, Random(seed, {static_cast<uint32_t>(def.fromController),
                                    static_cast<uint32_t>(def.fromSignalGroup),
                                    static_cast<uint32_t>(def.toController),
                                    static_cast<uint32_t>(def.toSignalGroup), kLinkStream})};
        link.freeSeconds = (def.length - to->EntryDistance()) / (def.speedKmh / 3.6);
        const double fastest = link.freeSeconds / (1.0 + def.dispersion);
        link.fastestTicks = fastest * kTicksPerSecond;
        link.spreadSeconds = link.freeSeconds - fastest;
        links_.push_back(std::move(link));
    }
}

void Links::Carry(ControllerTraffic& traffic) {
    for (Approach& from : traffic.Approaches()) {
        for (const Approach::Departure& d : from.Departures()) {
            Link& link = links_[d.link];
            double ticks = link.fastestTicks;
            if (link.spreadSeconds > 0.0)
                ticks += link.random.Exponential(1.0 / link.spreadSeconds) * kTicksPerSecond;
            LinkedVehicle vehicle = d.vehicle;
            // Never within the step it left in (the scenario's reader sees to a drive of a
            // second at least; rounding must not undo that).
            vehicle.tick = d.tick + std::max<int64_t>(kTicksPerSecond, std::llround(ticks));
            vehicle.trip.freeSeconds += link.freeSeconds;
            link.to->Receive(vehicle);
        }
        from.ClearDepartures();
    }
}

} // namespace simhost
