// One coupled run: simhost with the real controller library and core against the real VELX
// server, on the example scenario.
#include "SimhostTestSupport.h"
#include "tests/velx_server/VelxServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;

struct Row {
    double time;
    int controller;
    int signalGroup;
    std::string state;
    int code;
    int cycleSecond; // -1 for the initial rows
    int program;
};

std::vector<Row> ReadTimeline(const std::string& path) {
    std::vector<Row> rows;
    std::istringstream in(ReadFile(path));
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x);
        if (f.size() == 5) f.push_back(""); // empty trailing fields of the initial rows
        if (f.size() == 6) f.push_back("");
        EXPECT_EQ(f.size(), 7u) << line;
        if (f.size() != 7) continue;
        rows.push_back({std::stod(f[0]), std::stoi(f[1]), std::stoi(f[2]), f[3], std::stoi(f[4]),
                        f[5].empty() ? -1 : std::stoi(f[5]), f[6].empty() ? -1 : std::stoi(f[6])});
    }
    return rows;
}

// Cycle seconds at which a signal group turned `state` in a program.
std::vector<int> CycleSecondsOf(const std::vector<Row>& rows, int controller, int signalGroup,
                                const std::string& state, int program) {
    std::vector<int> out;
    for (const auto& r : rows)
        if (r.controller == controller && r.signalGroup == signalGroup && r.state == state &&
            r.cycleSecond >= 0 && r.program == program)
            out.push_back(r.cycleSecond);
    return out;
}

// When a signal group turned `state` in a program.
std::vector<double> TimesOf(const std::vector<Row>& rows, int controller, int signalGroup,
                            const std::string& state, int program) {
    std::vector<double> out;
    for (const auto& r : rows)
        if (r.controller == controller && r.signalGroup == signalGroup && r.state == state &&
            r.program == program)
            out.push_back(r.time);
    return out;
}

TEST(EndToEndTest, TheExampleRunsCoordinatedAgainstTheVelxServer) {
    simtest::TempDir work("e2e");
    const std::string scenario = simtest::CopyExample(work);
    const std::string scenarioDir = work / "hauptstrasse";

    // A server that answers already on a port of the configuration's own: the run uses it and
    // leaves it running, although the configuration's panel option asks to stop the server at
    // the end. The server command names no existing archive, so that no other server can be
    // started should the run not reach this one.
    velxtest::VelxServerProcess server(scenarioDir, "simhost-velx",
                                       velxtest::VelxServerProcess::QuickStartOptions());
    simtest::EditConfigurations(scenario, "<VELXServerPort>9081</VELXServerPort>",
                                "<VELXServerPort>" + std::to_string(server.Port()) +
                                    "</VELXServerPort>");
    simtest::EditConfigurations(scenario, "<VELXServer></VELXServer>",
                                "<VELXServer>java -jar " + work / "none/Zolquin.jar" +
                                    "</VELXServer>");
    simtest::EditConfigurations(scenario, "<UseZentrale>true</UseZentrale>",
                                "<UseZentrale>true</UseZentrale>");

    const std::string out = work / "out";
    const int code = simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet",
                                          "--duration", "600", "--output", out, scenario},
                                         work / "simhost.log", std::chrono::seconds(240));
    const std::string log = ReadFile(work / "simhost.log");
    ASSERT_EQ(code, 0) << log << "\nserver:\n" << server.LogText();
    EXPECT_EQ(log.find("simhost: error"), std::string::npos) << log;

    // The central runs the morning peak program 2 from 8:30 on; it takes over when program 1
    // (the controllers' own at the start) ends its first cycle at 90 s.
    const std::vector<Row> rows = ReadTimeline(out + "/timeline.csv");
    // K1 of K101 in plan 1: green at cycle second 0 to 36 (plus up to 4 s of extension),
    // then 3 s of amber and red; in plan 2 green 0 to 46 (plus up to 4).
    const auto k101Amber1 = CycleSecondsOf(rows, 101, 1, "amber", 1);
    ASSERT_EQ(k101Amber1.size(), 1u) << ReadFile(out + "/timeline.csv");
    EXPECT_TRUE(k101Amber1[0] >= 35 && k101Amber1[0] <= 41) << k101Amber1[0];
    const auto k101Amber2 = CycleSecondsOf(rows, 101, 1, "amber", 2);
    ASSERT_GE(k101Amber2.size(), 4u);
    for (int cs : k101Amber2)
        EXPECT_TRUE(cs >= 45 && cs <= 51) << "K101 K1 amber at cycle second " << cs;
    for (int cs : CycleSecondsOf(rows, 101, 5, "green", 2))
        EXPECT_TRUE(cs >= 53 && cs <= 55) << "K101 K5 green at cycle second " << cs;
    for (int cs : CycleSecondsOf(rows, 102, 1, "amber", 2))
        EXPECT_TRUE(cs >= 59 && cs <= 65) << "K102 K1 amber at cycle second " << cs;

    // Coordinated: once both run in step, K102's main road turns green 20 s (its offset) after
    // K101's, cycle after cycle.
    const auto k101Green = TimesOf(rows, 101, 1, "green", 2);
    const auto k102Green = TimesOf(rows, 102, 1, "green", 2);
    int checked = 0;
    for (double t : k101Green) {
        if (t < 150.0 || t + 20.0 > 600.0) continue; // the warm-up, the end
        const bool follows = std::any_of(k102Green.begin(), k102Green.end(),
                                         [&](double u) { return std::abs(u - t - 20.0) < 0.01; });
        EXPECT_TRUE(follows) << "no green of K102 20 s after K101's at " << t << " s";
        ++checked;
    }
    EXPECT_GE(checked, 3);

    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("steps:              600 of 600"), std::string::npos) << summary;
    EXPECT_NE(summary.find("errors: none"), std::string::npos) << summary;
    EXPECT_NE(summary.find("warnings: none"), std::string::npos) << summary;
    EXPECT_NE(summary.find("program changes: 1; 1 -> 2 at 91.0 s"), std::string::npos) << summary;
    EXPECT_NE(summary.find("already running; not started and not stopped by this run"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("protocol:           protokoll.txt"), std::string::npos) << summary;
    const std::string protocol = ReadFile(out + "/protokoll.txt");
    EXPECT_EQ(protocol.find("FEHLER"), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("an Zentrale angeschlossen"), std::string::npos) << protocol;

    // The server another program started is still there.
    EXPECT_FALSE(server.WaitForExit(std::chrono::seconds(2)).has_value()) << server.LogText();
}

} // namespace
