// The examples a newcomer starts from run as their documentation says.
#include "SimhostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The minimal scenario is the starting point of one's own: it must run with no error and no
// warning at all, so that every warning in a copy of it comes from the copy's changes.
TEST(ExamplesTest, TheMinimalScenarioRunsCleanly) {
    simtest::TempDir work("examples-minimal");
    fs::copy(SIMHOST_EXAMPLES_DIR "/minimal", work / "minimal");
    const std::string out = work / "out";
    const int code = simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet", "--output",
                                          out, work / "minimal/minimal.scenario.xml"},
                                         work / "simhost.log", std::chrono::seconds(240));
    const std::string log = simtest::ReadFile(work / "simhost.log");
    ASSERT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
    const std::string summary = simtest::ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("errors: none"), std::string::npos) << summary;
    EXPECT_NE(summary.find("warnings: none"), std::string::npos) << summary;
    EXPECT_EQ(simtest::LineAfter(summary, "result:"), "             complete") << summary;
    // The protocol the configuration asks for is saved.
    EXPECT_TRUE(fs::is_regular_file(out + "/protokoll.txt"));
}

} // namespace
