/*
 * Tests the start window's fixed texts and grey contact line. It is frameless, the size of its
 * picture, and centred on the primary screen, and it stays on top only in the splash variant. For
 * progress text, only the last call shows. The progress bar stays hidden until ShowProgressBar is
 * called, and Escape closes the window. Several checks go through the IStartProgress interface
 * rather than the concrete type, so both call paths are covered.
 */
#include "support/StartForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(StartFormTest, ShowsProductLineAndStartText) {
    TFrmStart start(nullptr, true);
    EXPECT_EQ(start.laBuild->text(),
              "MAVO+-VELX für VISSIM  " + QString::fromStdString(TFrmStart::CoreVersion()));
    EXPECT_EQ(start.laStart->text(), "Bitte warten! Das Programm wird gestartet ...");
    EXPECT_EQ(start.StartLabel(), "Bitte warten! Das Programm wird gestartet ...");
    EXPECT_EQ(start.laContact->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    start.show();
    // The window must be exposed first, so that the hidden bar is tested inside a window that is
    // actually shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
    EXPECT_FALSE(start.pbProgress->isVisible()); // never stepped: no bar
}

TEST(StartFormTest, BorderlessOnTopAsSplashAndCentred) {
    for (bool splash : {true, false}) {
        TFrmStart start(nullptr, splash);
        EXPECT_TRUE(start.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(start.windowFlags().testFlag(Qt::WindowStaysOnTopHint), splash);
        const auto* picture = start.findChild<QLabel*>("imgPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(start.size(), picture->pixmap().size()); // the window is the picture's size
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint offset = start.geometry().center() - screen.center();
        // A tolerance of 2 allows a half-pixel rounding on each axis when the window or screen has
        // an odd width or height.
        EXPECT_LE(offset.manhattanLength(), 2) << "splash " << splash;
    }
}

TEST(StartFormTest, OnlyTheLastProgressTextShows) {
    TFrmStart start(nullptr, true);
    start.show();
    // Both calls pass a position and a flag, 10/false and then 20/true. Neither call makes the bar
    // appear, and only the text of the later call remains.
    start.SetProgress("Initialisiere Signalcontroller 1...", 10, false);
    start.SetProgress("Initialisiere Signalcontroller 2...", 20, true);
    EXPECT_EQ(start.laStart->text(), "Initialisiere Signalcontroller 2...");
    IStartProgress& progress = start;
    progress.SetProgress("VELX Server wird gestartet");
    EXPECT_EQ(progress.StartLabel(), "VELX Server wird gestartet");
    EXPECT_FALSE(start.pbProgress->isVisible()); // the extra arguments change nothing
}

TEST(StartFormTest, ProgressBarOfTheServerStart) {
    TFrmStart start(nullptr, true);
    start.show();
    IStartProgress& progress = start;
    // The bar's range runs from 0 to the first argument, and its value starts at the second.
    progress.ShowProgressBar(30, 0);
    EXPECT_TRUE(start.pbProgress->isVisible());
    EXPECT_EQ(start.pbProgress->minimum(), 0);
    EXPECT_EQ(start.pbProgress->maximum(), 30);
    EXPECT_EQ(start.pbProgress->value(), 0);
    progress.SetProgressPosition(12);
    EXPECT_EQ(start.pbProgress->value(), 12);
    progress.HideProgressBar();
    EXPECT_FALSE(start.pbProgress->isVisible());
}

TEST(StartFormTest, EscapeClosesTheWindow) {
    TFrmStart start(nullptr, true);
    start.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
    // A key other than Escape leaves the window open, so closing is tied to Escape rather than to
    // any key press.
    QTest::keyClick(&start, Qt::Key_A);
    EXPECT_TRUE(start.isVisible());
    QTest::keyClick(&start, Qt::Key_Escape);
    EXPECT_FALSE(start.isVisible());
}

} // namespace
