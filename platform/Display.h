// Whether a window could be shown to a person: a display that is named and that answers.
#pragma once

#include <string>

namespace platform {

struct DisplayState {
    // A window shown now would reach a screen.
    bool usable = false;
    // A display is named (DISPLAY, WAYLAND_DISPLAY; on Windows always) but does not answer.
    bool unreachable = false;
    // Why it is not usable, for a person: empty when it is usable or when none is named.
    std::string why;
    // Qt platform integrations that can reach the display, in the order to try them; empty when
    // the display is not usable.
    std::string qtPlatforms;
};

// Looks at the display now. On Linux it connects to the X server (and the Wayland compositor)
// that the environment names; a remote X server that does not answer within about two seconds
// counts as unreachable. On Windows the process's window station must be visible.
DisplayState ProbeDisplay();

// True when a window could be shown to a person on this machine (ProbeDisplay().usable).
bool HasDisplay();

} // namespace platform
