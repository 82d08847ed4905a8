// The roads between junctions: a vehicle that a signal group lets go and that takes a link
// reaches the approach it leads to after its drive, as a member of a platoon that disperses on
// the way (Robertson's model: the fastest vehicles take 1 / (1 + dispersion) of the mean drive,
// the others follow spread out exponentially behind them, so that the mean drive is the link's
// length at its speed).
#pragma once

#include "Random.h"
#include "Scenario.h"
#include "Traffic.h"

#include <cstdint>
#include <span>
#include <vector>

namespace simhost {

class Links {
  public:
    // `traffic` holds every controller's traffic, in the scenario's order; it must outlive this.
    Links(const Scenario& scenario, std::span<ControllerTraffic* const> traffic, uint32_t seed);

    // Puts the vehicles that the approaches of `traffic` let go in its last step onto their
    // links.
    void Carry(ControllerTraffic& traffic);

  private:
    struct Link {
        Approach* to = nullptr;
        Random random;
        double fastestTicks = 0.0;  // the drive to the entry of `to`, of the fastest vehicles
        double spreadSeconds = 0.0; // the mean of the rest behind them
        double freeSeconds = 0.0;   // the drive to the entry at the link's speed
    };
    std::vector<Link> links_;
};

} // namespace simhost
