// A core library that does nothing: the controller library's own cost per step is measured
// against it.
#include <cstdint>

#define NULLCORE_EXPORT extern "C" __attribute__((visibility("default")))

NULLCORE_EXPORT void mavoInitVissimFkt(int32_t, void*) {}
NULLCORE_EXPORT void mavoReadDataFiles(uint32_t, const char*, const char*) {}
NULLCORE_EXPORT void mavoInit(uint32_t) {}
NULLCORE_EXPORT void mavoCalculate(uint32_t) {}
NULLCORE_EXPORT void mavoCleanup(uint32_t) {}
NULLCORE_EXPORT void mavoWriteSnapshotFile(uint32_t, const char*) {}
NULLCORE_EXPORT void mavoReadSnapshotFile(uint32_t, const char*) {}
