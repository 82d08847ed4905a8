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

// Loads a library from the folder of the module (executable or shared library) that contains the
// given address, by its absolute path: a library finds its siblings wherever it was loaded from,
// whatever the host's search path. On Windows the folder is also searched first for the
// libraries the loaded one depends on. Returns nullptr on failure and puts the reason into
// *error.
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

// Looks up a symbol the host program exports (on Linux: any symbol of the global scope, such as
// those of an executable linked with --export-dynamic; MAVO_EXPORT of abi/Export.h marks them);
// nullptr when there is none.
void* GetHostExport(const char* name);

// Full path of the module (executable or shared library) that contains the given address.
std::string ModuleFileName(const void* addressInModule);

// The directory of ModuleFileName, ending in the path delimiter; empty when unknown.
std::string ModuleDirectory(const void* addressInModule);

// File name (without directory) of the module that contains the given address.
std::string ModuleBaseName(const void* addressInModule);

} // namespace platform
