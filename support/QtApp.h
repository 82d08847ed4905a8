// The Qt application the libraries' windows live in. The simulator has none of its own: the core
// creates one on first use (on the offscreen platform where there is no display) and lets it
// process its events once per simulation step.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace support {

// Creates the application object if the process has none yet.
void EnsureQtApplication();
// Destroys the application object EnsureQtApplication created, when no window is left; the next
// EnsureQtApplication creates a new one. Call it when the last window is gone (the end of the
// controller list), not from a static destructor.
void ReleaseQtApplication();
// Handles pending window and timer events.
void ProcessQtEvents();
// The host runs in console mode (set by the core from the simulator's flag).
void SetConsoleMode(bool AValue);
// True when a person can answer a modal window: not console mode and a real display.
bool PersonCanAnswer();

// The German text in the user's language, for the windows.
QString QTr(const char* AGermanText);
// Widgets need the application object before the first of them is constructed: pass their
// parent through this.
QWidget* WithApplication(QWidget* AParent);

// "Beschreibung|Muster|..." pairs, the way file filters are written in the resource texts, as
// name filters of a file dialog.
QStringList NameFilters(const QString& AFilter);

} // namespace support
