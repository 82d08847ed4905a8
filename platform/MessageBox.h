// Modal message boxes, and where they go when nobody can answer them.
#pragma once

#include "Display.h"

#include <string>

namespace platform {

enum class MsgIcon { None = 0, Error = 1, Warning = 2, Information = 3 };

// Signature of a hook that receives every message box instead of the screen. Texts are UTF-8.
using MessageBoxHook = void (*)(const char* text, const char* caption, int icon);

// A host program (a test runner, for instance) may export a C function with this name and the
// MessageBoxHook signature; every message box of every library of the process then goes there.
inline constexpr const char* kMessageBoxHookSymbol = "platform_message_box_hook";

// Shows a modal, topmost message box without an owner window and waits until it is confirmed.
// Where no person can answer (no display), the text goes to standard error instead.
void ShowMessageBox(const std::string& text, const std::string& caption,
                    MsgIcon icon = MsgIcon::Error);

// Writes a message meant for a person to standard error (console mode, no display).
void WriteToStandardError(const std::string& text, const std::string& caption);

// Replaces the hook for this module (nullptr: back to the host's hook or the screen).
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace platform
