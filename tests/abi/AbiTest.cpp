// The interface headers: the same table and the same numbers for C and for C++, and the numbers
// the simulator and the libraries agree on.
#include "AbiC.h"

#include "abi/ControllerAbi.h"
#include "abi/CoreAbi.h"
#include "abi/HostHooks.h"
#include "abi/SignalGuiAbi.h"
#include "abi/ValueTypes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The count is checked with ASSERT first because the next line reads exactly AbiC_CallbackCount()
// entries from the C array, so the index comparison only makes sense once both sides agree on the
// length.
TEST(AbiTest, TheCallbackTableIsTheSameInCAndCpp) {
    ASSERT_EQ(AbiC_CallbackCount(), mavo_abi::kCallbackCount);
    EXPECT_EQ(
        std::vector<int32_t>(AbiC_CallbackIndexes(), AbiC_CallbackIndexes() + AbiC_CallbackCount()),
        std::vector<int32_t>(std::begin(mavo_abi::kCallbackIndexes),
                             std::end(mavo_abi::kCallbackIndexes)));

    // One pointer per slot, in the order of the list, whichever language lays it out.
    EXPECT_EQ(AbiC_CallbackTableSize(), sizeof(TVissimCallbacks));
    // The 58 equals the number of indexes in the ranges of the next test (3+10+9+13+1+10+3+4+5),
    // so the table holds exactly one pointer per callback with no padding.
    EXPECT_EQ(sizeof(TVissimCallbacks), 58 * sizeof(void*));
    std::vector<std::size_t> offsets;
// MAVO_VISSIM_CALLBACKS expands this macro once per list entry, in list order, so offsets[i] is
// the C++ offset of the i-th slot; only Name is used.
#define MAVO_OFFSET(No, Name, Type, Result, Params)                                                \
    offsets.push_back(offsetof(TVissimCallbacks, Name));
    MAVO_VISSIM_CALLBACKS(MAVO_OFFSET)
#undef MAVO_OFFSET
    for (int i = 0; i < mavo_abi::kCallbackCount; ++i) {
        // Slot i must sit at the same offset in C and in C++, and at i pointers from the start.
        // For example, with 8-byte pointers slot 3 is at 24. Streaming i names the failing
        // position.
        EXPECT_EQ(AbiC_CallbackSlotOffset(i), offsets[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(offsets[static_cast<std::size_t>(i)],
                  static_cast<std::size_t>(i) * sizeof(void*));
    }
}

// The index table, as the two libraries agree on it: groups of consecutive numbers, no 414/415.
TEST(AbiTest, CallbackIndexesAreTheAgreedOnes) {
    // Expanded from inclusive ranges into the full list; {416, 416} stands for a single number.
    std::vector<int32_t> expected;
    const std::pair<int32_t, int32_t> ranges[] = {{101, 103}, {201, 210}, {301, 309},
                                                  {401, 413}, {416, 416}, {501, 510},
                                                  {601, 603}, {701, 704}, {10001, 10005}};
    for (const auto& [first, last] : ranges)
        for (int32_t i = first; i <= last; ++i)
            expected.push_back(i);
    EXPECT_EQ(std::vector<int32_t>(std::begin(mavo_abi::kCallbackIndexes),
                                   std::end(mavo_abi::kCallbackIndexes)),
              expected);
}

// name is kept only for failure messages; value is what the header's constant compiles to, agreed
// the number it must have.
struct TCode {
    const char* name;
    int value;
    int agreed;
};

// #Name stringizes the identifier, so one argument yields both the text and the value. For
// example, CODE(csvSimTime, 2) becomes {"csvSimTime", csvSimTime, 2}.
#define CODE(Name, Number)                                                                         \
    TCode {                                                                                        \
#Name, Name, Number                                                                        \
    }

// Every named code with the number the simulator passes.
const TCode kCodes[] = {
    CODE(csvSimTime, 2),
    CODE(csvSnapshotBase, 3),
    CODE(csvIgnored4, 4),
    CODE(csvTimeOfDay, 5),
    CODE(csvStartDate, 6),
    CODE(csvConsoleMode, 7),
    CODE(csvRunNumber, 8),
    CODE(csvDataFile, 101),
    CODE(csvCycleTimeReal, 102),
    CODE(csvCycleSecondReal, 103),
    CODE(csvSgMinimumGreenReal, 202),
    CODE(csvSgMinimumRedReal, 203),
    CODE(csvSgAmberReal, 204),
    CODE(csvSgRedAmberReal, 205),
    CODE(csvSgDurationReal, 206),
    CODE(csvIgnored999, 999),
    CODE(csvCycleTime, 1001),
    CODE(csvCycleSecondTicks, 1002),
    CODE(csvProgramNumber, 1011),
    CODE(csvInputChannel, 1021),
    CODE(csvDebugMode, 1031),
    CODE(csvSgCurrentState, 2001),
    CODE(csvSgMinimumGreen, 2011),
    CODE(csvSgMinimumRed, 2012),
    CODE(csvSgRedAmber, 2013),
    CODE(csvSgAmber, 2014),
    CODE(csvSgDuration, 2021),
    CODE(csvDetPresence, 3001),
    CODE(csvDetRegister, 3011),
    CODE(csvDetFrontEnds, 3012),
    CODE(csvDetRearEnds, 3013),
    CODE(csvDetFrontEndTime, 3014),
    CODE(csvDetRearEndTime, 3015),
    CODE(csvDetGapTime, 3021),
    CODE(csvDetRegisterToo, 3022),
    CODE(csvDetOccupancyTime, 3031),
    CODE(csvDetOccupancyRate, 3040),
    CODE(csvDetOccupancyRateSmoothed, 3041),
    CODE(csvDetVehSpeed, 3050),
    CODE(csvDetVehLength, 3051),
    CODE(csvTelegram, 3081),
    CODE(csvTeleLine, 3082),
    CODE(csvTeleCourse, 3083),
    CODE(csvTeleRoute, 3084),
    CODE(csvTelePrio, 3085),
    CODE(csvTeleLength, 3086),
    CODE(csvTeleManualDC, 3087),
    CODE(csvTeleDelay, 3088),
    CODE(csvTelePassengers, 3089),
    CODE(csvDetType, 3102),
    CODE(csvDetName, 3103),
    CODE(csvSimTimeTicks, 9101),
    CODE(csvIgnored9201, 9201),
    CODE(cgvErrorStatus, 10),
    CODE(cgvSgTransition, 201),
    CODE(cgvRecordCount, 301),
    CODE(cgvRecordCode, 302),
    CODE(cgvRecordNumber, 303),
    CODE(cgvRecordValue, 304),
    CODE(cgvFrequency, 1000),
    CODE(cgvCycleSecondTicks, 1002),
    CODE(cgvProgramNumber, 1011),
    CODE(cgvOutputChannel, 1021),
    CODE(cgvSgDesiredState, 2002),
    CODE(cgvDetStepFlag, 3011),
    CODE(ccCreate, 0),
    CODE(ccReadDataFiles, 1),
    CODE(ccInit, 2),
    CODE(ccCalculate, 3),
    CODE(ccCleanup, 4),
    CODE(ccWriteSnapshot, 5),
    CODE(ccReadSnapshot, 6),
    CODE(gsvInputFile, 101),
    CODE(gsvInputPath, 102),
    CODE(gsvIgnored111, 111),
    CODE(gsvIgnored112, 112),
    CODE(gsvIgnored113, 113),
    CODE(gsvDataFile, 201),
    CODE(gsvSignalGroup, 301),
    CODE(gsvSignalGroupName, 302),
    CODE(ggvInputFile, 101),
    CODE(ggvInputPath, 102),
    CODE(ggvDataFile, 201),
    CODE(ggvZero202, 202),
    CODE(ggvSignalGroup, 301),
    CODE(ggvSignalGroupName, 302),
    CODE(ggvAmber, 311),
    CODE(ggvRedAmber, 312),
    CODE(ggvMinGreen, 313),
    CODE(ggvMinRed, 314),
    CODE(ggvRedClearance, 315),
    CODE(ggvGreen, 316),
    CODE(ggvRenumbered, 321),
    CODE(ggvNewCount, 331),
    CODE(ggvNewGroup, 332),
    CODE(gcCreate, 0),
    CODE(gcReadConfiguration, 1),
    CODE(gcConfigurationDialog, 2),
    CODE(gcSignalGroupDialog, 3),
    CODE(gcIgnored4, 4),
    CODE(haNone, 0),
    CODE(haContinue, 1),
    CODE(haStop, 2),
    CODE(mbiNone, 0),
    CODE(mbiError, 1),
    CODE(mbiWarning, 2),
    CODE(mbiInformation, 3),
};

#undef CODE

TEST(AbiTest, NamedCodesHaveTheAgreedNumbers) {
    // Entries are matched by name, so equal numbers under different prefixes, such as
    // csvCycleSecondTicks and cgvCycleSecondTicks at 1002, are expected.
    for (const TCode& c : kCodes) {
        EXPECT_EQ(c.value, c.agreed) << c.name;
        // The few the C side reports must be the same there.
        const int inC = AbiC_ValueType(c.name);
        // AbiC_ValueType answers -1 for names it does not know, so only the names the C side knows
        // are compared.
        if (inC != -1) {
            EXPECT_EQ(inC, c.agreed) << c.name << " in C";
        }
    }
    // Without this direct check, a C side that knew no names at all would pass the loop above
    // silently.
    EXPECT_EQ(AbiC_ValueType("csvSimTimeTicks"), 9101);
}

TEST(AbiTest, HookNamesAreThoseTheHostsExport) {
    EXPECT_STREQ(AbiC_HookSymbols(0), "platform_protocol_hook");
    EXPECT_STREQ(AbiC_HookSymbols(1), "platform_message_box_hook");
    EXPECT_STREQ(AbiC_HookSymbols(2), "config_gui_modal_hook");
    // Ties the C++ macro to the string the C unit reports, so both languages name the same
    // exported symbol.
    EXPECT_STREQ(MAVO_PROTOCOL_HOOK_SYMBOL, AbiC_HookSymbols(0));
}

} // namespace
