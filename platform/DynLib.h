// Loading shared libraries by file name and looking up their exports.
#pragma once

#include <string>

namespace platform {

using LibHandle = void*;

// File name ending of shared libraries on this platform (".so" or ".dll").
const char* SharedLibrarySuffix();

// Loads a library by its file name. A plain name is searched the platform's way; on Linux the
// search path of the calling library (its RUNPATH) applies, so a library carrying RUNPATH $ORIGIN
// finds a sibling first. Returns nullptr on failure and puts the reason into *error.
LibHandle LoadLibraryByName(const std::string& fileName, std::string* error = nullptr);

// Loads a library from the directory of the module (executable or shared library) that contains
// the given address, by the absolute path of that directory: a library finds its sibling whatever
// the search path, and whoever calls the loader. Returns nullptr on failure and puts the reason
// into *error.
LibHandle LoadLibraryBeside(const void* addressInCallingModule, const std::string& fileName,
                            std::string* error = nullptr);

// Counts one more user of the module (executable or shared library) that contains the given
// address, so that it stays loaded until the handle is released with FreeLibraryHandle.
// Returns nullptr on failure and puts the reason into *error.
LibHandle PinModule(const void* addressInModule, std::string* error = nullptr);

// Looks up an exported symbol; nullptr when the library does not export it.
void* GetExport(LibHandle lib, const char* name);

// Releases a handle obtained from LoadLibraryByName.
void FreeLibraryHandle(LibHandle lib);

// Full path of the module (executable or shared library) that contains the given address.
std::string ModuleFileName(const void* addressInModule);

// File name (without directory) of the module that contains the given address.
std::string ModuleBaseName(const void* addressInModule);

} // namespace platform
