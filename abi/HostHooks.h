/* Functions a host program (the stand-in simulator, a test) may export by these names; the
   libraries look them up at run time and, when they are there, hand them what they would
   otherwise show or decide themselves. The real simulator exports none of them. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Every protocol line of level warning or worse and every error the libraries report, with the
   level (0 critical, 1 error, 2 warning, 3 notice) and the text without time stamp. The answer
   says what the libraries do with the line. */
#define MAVO_PROTOCOL_HOOK_SYMBOL "platform_protocol_hook"
typedef int TProtocolHookFn(int level, const char* text);
typedef TProtocolHookFn* TProtocolHook;
TProtocolHookFn platform_protocol_hook;

typedef enum THostAnswer {
    haNone = 0,     /* no hook, or the host leaves the line to the libraries */
    haContinue = 1, /* the host has taken the line; an error dialog counts as "Fortfahren" */
    haStop = 2      /* the host has taken the line; an error dialog counts as "Abbrechen" */
} THostAnswer;

/* Every message box of every library of the process, instead of the screen. Texts are UTF-8. */
#define MAVO_MESSAGE_BOX_HOOK_SYMBOL "platform_message_box_hook"
typedef void TMessageBoxHookFn(const char* text, const char* caption, int icon);
typedef TMessageBoxHookFn* TMessageBoxHook;
TMessageBoxHookFn platform_message_box_hook;

typedef enum TMessageBoxIcon {
    mbiNone = 0,
    mbiError = 1,
    mbiWarning = 2,
    mbiInformation = 3
} TMessageBoxIcon;

/* Every modal window of the configuration library (a QDialog*), before a person would get it.
   The result is the window's, or -1 to leave the window to the library. */
#define MAVO_MODAL_HOOK_SYMBOL "config_gui_modal_hook"
typedef int THostModalHookFn(void* ADialog);
typedef THostModalHookFn* THostModalHook;
THostModalHookFn config_gui_modal_hook;

#ifdef __cplusplus
} /* extern "C" */
#endif
