/*
 * Checks the shared Qt test support. Ensuring an application keeps the QApplication that is
 * already running. Under the offscreen platform, no person counts as able to answer in either
 * console mode. Processing events runs zero-delay timers and deferred deletions.
 */
#include "support/QtApp.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(QtAppTest, EnsureKeepsTheExistingApplication) {
    QCoreApplication* before = QCoreApplication::instance();
    ASSERT_NE(before, nullptr);
    support::EnsureQtApplication();
    EXPECT_EQ(QCoreApplication::instance(), before);
    EXPECT_NE(qobject_cast<QApplication*>(before), nullptr);
}

TEST(QtAppTest, NobodyAnswersOffscreenNorInConsoleMode) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    for (bool console : {false, true}) {
        support::SetConsoleMode(console);
        EXPECT_FALSE(support::PersonCanAnswer()) << "console mode " << console;
    }
    // Resets console mode so that later tests in the same process do not inherit it.
    support::SetConsoleMode(false);
}

TEST(QtAppTest, ProcessEventsRunsTimersAndDeferredDeletes) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    support::ProcessQtEvents();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(doomed.isNull());
}

} // namespace
