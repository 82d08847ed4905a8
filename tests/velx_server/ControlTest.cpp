// The control logic of a controller task, step by step: fixed-time states from the plans,
// program changes at cycle end, green extension by detectors and public transport, node
// on/off, coordination, the clock, AP values, modifications and the exit reply.
#include "SharedServer.h"
#include "VelxTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velxtest {
namespace {

// The plans of test controller 7/1 (signal groups K1, K2, F1 in this order).
struct Window {
    // This is the index of the group in the reply order: K1, K2, F1.
    int group;
    // Start is the cycle second at which green begins, and length is the number of green seconds.
    int start;
    int length;
    int amber;
    // The red-amber seconds are the last ones before green starts again. Amber and red-amber are 0
    // for the pedestrian group.
    int redAmber;
};
struct PlanTimes {
    int number;
    int cycle;
    // Offset is used by coordination: the cycle second aligns with (clock - offset) mod cycle.
    int offset;
    std::vector<Window> windows;
};
// In plan 1, K1 is green in seconds 0 to 14, K2 in seconds 20 to 31, and F1 in seconds 20 to 29,
// within a 40-second cycle.
const PlanTimes kPlan1{1, 40, 5, {{0, 0, 15, 3, 1}, {1, 20, 12, 3, 1}, {2, 20, 10, 0, 0}}};
const PlanTimes kPlan2{2, 50, 0, {{0, 0, 20, 3, 1}, {1, 25, 15, 3, 1}, {2, 25, 10, 0, 0}}};

// This gives a non-negative remainder, so Mod(-3, 40) is 37, where a plain % would give -3.
int Mod(int64_t a, int b) {
    return static_cast<int>(((a % b) + b) % b);
}

// The state a signal group shows at a cycle second, its green lengthened by AExtension.
int ExpectedCode(const PlanTimes& APlan, int AGroup, int ATx, int AExtension = 0) {
    const Window& w = APlan.windows[AGroup];
    // The result is the number of seconds since the group's green start, wrapped into the cycle.
    // For example, K1 in plan 1 at second 16 has d = 16, which is past green (15) and below green
    // plus amber (18), so it shows amber.
    const int d = Mod(ATx - w.start, APlan.cycle);
    const int green = w.length + AExtension;
    if (d < green) return kGreen;
    if (d < green + w.amber) return kAmber;
    // Red-amber fills the seconds just before the next green start. In plan 1, K1 shows red-amber
    // at second 39, because d = 39 >= 40 - 1.
    if (w.redAmber > 0 && d >= APlan.cycle - w.redAmber) return kRedAmber;
    return kRed;
}

std::vector<int> ExpectedCodes(const PlanTimes& APlan, int ATx) {
    return {ExpectedCode(APlan, 0, ATx), ExpectedCode(APlan, 1, ATx), ExpectedCode(APlan, 2, ATx)};
}

// Indexes of the state vector.
enum Ist {
    kSammelstoerung,
    kLastChange,
    kBetriebsart,
    kProgramm,
    kKnoten,
    kSondereingriff,
    kVA,
    kIV,
    kOepnv,
    kKoordinierung
};

// The drivers in this file start at 08:00 of the test day.
const int64_t kMorning = kMidnight + 8 * 3600;

// The server is shared by the suite. Each test gets a fresh task for controller 7/1 from SetUp,
// and Driver starts a unit on that task.
class ControlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("control", TestSupply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        if (!server_.Check()) GTEST_SKIP();
        task_ = RegisterTask(client_, server_.Port(), 7, 1);
    }
    UnitDriver Driver(int64_t AClock = kMorning) {
        return UnitDriver(client_, server_.Port(), task_, AClock);
    }

    static SharedServer server_;
    TDMStgMavo client_;
    int task_ = -1;
};
SharedServer ControlTest::server_;

// The operating level at which the operator's switch wishes count.
constexpr int kLevelManual = 1;

// This returns a changed copy of the wishes, so calls nest: With(4, 2, With(0, 1)) sets level 1
// and VA wish 2 on the defaults.
Wishes With(int AIndex, int AValue, Wishes AWishes = kDefaultWishes) {
    AWishes[AIndex] = AValue;
    return AWishes;
}

TEST_F(ControlTest, FixedTimeStatesPhasesAndStateValuesFollowThePlan) {
    UnitDriver unit = Driver();
    RunReply r = unit.Init();
    const int64_t start = unit.Clock();
    // Each Run advances the clock by one second, so the cycle second is step mod 40.
    for (int step = 0; step <= 300; ++step) {
        if (step > 0) r = unit.Run();
        const int tx = step % 40;
        ASSERT_EQ(r.Tx(), tx) << "step " << step;
        ASSERT_EQ(r.sgr, ExpectedCodes(kPlan1, tx)) << "cycle second " << tx;
        // The phase vector holds the phase number, the seconds within that phase, the cycle second
        // and the program; phase 2 begins at second 20.
        ASSERT_EQ(r.phases, (std::vector<int>{tx < 20 ? 1 : 2, tx < 20 ? tx : tx - 20, tx, 1}));
        ASSERT_EQ(r.time, unit.Clock());
        // Nothing changes: program 1, node on, mode 1; the default wish switches VA off.
        ASSERT_EQ(r.ist, (std::vector<int64_t>{0, start, 1, 1, 1, 0, 0, 0, 0, 0}));
        ASSERT_EQ(r.ap, (std::vector<int>{7, 0}));
        ASSERT_EQ(r.output, "");
    }
}

// The wish arrives at step 10 during the first cycle. Program 1 runs to its second 39 at step 39,
// and program 2 starts at second 0 at step 40, which is clock kMorning + 40.
TEST_F(ControlTest, ProgramWishTakesEffectAtTheEndOfTheRunningCycle) {
    UnitDriver unit = Driver();
    unit.Init();
    const Wishes program2 = {5, 1, 2, 1, 1, 0, 0, 0};
    for (int step = 1; step <= 200; ++step) {
        const RunReply r = unit.Run(step >= 10 ? program2 : kDefaultWishes);
        const bool switched = step >= 40;
        const int tx = switched ? (step - 40) % 50 : step;
        ASSERT_EQ(r.Tx(), tx) << "step " << step;
        ASSERT_EQ(r.ist[kProgramm], switched ? 2 : 1) << "step " << step;
        ASSERT_EQ(r.sgr, ExpectedCodes(switched ? kPlan2 : kPlan1, tx)) << "step " << step;
        ASSERT_EQ(r.phases[3], switched ? 2 : 1);
        if (switched) {
            ASSERT_EQ(r.ist[kLastChange], kMorning + 40);
        }
    }
}

// At Init a program wish applies at once. A wish for program 9, which the supply lacks, sets the
// fault flag for that step only and keeps program 2; the next step is at second 2.
TEST_F(ControlTest, ProgramWishAtStartIsImmediateAndAnUnknownProgramIsAFault) {
    UnitDriver unit = Driver();
    RunReply r = unit.Init({5, 1, 2, 1, 1, 0, 0, 0});
    EXPECT_EQ(r.ist[kProgramm], 2);
    EXPECT_EQ(r.Tx(), 0);
    EXPECT_EQ(r.sgr, ExpectedCodes(kPlan2, 0));

    r = unit.Run({5, 1, 9, 1, 1, 0, 0, 0});
    EXPECT_EQ(r.ist[kSammelstoerung], 1) << "program 9 is not supplied";
    EXPECT_EQ(r.ist[kProgramm], 2);
    EXPECT_EQ(r.ist[kLastChange], unit.Clock());
    r = unit.Run();
    EXPECT_EQ(r.ist[kSammelstoerung], 0);
    EXPECT_EQ(r.Tx(), 2);
}

// Each case starts a new unit, and the VA state is read from the first Run after Init.
TEST_F(ControlTest, SwitchWishesCountAtTheManualLevelOnly) {
    // The test controller's supply has traffic actuation off and no central leads it.
    struct Case {
        const char* name;
        int level;
        int va;
        int expectedVA;
    };
    const Case cases[] = {
        {"central level keeps the supply's switch", 5, 2, 0},
        {"manual level switches on", kLevelManual, 2, 1},
        {"manual level, no wish", kLevelManual, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitDriver unit = Driver();
        const Wishes wishes = With(4, c.va, With(0, c.level));
        unit.Init(wishes);
        EXPECT_EQ(unit.Run(wishes).ist[kVA], c.expectedVA);
    }
}

TEST_F(ControlTest, DetectorCallsInTheLastGreenSecondExtendGreenUpToTheLimit) {
    // Steps 1 to 45 cover every step of the cycle loop.
    std::set<int> always;
    for (int s = 1; s <= 45; ++s)
        always.insert(s);
    struct Case {
        const char* name;
        int va;
        std::string detectors; // the detector block of a step with a call
        std::set<int> callSteps;
        int k1Extension;
        int k2Extension;
    };
    // K1 (detector 11 at position 0) is green 0..14 with up to 3 s extension, K2 (detector 21
    // at position 2) 20..31 with up to 2 s. The message of step n moves the cycle second from
    // n-1 to n; its calls count for the second n-1.
    const std::vector<Case> cases = {
        {"calls in every second, up to the limit", 2, "12!-15", always, 3, 0},
        {"one call in the last green second", 2, "12", {15}, 1, 0},
        {"a call before the last green second", 2, "12", {14}, 0, 0},
        {"consecutive calls", 2, "12!13", {15, 16}, 2, 0},
        {"a gap ends the extension", 2, "12", {15, 17}, 1, 0},
        {"traffic actuation off", 1, "12", always, 0, 0},
        {"detector without signal group", 2, "(1)12", always, 0, 0},
        {"rear ends only", 2, "-12!-14", always, 0, 0},
        {"detector of the other signal group", 2, "(2)12", always, 0, 2},
        {"both signal groups", 2, "12/(2)11", always, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitDriver unit = Driver();
        const Wishes wishes = With(4, c.va, With(0, kLevelManual));
        unit.Init(wishes);
        for (int step = 1; step < 40; ++step) {
            // The detector block is sent only on the steps listed in the case; every other step
            // sends none.
            const RunReply r = unit.Run(wishes, c.callSteps.count(step) ? c.detectors : "");
            ASSERT_EQ(r.Tx(), step);
            ASSERT_EQ(r.ist[kVA], c.va == 2 ? 1 : 0);
            ASSERT_EQ(r.sgr[0], ExpectedCode(kPlan1, 0, step, c.k1Extension)) << "step " << step;
            ASSERT_EQ(r.sgr[1], ExpectedCode(kPlan1, 1, step, c.k2Extension)) << "step " << step;
            ASSERT_EQ(r.sgr[2], ExpectedCode(kPlan1, 2, step));
        }
        // The next cycle starts with the plan's green again.
        const RunReply r = unit.Run(wishes);
        EXPECT_EQ(r.Tx(), 0);
        EXPECT_EQ(r.sgr, ExpectedCodes(kPlan1, 0));
    }
}

TEST_F(ControlTest, PublicTransportRequestExtendsGreenUntilCheckOutOrLimit) {
    struct Case {
        const char* name;
        int publicTransport;
        std::map<int, std::string> telegrams; // by step
        int k1Extension;
        bool requestActiveAtStep9;
    };
    // Call point 101 checks in for K1 (up to 6 s), 102 checks out.
    const std::vector<Case> cases = {
        {"request during green, up to the call point's limit", 2, {{5, "101;5;3"}}, 6, true},
        {"check-out withdraws the request", 2, {{5, "101;5;3"}, {12, "102;5;3"}}, 0, true},
        {"check-out before the request", 2, {{5, "102;5"}, {6, "101;5"}}, 6, true},
        {"several telegrams in one step", 2, {{5, "999;1/101;5;3;0;2;0;0;30"}}, 6, true},
        {"public transport switched off", 1, {{5, "101;5;3"}}, 0, false},
        {"unknown call point", 2, {{5, "999;5"}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitDriver unit = Driver();
        const Wishes wishes = With(6, c.publicTransport, With(0, kLevelManual));
        unit.Init(wishes);
        for (int step = 1; step < 40; ++step) {
            auto t = c.telegrams.find(step);
            const RunReply r = unit.Run(wishes, "", t == c.telegrams.end() ? "" : t->second);
            ASSERT_EQ(r.sgr[0], ExpectedCode(kPlan1, 0, step, c.k1Extension)) << "step " << step;
            ASSERT_EQ(r.ist[kOepnv], c.publicTransport == 2 ? 1 : 0);
            if (step == 9) {
                ASSERT_EQ(r.ist[kSondereingriff], c.requestActiveAtStep9 ? 1 : 0);
            }
            // The request ends with the green it extended.
            if (step >= 15 + c.k1Extension) {
                ASSERT_EQ(r.ist[kSondereingriff], 0) << step;
            }
        }
    }
}

TEST_F(ControlTest, NodeOffShowsOffStatesAndSwitchingOnRestartsTheCycle) {
    UnitDriver unit = Driver();
    unit.Init();
    for (int step = 1; step <= 5; ++step)
        unit.Run();

    // Wish index 3 set to 3 switches the node off. The default wishes hold 2 there, which switches
    // it back on.
    const Wishes off = With(3, 3);
    for (int step = 0; step < 10; ++step) {
        const RunReply r = unit.Run(off);
        // K1 and F1 go dark, K2 flashes amber.
        ASSERT_EQ(r.sgr, (std::vector<int>{kDark, kFlashing, kDark}));
        ASSERT_EQ(r.ist[kKnoten], 0);
        ASSERT_EQ(r.Tx(), 0);
        ASSERT_EQ(r.phases, (std::vector<int>{0, 0, 0, 1}));
        // Init is at kMorning and five runs follow, so the first off step is at clock kMorning +
        // 6. The last change stays there for all ten off steps.
        ASSERT_EQ(r.ist[kLastChange], kMorning + 6);
    }

    RunReply r = unit.Run(); // node wish 2: on, own program
    EXPECT_EQ(r.ist[kKnoten], 1);
    EXPECT_EQ(r.Tx(), 0);
    EXPECT_EQ(r.sgr, ExpectedCodes(kPlan1, 0));
    r = unit.Run();
    EXPECT_EQ(r.Tx(), 1);

    // Off again, then on with a program wish: the wished program starts at once.
    unit.Run(off);
    // This wish vector holds node 1 and program 2; the unit comes on with program 2 at second 0.
    r = unit.Run({5, 1, 2, 1, 1, 0, 0, 0});
    EXPECT_EQ(r.ist[kKnoten], 1);
    EXPECT_EQ(r.ist[kProgramm], 2);
    EXPECT_EQ(r.Tx(), 0);
    EXPECT_EQ(r.sgr, ExpectedCodes(kPlan2, 0));
}

TEST_F(ControlTest, CoordinationWaitsAtCycleStartForTheSynchronisationPoint) {
    // (kMorning - offset 5) mod 40 = 35: uncoordinated the cycle starts at 0, coordinated at 35.
    ASSERT_EQ(Mod(kMorning - 5, 40), 35);
    UnitDriver unit = Driver();
    EXPECT_EQ(unit.Init(With(7, 2)).Tx(), 35) << "coordinated from the start";

    unit = Driver();
    RunReply r = unit.Init();
    EXPECT_EQ(r.Tx(), 0);
    EXPECT_EQ(r.ist[kKoordinierung], 0);
    const Wishes coordinated = With(7, 2);
    for (int step = 1; step <= 200; ++step) {
        r = unit.Run(step >= 3 ? coordinated : kDefaultWishes);
        ASSERT_EQ(r.ist[kKoordinierung], step >= 3 ? 1 : 0);
        const int synchronised = Mod(unit.Clock() - 5, 40);
        int expected = step;
        if (step >= 40) expected = step < 45 ? 0 : synchronised; // waits 40..44 at second 0
        ASSERT_EQ(r.Tx(), expected) << "step " << step;
        ASSERT_EQ(r.sgr, ExpectedCodes(kPlan1, expected)) << "step " << step;
    }
    r = unit.Run(With(7, 1));
    EXPECT_EQ(r.ist[kKoordinierung], 0) << "wish 1: uncoordinated";
}

TEST_F(ControlTest, TheClockDifferenceDrivesTheCycleSecond) {
    struct Step {
        int seconds;
        int tx;
    };
    // The last Run argument moves the clock by that many seconds. Zero or a negative difference
    // keeps the cycle second; 35 s from second 7 gives 42 mod 40 = 2.
    const std::vector<Step> steps = {{0, 0}, {1, 1}, {0, 1}, {5, 6}, {-3, 6}, {1, 7}, {35, 2}};
    UnitDriver unit = Driver();
    unit.Init();
    for (const Step& s : steps) {
        const RunReply r = unit.Run(kDefaultWishes, "", "", "", "", s.seconds);
        EXPECT_EQ(r.Tx(), s.tx) << "after " << s.seconds << " s";
        EXPECT_EQ(r.time, unit.Clock());
    }
}

TEST_F(ControlTest, ApValuesAreEchoedAndModificationsSetTheirApValue) {
    struct Step {
        std::string apValues;
        std::string modifications;
        std::vector<int> expected;
    };
    // Modification 1 sets AP2 to 5 when switched on (2) and to 0 when switched off (1).
    const std::vector<Step> steps = {
        {"3/4", "", {3, 4}},        {"3/4", "1;2/2;2", {3, 5}}, {"3/5", "1;1/2;0", {3, 0}},
        {"3/9", "1;0/2;0", {3, 9}}, {"3/9", "99;2", {3, 9}},    {"8", "", {8, 9}},
        {"-4/9", "1;2", {-4, 5}},
    };
    UnitDriver unit = Driver();
    EXPECT_EQ(unit.Init().ap, (std::vector<int>{7, 0})) << "initial values of the supply";
    for (const Step& s : steps) {
        const RunReply r = unit.Run(kDefaultWishes, "", "", s.apValues, s.modifications);
        EXPECT_EQ(r.ap, s.expected) << s.apValues << " " << s.modifications;
    }
}

TEST_F(ControlTest, ExitReplyCarriesExitCodeTwoAndInitStartsAgain) {
    UnitDriver unit = Driver();
    unit.Init();
    for (int step = 1; step <= 3; ++step)
        unit.Run();
    // After three steps the exit reply shows the state at second 3 with exit code 2.
    const RunReply exit = unit.Exit();
    EXPECT_EQ(exit.ist[kSammelstoerung], 2);
    EXPECT_EQ(exit.Tx(), 3);
    EXPECT_EQ(exit.ist[kProgramm], 1);
    EXPECT_EQ(exit.sgr, ExpectedCodes(kPlan1, 3));

    // The clock is moved before the new Init, so the last change shows the new start time,
    // kMorning + 1000.
    unit.SetClock(kMorning + 1000);
    const RunReply again = unit.Init();
    EXPECT_EQ(again.Tx(), 0);
    EXPECT_EQ(again.ist[kSammelstoerung], 0);
    EXPECT_EQ(again.ist[kLastChange], kMorning + 1000);
}

} // namespace
} // namespace velxtest
