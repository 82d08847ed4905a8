// A shared library loaded by its file name, with its exports looked up by name; released when
// the object goes. The controller library and the configuration library are loaded this way.
#pragma once

#include "platform/DynLib.h"

#include <stdexcept>
#include <string>

namespace simhost {

class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LoadedLibrary {
  public:
    // Throws LibraryError "<path>: cannot be loaded: <reason>".
    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The export of that name as a function of type F, or nullptr; a missing one is noted for
    // Require.
    template <class F> F Export(const char* name) {
        void* found = handle_ ? platform::GetExport(handle_, name) : nullptr;
        if (!found) missing_ += std::string(" ") + name;
        return reinterpret_cast<F>(found);
    }

    // After the exports were looked up: when one was missing, unloads the library and throws
    // LibraryError "<path>: not a <kind>, it lacks the export(s) <names>".
    void Require(const char* kind);

    // Unloads the library now (the destructor does it otherwise).
    void Release();

  private:
    std::string path_;
    platform::LibHandle handle_ = nullptr;
    std::string missing_;
};

} // namespace simhost
