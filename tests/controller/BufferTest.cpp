// Signal groups, detectors, telegrams, record triples and state codes in the controller buffer.
#include "ControllerFixture.h"

#include <string>

using namespace ctltest;

namespace {

// The controller number that every test in this suite uses for its buffer. SetUp brings this
// buffer up with commands 0 and 2, and Step drives it with command 3.
constexpr int kSc = 5;

// The fixture gives each test a buffer for kSc that has already been brought up. Step joins the
// core hook and the calculate command into one call, so a test can read callbacks inside a step
// and then check the buffer afterwards through Get.
class Buffer : public ControllerTest {
  protected:
    // The base setup has to run first, and then commands 0 and 2 in that order. The asserts stop
    // the test at once if either command does not return 1, because every later Set or Get depends
    // on this buffer.
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_EQ(Cmd(0, kSc), 1);
        ASSERT_EQ(Cmd(2, kSc), 1);
    }
    // Runs one step in which the core does `body`.
    void Step(std::function<void(TLookup)> body, int32_t expected = 1) {
        // The body runs while command 3 is in progress, so every callback lookup happens inside a
        // step. The expected result is 1 for a normal step; tests pass 0 when the error flag has
        // been set, because that flag makes the step fail.
        DuringCalculate(std::move(body));
        ASSERT_EQ(Cmd(3, kSc), expected);
        // Clearing the hook after the step stops the body from running again during later
        // commands. This matters because its captures often refer to the caller's locals.
        Rec().onEvent = nullptr;
    }
};

// Each simulator code is stored on its own group, numbered 100 + code. That way a single step can
// read every translation back through callback 303. For example, code 3 is stored on group 103 and
// the core reads 7. An empty box list shows that the whole table is accepted without an error.
TEST_F(Buffer, SimulatorStatesReachTheCoreTranslated) {
    // simulator code → code the core sees
    const std::pair<int, int> cases[] = {{0, 4}, {1, 1},  {2, 2},  {3, 7},  {4, 1},  {5, 8},
                                         {6, 9}, {7, 10}, {8, 11}, {9, 12}, {10, 13}};
    for (auto [sim, core] : cases)
        ASSERT_EQ(Set(2001, kSc, 100 + sim, sim), 1);
    std::vector<int> seen;
    Step([&](TLookup lookup) {
        for (auto [sim, core] : cases)
            seen.push_back(Callback<TSG_CurrentState>(lookup, 303)(kSc, 100 + sim));
    });
    // The values in seen are in the same order as cases, so index i of one lines up with index i
    // of the other.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(seen[i], cases[i].second) << i;
    EXPECT_TRUE(Rec().boxes.empty());
}

// Code 42 is not in the translation table. It produces exactly one internal-error box, and
// get-value 10 then reads 3 because the error flag is set. That same flag makes the following step
// return 0, which is why this Step expects 0.
TEST_F(Buffer, UnknownSimulatorStateIsAnInternalErrorAndStoresTheDarkState) {
    ASSERT_EQ(Set(2001, kSc, 1, 2), 1);
    ASSERT_EQ(Set(2001, kSc, 1, 42), 1);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(Rec().boxes[0].text, "Interner Fehler!\nFunktion: LSA_PUFF.lsa_bild\n"
                                   "Grund:    Unbekanntes Signalbild\n");
    EXPECT_EQ(Get(10, kSc), 3);
    // The state stored is the one simulator code 0 gives, not the previous one.
    int32_t seen = -1;
    Step([&](TLookup lookup) { seen = Callback<TSG_CurrentState>(lookup, 303)(kSc, 1); }, 0);
    // The group first held code 2, which would read as 2. After the bad code it reads 4, the
    // translation of simulator code 0. So a failed translation overwrites the previous state
    // rather than keeping it.
    EXPECT_EQ(seen, 4);
}

// Frequency 10 is set in a normal step, so later end times are tenths: a time value of 5 reads as
// 0.5.
TEST_F(Buffer, AfterAnErrorCalculateNoLongerClearsTheTimeSlots) {
    DuringCalculate([](TLookup lookup) { Callback<TSC_SetFrequency>(lookup, 210)(kSc, 10); });
    ASSERT_EQ(Cmd(3, kSc), 1);
    // Once the error flag is set, every later step returns 0. A failed step skips clearing the
    // detector time slots.
    ASSERT_EQ(Set(2001, kSc, 1, 42), 1); // an internal error: the flag sticks
    ASSERT_EQ(Set(3012, kSc, 1, 1), 1);
    ASSERT_EQ(Set(3014, kSc, 1, 5), 1);
    std::vector<double> front;
    Step(
        [&](TLookup lookup) {
            front.push_back(Callback<TDet_FrontEndTime>(lookup, 406)(kSc, 1, 1));
        },
        0);
    // The next time lands in the second slot: the first still holds the time of the step before.
    ASSERT_EQ(Set(3012, kSc, 1, 2), 1);
    ASSERT_EQ(Set(3014, kSc, 1, 7), 1);
    Step(
        [&](TLookup lookup) {
            for (int k : {1, 2})
                front.push_back(Callback<TDet_FrontEndTime>(lookup, 406)(kSc, 1, k));
        },
        0);
    // The first read gives 0.5. In the second step, slot 1 still reads 0.5 from the earlier step
    // and the new time 7 lands in slot 2 as 0.7.
    EXPECT_EQ(front, (std::vector<double>{0.5, 0.5, 0.7}));
}

// The groups are numbered by core code and registered with type 2001 before the step, so setState
// can address each one. The transition argument is core*10 + 256. For core 8 that is 336, and
// get-value 201 reads 80: only the low 8 bits are kept.
TEST_F(Buffer, CommandedStatesReachTheSimulatorTranslated) {
    // core code → simulator code delivered by get-value 2002
    const std::pair<int, int> cases[] = {{1, 4}, {2, 2}, {3, 4},  {4, 0},  {5, 4},  {6, 0},  {7, 3},
                                         {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9}, {13, 10}};
    for (auto [core, sim] : cases)
        ASSERT_EQ(Set(2001, kSc, core, 2), 1);
    Step([&](TLookup lookup) {
        auto setState = Callback<TSG_SetState>(lookup, 302);
        for (auto [core, sim] : cases)
            EXPECT_EQ(setState(kSc, core, core, core * 10 + 256), 1);
    });
    for (auto [core, sim] : cases) {
        EXPECT_EQ(Get(2002, kSc, core), sim) << core;
        EXPECT_EQ(Get(201, kSc, core), core * 10) << "transition keeps the low 8 bits";
    }
}

// Group 2 is registered but never commanded. It reads 99 from get-value 2002, and group 1 reads 99
// in the second step once it is not commanded again. Meanwhile the core's desired state carries
// the last command over from one step to the next.
TEST_F(Buffer, StateNotCommandedInAStepIsNoStateForTheSimulatorButTheLastForTheCore) {
    ASSERT_EQ(Set(2001, kSc, 1, 3), 1);
    ASSERT_EQ(Set(2001, kSc, 2, 3), 1);
    int32_t desiredBefore = -1;
    Step([&](TLookup lookup) {
        desiredBefore = Callback<TSG_DesiredState>(lookup, 305)(kSc, 1);
        Callback<TSG_SetState>(lookup, 302)(kSc, 1, 3, 0);
    });
    EXPECT_EQ(desiredBefore, 0) << "never set";
    EXPECT_EQ(Get(2002, kSc, 1), 4);
    EXPECT_EQ(Get(2002, kSc, 2), 99);
    int32_t desiredLater = -1;
    Step([&](TLookup lookup) { desiredLater = Callback<TSG_DesiredState>(lookup, 305)(kSc, 1); });
    EXPECT_EQ(desiredLater, 1) << "core code 3 comes back as 1";
    EXPECT_EQ(Get(2002, kSc, 1), 99);
}

// The first command, 8, translates to simulator code 5. Command 14 is outside the table: it raises
// an internal error naming LSA_PUFF.VonLSA, leaves the state at 5, and still stores transition 7.
// The error flag then makes both that setState call and the step return 0.
TEST_F(Buffer, CommandOutsideTheTableKeepsTheStateButStoresTheTransition) {
    ASSERT_EQ(Set(2001, kSc, 1, 3), 1);
    int32_t result = -1;
    Step(
        [&](TLookup lookup) {
            Callback<TSG_SetState>(lookup, 302)(kSc, 1, 8, 0);
            result = Callback<TSG_SetState>(lookup, 302)(kSc, 1, 14, 7);
        },
        0);
    EXPECT_EQ(result, 0) << "the error flag is set by the internal error";
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_NE(Rec().boxes[0].text.find("Unzulässiges Kommando"), std::string::npos);
    EXPECT_NE(Rec().boxes[0].text.find("LSA_PUFF.VonLSA"), std::string::npos);
    EXPECT_EQ(Get(2002, kSc, 1), 5);
    EXPECT_EQ(Get(201, kSc, 1), 7);
}

// Group 3 gets its times through the real-valued types 202 to 206, and group 4 through the integer
// types 2011 to 2014 and 2021. The readback order is minimum green, minimum red, amber, red-amber,
// duration. Type 2014 feeds amber and 2013 feeds red-amber, so group 4 reads 4 and then 1.
TEST_F(Buffer, SignalGroupTimesFromRealAndIntegerTypes) {
    ASSERT_EQ(Set(202, kSc, 3, 0, 5.5), 1);
    ASSERT_EQ(Set(203, kSc, 3, 0, 1.5), 1);
    ASSERT_EQ(Set(204, kSc, 3, 0, 3.0), 1);
    ASSERT_EQ(Set(205, kSc, 3, 0, 1.0), 1);
    ASSERT_EQ(Set(206, kSc, 3, 0, 12.25), 1);
    ASSERT_EQ(Set(2011, kSc, 4, 6), 1);
    ASSERT_EQ(Set(2012, kSc, 4, 2), 1);
    ASSERT_EQ(Set(2013, kSc, 4, 1), 1);
    ASSERT_EQ(Set(2014, kSc, 4, 4), 1);
    ASSERT_EQ(Set(2021, kSc, 4, 17), 1);
    std::vector<double> got;
    Step([&](TLookup lookup) {
        for (uint32_t sg : {3u, 4u}) {
            got.push_back(Callback<TSG_MinimumGreen>(lookup, 307)(kSc, sg));
            got.push_back(Callback<TSG_MinimumRed>(lookup, 306)(kSc, sg));
            got.push_back(Callback<TSG_AmberPeriod>(lookup, 308)(kSc, sg));
            got.push_back(Callback<TSG_RedAmberPeriod>(lookup, 309)(kSc, sg));
            got.push_back(Callback<TSG_CurrentDuration>(lookup, 304)(kSc, sg));
        }
    });
    EXPECT_EQ(got, (std::vector<double>{5.5, 1.5, 3.0, 1.0, 12.25, 6, 2, 4, 1, 17}));
}

// The 999 groups are numbered from 5000 downward. Slot 0 holds 5000, which is the first number to
// appear, not the smallest. Slot 998 holds 4002. Slot 999 reads 0 because it is never filled, and
// index 1000 lies past the table, so it returns -1.
TEST_F(Buffer, SlotsFollowFirstAppearanceAndStopAt999) {
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ(Set(2011, kSc, 5000 - i, 1), 1) << i;
    ASSERT_TRUE(Rec().boxes.empty());
    int32_t count = 0, slot0 = 0, slot998 = 0, slot999 = 0, slot1000 = 0;
    Step([&](TLookup lookup) {
        count = Callback<TGetObjectCount>(lookup, 10001)(kSc);
        slot0 = Callback<TGetSGDetNr>(lookup, 10003)(kSc, 0);
        slot998 = Callback<TGetSGDetNr>(lookup, 10003)(kSc, 998);
        slot999 = Callback<TGetSGDetNr>(lookup, 10003)(kSc, 999);
        slot1000 = Callback<TGetSGDetNr>(lookup, 10003)(kSc, 1000);
    });
    EXPECT_EQ(count, 999);
    EXPECT_EQ(slot0, 5000);
    EXPECT_EQ(slot998, 5000 - 998);
    EXPECT_EQ(slot999, 0) << "the 1000th slot is never assigned";
    EXPECT_EQ(slot1000, -1);

    // A refused value is an error (the error flag fails the step), but the set-value succeeds.
    EXPECT_EQ(Set(2011, kSc, 1, 1), 1);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(Rec().boxes[0].text, "Allgemeiner Fehler!\nFunktion: -\n"
                                   "Grund:    Zu viele Signalgruppen (maximal 999 möglich).\n");
    EXPECT_EQ(Get(10, kSc), 3) << "error flag set";
    EXPECT_EQ(Set(202, kSc, 2, 0, 1.5), 1) << "a real value is refused the same way";
    EXPECT_EQ(Set(2011, kSc, 5000, 1), 1) << "known numbers still work";
}

// Type 3011 fills detectors 1 to 999. The next new detector, whether it comes in through type 3001
// or as a name through 3103, is refused with the "Zu viele Detektoren" box and the error flag.
// Detector 1000 never gets an entry, so get-value 3011 for it returns -12345.
TEST_F(Buffer, DetectorTableFullAt999) {
    for (int i = 1; i <= 999; ++i)
        ASSERT_EQ(Set(3011, kSc, i, 0), 1);
    EXPECT_EQ(Set(3001, kSc, 1000, 1), 1);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_NE(Rec().boxes[0].text.find("Zu viele Detektoren (maximal 999 möglich)."),
              std::string::npos);
    EXPECT_EQ(Get(10, kSc), 3) << "error flag set";
    EXPECT_EQ(SetText(3103, kSc, 1001, "D1001"), 1) << "a name is refused the same way";
    EXPECT_EQ(Get(3011, kSc, 1000), -12345);
}

// These are the scalings traced in this test. Gap 250 reads 2.5, occupancy 75 reads 0.75, speed
// 1389 reads 13.89 and length 4500 reads 4.5. Rate 0x10033 keeps only 0x33, and type 0xFFFE reads
// back as -2. The detector sits in slot 0 of the count, number and name lists.
TEST_F(Buffer, DetectorValuesAsTheCoreSeesThem) {
    const int det = 17;
    ASSERT_EQ(Set(3001, kSc, det, 1), 1);
    ASSERT_EQ(Set(3012, kSc, det, 2), 1);
    ASSERT_EQ(Set(3013, kSc, det, 1), 1);
    ASSERT_EQ(Set(3021, kSc, det, 250), 1);
    ASSERT_EQ(Set(3031, kSc, det, 75), 1);
    ASSERT_EQ(Set(3040, kSc, det, 0x10033), 1); // low 16 bits only
    ASSERT_EQ(Set(3041, kSc, det, 44), 1);
    ASSERT_EQ(Set(3050, kSc, det, 1389), 1);
    ASSERT_EQ(Set(3051, kSc, det, 4500), 1);
    ASSERT_EQ(Set(3102, kSc, det, 0xFFFE), 1);
    ASSERT_EQ(SetText(3103, kSc, det, "D17 links"), 1);
    std::vector<double> got;
    std::string name;
    Step([&](TLookup lookup) {
        got.push_back(Callback<TDet_Defined>(lookup, 401)(kSc, det));
        got.push_back(Callback<TDet_Detection>(lookup, 402)(kSc, det));
        got.push_back(Callback<TDet_Presence>(lookup, 403)(kSc, det));
        got.push_back(Callback<TDet_FrontEnds>(lookup, 404)(kSc, det));
        got.push_back(Callback<TDet_RearEnds>(lookup, 405)(kSc, det));
        got.push_back(Callback<TDet_OccupancyTime>(lookup, 408)(kSc, det));
        got.push_back(Callback<TDet_OccupancyRate>(lookup, 409)(kSc, det));
        got.push_back(Callback<TDet_OccupancyRateSmoothed>(lookup, 410)(kSc, det));
        got.push_back(Callback<TDet_GapTime>(lookup, 411)(kSc, det));
        got.push_back(Callback<TDet_VehSpeed>(lookup, 412)(kSc, det));
        got.push_back(Callback<TDet_VehLength>(lookup, 413)(kSc, det));
        got.push_back(Callback<TDet_Type>(lookup, 416)(kSc, det));
        got.push_back(Callback<TGetObjectCount>(lookup, 10002)(kSc));
        got.push_back(Callback<TGetSGDetNr>(lookup, 10004)(kSc, 0));
        name = Callback<TGetDetName>(lookup, 10005)(kSc, 0);
    });
    EXPECT_EQ(got,
              (std::vector<double>{1, 1, 1, 2, 1, 0.75, 0x33, 44, 2.5, 13.89, 4.5, -2, 1, det}));
    EXPECT_EQ(name, "D17 links");

    // Without presence the occupancy time is 0; no ends and no presence: no detection.
    ASSERT_EQ(Set(3001, kSc, det, 0), 1);
    ASSERT_EQ(Set(3012, kSc, det, 0), 1);
    ASSERT_EQ(Set(3013, kSc, det, 0), 1);
    Step([&](TLookup lookup) {
        EXPECT_EQ(Callback<TDet_OccupancyTime>(lookup, 408)(kSc, det), 0.0);
        EXPECT_EQ(Callback<TDet_Detection>(lookup, 402)(kSc, det), 0);
    });
}

// In the first step, front slot 1 holds the time 5 and reads 0.5. Slot 2 is within the end count
// of 2 but holds no time, so it reads -0.1. Slot 3, past the count, and index 0 both read -1.0.
TEST_F(Buffer, VehicleEndTimesFillTenSlotsAndAreClearedAfterTheStep) {
    DuringCalculate([](TLookup lookup) { Callback<TSC_SetFrequency>(lookup, 210)(kSc, 10); });
    ASSERT_EQ(Cmd(3, kSc), 1);
    ASSERT_EQ(Set(3012, kSc, 1, 2), 1);
    ASSERT_EQ(Set(3014, kSc, 1, 5), 1);
    std::vector<double> front;
    Step([&](TLookup lookup) {
        for (int k : {1, 2, 3, 0})
            front.push_back(Callback<TDet_FrontEndTime>(lookup, 406)(kSc, 1, k));
    });
    EXPECT_EQ(front, (std::vector<double>{0.5, -0.1, -1.0, -1.0}));

    // Eleven times in one step: ten are kept, the eleventh is dropped.
    ASSERT_EQ(Set(3013, kSc, 1, 12), 1);
    for (int i = 1; i <= 11; ++i)
        ASSERT_EQ(Set(3015, kSc, 1, i), 1);
    std::vector<double> rear;
    Step([&](TLookup lookup) {
        for (int k = 1; k <= 11; ++k)
            rear.push_back(Callback<TDet_RearEndTime>(lookup, 407)(kSc, 1, k));
    });
    EXPECT_EQ(rear, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, -1.0}));

    // The slots were emptied after the step: a new time lands in the first slot.
    ASSERT_EQ(Set(3015, kSc, 1, 30), 1);
    // After a normal step, the new time 30 goes back into slot 1 and reads 3.0. Slot 2 is still
    // within the rear count of 12 but now holds no time, so it reads -0.1.
    Step([&](TLookup lookup) {
        EXPECT_DOUBLE_EQ(Callback<TDet_RearEndTime>(lookup, 407)(kSc, 1, 1), 3.0);
        EXPECT_DOUBLE_EQ(Callback<TDet_RearEndTime>(lookup, 407)(kSc, 1, 2), -0.1);
    });
}

// Type 3081 opens a telegram for a call point. The field types 3082 to 3089 are only accepted for
// the newest telegram's call point. Telegram 1 is the newest (call point 7) and telegram 2 holds
// 11 with fields 82 to 89. An unset field reads 0. For index 5, past the two telegrams, the line
// reads -1 and the delay reads 0; passengers at index 0 also reads 0.
TEST_F(Buffer, TelegramsNewestFirstAndCompletedOnlyForTheirCallPoint) {
    ASSERT_EQ(Set(3081, kSc, 11), 1);
    for (int type = 3082; type <= 3089; ++type)
        ASSERT_EQ(Set(type, kSc, 11, type - 3000), 1);
    ASSERT_EQ(Set(3081, kSc, 7), 1);
    ASSERT_EQ(Set(3083, kSc, 8, 99), 1) << "accepted but dropped: newest belongs to call point 7";
    ASSERT_EQ(Set(3082, kSc, 11, 99), 1) << "accepted but dropped: 11 is no longer the newest";
    std::vector<int32_t> got;
    Step([&](TLookup lookup) {
        got.push_back(Callback<TCP_Telegrams>(lookup, 501)());
        for (int index = 502; index <= 510; ++index)
            got.push_back(Callback<TCP_Tele_CP>(lookup, index)(2));
        got.push_back(Callback<TCP_Tele_CP>(lookup, 502)(1));
        got.push_back(Callback<TCP_Tele_Course>(lookup, 504)(1));
        got.push_back(Callback<TCP_Tele_Line>(lookup, 503)(5));
        got.push_back(Callback<TCP_Tele_Delay>(lookup, 509)(5));
        got.push_back(Callback<TCP_Tele_Passengers>(lookup, 510)(0));
    });
    EXPECT_EQ(got, (std::vector<int32_t>{2, 11, 82, 83, 84, 85, 86, 87, 88, 89, 7, 0, -1, 0, 0}));
}

// Each call to this lambda runs a full step and returns the telegram count the core sees in it.
TEST_F(Buffer, TelegramsBelongToTheStepOfTheirTime) {
    auto telegrams = [&] {
        int32_t n = -1;
        Step([&](TLookup lookup) { n = Callback<TCP_Telegrams>(lookup, 501)(); });
        return n;
    };
    // With type 2, any change to the time empties the telegram list, even a step backwards from
    // 1.0 to 0.5.
    ASSERT_EQ(Set(2, kSc, 0, 0, 1.0), 1);
    ASSERT_EQ(Set(3081, kSc, 1), 1);
    ASSERT_EQ(Set(2, kSc, 0, 0, 1.0), 1); // same time: kept
    EXPECT_EQ(telegrams(), 1);
    ASSERT_EQ(Set(2, kSc, 0, 0, 0.5), 1); // any change empties the list
    EXPECT_EQ(telegrams(), 0);

    // Tick times empty it only when time grows by more than a millisecond.
    ASSERT_EQ(Set(9101, kSc, 0, 10), 1);
    ASSERT_EQ(Set(3081, kSc, 1), 1);
    ASSERT_EQ(Set(9101, kSc, 0, 10), 1);
    ASSERT_EQ(Set(9101, kSc, 0, 9), 1);
    EXPECT_EQ(telegrams(), 1);
    ASSERT_EQ(Set(9101, kSc, 0, 11), 1);
    EXPECT_EQ(telegrams(), 0);

    // Creating or destroying any buffer empties it too.
    ASSERT_EQ(Set(3081, kSc, 1), 1);
    // Controller 6 is a separate buffer. Bringing it up with commands 0 and 2, or removing it with
    // command 4, still empties the list that kSc reads.
    ASSERT_EQ(Cmd(0, 6), 1);
    ASSERT_EQ(Cmd(2, 6), 1);
    EXPECT_EQ(telegrams(), 0);
    ASSERT_EQ(Set(3081, kSc, 1), 1);
    ASSERT_EQ(Cmd(4, 6), 1);
    EXPECT_EQ(telegrams(), 0);
}

// The first step writes five triples, so get-value 301 reads 5 and the value of triple 5 is 5*10 =
// 50. In the second step, the count starts again from one write plus the pair from callback 601,
// giving 3 triples.
TEST_F(Buffer, RecordTriplesAreReusedFromStepToStep) {
    Step([](TLookup lookup) {
        auto write = Callback<TSC_WriteRecordValue>(lookup, 206);
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(write(kSc, 30000 + i, i, i * 10), 1);
    });
    EXPECT_EQ(Get(301, kSc), 5);
    EXPECT_EQ(Get(304, kSc, 5), 50);
    Step([](TLookup lookup) {
        auto write = Callback<TSC_WriteRecordValue>(lookup, 206);
        write(kSc, 30101, 7, 70);
        EXPECT_EQ(Callback<TNet_SetRouteFlow>(lookup, 601)(3, 4, 55), 1);
    });
    EXPECT_EQ(Get(301, kSc), 3);
    // Index 0 reads the same triple as index 1. Callback 601 (3, 4, 55) writes (7001, 3, 0) and
    // then (7002, 4, 55).
    const std::tuple<int, int, int, int> expected[] = {
        {0, 30101, 7, 70}, {1, 30101, 7, 70}, {2, 7001, 3, 0}, {3, 7002, 4, 55}};
    for (auto [k, code, number, value] : expected) {
        EXPECT_EQ(Get(302, kSc, k), code) << k;
        EXPECT_EQ(Get(303, kSc, k), number) << k;
        EXPECT_EQ(Get(304, kSc, k), value) << k;
    }
    EXPECT_EQ(Get(302, kSc, 4), -12345) << "triple 4 was written in the previous step only";
}

// Each network callback writes two triples. The first has value 0, and the second carries the
// third argument as its value, giving four triples in total.
TEST_F(Buffer, NetworkCallbacksWriteTriplePairs) {
    Step([](TLookup lookup) {
        EXPECT_EQ(Callback<TNet_SetDesSpeedDec>(lookup, 602)(1, 2, 3), 1);
        EXPECT_EQ(Callback<TNet_SetStopTimeDist>(lookup, 603)(4, 5, 6), 1);
    });
    ASSERT_EQ(Get(301, kSc), 4);
    const int codes[] = {7011, 7012, 7101, 7102};
    const int numbers[] = {1, 2, 4, 5};
    const int values[] = {0, 3, 0, 6};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(Get(302, kSc, k), codes[k - 1]);
        EXPECT_EQ(Get(303, kSc, k), numbers[k - 1]);
        EXPECT_EQ(Get(304, kSc, k), values[k - 1]);
    }
}

// Only 1 to 10 is accepted. The calls with 0 and 11 return 0 and leave the frequency at 3, which
// get-value 1000 then reads.
TEST_F(Buffer, FrequencyAcceptsOneToTen) {
    Step([](TLookup lookup) {
        auto setFrequency = Callback<TSC_SetFrequency>(lookup, 210);
        EXPECT_EQ(setFrequency(kSc, 3), 1);
        EXPECT_EQ(setFrequency(kSc, 0), 0);
        EXPECT_EQ(setFrequency(kSc, 11), 0);
    });
    EXPECT_EQ(Get(1000, kSc), 3);
}

TEST_F(Buffer, DebugModeAndStepFlag) {
    ASSERT_EQ(Set(1031, kSc, 0, 1), 1);
    ASSERT_EQ(Set(3022, kSc, 4, 1), 1);
    Step([](TLookup lookup) { EXPECT_EQ(Callback<TSC_Debug_Mode>(lookup, 209)(kSc), 1); });
    // Detector 4 appears only through type 3022. After the step, get-value 3011 for it reads 0,
    // not the -12345 that the detector-table test gets for a detector that was refused.
    EXPECT_EQ(Get(3011, kSc, 4), 0);
}

} // namespace
