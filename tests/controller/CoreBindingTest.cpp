// Loading, binding and unloading of the core library.
#include "ControllerFixture.h"

#include "platform/DynLib.h"

#include <cstdlib>
#include <utility>

#include <string>
#include <vector>

using namespace ctltest;

namespace {

using CoreBinding = ControllerTest;

std::vector<int32_t> HandedOverIndexes() {
    std::vector<int32_t> indexes;
    for (const auto& e : Rec().events)
        if (e.name == "mavoInitVissimFkt") indexes.push_back(static_cast<int32_t>(e.arg));
    return indexes;
}

TEST_F(CoreBinding, LoadsOnFirstUseAndHandsOverAllCallbacksInOrder) {
    ASSERT_EQ(Cmd(0, 3), 1);
    EXPECT_EQ(Rec().Count("load"), 0) << "loading the controller library loads no core";
    ASSERT_EQ(Cmd(1, 3), 1);
    EXPECT_EQ(Rec().Count("load"), 1);
    EXPECT_EQ(HandedOverIndexes(), std::vector<int32_t>(std::begin(mavo_abi::kCallbackIndexes),
                                                        std::end(mavo_abi::kCallbackIndexes)));
    ASSERT_EQ(Cmd(2, 3), 1);
    ASSERT_EQ(Cmd(3, 3), 1);
    ASSERT_EQ(Cmd(4, 3), 1);
    EXPECT_EQ(Rec().Names(),
              (std::vector<std::string>{"load 0", "mavoReadDataFiles 3", "mavoInit 3",
                                        "mavoCalculate 3", "mavoCleanup 3", "unload 0"}));
}

TEST_F(CoreBinding, StaysLoadedUntilTheLastInitializedControllerIsCleanedUp) {
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(0, 2), 1);
    ASSERT_EQ(Cmd(2, 1), 1);
    ASSERT_EQ(Cmd(2, 2), 1);
    ASSERT_EQ(Cmd(4, 1), 1);
    EXPECT_EQ(Rec().Count("unload"), 0);
    ASSERT_EQ(Cmd(4, 2), 1);
    EXPECT_EQ(Rec().Count("unload"), 1);

    // A later command loads it again and hands the callbacks over again.
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(1, 1), 1);
    EXPECT_EQ(Rec().Count("load"), 2);
    EXPECT_EQ(Rec().Count("mavoInitVissimFkt"), 2 * mavo_abi::kCallbackCount);
    // Calculate never loads.
    ASSERT_EQ(Cmd(2, 1), 1);
    ASSERT_EQ(Cmd(4, 1), 1);
    EXPECT_EQ(Rec().Count("unload"), 2);
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(3, 1), 1);
    EXPECT_EQ(Rec().Count("load"), 2);
    EXPECT_EQ(Rec().Count("mavoCalculate"), 0);
}

TEST_F(CoreBinding, ReadDataFilesAloneDoesNotCountAsInitialized) {
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(1, 1), 1);
    // Cleanup brings the count to -1, not 0: the core stays loaded.
    ASSERT_EQ(Cmd(4, 1), 1);
    EXPECT_EQ(Rec().Count("mavoCleanup"), 1);
    EXPECT_EQ(Rec().Count("unload"), 0);
}

TEST_F(CoreBinding, MissingCoreIsReportedOnEveryLoadingCommand) {
    Load(CoreKind::None);
    ASSERT_EQ(Cmd(0, 1), 1);
    EXPECT_EQ(Cmd(2, 1), 1);
    EXPECT_EQ(Cmd(1, 1), 1);
    EXPECT_EQ(Cmd(2, 1), 1);
    EXPECT_EQ(Cmd(3, 1), 1) << "calculate never loads and reports nothing";
    ASSERT_EQ(Rec().boxes.size(), 3u);
    for (const Box& b : Rec().boxes)
        EXPECT_EQ(b.text, "Fehler beim Laden der MAVO-DLL");
    EXPECT_EQ(Get(10, 1), 1) << "a screen message sets no flag";
    EXPECT_EQ(Cmd(4, 1), 1);
}

TEST_F(CoreBinding, MissingCoreInConsoleModeGoesToTheErrorFile) {
    Load(CoreKind::None);
    ASSERT_EQ(Set(7, 0, 0, 1), 1);
    ASSERT_EQ(Cmd(0, 4), 1);
    EXPECT_EQ(Cmd(2, 4), 1);
    EXPECT_EQ(Cmd(2, 4), 1);
    EXPECT_TRUE(Rec().boxes.empty());
    EXPECT_EQ(ReadFile(kErrorFile),
              "LSA 4\nFehler beim Laden der MAVO-DLLFehler beim Laden der MAVO-DLL");
}

TEST_F(CoreBinding, MissingExportsCallNothing) {
    Load(CoreKind::Partial);
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(2, 1), 1);
    ASSERT_EQ(Cmd(3, 1), 1);
    EXPECT_EQ(Rec().Count("load"), 1);
    EXPECT_EQ(Rec().Count("mavoInitVissimFkt"), 0);
    EXPECT_EQ(Rec().Count("mavoInit"), 1);
    EXPECT_EQ(Rec().Count("mavoCalculate"), 0);
    ASSERT_EQ(Cmd(4, 1), 1);
    EXPECT_EQ(Rec().Count("unload"), 1);
    EXPECT_TRUE(Rec().boxes.empty());
}

TEST_F(CoreBinding, UnloadedWithoutCleanupItOutlivesTheCore) {
    // The host unloads the controller library while the core is loaded, and the process ends. The
    // core's finalizer still calls back into the controller library, which must be there: its
    // message box reaches the test program, which writes it to standard error.
    EXPECT_EXIT(
        {
            Rec().echoBoxes = true;
            // Cores that earlier tests left loaded go at the end too, after this one.
            Rec().onEvent = [](const CoreEvent& e, TLookup lookup) {
                static bool first = true;
                if (e.name == "unload" && std::exchange(first, false))
                    Callback<TScreenMessage>(lookup, 702)("core finalized");
            };
            Cmd(0, 1);
            Cmd(2, 1);
            Unload();
            // Both stay loaded until the process ends.
            std::exit(Rec().Count("unload") == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "box: core finalized");

    // With the last cleanup the core goes at once, while the controller library is there.
    Load(CoreKind::Full);
    Rec().onEvent = [](const CoreEvent& e, TLookup lookup) {
        if (e.name == "unload") Callback<TScreenMessage>(lookup, 701)("core unloaded");
    };
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(2, 1), 1);
    ASSERT_EQ(Cmd(4, 1), 1);
    EXPECT_EQ(Rec().Count("unload"), 1);
    Unload();
    EXPECT_EQ(ReadFile(kErrorFile), "LSA 1\ncore unloaded");
}

TEST_F(CoreBinding, FindsTheCoreBesideItselfWhateverElseIsLoaded) {
    // Another library of the core's name is loaded from elsewhere: a search by the plain name
    // would hand that one back.
    std::string error;
    platform::LibHandle other = platform::LoadLibraryByName(TESTCORE_PARTIAL_PATH, &error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(1, 1), 1);
    EXPECT_EQ(Rec().Count("mavoInitVissimFkt"), mavo_abi::kCallbackCount)
        << "the core beside the controller library got the callbacks";
    EXPECT_EQ(Rec().Count("load"), 2);
    ASSERT_EQ(Cmd(4, 1), 1);
    platform::FreeLibraryHandle(other);
}

TEST_F(CoreBinding, CalculateStartsAStepAndClearsTimesAfterwards) {
    ASSERT_EQ(Cmd(0, 1), 1);
    ASSERT_EQ(Cmd(0, 2), 1);
    ASSERT_EQ(Cmd(2, 1), 1);
    ASSERT_EQ(Set(2001, 1, 1, 3), 1);
    ASSERT_EQ(Set(3012, 1, 1, 1), 1);
    ASSERT_EQ(Set(3014, 1, 1, 4), 1);
    // The core ends its work on another controller; the times of controller 1 are cleared all the
    // same.
    DuringCalculate([](TLookup lookup) {
        Callback<TSG_SetState>(lookup, 302)(1, 1, 1, 0);
        Callback<TSC_CycleTime>(lookup, 203)(2);
    });
    ASSERT_EQ(Cmd(3, 1), 1);
    EXPECT_EQ(Get(2002, 1, 1), 4);
    double time = 0;
    DuringCalculate(
        [&](TLookup lookup) { time = Callback<TDet_FrontEndTime>(lookup, 406)(1, 1, 1); });
    ASSERT_EQ(Cmd(3, 1), 1);
    EXPECT_EQ(time, -1.0);
}

} // namespace
