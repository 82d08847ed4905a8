// Error reporting of the controller library: general and internal errors (message box and a
// sticky error flag), runtime warnings written once each to the error file, and the summary
// shown when the library is unloaded.
#pragma once

#include <cstdint>
#include <string>

namespace lsa {

// Warning kinds of Laufzeitfehler.
inline constexpr int kWarnSignalGroup = 2;
inline constexpr int kWarnDetector = 4;

inline constexpr const char* kTextOutOfMemory = "Vorhandener Speicher reicht nicht aus!";
inline constexpr const char* kTextUnknownState = "Unbekanntes Signalbild";
inline constexpr const char* kTextBadCommand = "Unzulässiges Kommando";
inline constexpr const char* kTextTooManyDetectors = "Zu viele Detektoren (maximal %lu möglich).";
inline constexpr const char* kTextTooManySignalGroups =
    "Zu viele Signalgruppen (maximal %lu möglich).";

// The library's own file name ("Mavo_Vissim.so"), used as caption and for the error file.
const std::string& LibraryFileName();

// General error: message box (standard error in console mode) and the error flag.
// functionName may be null when the caller has none to give.
void AllgemeinerFehler(const char* functionName, const std::string& reason);

// Internal error: as a general error, with its own title.
void InternerFehler(const char* functionName, const std::string& reason);

// Runtime warning about an unknown signal group (kind 2) or detector (kind 4) number; written
// once per pair of current controller and number to the error file.
void Laufzeitfehler(int kind, const char* functionName, uint32_t number);

// Appends 8-bit text (in the default ANSI code page) to the error file, creating it first.
void SchreibeFehlerdatei(const std::string& text);

// Closes the error file at unload and tells the user that warnings were written.
void SchliesseFehlerdatei();

// A message for a person: the error file in console mode, a message box otherwise. The text is
// 8-bit text in the default ANSI code page, as the core hands it over. Sets no flag.
void ScreenMessage(const std::string& ansiText);

bool ErrorFlag();
// Name of the error file once it has been formed, else empty.
const std::string& ErrorFileName();

} // namespace lsa
