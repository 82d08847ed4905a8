// A core library that does nothing: the controller library's own cost per step is measured
// against it.
#include "abi/CoreAbi.h"
#include "abi/Export.h"

#include <cstdint>

MAVO_EXPORT void mavoInitVissimFkt(int32_t, void*) {}
MAVO_EXPORT void mavoReadDataFiles(uint32_t, const char*, const char*) {}
MAVO_EXPORT void mavoInit(uint32_t) {}
MAVO_EXPORT void mavoCalculate(uint32_t) {}
MAVO_EXPORT void mavoCleanup(uint32_t) {}
MAVO_EXPORT void mavoWriteSnapshotFile(uint32_t, const char*) {}
MAVO_EXPORT void mavoReadSnapshotFile(uint32_t, const char*) {}
