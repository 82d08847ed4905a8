// The core's windows live on Qt's offscreen platform in the tests: nobody answers them.
#include "tests/common/Env.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testutil::SetEnv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
