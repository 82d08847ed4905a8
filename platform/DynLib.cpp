#include "DynLib.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

const char* SharedLibrarySuffix() {
#ifdef _WIN32
    return ".dll";
#else
    return ".so";
#endif
}

#ifdef _WIN32

LibHandle LoadLibraryByName(const std::string& fileName, std::string* error) {
    HMODULE h = LoadLibraryA(fileName.c_str());
    if (!h && error) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<LibHandle>(h);
}

void* GetExport(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void FreeLibraryHandle(LibHandle lib) {
    if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

std::string ModuleFileName(const void* addressInModule) {
    HMODULE h = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(addressInModule), &h))
        return {};
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(h, buf, MAX_PATH);
    return std::string(buf, n);
}

#else

// Kept out of line and not inlined so that dlopen sees the library that contains this code as
// its caller, and therefore applies that library's RUNPATH.
__attribute__((noinline)) LibHandle LoadLibraryByName(const std::string& fileName,
                                                      std::string* error) {
    dlerror();
    void* h = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "dlopen failed";
    }
    return h;
}

void* GetExport(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return dlsym(lib, name);
}

void FreeLibraryHandle(LibHandle lib) {
    if (lib) dlclose(lib);
}

std::string ModuleFileName(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

#endif

std::string ModuleBaseName(const void* addressInModule) {
    std::string path = ModuleFileName(addressInModule);
    auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

} // namespace platform
