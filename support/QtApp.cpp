#include "QtApp.h"

#include "support/Translate.h"

#include "platform/DynLib.h"
#include "platform/MessageBox.h"
#include "platform/Probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWindow>

#include <memory>
#include <string>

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
char gArg1[] = "-platform";
std::string gPlatforms;
char* gArgv[] = {gArg0, gArg1, nullptr, nullptr};

bool IsHeadless(const QString& APlatform) {
    return APlatform == QLatin1String("offscreen") || APlatform == QLatin1String("minimal");
}

// Qt tries the next platform of the list when one cannot start, but some end the process instead
// (those that drive the hardware directly: "could not find DRM device"): those are tried first in
// a copy of the process.
bool StartsOrFailsQuietly(const QString& APlatforms) {
    static const QStringList kQuiet = {QStringLiteral("xcb"),         QStringLiteral("wayland"),
                                       QStringLiteral("wayland-egl"), QStringLiteral("windows"),
                                       QStringLiteral("offscreen"),   QStringLiteral("minimal")};
    bool allQuiet = true;
    for (const QString& entry : APlatforms.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        allQuiet = allQuiet && kQuiet.contains(entry.section(QLatin1Char(':'), 0, 0).toLower());
    if (allQuiet) return true;
    const std::string platforms = APlatforms.toStdString();
    const platform::ProbeOutcome outcome = platform::TryInCopyOfProcess(
        [&platforms] {
            int argc = 3;
            char arg0[] = "probe";
            char arg1[] = "-platform";
            std::string arg2 = platforms;
            char* argv[] = {arg0, arg1, arg2.data(), nullptr};
            QGuiApplication probe(argc, argv);
            // Some start without a screen and end the process at the first window.
            if (!QGuiApplication::primaryScreen()) return false;
            QWindow window;
            window.create();
            return true;
        },
        10000);
    return outcome == platform::ProbeOutcome::Succeeded ||
           outcome == platform::ProbeOutcome::Unsupported;
}

// The platform integrations to try, in order, and what to say when only the last one, the
// offscreen one, starts. Qt ends the process when none of them starts; offscreen always does.
struct PlatformChoice {
    std::string platforms;
    QString fallbackNote;
};

PlatformChoice ChoosePlatforms() {
    const QString forced = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!forced.isEmpty()) {
        if (IsHeadless(forced)) return {forced.toStdString(), {}};
        const QString note = QTr("Die Qt-Plattform \"%1\" (QT_QPA_PLATFORM) kann nicht starten: "
                                 "die Fenster werden nicht gezeigt")
                                 .arg(forced);
        if (!StartsOrFailsQuietly(forced)) return {"offscreen", note};
        return {forced.toStdString() + ";offscreen", note};
    }
    const platform::DisplayState display = platform::ProbeDisplay();
    // Without a display the windows still exist (the start-up logic needs them), they are just
    // never seen.
    if (!display.usable) {
        if (!display.unreachable) return {"offscreen", {}};
        return {"offscreen", QTr("Die Anzeige ist nicht erreichbar (%1): die Fenster werden nicht "
                                 "gezeigt")
                                 .arg(QString::fromStdString(display.why))};
    }
    return {display.qtPlatforms + ";offscreen",
            QTr("Die Anzeige kann nicht benutzt werden: die Fenster werden nicht gezeigt")};
}

} // namespace

void EnsureQtApplication() {
    if (QCoreApplication::instance()) return;
    // Qt's plug-ins (the platform integration above all) lie beside this library, which need not
    // be the host program's folder.
    const std::string ownFolder =
        platform::ModuleDirectory(reinterpret_cast<const void*>(&EnsureQtApplication));
    if (!ownFolder.empty()) QCoreApplication::addLibraryPath(QString::fromStdString(ownFolder));
    // A display that is gone, or a platform that cannot start, must not end the host's process:
    // the offscreen platform is always the last resort, and the person learns why.
    const PlatformChoice choice = ChoosePlatforms();
    // Without a display the process stays offscreen, also for the windows made later.
    if (choice.platforms == "offscreen" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gPlatforms = choice.platforms;
    // Qt takes the options it knows out of argv: set all of it anew each time.
    gArgv[0] = gArg0;
    gArgv[1] = gArg1;
    gArgv[2] = gPlatforms.data();
    gArgv[3] = nullptr;
    gArgc = 3;
    gOwned.app = std::make_unique<QApplication>(gArgc, gArgv);
    // The host decides when the process ends, not the last closed window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Once: the library may make a new application for every dialog.
    static bool noted = false;
    if (!noted && !choice.fallbackNote.isEmpty() && IsHeadless(QGuiApplication::platformName())) {
        noted = true;
        platform::WriteToStandardError(
            choice.fallbackNote.toStdString(),
            platform::ModuleBaseName(reinterpret_cast<const void*>(&EnsureQtApplication)));
    }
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
