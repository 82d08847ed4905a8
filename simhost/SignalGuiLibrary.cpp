#include "SignalGuiLibrary.h"

#include "ControllerLibrary.h"

namespace simhost {

SignalGuiLibrary::SignalGuiLibrary(const std::string& path) {
    std::string error;
    handle_ = platform::LoadLibraryByName(path, &error);
    if (!handle_) throw LibraryError(path + ": cannot be loaded: " + error);
    set_ = reinterpret_cast<TSetValue>(platform::GetExport(handle_, "SignalGUISetValue"));
    get_ = reinterpret_cast<TGetValue>(platform::GetExport(handle_, "SignalGUIGetValue"));
    command_ = reinterpret_cast<TCommand>(platform::GetExport(handle_, "SignalGUIExecuteCommand"));
    if (!set_ || !get_ || !command_) {
        std::string missing;
        if (!set_) missing += " SignalGUISetValue";
        if (!get_) missing += " SignalGUIGetValue";
        if (!command_) missing += " SignalGUIExecuteCommand";
        platform::FreeLibraryHandle(handle_);
        throw LibraryError(path + ": not a signal-GUI library, it lacks the export(s)" + missing);
    }
}

SignalGuiLibrary::~SignalGuiLibrary() {
    platform::FreeLibraryHandle(handle_);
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
