// UTF-8 and the UTF-16 texts of the Windows API (file names, window texts, command lines).
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace platform {

// Malformed UTF-8 becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// The full path of a loaded module (nullptr: the program) in UTF-8, from its wide name: the ANSI
// form would lose every character outside the ANSI code page. Empty when it cannot be had.
std::string ModuleHandlePath(void* module);

// The system's text for an error code of GetLastError, in UTF-8.
std::string SystemErrorText(unsigned long code);

} // namespace platform

#endif
