// The windows of the core as the core sees them: the operator panel of each controller list, the
// error dialog, and the window system's events. The library that puts the core together hands an
// implementation to each controller list; without one the core runs with no windows at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IVissimBT;
class TVissimSCList;

// The two buttons of the error dialog.
enum class TErrorAnswer {
    Continue, // "Fortfahren"
    Stop,     // "Abbrechen", also closing the dialog
};

class IVissimWindows {
  public:
    virtual ~IVissimWindows() = default;

    // The operator panel of a new controller list.
    virtual std::unique_ptr<IVissimBT> CreatePanel(TVissimSCList& AOwner) = 0;
    // The modal error dialog with its details. AShowError is the check box "Keine weiteren
    // Fehler anzeigen" (inverted): read before, written after. Where nobody can answer, the
    // text goes to standard error and the answer is Continue.
    virtual TErrorAnswer ShowError(const std::string& AMessage, bool& AShowError,
                                   const std::vector<std::string>& ADetails) = 0;
    // The simulator's console mode: nobody can answer a window.
    virtual void SetConsoleMode(bool AValue) = 0;
    // Lets the windows handle what waited during the host's call.
    virtual void ProcessEvents() = 0;
    // The last controller list is gone and the core may be unloaded next.
    virtual void Release() = 0;
};
