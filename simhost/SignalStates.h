// The simulator's signal state codes, as the controller library delivers and takes them.
#pragma once

#include "abi/SignalStates.h"

#include <cstdint>

namespace simhost {

namespace state {
inline constexpr int32_t kDark = sssDark;
inline constexpr int32_t kRedAlias = sssRedToo;
inline constexpr int32_t kGreen = sssGreen;
inline constexpr int32_t kGreenAmber = sssGreenAmber;
inline constexpr int32_t kRed = sssRed;
inline constexpr int32_t kAmber = sssAmber;
inline constexpr int32_t kAmberFlashing = sssAmberFlashing;
inline constexpr int32_t kGreenFlashing = sssGreenFlashing;
inline constexpr int32_t kRedFlashing = sssRedFlashing;
inline constexpr int32_t kRedGreenFlashing = sssRedGreenFlashing;
inline constexpr int32_t kRedAmber = sssRedAmber;
// Get-value 2002 when the controller commanded nothing in a step: the previous state stays.
inline constexpr int32_t kNoCommand = sssNoCommand;
} // namespace state

// True for the codes 0 to 10.
bool IsSignalState(int32_t code);

// Green or green flashing: what the green share of a signal group counts.
inline bool ShowsGreen(int32_t code) {
    return code == state::kGreen || code == state::kGreenFlashing;
}

// "red", "green", "amber", "red-amber", "dark", "amber flashing", ...; "unknown" otherwise.
const char* StateName(int32_t code);

// The share of the saturation flow at which a signal group showing `code` for `secondsInState`
// lets queued vehicles cross the stop line: 1 on green and in the first second of amber, 0.5 on
// dark and flashing amber (give way), 0 on red, red-amber and the other flashing states.
double DischargeShare(int32_t code, double secondsInState);

} // namespace simhost
