// Reports the libraries hand to the program that hosts them, when that program asks for them
// (abi/HostHooks.h).
#pragma once

#include "abi/HostHooks.h"

#include <string>

namespace platform {

// The hook's answer: what the libraries do with the line.
enum class HostAnswer : int {
    None = haNone,         // no hook, or the host leaves the line to the libraries
    Continue = haContinue, // the host has taken the line; an error dialog counts as "Fortfahren"
    Stop = haStop,         // the host has taken the line; an error dialog counts as "Abbrechen"
};

// Hands a line to the host's platform_protocol_hook; HostAnswer::None when the host exports none.
HostAnswer ReportToHost(int level, const std::string& text);

} // namespace platform
