// The windows are tested for real, on Qt's offscreen platform, in one application object.
#include "support/QtApp.h"

#include <QByteArray>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    support::EnsureQtApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
