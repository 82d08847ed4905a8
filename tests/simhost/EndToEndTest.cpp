// One coupled run: simhost with the real controller library and core against the real VELX
// server, on the example scenario.
#include "SimhostTestSupport.h"
#include "tests/velx_server/VelxServerProcess.h"

#include <gtest/gtest.h>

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

// Cycle seconds at which a signal group turned `state` in program 1.
std::vector<int> CycleSecondsOf(const std::vector<Row>& rows, int controller, int signalGroup,
                                const std::string& state) {
    std::vector<int> out;
    for (const auto& r : rows)
        if (r.controller == controller && r.signalGroup == signalGroup && r.state == state &&
            r.cycleSecond >= 0) {
            EXPECT_EQ(r.program, 1) << "at " << r.time << " s";
            out.push_back(r.cycleSecond);
        }
    return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos;
         p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

TEST(EndToEndTest, TheExampleRunsAgainstTheVelxServer) {
    simtest::TempDir work("e2e");
    const std::string scenarioDir = work / "hauptstrasse";
    fs::copy(SIMHOST_EXAMPLES_DIR "/hauptstrasse", scenarioDir);

    // The server listens on a free port; the configuration files are pointed at it. The core
    // finds it answering, sets its data directory and stops it at the end (panel option). The
    // server command names no existing archive, so that the core cannot start a server of its
    // own on the default port should it not reach this one.
    velxtest::VelxServerProcess server(scenarioDir, "simhost-velx",
                                       velxtest::VelxServerProcess::QuickStartOptions());
    for (const char* name : {"k101.xml", "k102.xml"}) {
        const std::string path = scenarioDir + "/" + name;
        std::string text = ReadFile(path);
        ASSERT_NE(text.find("<VELXServerPort>9081</VELXServerPort>"), std::string::npos);
        ASSERT_NE(text.find("<VELXServer></VELXServer>"), std::string::npos);
        ReplaceAll(text, "<VELXServerPort>9081</VELXServerPort>",
                   "<VELXServerPort>" + std::to_string(server.Port()) + "</VELXServerPort>");
        ReplaceAll(text, "<VELXServer></VELXServer>",
                   "<VELXServer>java -jar " + work / "none/Zolquin.jar" + "</VELXServer>");
        simtest::WriteFile(path, text);
    }

    const std::string out = work / "out";
    const int code =
        simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet", "--duration", "200",
                             "--output", out, scenarioDir + "/hauptstrasse.scenario.xml"},
                            work / "simhost.log", std::chrono::seconds(240));
    ASSERT_EQ(code, 0) << ReadFile(work / "simhost.log") << "\nserver:\n" << server.LogText();

    const std::vector<Row> rows = ReadTimeline(out + "/timeline.csv");
    // K1 of K101 in plan 1: green at cycle second 0 to 36 (plus up to 4 s of extension),
    // then 3 s of amber and red; K1 of K102 green 0 to 50 (plus up to 4).
    const auto k101Green = CycleSecondsOf(rows, 101, 1, "green");
    const auto k101Amber = CycleSecondsOf(rows, 101, 1, "amber");
    const auto k101Red = CycleSecondsOf(rows, 101, 1, "red");
    ASSERT_GE(k101Green.size(), 2u) << ReadFile(out + "/timeline.csv");
    ASSERT_GE(k101Amber.size(), 2u);
    for (int cs : k101Green)
        EXPECT_TRUE(cs <= 1 || cs >= 89) << "K101 K1 green at cycle second " << cs;
    for (int cs : k101Amber)
        EXPECT_TRUE(cs >= 35 && cs <= 41) << "K101 K1 amber at cycle second " << cs;
    for (int cs : k101Red)
        EXPECT_TRUE(cs >= 38 && cs <= 44) << "K101 K1 red at cycle second " << cs;
    // The left turns follow in their own stage, 44 to 54.
    for (int cs : CycleSecondsOf(rows, 101, 5, "green"))
        EXPECT_TRUE(cs >= 43 && cs <= 45) << "K101 K5 green at cycle second " << cs;
    const auto k102Amber = CycleSecondsOf(rows, 102, 1, "amber");
    ASSERT_GE(k102Amber.size(), 2u);
    for (int cs : k102Amber)
        EXPECT_TRUE(cs >= 49 && cs <= 55) << "K102 K1 amber at cycle second " << cs;

    EXPECT_NE(ReadFile(out + "/signals.svg").find("<svg"), std::string::npos);
    const std::string protocol = ReadFile(out + "/protokoll.txt");
    EXPECT_FALSE(protocol.empty()) << "no protocol file";
    EXPECT_EQ(protocol.find("FEHLER"), std::string::npos) << protocol;
    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("steps:              200 of 200"), std::string::npos) << summary;
    EXPECT_NE(summary.find("errors: none"), std::string::npos) << summary;

    // The panel option stops the server at the end of the run.
    EXPECT_TRUE(server.WaitForExit(std::chrono::seconds(15)).has_value()) << server.LogText();
}

} // namespace
