/*
 * Wraps a loaded controller library behind ControllerApi. The constructor looks up the three
 * exports and then lets LoadedLibrary::Require throw when the library is not usable. Each call
 * forwards to its export. Once Release has cleared the pointers, every call answers 0 without
 * reaching the library, so the same object stays callable after the unload.
 */
#include "ControllerLibrary.h"

#include <string>
#include <vector>

namespace simhost {

ControllerLibrary::ControllerLibrary(const std::string& path) : library_(path) {
    set_ = library_.Export<TControllerSetValue>("ControllerSetValue");
    get_ = library_.Export<TControllerGetValue>("ControllerGetValue");
    command_ = library_.Export<TControllerExecuteCommand>("ControllerExecuteCommand");
    // Require runs only after all three lookups, so one check covers the file and every export
    // together.
    library_.Require("controller library");
}

ControllerLibrary::~ControllerLibrary() {
    Release();
}

// The library is unloaded first and the three pointers cleared after. SetValue, GetValue and
// Command then answer 0 instead of calling into code that is no longer loaded. The destructor
// calls this again after an explicit Release and finds the pointers already null.
void ControllerLibrary::Release() {
    library_.Release();
    set_ = nullptr;
    get_ = nullptr;
    command_ = nullptr;
}

int32_t ControllerLibrary::SetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2,
                                    int32_t intValue, double realValue, const char* text) {
    if (!set_) return 0;
    // The export takes a writable text; it only reads it.
    std::vector<char> copy;
    // The copy takes the length plus one, so the terminating zero comes along and the export gets
    // a complete C string in writable memory. A null text stays null.
    if (text) copy.assign(text, text + std::char_traits<char>::length(text) + 1);
    return set_(type, sc, idx1, idx2, intValue, realValue, text ? copy.data() : nullptr);
}

int32_t ControllerLibrary::GetValue(int32_t type, int32_t sc, int32_t idx1, int32_t idx2,
                                    int32_t* intOut, double* realOut, char* textOut) {
    return get_ ? get_(type, sc, idx1, idx2, intOut, realOut, textOut) : 0;
}

int32_t ControllerLibrary::Command(int32_t command, int32_t sc) {
    return command_ ? command_(command, sc) : 0;
}

} // namespace simhost
