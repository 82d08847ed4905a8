#include "SignalStates.h"

namespace simhost {

bool IsSignalState(int32_t code) {
    return code >= state::kDark && code <= state::kRedAmber;
}

const char* StateName(int32_t code) {
    switch (code) {
    case state::kDark:
        return "dark";
    case state::kRedAlias:
    case state::kRed:
        return "red";
    case state::kGreen:
        return "green";
    case state::kGreenAmber:
        return "green-amber";
    case state::kAmber:
        return "amber";
    case state::kAmberFlashing:
        return "amber flashing";
    case state::kGreenFlashing:
        return "green flashing";
    case state::kRedFlashing:
        return "red flashing";
    case state::kRedGreenFlashing:
        return "red/green flashing";
    case state::kRedAmber:
        return "red-amber";
    default:
        return "unknown";
    }
}

double DischargeShare(int32_t code, double secondsInState) {
    switch (code) {
    case state::kGreen:
    case state::kGreenFlashing:
        return 1.0;
    case state::kAmber:
    case state::kGreenAmber:
        return secondsInState < 1.0 ? 1.0 : 0.0;
    case state::kDark:
    case state::kAmberFlashing:
        return 0.5;
    default:
        return 0.0;
    }
}

} // namespace simhost
