// How the configuration library's modal windows are answered: by a person where one can, by a
// hook in the tests, and otherwise at once with their safe answer, the text going to standard
// error.
#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace config_gui {

// Who answers every modal window of the library instead of a person (tests): it gets the
// prepared window and returns its result (it may also exec() it and close it from a timer).
// An empty hook restores the normal behaviour.
using TModalHook = std::function<int(QDialog&)>;
void SetModalHook(TModalHook AHook);

// Runs the window modally and returns its result. A host program's config_gui_modal_hook
// (abi/HostHooks.h) gets it before a person would. Where nobody can answer, the window is not
// shown: ANote goes to standard error under the window's title, and ASafeResult is the answer.
int ExecModal(QDialog& ADialog, int ASafeResult, const QString& ANote);

// Runs a dialog window modally; nobody to answer means "Abbrechen" (QDialog::Rejected), and
// standard error says so.
int ExecDialog(QDialog& ADialog);

// An error box with one button "OK".
void ErrorBox(QWidget* AParent, const QString& AText);
// A confirmation box with "Ja" and "Nein"; true for "Ja". Nobody to answer means "Nein".
bool ConfirmBox(QWidget* AParent, const QString& AText);

} // namespace config_gui
