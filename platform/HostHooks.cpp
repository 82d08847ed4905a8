#include "HostHooks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

HostAnswer ReportToHost(int level, const std::string& text) {
#ifdef _WIN32
    const auto hook = reinterpret_cast<ProtocolHook>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), kProtocolHookSymbol)));
#else
    const auto hook = reinterpret_cast<ProtocolHook>(dlsym(RTLD_DEFAULT, kProtocolHookSymbol));
#endif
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
