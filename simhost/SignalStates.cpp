/*
 * Classifies the simulator's signal state codes, names them for reports, and gives the share of
 * saturation flow each state lets across the stop line.
 */
#include "SignalStates.h"

namespace simhost {

bool IsSignalState(int32_t code) {
    // Relies on dark being the lowest code and red-amber the highest, with every code in between a
    // state.
    return code >= sssDark && code <= sssRedAmber;
}

const char* StateName(int32_t code) {
    switch (code) {
    case sssDark:
        return "dark";
    // Both red codes read as the same red.
    case sssRedToo:
    case sssRed:
        return "red";
    case sssGreen:
        return "green";
    case sssGreenAmber:
        return "green-amber";
    case sssAmber:
        return "amber";
    case sssAmberFlashing:
        return "amber flashing";
    case sssGreenFlashing:
        return "green flashing";
    case sssRedFlashing:
        return "red flashing";
    case sssRedGreenFlashing:
        return "red/green flashing";
    case sssRedAmber:
        return "red-amber";
    default:
        return "unknown";
    }
}

double DischargeShare(int32_t code, double secondsInState) {
    switch (code) {
    case sssGreen:
    case sssGreenFlashing:
        return 1.0;
    case sssAmber:
    case sssGreenAmber:
        // Amber lets vehicles go only in its first second. Example: 0.4 s in gives 1, and 1.0 s in
        // gives 0.
        return secondsInState < 1.0 ? 1.0 : 0.0;
    case sssDark:
    case sssAmberFlashing:
        return 0.5;
    default:
        return 0.0;
    }
}

} // namespace simhost
