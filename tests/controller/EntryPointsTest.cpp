// Set-values, get-values and commands of the controller library, driven through its exports.
#include "ControllerFixture.h"

#include <cmath>
#include <string>

using namespace ctltest;

namespace {

// Controller number used in every test here. SetUp creates its buffer with command 0.
constexpr int kSc = 5;

class EntryPoints : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // Command 0 creates the buffer for kSc. Failing here stops the test before its body runs.
        ASSERT_EQ(Cmd(0, kSc), 1);
    }
};

TEST_F(EntryPoints, LibraryWideValuesWithoutController) {
    // Accepted before any buffer exists, and only these three.
    EXPECT_EQ(Set(7, 0, 0, 1), 1);
    EXPECT_EQ(Set(8, 0, 0, 3), 1);
    EXPECT_EQ(Set(4, 0), 1);
    // With controller 0 only types 7, 8 and 4 are accepted. Every other type returns 0 and shows
    // no box.
    for (int type : {2, 3, 5, 6, 101, 1001, 9101})
        EXPECT_EQ(Set(type, 0, 1, 1, 1.0, "x"), 0) << type;
    EXPECT_EQ(Get(1000, 0), -12345);
    EXPECT_TRUE(Rec().boxes.empty());
}

TEST_F(EntryPoints, UnknownControllerIsAGeneralErrorAndSticks) {
    // Type 10 reads a status. It is 1 before any error and 3 once the unknown-controller error has
    // been raised.
    EXPECT_EQ(Get(10, kSc), 1);
    EXPECT_EQ(Cmd(3, 12), 0);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(Rec().boxes[0].text, "Allgemeiner Fehler!\nFunktion: LSA_PUFF.SetLSAPuffer\n"
                                   "Grund:    SC No. 12 not found!\n");
    EXPECT_EQ(Rec().boxes[0].caption, kControllerLibrary);
    EXPECT_EQ(Rec().boxes[0].icon, 1);
    EXPECT_EQ(Set(102, 12, 0, 0, 90.0), 0);
    // The flag is library-wide: every controller's commands fail from now on.
    EXPECT_EQ(Get(10, kSc), 3);
    EXPECT_EQ(Cmd(3, kSc), 0);
    EXPECT_EQ(Cmd(1, kSc), 0);
    // Command 2 still returns 1 while the flag is set. Commands 1, 3, 4 and 5 return 0.
    EXPECT_EQ(Cmd(2, kSc), 1);
    EXPECT_EQ(Cmd(5, kSc), 0);
    EXPECT_EQ(Cmd(4, kSc), 0);
}

TEST_F(EntryPoints, ConsoleModeShowsNoBoxButSetsTheFlag) {
    ASSERT_EQ(Set(7, 0, 0, 1), 1);
    // In console mode, set by type 7 with value 1, the message goes to standard error and no box
    // appears, so the test captures stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cmd(3, 77), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Rec().boxes.empty());
    EXPECT_NE(err.find("SC No. 77 not found!"), std::string::npos) << err;
    EXPECT_EQ(Get(10, kSc), 3);
}

TEST_F(EntryPoints, UnknownValueTypesAndCommands) {
    for (int type : {0, 1, 9, 104, 207, 1000, 1003, 3104, 5000, 9100, 9102})
        EXPECT_EQ(Set(type, kSc, 1, 1, 1.0, "x"), 0) << type;
    // Types 4, 999 and 9201 are accepted with 1, while the other listed types are rejected.
    // Neither case shows a box or raises the status above 1.
    for (int type : {4, 999, 9201})
        EXPECT_EQ(Set(type, kSc), 1) << type;
    for (int type : {0, 2, 11, 202, 305, 1001, 2001, 3012})
        EXPECT_EQ(Get(type, kSc, 1), -12345) << type;
    EXPECT_EQ(Cmd(7, kSc), 0);
    EXPECT_EQ(Cmd(-1, kSc), 0);
    EXPECT_TRUE(Rec().boxes.empty());
    EXPECT_EQ(Get(10, kSc), 1);
}

TEST_F(EntryPoints, DataFileNamesReachTheCoreCutTo259) {
    const std::string longName(300, 'n');
    EXPECT_EQ(SetText(101, kSc, 1, longName.c_str()), 1);
    EXPECT_EQ(SetText(101, kSc, 2, "second.xml"), 1);
    // Only indexes 1 and 2 take a file name. Index 3 and index 0 are rejected.
    EXPECT_EQ(SetText(101, kSc, 3, "third.xml"), 0);
    EXPECT_EQ(SetText(101, kSc, 0, "none.xml"), 0);
    EXPECT_EQ(Cmd(1, kSc), 1);
    ASSERT_EQ(Rec().Count("mavoReadDataFiles"), 1);
    for (const auto& e : Rec().events) {
        if (e.name != "mavoReadDataFiles") continue;
        EXPECT_EQ(e.arg, static_cast<uint32_t>(kSc));
        // The 300-character name reaches the core cut to its first 259 characters.
        EXPECT_EQ(e.text1, std::string(259, 'n'));
        EXPECT_EQ(e.text2, "second.xml");
    }
}

TEST_F(EntryPoints, CycleSecondComesBackInSteps) {
    struct Case {
        double cycleSecond;
        uint32_t frequency;
        int32_t expected;
    };
    // The expected step count is cycleSecond times frequency, cut toward zero. For example, 2.5 s
    // at 10 gives 25, 0.3 at 10 gives 3, and 59.998 at 1 gives 59 rather than 60.
    const Case cases[] = {{2.5, 10, 25}, {61.0 / 7.0, 7, 61}, {0.0, 1, 0},
                          {89.0, 1, 89}, {0.3, 10, 3},        {59.998, 1, 59}};
    for (const Case& c : cases) {
        // The frequency is set by the core through callback 210 during the calculate, and then
        // type 103 sets the cycle second in seconds.
        DuringCalculate([&](TLookup lookup) {
            ASSERT_EQ(Callback<TSC_SetFrequency>(lookup, 210)(kSc, c.frequency), 1);
        });
        ASSERT_EQ(Cmd(2, kSc), 1);
        ASSERT_EQ(Cmd(3, kSc), 1);
        ASSERT_EQ(Set(103, kSc, 0, 0, c.cycleSecond), 1);
        EXPECT_EQ(Get(1000, kSc), static_cast<int32_t>(c.frequency));
        EXPECT_EQ(Get(1002, kSc), c.expected) << c.cycleSecond << " at " << c.frequency;
    }
}

TEST_F(EntryPoints, TickCountsAreDividedByTheFrequency) {
    double cycleSecond = -1, simTime = -1;
    // The first calculate only sets frequency 4. The second calculate reads the values back.
    DuringCalculate([&](TLookup lookup) { Callback<TSC_SetFrequency>(lookup, 210)(kSc, 4); });
    ASSERT_EQ(Cmd(2, kSc), 1);
    ASSERT_EQ(Cmd(3, kSc), 1);
    ASSERT_EQ(Set(1002, kSc, 0, 10), 1);
    ASSERT_EQ(Set(9101, kSc, 0, 6), 1);
    ASSERT_EQ(Set(1001, kSc, 0, 90), 1);
    double cycleTime = -1;
    DuringCalculate([&](TLookup lookup) {
        cycleSecond = Callback<TSC_CycleSecond>(lookup, 201)(kSc);
        simTime = Callback<TSim_Time>(lookup, 101)();
        cycleTime = Callback<TSC_CycleTime>(lookup, 203)(kSc);
    });
    ASSERT_EQ(Cmd(3, kSc), 1);
    // Tick counts are divided by 4: 10 ticks give 2.5 and 6 ticks give 1.5. The 90 set with type
    // 1001 comes back as cycle time 90.0.
    EXPECT_DOUBLE_EQ(cycleSecond, 2.5);
    EXPECT_DOUBLE_EQ(simTime, 1.5);
    EXPECT_DOUBLE_EQ(cycleTime, 90.0);
}

TEST_F(EntryPoints, ProgramNumberBothWays) {
    // The program number starts at 1. The core sees 4, the value set here, and its own 7 is what
    // Get returns afterwards.
    EXPECT_EQ(Get(1011, kSc), 1);
    ASSERT_EQ(Set(1011, kSc, 0, 4), 1);
    EXPECT_EQ(Get(1011, kSc), 4);
    int32_t seen = 0;
    DuringCalculate([&](TLookup lookup) {
        seen = Callback<TSC_ProgramNumber>(lookup, 204)(kSc);
        Callback<TSC_SetProgramNumber>(lookup, 205)(kSc, 7);
    });
    ASSERT_EQ(Cmd(2, kSc), 1);
    ASSERT_EQ(Cmd(3, kSc), 1);
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(Get(1011, kSc), 7);
}

TEST_F(EntryPoints, ChannelsInAndOut) {
    ASSERT_EQ(Set(1021, kSc, 3, 11), 1);
    ASSERT_EQ(Set(1021, kSc, 3, 12), 1); // replaced, not added
    int32_t in3 = 0, in4 = 0, outResult = 0;
    DuringCalculate([&](TLookup lookup) {
        in3 = Callback<TSC_ReadInputChannel>(lookup, 207)(kSc, 3);
        in4 = Callback<TSC_ReadInputChannel>(lookup, 207)(kSc, 4);
        outResult = Callback<TSC_SetOutputChannel>(lookup, 208)(kSc, 8, 1);
        Callback<TSC_SetOutputChannel>(lookup, 208)(kSc, 8, 2);
    });
    ASSERT_EQ(Cmd(2, kSc), 1);
    ASSERT_EQ(Cmd(3, kSc), 1);
    // Input channel 3 holds the second value. Channel 4 was never set and reads -1. Output channel
    // 8 keeps its last write, 2, and the untouched channel 9 reads 0.
    EXPECT_EQ(in3, 12);
    EXPECT_EQ(in4, -1);
    EXPECT_EQ(outResult, 1);
    EXPECT_EQ(Get(1021, kSc, 8), 2);
    EXPECT_EQ(Get(1021, kSc, 9), 0);
}

TEST_F(EntryPoints, SnapshotNamesCarryTheControllerNumber) {
    ASSERT_EQ(SetText(3, kSc, 0, "snap_"), 1);
    ASSERT_EQ(Cmd(2, kSc), 1);
    EXPECT_EQ(Cmd(5, kSc), 1);
    EXPECT_EQ(Cmd(6, kSc), 1);
    std::vector<std::string> files;
    for (const auto& e : Rec().events)
        if (e.name.find("Snapshot") != std::string::npos) files.push_back(e.name + ":" + e.text1);
    // The prefix set with type 3 gets the controller number appended, 5, for both writing and
    // reading snapshots.
    EXPECT_EQ(files, (std::vector<std::string>{"mavoWriteSnapshotFile:snap_5",
                                               "mavoReadSnapshotFile:snap_5"}));
}

TEST_F(EntryPoints, TimeOfDayAndStartDateAreCutAndHandedOut) {
    std::string timeOfDay;
    int32_t date = 0;
    ASSERT_EQ(SetText(5, kSc, 0, "08:15:30.5_and_more"), 1);
    ASSERT_EQ(Set(6, kSc, 0, 20140618), 1);
    DuringCalculate([&](TLookup lookup) {
        timeOfDay = Callback<TSim_Time_of_Day>(lookup, 102)();
        date = Callback<TSim_Start_Date>(lookup, 103)();
    });
    ASSERT_EQ(Cmd(2, kSc), 1);
    ASSERT_EQ(Cmd(3, kSc), 1);
    // The time-of-day text is kept to its first 11 characters.
    EXPECT_EQ(timeOfDay, "08:15:30.5_");
    EXPECT_EQ(date, 20140618);
}

// A lookup by number finds the earliest buffer still alive for that number. A buffer destroyed
// with command 4 drops out and the next one in creation order is found.
TEST_F(EntryPoints, SecondBufferForTheSameNumberIsFoundAfterTheFirstIsGone) {
    ASSERT_EQ(Set(1011, kSc, 0, 3), 1);
    // Another controller's buffer between the two, which stays found throughout.
    ASSERT_EQ(Cmd(0, kSc + 1), 1);
    ASSERT_EQ(Set(1011, kSc + 1, 0, 4), 1);
    ASSERT_EQ(Cmd(0, kSc), 1); // second buffer, lookups still find the first
    EXPECT_EQ(Get(1011, kSc), 3);
    EXPECT_EQ(Get(1011, kSc + 1), 4);
    ASSERT_EQ(Cmd(4, kSc), 1); // destroys the first
    EXPECT_EQ(Get(1011, kSc), 1);
    EXPECT_EQ(Get(1011, kSc + 1), 4);
    ASSERT_EQ(Set(1011, kSc, 0, 2), 1);
    ASSERT_EQ(Cmd(0, kSc), 1); // a third, created after the second: the second stays found
    EXPECT_EQ(Get(1011, kSc), 2);
    ASSERT_EQ(Cmd(4, kSc), 1);
    EXPECT_EQ(Get(1011, kSc), 1);
    ASSERT_EQ(Cmd(4, kSc), 1);
    // Once all three buffers of kSc are gone, the lookup fails and shows the single box counted
    // below.
    EXPECT_EQ(Get(1011, kSc), -12345);
    EXPECT_EQ(Get(1011, kSc + 1), 4);
    EXPECT_EQ(Rec().boxes.size(), 1u); // the one lookup of the gone number failed
}

TEST_F(EntryPoints, CommandsWithoutBufferCallNothing) {
    for (int command = 1; command <= 6; ++command)
        EXPECT_EQ(Cmd(command, 9), 0) << command;
    EXPECT_EQ(Rec().Count("load"), 0);
    EXPECT_EQ(Rec().boxes.size(), 6u);
}

} // namespace
