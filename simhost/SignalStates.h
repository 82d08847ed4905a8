// What the simulator's signal state codes (abi/SignalStates.h) mean for the traffic model.
#pragma once

#include "abi/SignalStates.h"

#include <cstdint>

namespace simhost {

// True for the codes 0 to 10.
bool IsSignalState(int32_t code);

// Green or green flashing: what the green share of a signal group counts.
inline bool ShowsGreen(int32_t code) {
    return code == sssGreen || code == sssGreenFlashing;
}

// "red", "green", "amber", "red-amber", "dark", "amber flashing", ...; "unknown" otherwise.
const char* StateName(int32_t code);

// The share of the saturation flow at which a signal group showing `code` for `secondsInState`
// lets queued vehicles cross the stop line: 1 on green and in the first second of amber, 0.5 on
// dark and flashing amber (give way), 0 on red, red-amber and the other flashing states.
double DischargeShare(int32_t code, double secondsInState);

} // namespace simhost
