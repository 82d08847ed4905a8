// The values the controller library keeps for all controllers together. Its exports are
// declared in abi/ControllerAbi.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lsa {

// Values the host sets once for all controllers; the core reads them through its callbacks.
struct TLibraryValues {
    double simTime = 0.0;
    char timeOfDay[12] = "hh:mm:ss.s";
    int32_t startDate = 0;
    char snapshotBase[256] = "";
    bool consoleMode = false;
    int32_t runNumber = 0;
};

TLibraryValues& Library();

// Copies a text into a fixed field, cut to the field's size less one, always zero-terminated.
void CopyCut(char* dest, std::size_t destSize, const char* src);

} // namespace lsa
