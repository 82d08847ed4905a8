/*
 * Loads a library by path and throws with the platform's reason on failure. Require unloads it and
 * throws when Export noted any missing name. Release nulls the handle, so the destructor's call
 * after it does nothing.
 */
#include "LoadedLibrary.h"

namespace simhost {

LoadedLibrary::LoadedLibrary(const std::string& path) : path_(path) {
    std::string error;
    handle_ = platform::LoadLibraryByName(path, &error);
    if (!handle_) throw LibraryError(path + ": cannot be loaded: " + error);
}

LoadedLibrary::~LoadedLibrary() {
    Release();
}

void LoadedLibrary::Require(const char* kind) {
    if (missing_.empty()) return;
    Release();
    throw LibraryError(path_ + ": not a " + kind + ", it lacks the export(s)" + missing_);
}

void LoadedLibrary::Release() {
    if (handle_) platform::FreeLibraryHandle(handle_);
    handle_ = nullptr;
}

} // namespace simhost
