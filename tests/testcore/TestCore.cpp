// A stand-in core library for the controller library's tests. It records every call it gets by
// reporting it to the test program (function `testcore_event`, exported by the test executable),
// and lets the test program call the handed-over callbacks back while a command runs.
#include "abi/CoreAbi.h"
#include "abi/Export.h"
#include "platform/DynLib.h"

namespace {

using TLookup = void* (*)(int32_t index);
using THook = void (*)(const char* event, uint32_t arg, const char* text1, const char* text2,
                       TLookup lookup);

// The callbacks handed over, by index. Plain storage that is never destroyed: the library's
// finalizer still lets the test program call them back.
struct TSlot {
    int32_t index;
    void* fn;
};
TSlot gTable[128];
int gTableCount = 0;

[[maybe_unused]] void Store(int32_t index, void* fn) {
    for (int i = 0; i < gTableCount; ++i)
        if (gTable[i].index == index) {
            gTable[i].fn = fn;
            return;
        }
    if (gTableCount < static_cast<int>(sizeof gTable / sizeof gTable[0]))
        gTable[gTableCount++] = {index, fn};
}

void* Lookup(int32_t index) {
    for (int i = 0; i < gTableCount; ++i)
        if (gTable[i].index == index) return gTable[i].fn;
    return nullptr;
}

void Emit(const char* event, uint32_t arg, const char* text1 = "", const char* text2 = "") {
    if (auto hook = reinterpret_cast<THook>(platform::GetHostExport("testcore_event")))
        hook(event, arg, text1 ? text1 : "(null)", text2 ? text2 : "(null)", &Lookup);
}

__attribute__((constructor)) void OnLoad() {
    Emit("load", 0);
}
__attribute__((destructor)) void OnUnload() {
    Emit("unload", 0);
}

} // namespace

#ifndef TESTCORE_PARTIAL
MAVO_EXPORT void mavoInitVissimFkt(int32_t Index, void* fn) {
    Store(Index, fn);
    Emit("mavoInitVissimFkt", static_cast<uint32_t>(Index));
}
MAVO_EXPORT void mavoCalculate(uint32_t sc_no) {
    Emit("mavoCalculate", sc_no);
}
#endif

MAVO_EXPORT void mavoReadDataFiles(uint32_t sc_no, const char* filename1, const char* filename2) {
    Emit("mavoReadDataFiles", sc_no, filename1, filename2);
}
MAVO_EXPORT void mavoInit(uint32_t sc_no) {
    Emit("mavoInit", sc_no);
}
MAVO_EXPORT void mavoCleanup(uint32_t sc_no) {
    Emit("mavoCleanup", sc_no);
}
MAVO_EXPORT void mavoWriteSnapshotFile(uint32_t sc_no, const char* filename) {
    Emit("mavoWriteSnapshotFile", sc_no, filename);
}
MAVO_EXPORT void mavoReadSnapshotFile(uint32_t sc_no, const char* filename) {
    Emit("mavoReadSnapshotFile", sc_no, filename);
}
