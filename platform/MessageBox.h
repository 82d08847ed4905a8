// Modal message boxes, and where they go when nobody can answer them.
#pragma once

#include "Display.h"
#include "abi/HostHooks.h"

#include <string>

namespace platform {

// The numbers are those a host's message box hook gets (abi/HostHooks.h).
enum class MsgIcon {
    None = mbiNone,
    Error = mbiError,
    Warning = mbiWarning,
    Information = mbiInformation
};

// A hook that receives every message box instead of the screen: the host program's
// platform_message_box_hook, or one set for this module.
using MessageBoxHook = TMessageBoxHook;

// Shows a modal, topmost message box without an owner window and waits until it is confirmed.
// Where no person can answer (no display), the text goes to standard error instead.
void ShowMessageBox(const std::string& text, const std::string& caption,
                    MsgIcon icon = MsgIcon::Error);

// Writes a message meant for a person to standard error (console mode, no display); the host
// program's protocol hook learns of it as a warning.
void WriteToStandardError(const std::string& text, const std::string& caption);

// The same line on standard error, kept from the host's protocol hook: a note on something still
// under way, which is no warning of its own.
void WriteNoteToStandardError(const std::string& text, const std::string& caption);

// Replaces the hook for this module (nullptr: back to the host's hook or the screen).
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace platform
