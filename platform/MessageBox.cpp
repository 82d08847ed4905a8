#include "MessageBox.h"

#include "Display.h"
#include "DynLib.h"
#include "HostHooks.h"
#include "Process.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace platform {
namespace {

// The level of a warning for the host's protocol hook (abi/HostHooks.h).
constexpr int kHostWarningLevel = 2;

MessageBoxHook gModuleHook = nullptr;

MessageBoxHook ActiveHook() {
    if (gModuleHook) return gModuleHook;
    return reinterpret_cast<MessageBoxHook>(GetHostExport(MAVO_MESSAGE_BOX_HOOK_SYMBOL));
}

#ifndef _WIN32
bool OnPath(const std::string& program) {
    return !FindOnSearchPath(program).empty();
}

// Runs a desktop dialog program and waits for it; false when none could be run.
bool RunDialogProgram(const std::string& text, const std::string& caption, MsgIcon icon) {
    std::vector<std::string> args;
    if (OnPath("zenity")) {
        const char* kind = icon == MsgIcon::Error     ? "--error"
                           : icon == MsgIcon::Warning ? "--warning"
                                                      : "--info";
        args = {"zenity", kind, "--no-markup", "--title=" + caption, "--text=" + text};
    } else if (OnPath("kdialog")) {
        args = {"kdialog", "--title", caption, icon == MsgIcon::Error ? "--error" : "--msgbox",
                text};
    } else if (OnPath("xmessage")) {
        args = {"xmessage", "-center", "-title", caption, text};
    } else {
        return false;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}
#endif

} // namespace

void WriteToStandardError(const std::string& text, const std::string& caption) {
    // A host that follows the libraries' reports counts the line with their warnings (the real
    // simulator has no such hook); it is meant for a person now, so it is written all the same.
    ReportToHost(kHostWarningLevel, caption.empty() ? text : caption + ": " + text);
    WriteNoteToStandardError(text, caption);
}

void WriteNoteToStandardError(const std::string& text, const std::string& caption) {
    std::string line = caption.empty() ? text : caption + ": " + text;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ShowMessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    if (MessageBoxHook hook = ActiveHook()) {
        hook(text.c_str(), caption.c_str(), static_cast<int>(icon));
        return;
    }
#ifdef _WIN32
    UINT flags = MB_OK | MB_TOPMOST | MB_TASKMODAL;
    if (icon == MsgIcon::Error) flags |= MB_ICONERROR;
    if (icon == MsgIcon::Warning) flags |= MB_ICONWARNING;
    if (icon == MsgIcon::Information) flags |= MB_ICONINFORMATION;
    // MessageBoxW answers 0 when it cannot show the box; the text must not get lost then.
    if (HasDisplay() &&
        MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), flags) != 0)
        return;
    WriteToStandardError(text, caption);
#else
    if (HasDisplay() && RunDialogProgram(text, caption, icon)) return;
    WriteToStandardError(text, caption);
#endif
}

void SetMessageBoxHook(MessageBoxHook hook) {
    gModuleHook = hook;
}

} // namespace platform
