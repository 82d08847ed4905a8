#include "QtApp.h"

#include "support/Translate.h"

#include "platform/DynLib.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QString>

#include <memory>

namespace support {
namespace {

bool gConsoleMode = false;

// The application object this library created (none when the host brought its own).
//
// It is never destroyed by a static destructor: at the process's end Qt's own statics are gone
// by then, and destroying the application after them crashes. ReleaseQtApplication ends it at a
// safe time; whatever is still owned at the end is left to the operating system on purpose.
struct OwnedApplication {
    std::unique_ptr<QApplication> app;
    ~OwnedApplication() { (void)app.release(); }
};
OwnedApplication gOwned;

// QApplication keeps references to argc and argv for its whole life.
int gArgc = 1;
char gArg0[] = "Vissim2Mavo";
char* gArgv[] = {gArg0, nullptr};

} // namespace

void EnsureQtApplication() {
    if (QCoreApplication::instance()) return;
    // Without a display the windows still exist (the start-up logic needs them), they are just
    // never seen.
    if (!platform::HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's plug-ins (the platform integration above all) lie beside this library, which need not
    // be the host program's folder.
    const std::string ownFolder =
        platform::ModuleDirectory(reinterpret_cast<const void*>(&EnsureQtApplication));
    if (!ownFolder.empty()) QCoreApplication::addLibraryPath(QString::fromStdString(ownFolder));
    gArgc = 1;
    gOwned.app = std::make_unique<QApplication>(gArgc, gArgv);
    // The host decides when the process ends, not the last closed window.
    QApplication::setQuitOnLastWindowClosed(false);
}

void ReleaseQtApplication() {
    if (!gOwned.app) return;
    // A window still open (the host's or a leftover) needs the application.
    if (!QApplication::topLevelWidgets().isEmpty()) return;
    gOwned.app.reset();
}

void ProcessQtEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Outside an event loop deferred deletions would wait forever.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SetConsoleMode(bool AValue) {
    gConsoleMode = AValue;
}

bool PersonCanAnswer() {
    if (gConsoleMode) return false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return platform::HasDisplay();
    const QString platformName = QGuiApplication::platformName();
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

QString QTr(const char* AGermanText) {
    return QString::fromStdString(support::Tr(AGermanText));
}

QWidget* WithApplication(QWidget* AParent) {
    EnsureQtApplication();
    return AParent;
}

QStringList NameFilters(const QString& AFilter) {
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << description;
    }
    return filters;
}

} // namespace support
