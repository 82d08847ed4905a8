// Reports the libraries hand to the program that hosts them, when that program asks for them.
#pragma once

#include <string>

namespace platform {

// A host program (the stand-in simulator, a test) may export a C function with this name and
// the ProtocolHook signature; the libraries then hand it every protocol line of level warning or
// worse and every error they report, with the level (0 critical, 1 error, 2 warning, 3 notice)
// and the text without time stamp. The real simulator exports no such function.
inline constexpr const char* kProtocolHookSymbol = "platform_protocol_hook";

// The hook's answer: what the libraries do with the line.
enum class HostAnswer : int {
    None = 0,     // no hook, or the host leaves the line to the libraries
    Continue = 1, // the host has taken the line; an error dialog counts as "Fortfahren"
    Stop = 2,     // the host has taken the line; an error dialog counts as "Abbrechen"
};

using ProtocolHook = int (*)(int level, const char* text);

// Hands a line to the host's hook; HostAnswer::None when the host exports none.
HostAnswer ReportToHost(int level, const std::string& text);

} // namespace platform

// Marks a function of the host program that the libraries look up by name.
#ifdef _WIN32
#define PLATFORM_HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define PLATFORM_HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
