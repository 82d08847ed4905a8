// Runs whose files have a problem, end to end with the real libraries and a real VELX server
// that simhost starts on a free port and stops: what the user reads must name the cause, and
// the figures must not pretend.
#include "SimhostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

void Edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    ASSERT_NE(text.find(from), std::string::npos) << path << " holds no " << from;
    simtest::ReplaceAll(text, from, to);
    simtest::WriteFile(path, text);
}

// Removes every line of a file that holds `what`.
void RemoveLines(const std::string& path, const std::string& what) {
    std::string text = ReadFile(path), kept;
    std::size_t removed = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
        const std::string line = text.substr(from, end - from);
        if (line.find(what) == std::string::npos)
            kept += line;
        else
            ++removed;
        from = end;
    }
    ASSERT_GT(removed, 0u) << path << " holds no " << what;
    simtest::WriteFile(path, kept);
}

class ProblemRunTest : public ::testing::Test {
  protected:
    void SetUp() override { scenario_ = simtest::CopyExample(work_); }

    std::string File(const std::string& name) const { return work_ / ("hauptstrasse/" + name); }

    // A short run of the example; its exit code.
    int Run(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {SIMHOST_EXE,  "-DEBUG", "--console", "--quiet",
                                         "--duration", "20",     "--output",  out_};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(scenario_);
        return simtest::RunProcess(argv, work_ / "simhost.log", std::chrono::seconds(240));
    }
    std::string Err() const { return ReadFile(work_ / "simhost.log"); }
    std::string Out(const std::string& name) const { return ReadFile(out_ + "/" + name); }

    simtest::TempDir work_{"problem"};
    std::string scenario_;
    std::string out_ = work_ / "out";
};

// A signal group and a detector that the supply lacks: named in one error, at once, whether the
// run stops there or goes on; the group's figures are nowhere numbers.
TEST_F(ProblemRunTest, ItemsTheSupplyLacksAreOneErrorAndTheirFiguresReadNotControlled) {
    RemoveLines(File("velx_supply.xml"), "signalGroup=\"24\"");
    RemoveLines(File("velx_supply.xml"), "number=\"24\"");
    RemoveLines(File("velx_supply.xml"), "<Detector number=\"91\"");
    const std::string error =
        "controller 101: the VELX server's supply lacks the scenario's signal group 24 (F4 Fußg. "
        "Süd) and detector 91 (D91 Zählstelle Hauptstr. West): nothing controls that signal "
        "group, its figures read \"not controlled\"";
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "--on-error continue" : "--on-error stop");
        const int code = Run(goOn ? std::vector<std::string>{"--on-error", "continue"}
                                  : std::vector<std::string>{});
        const std::string err = Err();
        EXPECT_EQ(code, 1) << err;
        EXPECT_EQ(Count(err, "simhost: error:"), 1) << err;
        EXPECT_NE(err.find("simhost: error: first error at start-up: " + error + "\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("simhost: errors: 1, warnings: 0;"), std::string::npos) << err;

        const std::string summary = Out("summary.txt");
        EXPECT_EQ(Count(summary, "signal group 24 (F4"), 1) << "named once\n" << summary;
        // The name takes 28 characters, then the column of the figures.
        EXPECT_NE(summary.find("  24 F4 Fußg. Süd" + std::string(14, ' ') +
                               "not controlled: the VELX server's supply lacks it\n"),
                  std::string::npos)
            << summary;
        EXPECT_NE(
            summary.find(goOn ? "steps:              20 of 20" : "steps:              0 of 20"),
            std::string::npos)
            << summary;
        if (!goOn) continue;
        const std::string csv = Out("summary.csv");
        std::string none;
        for (int i = 0; i < 14; ++i)
            none += "not controlled,";
        std::string later;
        for (int i = 0; i < 8; ++i)
            later += "not controlled,";
        EXPECT_NE(
            csv.find("\n101,24,\"F4 Fußg. Süd\",0," + none + "20.0,0," + later + "0.0,20.0\n"),
            std::string::npos)
            << csv;
        EXPECT_TRUE(std::regex_search(csv, std::regex("\n101,23,\"F3 Fußg. Nord\",1,0\\.[0-9]")))
            << csv;
        EXPECT_EQ(Count(csv, "\",0,not controlled,"), 1) << csv;
        EXPECT_NE(Out("signals.svg").find(">24  F4 Fußg. Süd (not controlled)<"),
                  std::string::npos);
    }
}

// A scenario cycle time that none of the supply's plans has: told before the run, and in the
// summary.
TEST_F(ProblemRunTest, ACycleTimeNoPlanHasIsAWarning) {
    Edit(File("hauptstrasse.scenario.xml"), "config=\"k101.xml\"\n              cycleTime=\"90\"",
         "config=\"k101.xml\"\n              cycleTime=\"95\"");
    ASSERT_EQ(Run(), 0) << Err();
    const std::string warning =
        "controller 101: the scenario's cycle time of 95 s is the cycle of none of the VELX "
        "server's plans for it (plan 1 (SP1 Normal) 90 s, plan 2 (SP2 Spitze) 100 s, plan 3 (SP3 "
        "Schwachlast) 70 s): the simulator's cycle time does not fit the signal program that runs";
    EXPECT_NE(Err().find("simhost: warning: " + warning + "\n"), std::string::npos) << Err();
    EXPECT_NE(Out("summary.txt").find(warning), std::string::npos) << Out("summary.txt");
    EXPECT_EQ(Count(Err(), "is the cycle of none"), 1) << "K102's 90 s is a plan's: " << Err();
}

// A detector of the supply that the scenario lacks: the coupling's German warning, and what it
// means in English on the line after it.
TEST_F(ProblemRunTest, ASupplyDetectorTheScenarioLacksIsExplainedInEnglish) {
    RemoveLines(File("hauptstrasse.scenario.xml"), "<Detector number=\"91\"");
    ASSERT_EQ(Run(), 0) << Err();
    const std::string summary = Out("summary.txt");
    EXPECT_NE(summary.find("controller 101, initialize (2): the coupling warned: Der Detektor D91 "
                           "Zählstelle "
                           "Hauptstr. West (91) existiert nicht in der VISSIM-Versorgung.\n"
                           "      that is: the VELX server's supply has detector 91, which the "
                           "scenario lacks: the controller never sees a vehicle on it, so nothing "
                           "calls or extends a green by it\n"),
              std::string::npos)
        << summary;
}

// A misspelt element of a configuration file is named with its line before the run, and the
// value it left at its default with it.
TEST_F(ProblemRunTest, AMisspeltConfigurationElementIsNamedWithItsLineAndTheDefaultUsed) {
    Edit(File("k101.xml"), "<FNr>101</FNr>", "<FNo>101</FNo>");
    const int code = Run();
    const std::string err = Err();
    EXPECT_EQ(code, 1) << err;
    const std::string warning =
        "configuration file k101.xml: line 13: <FNo> in <SignalControl> is no element the "
        "coupling reads: it is ignored (is it <FNr>? There is no <FNr> in <SignalControl>, so "
        "the coupling uses FNr 0, the default)";
    EXPECT_NE(err.find("simhost: warning: " + warning + "\n"), std::string::npos) << err;
    EXPECT_NE(Out("summary.txt").find("  [start-up] " + warning + "\n"), std::string::npos)
        << Out("summary.txt");
    // The run's error points the same way instead of blaming the supply's groups one by one.
    EXPECT_NE(err.find("the VELX server's supply has none of the scenario's 10 signal group(s) "
                       "and 9 detector(s) (does the configuration file name the supply's "
                       "controller, its ZNr and FNr?)"),
              std::string::npos)
        << err;
}

// A supply the server refuses: the coupling only learns "No supply data", the server's log
// says why.
TEST_F(ProblemRunTest, AFailedStartQuotesTheServersOwnReasonAndNamesItsLog) {
    Edit(File("velx_supply.xml"), "<PartialNode number=\"1\" name=\"TK1 Hauptknoten\"/>",
         "<PartialNode number=\"1\" name=\"TK1 Hauptknoten\" colour=\"blue\"/>");
    const int code = Run();
    const std::string err = Err();
    EXPECT_EQ(code, 4) << err;
    const std::string reason =
        "  Controller ZNr 1 FNr 101, PartialNode: unknown attribute colour\n";
    EXPECT_NE(err.find("simhost: the VELX server's own reason, from its log " + out_ +
                       "/velx_server.log:\n  supply of "),
              std::string::npos)
        << err;
    EXPECT_EQ(Count(err, reason), 1) << "once, although the server logged it twice\n" << err;
    const std::string summary = Out("summary.txt");
    EXPECT_NE(summary.find("the VELX server's own reason, from its log velx_server.log:\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  " + reason), std::string::npos) << summary;
    // The clean-up of a coupling that never started follows from it.
    EXPECT_NE(err.find("No supply data (and 3 further errors after it)\n"), std::string::npos)
        << err;
    EXPECT_NE(summary.find("  and 3 further errors, which followed the first:\n"),
              std::string::npos)
        << summary;
}

// Without panel settings the panel cannot save its protocol and says so on standard error: that
// is a warning of the run like any other, and the counts take it in.
TEST_F(ProblemRunTest, WhatTheCouplingWritesForAPersonCountsAsAWarning) {
    // The first controller's file holds them.
    RemoveLines(File("k101.xml"), "<BTSettings>");
    const int code = Run();
    const std::string err = Err();
    EXPECT_EQ(code, 0) << err;
    const std::string summary = Out("summary.txt");
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(summary, counted, std::regex("\nwarnings: ([0-9]+)\n")))
        << summary;
    EXPECT_EQ(counted[1].str(), "1") << summary;
    EXPECT_NE(summary.find("the coupling warned: Protokoll: Das Protokoll konnte nicht "
                           "gespeichert werden"),
              std::string::npos)
        << summary;
    EXPECT_NE(err.find("simhost: errors: 0, warnings: " + counted[1].str() + "; see "),
              std::string::npos)
        << err;
    // Seen on standard error, and counted there.
    EXPECT_EQ(Count(err, "Protokoll: Das Protokoll konnte nicht gespeichert werden"), 1) << err;
}

} // namespace
