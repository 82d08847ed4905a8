/*
 * Counts what the running process holds of the system: open handles or descriptors, threads and
 * resident memory. On Windows it asks for the handle count, walks a snapshot of every thread in
 * the system keeping those owned by this process, and reads the working set. Elsewhere it lists
 * /proc/self/fd and reads the Threads and VmRSS lines of /proc/self/status. A value that cannot be
 * read keeps its -1.
 */
#include "Resources.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace platform {

#ifdef _WIN32

ProcessResources CurrentProcessResources() {
    ProcessResources r;
    DWORD handles = 0;
    // A process always holds some handles: none means the count is not known (so under wine).
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) r.openFiles = handles;
    const DWORD self = GetCurrentProcessId();
    if (HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        int64_t threads = 0;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == self) ++threads;
        CloseHandle(snapshot);
        r.threads = threads;
    }
    PROCESS_MEMORY_COUNTERS memory{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        r.residentBytes = static_cast<int64_t>(memory.WorkingSetSize);
    return r;
}

#else

ProcessResources CurrentProcessResources() {
    ProcessResources r;
    if (DIR* fds = opendir("/proc/self/fd")) {
        int64_t count = 0;
        while (const dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.') ++count;
        closedir(fds);
        r.openFiles = count - 1; // the one that listed them
    }
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Threads:", 8) == 0)
                r.threads = std::strtoll(line + 8, nullptr, 10);
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                r.residentBytes = std::strtoll(line + 6, nullptr, 10) * 1024;
        }
        std::fclose(status);
    }
    return r;
}

#endif

} // namespace platform
