// The configuration library's windows are tested for real, on Qt's offscreen platform, in one
// application object that belongs to the test program (as a host's own would: the library
// leaves it alone); the host's 8-bit texts are Windows-1252.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("MAVO_ANSI_CODEPAGE", "1252", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
