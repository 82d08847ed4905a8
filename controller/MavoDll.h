// Binding of the core library: loading it on first use, handing it the callbacks, forwarding the
// controller commands, and unloading it after the last initialized controller is cleaned up.
#pragma once

#include <cstdint>

namespace lsa {

// Loads the core, binds its exports and hands over the callbacks.
void LadeMavoDll();

// Command wrappers; each works on the controller of the current buffer.
void MavoReadDataFiles();
void MavoInit();
void MavoCalculate();
void MavoCleanup();
void MavoWriteSnapshotFile(const char* fileName);
void MavoReadSnapshotFile(const char* fileName);

// True while the core library is loaded and bound.
bool MavoDllLoaded();

} // namespace lsa
