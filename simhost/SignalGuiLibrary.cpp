/*
 * Loads the configuration library at a path and looks up its three exports by name. Require runs
 * only after all three lookups and is given a text naming the library's role. Each method passes
 * its arguments to the matching export unchanged and returns its result.
 */
#include "SignalGuiLibrary.h"

namespace simhost {

SignalGuiLibrary::SignalGuiLibrary(const std::string& path) : library_(path) {
    set_ = library_.Export<TSignalGUISetValue>("SignalGUISetValue");
    get_ = library_.Export<TSignalGUIGetValue>("SignalGUIGetValue");
    command_ = library_.Export<TSignalGUIExecuteCommand>("SignalGUIExecuteCommand");
    library_.Require("signal-GUI library");
}

int SignalGuiLibrary::SetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2,
                               int32_t intValue, double realValue, const char* text) {
    return set_(type, sc, idx1, idx2, intValue, realValue, text);
}

int SignalGuiLibrary::GetValue(uint32_t type, uint32_t sc, uint32_t idx1, uint32_t idx2,
                               int32_t* intOut, double* realOut, char* textOut) {
    return get_(type, sc, idx1, idx2, intOut, realOut, textOut);
}

int SignalGuiLibrary::Command(uint32_t number, uint32_t sc) {
    return command_(number, sc);
}

} // namespace simhost
