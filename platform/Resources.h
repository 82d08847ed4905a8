// What the process holds of the system: open files, threads, memory; for watching that nothing
// grows when the simulator runs simulation after simulation in one process.
#pragma once

#include <cstdint>

namespace platform {

struct ProcessResources {
    // Open file descriptors (on Windows: open handles of every kind); -1 where unknown.
    int64_t openFiles = -1;
    int64_t threads = -1;
    // Resident memory (the working set on Windows).
    int64_t residentBytes = -1;
};

ProcessResources CurrentProcessResources();

} // namespace platform
