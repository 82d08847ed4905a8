// The controller library's exports and the values it keeps for all controllers together.
#pragma once

#include <cstdint>

extern "C" {
#if defined(_WIN32)
#define MAVO_VISSIM_EXPORT __declspec(dllexport)
#else
#define MAVO_VISSIM_EXPORT __attribute__((visibility("default")))
#endif

MAVO_VISSIM_EXPORT int32_t ControllerSetValue(int32_t value_type, int32_t sc_no, int32_t idx1,
                                              int32_t idx2, int32_t int_value, double real_value,
                                              char* ansi_value);
MAVO_VISSIM_EXPORT int32_t ControllerGetValue(int32_t value_type, int32_t sc_no, int32_t idx1,
                                              int32_t idx2, int32_t* int_out, double* real_out,
                                              char* ansi_out);
MAVO_VISSIM_EXPORT int32_t ControllerExecuteCommand(int32_t command, int32_t sc_no);
}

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
