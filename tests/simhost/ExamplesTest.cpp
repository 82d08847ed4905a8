// The examples a newcomer starts from run as their documentation says.
#include "SimhostTestSupport.h"
#include "simhost/CsvTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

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

// K102's figures for its western approach, the eastbound platoons from K101.
struct Eastbound {
    double delay = 0.0;
    double arrivalsOnGreen = 0.0;
};

Eastbound EastboundAtK102(const std::string& out) {
    const simhost::CsvTable t =
        simhost::ParseCsv(simtest::ReadFile(out + "/summary.csv"), "summary.csv");
    for (const auto& row : t.rows)
        if (row[t.Require("controller")] == "102" && row[t.Require("signal_group")] == "1")
            return {std::stod(row[t.Require("mean_delay_s")]),
                    std::stod(row[t.Require("arrivals_on_green")])};
    ADD_FAILURE() << "no row of K102's signal group 1 in " << out;
    return {};
}

// The example corridor carries its traffic from junction to junction: with K102's green in the
// peak program 18 s after K101's (the drive from stop line to stop line) the eastbound platoons
// arrive on green; half a cycle (50 s) later they wait, on the same seeds.
TEST(ExamplesTest, TheCorridorsGreenWaveShowsInK102sEastboundFigures) {
    simtest::TempDir work("examples-wave");
    const std::string scenario = simtest::CopyExample(work);
    const std::string supply = work / "hauptstrasse/velx_supply.xml";
    const std::string original = simtest::ReadFile(supply);
    const std::string peak = "<Plan number=\"2\" name=\"SP2 Spitze\" cycle=\"100\" offset=\"20\">";
    const std::size_t k102 = original.find("fnr=\"102\"");
    ASSERT_NE(k102, std::string::npos);
    const std::size_t at = original.find(peak, k102);
    ASSERT_NE(at, std::string::npos);
    for (const int seed : {1, 2}) {
        Eastbound figures[2];
        for (const int offset : {18, 68}) {
            std::string text = original;
            text.replace(at, peak.size(),
                         "<Plan number=\"2\" name=\"SP2 Spitze\" cycle=\"100\" offset=\"" +
                             std::to_string(offset) + "\">");
            simtest::WriteFile(supply, text);
            const std::string out =
                work / ("out-" + std::to_string(offset) + "-" + std::to_string(seed));
            // The peak program runs until 9:00, 1,800 s into the run.
            ASSERT_EQ(simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet",
                                           "--duration", "1500", "--warm-up", "300", "--seed",
                                           std::to_string(seed), "--output", out, scenario},
                                          work / "simhost.log", std::chrono::seconds(240)),
                      0)
                << simtest::ReadFile(work / "simhost.log");
            figures[offset == 18 ? 0 : 1] = EastboundAtK102(out);
        }
        const Eastbound& wave = figures[0];
        const Eastbound& against = figures[1];
        EXPECT_LT(wave.delay + 5.0, against.delay) << "seed " << seed;
        EXPECT_GT(wave.arrivalsOnGreen, against.arrivalsOnGreen + 0.2) << "seed " << seed;
    }
}

} // namespace
