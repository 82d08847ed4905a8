// The windows are tested for real, on Qt's offscreen platform, in one application object.
#include "panel/VissimBT.h"
#include "support/QtApp.h"

#include <QByteArray>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    support::EnsureQtApplication();
    // Every controller list of the tests gets the operator panel, as in the core library.
    SetVissimBTFactory(&TFrmVissimBT::Create);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
