// "simhost edit" as a program: it loads the configuration library beside it; without a display
// its dialogs close as with "Abbrechen".
#include "SimhostTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;
using simtest::TempDir;

// Each test gets a fresh copy of the example folder in its own temporary directory, so no test
// changes the shipped example.
class EditCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(SIMHOST_EXAMPLES_DIR "/hauptstrasse", folder_);
        scenario_ = folder_ + "/hauptstrasse.scenario.xml";
        // Overwrites any existing value, so the program's dialogs open on Qt's offscreen platform
        // and need no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int Run(std::vector<std::string> args) {
        // Puts the program and its "edit" command in front, so each test passes only the command's
        // own arguments.
        args.insert(args.begin(), {SIMHOST_EXE, "edit"});
        return simtest::RunProcess(args, log_, std::chrono::seconds(60));
    }

    TempDir dir_{"edit"};
    // This builds on dir_, which is declared above it and is therefore constructed first.
    std::string folder_ = dir_ / "hauptstrasse";
    std::string scenario_;
    std::string log_ = dir_ / "edit.log";
};

TEST_F(EditCommand, ReadsBackWhatTheLibraryReports) {
    const std::string before = ReadFile(scenario_);
    // Asks for no dialog but still names a scenario to write: the log must list what the library
    // reports, and the scenario must stay byte for byte as it was.
    ASSERT_EQ(Run({"--dialog", "none", "--write", scenario_, "102"}), 0) << ReadFile(log_);
    const std::string out = ReadFile(log_);
    EXPECT_NE(out.find("controller 102 (K102 Hauptstraße / Schillerstraße)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("data file 1: k102.xml"), std::string::npos) << out;
    EXPECT_NE(out.find("    21     21      3     0     5     0     2     0  F1 Fußg. Hauptstr."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("scenario unchanged"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(scenario_), before);
}

TEST_F(EditCommand, WithoutADisplayTheDialogClosesAsAbbrechen) {
    const std::string config = ReadFile(folder_ + "/k101.xml");
    // With no dialog option, the offscreen dialog closes as "Abbrechen", so the controller's
    // configuration file must be left unchanged.
    ASSERT_EQ(Run({scenario_, "101"}), 0) << ReadFile(log_);
    const std::string out = ReadFile(log_);
    EXPECT_NE(out.find("MAVO+ Konfiguration (Signalcontrol: 101)"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Abbrechen\""), std::string::npos) << out;
    EXPECT_EQ(ReadFile(folder_ + "/k101.xml"), config);
}

TEST_F(EditCommand, ExitCodes) {
    // An empty argument list or an unknown controller exits with 2, a library that cannot be
    // loaded with 3, and help with 0.
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({scenario_, "7"}), 2) << ReadFile(log_);
    EXPECT_NE(ReadFile(log_).find("there is no controller 7"), std::string::npos);
    EXPECT_EQ(Run({"--library", dir_ / "none.so", scenario_, "101"}), 3);
    EXPECT_NE(ReadFile(log_).find("none.so: cannot be loaded"), std::string::npos);
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(ReadFile(log_).find("Usage: simhost edit"), std::string::npos);
}

} // namespace
