#include "DynLib.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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

namespace {

HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

LibHandle Load(const std::string& fileName, DWORD flags, std::string* error) {
    HMODULE h = LoadLibraryExW(Utf8ToWide(fileName).c_str(), nullptr, flags);
    if (!h && error) *error = fileName + ": " + SystemErrorText(GetLastError());
    return reinterpret_cast<LibHandle>(h);
}

} // namespace

LibHandle LoadLibraryByName(const std::string& fileName, std::string* error) {
    return Load(fileName, 0, error);
}

LibHandle LoadLibraryBeside(const void* addressInCallingModule, const std::string& fileName,
                            std::string* error) {
    const std::string dir = ModuleDirectory(addressInCallingModule);
    if (dir.empty()) {
        if (error) *error = "the folder of the calling module is unknown";
        return nullptr;
    }
    // With an absolute path the altered search order looks for the library's own dependencies
    // (Qt's DLLs beside the core, for instance) in its folder first.
    return Load(dir + fileName, LOAD_WITH_ALTERED_SEARCH_PATH, error);
}

LibHandle PinModule(const void* addressInModule, std::string* error) {
    HMODULE module = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the handle counts as one more user.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            static_cast<LPCWSTR>(addressInModule), &module)) {
        if (error) *error = SystemErrorText(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<LibHandle>(module);
}

void* GetExport(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void* GetHostExport(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

void FreeLibraryHandle(LibHandle lib) {
    if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

std::string ModuleFileName(const void* addressInModule) {
    HMODULE module = ModuleOf(addressInModule);
    return module ? ModuleHandlePath(module) : std::string();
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

namespace {

// The absolute path of the file mapped at the address. The loader keeps a module's name as it
// was given to dlopen, which may be relative to a working directory that has changed since.
std::string MappedFileName(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto target = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        // "start-end perms offset dev inode   path"
        unsigned long long start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2)
            continue;
        if (target < start || target >= end || pathAt <= 0) continue;
        const std::string path = line.substr(static_cast<std::size_t>(pathAt));
        return !path.empty() && path.front() == '/' ? path : std::string();
    }
    return {};
}

// The absolute path of the module that contains the address, or empty.
std::string AbsoluteModuleFileName(const void* address) {
    const std::string module = ModuleFileName(address);
    return !module.empty() && module.front() == '/' ? module : MappedFileName(address);
}

} // namespace

LibHandle LoadLibraryBeside(const void* addressInCallingModule, const std::string& fileName,
                            std::string* error) {
    const std::string module = AbsoluteModuleFileName(addressInCallingModule);
    const auto slash = module.find_last_of('/');
    if (slash == std::string::npos) {
        if (error) *error = "the folder of the calling module is unknown";
        return nullptr;
    }
    return LoadLibraryByName(module.substr(0, slash + 1) + fileName, error);
}

LibHandle PinModule(const void* addressInModule, std::string* error) {
    const std::string module = AbsoluteModuleFileName(addressInModule);
    dlerror();
    // The module is loaded: this only counts one more user.
    void* h =
        module.empty() ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h && error) {
        const char* e = module.empty() ? nullptr : dlerror();
        *error = e ? e : "cannot tell the file of the module";
    }
    return h;
}

void* GetExport(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return dlsym(lib, name);
}

void* GetHostExport(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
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

std::string ModuleDirectory(const void* addressInModule) {
    const std::string path = ModuleFileName(addressInModule);
    const auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ModuleBaseName(const void* addressInModule) {
    std::string path = ModuleFileName(addressInModule);
    auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

} // namespace platform
