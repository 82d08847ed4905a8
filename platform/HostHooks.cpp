/*
 * Looks up the host's exported hook on each call and maps its integer answer to HostAnswer; any
 * unknown value becomes None.
 */
#include "HostHooks.h"

#include "DynLib.h"

namespace platform {

HostAnswer ReportToHost(int level, const std::string& text) {
    const auto hook = reinterpret_cast<TProtocolHook>(GetHostExport(MAVO_PROTOCOL_HOOK_SYMBOL));
    if (!hook) return HostAnswer::None;
    switch (hook(level, text.c_str())) {
    case static_cast<int>(HostAnswer::Continue):
        return HostAnswer::Continue;
    case static_cast<int>(HostAnswer::Stop):
        return HostAnswer::Stop;
    default:
        return HostAnswer::None;
    }
}

} // namespace platform
