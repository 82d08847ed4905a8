// A library that, like the core, brings up its own Qt application on first use.
#include "abi/Export.h"
#include "support/QtApp.h"
#include "support/StartForm.h"

#include <QCoreApplication>

#include <memory>

// Shows and frees a start window, as one simulation run does; returns whether an application
// object was there for it.
MAVO_EXPORT bool ShowStartWindowOnce() {
    support::EnsureQtApplication();
    const bool hadApplication = QCoreApplication::instance() != nullptr;
    {
        auto window = std::make_unique<TFrmStart>(nullptr, true);
        window->show();
        window->SetProgress("Einmal");
        support::ProcessQtEvents();
    }
    support::ProcessQtEvents();
    support::ReleaseQtApplication();
    return hadApplication && QCoreApplication::instance() == nullptr;
}
