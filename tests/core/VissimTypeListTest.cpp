/*
 * Checks the table of host callbacks and the item list behind the controller list. Per slot index
 * a fake function is generated from the callback type; it records its arguments as text in GCalls
 * and returns a result derived from its index, or throws. Each row of SlotCases pairs an index
 * with its wrapper, the arguments the wrapper should pass and the default it should return.
 * Helpers fill a list through InitVissimFkt and call every wrapper, so one loop checks routing,
 * empty slots, thrown exceptions, null pointers and unknown indexes. Further tests cover owning,
 * deleting and clearing items and the order of destruction.
 */
#include "core/VissimTypeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Everything a fake callback sees and returns is rendered as text, so one table can compare
// all 58 signatures alike. Texts are quoted to tell "" from a null pointer.
template <typename T> std::string Show(const T& V) {
    // Picks a rendering per type at compile time: bools as true or false, integers through
    // std::to_string, so an unsigned 16-bit 0xFFFF shows as 65535 and a signed -2 as -2.
    if constexpr (std::is_same_v<T, bool>) {
        return V ? "true" : "false";
    } else if constexpr (std::is_same_v<T, const char*>) {
        // A null pointer shows unquoted as null, which no quoted text can equal.
        return V != nullptr ? "\"" + std::string(V) + "\"" : "null";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "\"" + V + "\"";
    } else if constexpr (std::is_floating_point_v<T>) {
        // Streamed rather than passed to std::to_string, which would give six decimals: 12.5 shows
        // as 12.5 and 101.25 as 101.25.
        std::ostringstream S;
        S << V;
        return S.str();
    } else {
        return std::to_string(V);
    }
}

// One call of a fake: the Tag of the fake that ran and its arguments rendered by Show.
struct TCallRecord {
    uint32_t Tag;
    std::vector<std::string> Args;
};
// Shared by every fake and every test; the fixture clears it in SetUp, and the checks clear it
// again before each call they count.
std::vector<TCallRecord> GCalls;

// Only declared: the specialization below takes a plain function pointer type apart into its
// result and parameters.
template <uint32_t Tag, typename Fn> struct TFake;

// Records its arguments under Tag and returns a result unique to Tag.
template <uint32_t Tag, typename R, typename... A> struct TFake<Tag, R (*)(A...)> {
    // The result depends only on Tag, so a wrapper that reached the wrong slot returns a wrong
    // value: a double slot 101 gives 101.25, an integer slot 207 gives 1207, a text slot 102 gives
    // "text 102", and a bool slot gives true.
    static R Result() {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_same_v<R, const char*>) {
            // Static per Tag, so the returned pointer stays valid after Result returns.
            static const std::string Text = "text " + std::to_string(Tag);
            return Text.c_str();
        } else if constexpr (std::is_same_v<R, bool>) {
            return true;
        } else if constexpr (std::is_floating_point_v<R>) {
            return Tag + 0.25;
        } else {
            return static_cast<R>(Tag + 1000);
        }
    }
    // Has exactly the parameters and result of Fn, so its address can be registered in place of
    // the host's function.
    static R Record(A... Args) {
        GCalls.push_back({Tag, {Show(Args)...}});
        return Result();
    }
    // Not derived from std::exception on purpose: the wrappers must catch anything.
    static R Throw(A...) { throw 42; }
};

// One table row per callback slot. Recorder and Thrower are untyped because InitVissimFkt takes
// the function address untyped; Expected stays empty for wrappers without a result.
struct TSlotCase {
    uint32_t Index;
    const char* Wrapper;
    void* Recorder;
    void* Thrower;
    std::string Expected;          // the fake's result, as the wrapper must return it
    std::string Default;           // empty slot or failing callback
    std::vector<std::string> Args; // as the callback must receive them
    std::function<std::string(const TVissimTypeList&)> Call;
};

// Builds a row whose fake is tagged with the slot's own Index, so the recorded Tag must equal the
// index the wrapper reads from. Call turns the wrapper's result into Show's text, and gives an
// empty text for a wrapper without a result, which matches the empty Expected and Default of such
// rows.
template <uint32_t Index, typename Fn, typename Call>
TSlotCase Slot(const char* Wrapper, std::string Default, std::vector<std::string> Args, Call C) {
    using TF = TFake<Index, Fn>;
    std::string Expected;
    if constexpr (!std::is_void_v<decltype(TF::Result())>) Expected = Show(TF::Result());
    return {Index,
            Wrapper,
            reinterpret_cast<void*>(&TF::Record),
            reinterpret_cast<void*>(&TF::Throw),
            Expected,
            std::move(Default),
            std::move(Args),
            [C](const TVissimTypeList& L) -> std::string {
                if constexpr (std::is_void_v<decltype(C(L))>) {
                    C(L);
                    return "";
                } else {
                    return Show(C(L));
                }
            }};
}

// Arguments are distinct per position to catch swaps; 16-bit parameters use values with the
// top bit set, which arrive as large positive numbers only when zero-extended.
const std::vector<TSlotCase>& SlotCases() {
    using L = const TVissimTypeList&;
    // Defaults are what a wrapper returns with an empty or failing slot: 0 for most numbers; -1
    // for the input channel, the run ID, and the count and number look-ups; an empty quoted text
    // for text results; false for IsConsoleMode; nothing for the messages. Index 416 follows 413
    // directly, since 414 and 415 are no slots. Three pairs share a callback type (701/702,
    // 10001/10002, 10003/10004); their different tags keep the fakes apart.
    static const std::vector<TSlotCase> Cases = {
        Slot<101, TSim_Time>("Sim_Time", "0", {}, [](L l) { return l.Sim_Time(); }),
        Slot<102, TSim_Time_of_Day>("Sim_Time_of_Day", "\"\"", {},
                                    [](L l) { return l.Sim_Time_of_Day(); }),
        Slot<103, TSim_Start_Date>("Sim_Start_Date", "0", {},
                                   [](L l) { return l.Sim_Start_Date(); }),
        Slot<201, TSC_CycleSecond>("SC_CycleSecond", "0", {"7"},
                                   [](L l) { return l.SC_CycleSecond(7); }),
        Slot<202, TSC_SetCycleSecond>("SC_SetCycleSecond", "0", {"7", "12.5"},
                                      [](L l) { return l.SC_SetCycleSecond(7, 12.5); }),
        Slot<203, TSC_CycleTime>("SC_CycleTime", "0", {"7"}, [](L l) { return l.SC_CycleTime(7); }),
        Slot<204, TSC_ProgramNumber>("SC_ProgramNumber", "0", {"7"},
                                     [](L l) { return l.SC_ProgramNumber(7); }),
        Slot<205, TSC_SetProgramNumber>("SC_SetProgramNumber", "0", {"7", "65535"},
                                        [](L l) { return l.SC_SetProgramNumber(7, 0xFFFF); }),
        Slot<206, TSC_WriteRecordValue>("SC_WriteRecordValue", "0", {"7", "-2", "3", "4"},
                                        [](L l) { return l.SC_WriteRecordValue(7, -2, 3, 4); }),
        Slot<207, TSC_ReadInputChannel>("SC_ReadInputChannel", "-1", {"7", "-3"},
                                        [](L l) { return l.SC_ReadInputChannel(7, -3); }),
        Slot<208, TSC_SetOutputChannel>("SC_SetOutputChannel", "0", {"7", "3", "-1"},
                                        [](L l) { return l.SC_SetOutputChannel(7, 3, -1); }),
        Slot<209, TSC_Debug_Mode>("SC_Debug_Mode", "0", {"7"},
                                  [](L l) { return l.SC_Debug_Mode(7); }),
        Slot<210, TSC_SetFrequency>("SC_SetFrequency", "0", {"7", "32768"},
                                    [](L l) { return l.SC_SetFrequency(7, 0x8000); }),
        Slot<301, TSG_Defined>("SG_Defined", "0", {"7", "8"},
                               [](L l) { return l.SG_Defined(7, 8); }),
        Slot<302, TSG_SetState>("SG_SetState", "0", {"7", "8", "-5", "1"},
                                [](L l) { return l.SG_SetState(7, 8, -5, 1); }),
        Slot<303, TSG_CurrentState>("SG_CurrentState", "0", {"7", "8"},
                                    [](L l) { return l.SG_CurrentState(7, 8); }),
        Slot<304, TSG_CurrentDuration>("SG_CurrentDuration", "0", {"7", "8"},
                                       [](L l) { return l.SG_CurrentDuration(7, 8); }),
        Slot<305, TSG_DesiredState>("SG_DesiredState", "0", {"7", "8"},
                                    [](L l) { return l.SG_DesiredState(7, 8); }),
        Slot<306, TSG_MinimumRed>("SG_MinimumRed", "0", {"7", "8"},
                                  [](L l) { return l.SG_MinimumRed(7, 8); }),
        Slot<307, TSG_MinimumGreen>("SG_MinimumGreen", "0", {"7", "8"},
                                    [](L l) { return l.SG_MinimumGreen(7, 8); }),
        Slot<308, TSG_AmberPeriod>("SG_AmberPeriod", "0", {"7", "8"},
                                   [](L l) { return l.SG_AmberPeriod(7, 8); }),
        Slot<309, TSG_RedAmberPeriod>("SG_RedAmberPeriod", "0", {"7", "8"},
                                      [](L l) { return l.SG_RedAmberPeriod(7, 8); }),
        Slot<401, TDet_Defined>("Det_Defined", "0", {"7", "9"},
                                [](L l) { return l.Det_Defined(7, 9); }),
        Slot<402, TDet_Detection>("Det_Detection", "0", {"7", "9"},
                                  [](L l) { return l.Det_Detection(7, 9); }),
        Slot<403, TDet_Presence>("Det_Presence", "0", {"7", "9"},
                                 [](L l) { return l.Det_Presence(7, 9); }),
        Slot<404, TDet_FrontEnds>("Det_FrontEnds", "0", {"7", "9"},
                                  [](L l) { return l.Det_FrontEnds(7, 9); }),
        Slot<405, TDet_RearEnds>("Det_RearEnds", "0", {"7", "9"},
                                 [](L l) { return l.Det_RearEnds(7, 9); }),
        Slot<406, TDet_FrontEndTime>("Det_FrontEndTime", "0", {"7", "9", "2"},
                                     [](L l) { return l.Det_FrontEndTime(7, 9, 2); }),
        Slot<407, TDet_RearEndTime>("Det_RearEndTime", "0", {"7", "9", "3"},
                                    [](L l) { return l.Det_RearEndTime(7, 9, 3); }),
        Slot<408, TDet_OccupancyTime>("Det_OccupancyTime", "0", {"7", "9"},
                                      [](L l) { return l.Det_OccupancyTime(7, 9); }),
        Slot<409, TDet_OccupancyRate>("Det_OccupancyRate", "0", {"7", "9"},
                                      [](L l) { return l.Det_OccupancyRate(7, 9); }),
        Slot<410, TDet_OccupancyRateSmoothed>(
            "Det_OccupancyRateSmoothed", "0",
            {"7", "9"}, [](L l) { return l.Det_OccupancyRateSmoothed(7, 9); }),
        Slot<411, TDet_GapTime>("Det_GapTime", "0", {"7", "9"},
                                [](L l) { return l.Det_GapTime(7, 9); }),
        Slot<412, TDet_VehSpeed>("Det_VehSpeed", "0", {"7", "9"},
                                 [](L l) { return l.Det_VehSpeed(7, 9); }),
        Slot<413, TDet_VehLength>("Det_VehLength", "0", {"7", "9"},
                                  [](L l) { return l.Det_VehLength(7, 9); }),
        Slot<416, TDet_Type>("Det_Type", "0", {"7", "9"}, [](L l) { return l.Det_Type(7, 9); }),
        Slot<501, TCP_Telegrams>("CP_Telegrams", "0", {}, [](L l) { return l.CP_Telegrams(); }),
        Slot<502, TCP_Tele_CP>("CP_Tele_CP", "0", {"65535"},
                               [](L l) { return l.CP_Tele_CP(0xFFFF); }),
        Slot<503, TCP_Tele_Line>("CP_Tele_Line", "0", {"65534"},
                                 [](L l) { return l.CP_Tele_Line(0xFFFE); }),
        Slot<504, TCP_Tele_Course>("CP_Tele_Course", "0", {"65533"},
                                   [](L l) { return l.CP_Tele_Course(0xFFFD); }),
        Slot<505, TCP_Tele_Route>("CP_Tele_Route", "0", {"65532"},
                                  [](L l) { return l.CP_Tele_Route(0xFFFC); }),
        Slot<506, TCP_Tele_Prio>("CP_Tele_Prio", "0", {"65531"},
                                 [](L l) { return l.CP_Tele_Prio(0xFFFB); }),
        Slot<507, TCP_Tele_Length>("CP_Tele_Length", "0", {"65530"},
                                   [](L l) { return l.CP_Tele_Length(0xFFFA); }),
        Slot<508, TCP_Tele_ManualDC>("CP_Tele_ManualDC", "0", {"65529"},
                                     [](L l) { return l.CP_Tele_ManualDC(0xFFF9); }),
        Slot<509, TCP_Tele_Delay>("CP_Tele_Delay", "0", {"65528"},
                                  [](L l) { return l.CP_Tele_Delay(0xFFF8); }),
        Slot<510, TCP_Tele_Passengers>("CP_Tele_Passengers", "0", {"49152"},
                                       [](L l) { return l.CP_Tele_Passengers(0xC000); }),
        Slot<601, TNet_SetRouteFlow>("Net_SetRouteFlow", "0", {"65535", "32768", "3"},
                                     [](L l) { return l.Net_SetRouteFlow(0xFFFF, 0x8000, 3); }),
        Slot<602, TNet_SetDesSpeedDec>("Net_SetDesSpeedDec", "0", {"1", "65535", "32769"},
                                       [](L l) { return l.Net_SetDesSpeedDec(1, 0xFFFF, 0x8001); }),
        Slot<603, TNet_SetStopTimeDist>(
            "Net_SetStopTimeDist", "0",
            {"40000", "2", "65535"}, [](L l) { return l.Net_SetStopTimeDist(40000, 2, 0xFFFF); }),
        Slot<701, TScreenMessage>("ErrFileMessage", "", {"\"to the file\""},
                                  [](L l) { l.ErrFileMessage("to the file"); }),
        Slot<702, TScreenMessage>("ScreenMessage", "", {"\"on screen\""},
                                  [](L l) { l.ScreenMessage("on screen"); }),
        Slot<703, TIsConsoleMode>("IsConsoleMode", "false", {},
                                  [](L l) { return l.IsConsoleMode(); }),
        Slot<704, TProcessSimRunID>("ProcessSimRunID", "-1", {},
                                    [](L l) { return l.ProcessSimRunID(); }),
        Slot<10001, TGetObjectCount>("GetSGCount", "-1", {"7"},
                                     [](L l) { return l.GetSGCount(7); }),
        Slot<10002, TGetObjectCount>("GetDetCount", "-1", {"7"},
                                     [](L l) { return l.GetDetCount(7); }),
        Slot<10003, TGetSGDetNr>("GetSGNr", "-1", {"7", "0"}, [](L l) { return l.GetSGNr(7, 0); }),
        Slot<10004, TGetSGDetNr>("GetDetNr", "-1", {"7", "4"},
                                 [](L l) { return l.GetDetNr(7, 4); }),
        Slot<10005, TGetDetName>("GetDetName", "\"\"", {"7", "5"},
                                 [](L l) { return l.GetDetName(7, 5); }),
    };
    return Cases;
}

// Stands in for the controller list that derives from the table.
class TTestList : public TVissimTypeList {
  public:
    // Exposes FItems to the tests, so Clear can be checked to empty it.
    const std::vector<std::unique_ptr<TVissimListItem>>& Items() const { return FItems; }
};

// Fn selects a member of the rows, Recorder or Thrower, so one loop registers either kind of fake
// for every slot.
void FillWith(TVissimTypeList& List, void* TSlotCase::*Fn) {
    for (const auto& C : SlotCases())
        List.InitVissimFkt(C.Index, C.*Fn);
}

// Calls every wrapper in table order, so Results[i] belongs to SlotCases()[i].
std::vector<std::string> CallAll(const TVissimTypeList& List) {
    std::vector<std::string> Results;
    for (const auto& C : SlotCases())
        Results.push_back(C.Call(List));
    return Results;
}

void ExpectAllDefaults(const std::vector<std::string>& Results) {
    const auto& Cases = SlotCases();
    ASSERT_EQ(Results.size(), Cases.size());
    for (std::size_t i = 0; i < Cases.size(); ++i) {
        // The wrapper's name tags a failure, since the rows compare by position.
        EXPECT_EQ(Results[i], Cases[i].Default) << Cases[i].Wrapper;
    }
}

// Every wrapper reaches the callback of its own index, with its arguments, and returns its
// result.
void ExpectAllRouted(const TVissimTypeList& List) {
    for (const auto& C : SlotCases()) {
        SCOPED_TRACE(C.Wrapper);
        GCalls.clear();
        EXPECT_EQ(C.Call(List), C.Expected);
        // Exactly one recorded call: the wrapper reached one callback and called it once.
        ASSERT_EQ(GCalls.size(), 1u);
        EXPECT_EQ(GCalls[0].Tag, C.Index);
        EXPECT_EQ(GCalls[0].Args, C.Args);
    }
}

class VissimTypeListTest : public ::testing::Test {
  protected:
    // GCalls outlives each test, so every test starts from an empty record.
    void SetUp() override { GCalls.clear(); }
};

TEST_F(VissimTypeListTest, CasesCoverEveryIndexOnce) {
    std::set<uint32_t> Indexes;
    for (const auto& C : SlotCases())
        Indexes.insert(C.Index);
    // Comparing sets catches a missing or an extra index; the size check then catches an index
    // listed twice, which the set would merge.
    const std::set<uint32_t> Abi(std::begin(mavo_abi::kCallbackIndexes),
                                 std::end(mavo_abi::kCallbackIndexes));
    EXPECT_EQ(Indexes, Abi);
    EXPECT_EQ(SlotCases().size(), Abi.size());
}

TEST_F(VissimTypeListTest, EveryIndexRoutesToItsWrapper) {
    TVissimTypeList List;
    FillWith(List, &TSlotCase::Recorder);
    ExpectAllRouted(List);
}

TEST_F(VissimTypeListTest, KnownIndexes) {
    for (const auto I : mavo_abi::kCallbackIndexes) {
        EXPECT_TRUE(TVissimTypeList::IsKnownIndex(static_cast<uint32_t>(I))) << I;
    }
    // Neighbours of each known range: 100 and 104 around 101 to 103, 211 after 210, the gap 414
    // and 415, 417 after 416, 705 after 704, 10000 and 10006 around 10001 to 10005, plus 0 and the
    // extremes.
    for (const uint32_t I :
         {0u, 1u, 100u, 104u, 211u, 414u, 415u, 417u, 705u, 10000u, 10006u, 99999u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(TVissimTypeList::IsKnownIndex(I)) << I;
    }
}

TEST_F(VissimTypeListTest, UnknownIndexesChangeNothing) {
    const uint32_t Unknown[] = {414, 415, 0, 99999, 0xFFFFFFFFu};
    // A fake tagged 1, which no slot uses, so any call reaching it would show up as Tag 1 in
    // GCalls.
    void* Foreign = reinterpret_cast<void*>(&TFake<1, TSim_Time>::Record);

    TVissimTypeList Empty;
    for (const auto I : Unknown)
        Empty.InitVissimFkt(I, Foreign);
    ExpectAllDefaults(CallAll(Empty));
    EXPECT_TRUE(GCalls.empty());

    TVissimTypeList Filled;
    FillWith(Filled, &TSlotCase::Recorder);
    // On a filled list, neither a function nor a null pointer under an unknown index may overwrite
    // or empty a known slot.
    for (const auto I : Unknown) {
        Filled.InitVissimFkt(I, Foreign);
        Filled.InitVissimFkt(I, nullptr);
    }
    ExpectAllRouted(Filled);
}

TEST_F(VissimTypeListTest, EmptySlotsGiveDefaults) {
    TVissimTypeList List;
    ExpectAllDefaults(CallAll(List));
}

// Thrower throws an int, and every wrapper still returns its default.
TEST_F(VissimTypeListTest, ThrowingCallbacksGiveDefaults) {
    TVissimTypeList List;
    FillWith(List, &TSlotCase::Thrower);
    ExpectAllDefaults(CallAll(List));
}

TEST_F(VissimTypeListTest, NullPointerEmptiesSlot) {
    TVissimTypeList List;
    FillWith(List, &TSlotCase::Recorder);
    for (const auto& C : SlotCases())
        List.InitVissimFkt(C.Index, nullptr);
    ExpectAllDefaults(CallAll(List));
    EXPECT_TRUE(GCalls.empty());
    // The slot fields are visible, so the emptied slot is checked directly, not only through its
    // wrapper.
    EXPECT_EQ(List.FSG_SetState, nullptr);
}

// The later registration wins: Sim_Time now answers 2.25, the tag-2 fake's result, and only that
// fake runs.
TEST_F(VissimTypeListTest, LaterCallReplacesFunction) {
    TVissimTypeList List;
    List.InitVissimFkt(101, reinterpret_cast<void*>(&TFake<1, TSim_Time>::Record));
    List.InitVissimFkt(101, reinterpret_cast<void*>(&TFake<2, TSim_Time>::Record));
    EXPECT_EQ(List.Sim_Time(), 2.25);
    ASSERT_EQ(GCalls.size(), 1u);
    EXPECT_EQ(GCalls[0].Tag, 2u);
}

// The wrappers take a std::string but the callback gets a char pointer; Show renders that pointer
// as a quoted text or as null, so matching the quoted text proves that even an empty text arrives
// as a pointer, not null.
TEST_F(VissimTypeListTest, MessagesPassTextNeverNull) {
    struct {
        uint32_t Index;
        void (TVissimTypeList::*Wrapper)(const std::string&) const noexcept;
        std::string Text;
    } const Cases[] = {
        {701, &TVissimTypeList::ErrFileMessage, ""},
        {702, &TVissimTypeList::ScreenMessage, ""},
        {701, &TVissimTypeList::ErrFileMessage, "Fehler: x"},
        {702, &TVissimTypeList::ScreenMessage, "Fehler: x"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Index);
        TVissimTypeList List;
        FillWith(List, &TSlotCase::Recorder);
        GCalls.clear();
        (List.*C.Wrapper)(C.Text);
        ASSERT_EQ(GCalls.size(), 1u);
        EXPECT_EQ(GCalls[0].Tag, C.Index);
        EXPECT_EQ(GCalls[0].Args, std::vector<std::string>{Show(C.Text)});
    }
}

const char* NullText() {
    return nullptr;
}
const char* NullDetName(uint32_t, uint32_t) {
    return nullptr;
}

// These two are registered by hand, as the table's fakes never return null.
TEST_F(VissimTypeListTest, NullTextResultGivesEmptyString) {
    TVissimTypeList List;
    List.InitVissimFkt(102, reinterpret_cast<void*>(&NullText));
    List.InitVissimFkt(10005, reinterpret_cast<void*>(&NullDetName));
    EXPECT_EQ(List.Sim_Time_of_Day(), "");
    EXPECT_EQ(List.GetDetName(1, 0), "");
}

// Calls every wrapper from its destructor, the way a controller may while it is freed.
class TCallingItem : public TVissimListItem {
  public:
    TCallingItem(const TVissimTypeList& List, std::vector<std::string>& Results)
        : FList(List), FResults(Results) {}
    // Runs while the list is being destroyed, through a reference to it; the results land in the
    // test's vector, which outlives the list.
    ~TCallingItem() override { FResults = CallAll(FList); }

  private:
    const TVissimTypeList& FList;
    std::vector<std::string>& FResults;
};

TEST_F(VissimTypeListTest, DestructionEmptiesSlotsBeforeFreeingItems) {
    std::vector<std::string> Results;
    auto List = std::make_unique<TTestList>();
    FillWith(*List, &TSlotCase::Recorder);
    List->Add(std::make_unique<TCallingItem>(*List, Results));
    // Proves the slots were filled before destruction: 101.25 is the Sim_Time fake's result.
    EXPECT_EQ(List->Sim_Time(), 101.25);
    GCalls.clear();

    // Destroying the list frees the item, whose destructor calls every wrapper; those calls must
    // find empty slots, giving defaults and no recorded call.
    List.reset();

    ExpectAllDefaults(Results);
    EXPECT_TRUE(GCalls.empty());
}

// Reports its id on destruction, so the tests see which items were freed and when.
class TCountedItem : public TVissimListItem {
  public:
    TCountedItem(int Id, std::vector<int>& Freed) : FId(Id), FFreed(Freed) {}
    ~TCountedItem() override { FFreed.push_back(FId); }
    int Id() const { return FId; }

  private:
    int FId;
    std::vector<int>& FFreed;
};

int IdAt(const TVissimTypeList& List, int Index) {
    // dynamic_cast of a null item gives null, so an index out of range yields -1.
    const auto* Item = dynamic_cast<const TCountedItem*>(List.Item(Index));
    return Item != nullptr ? Item->Id() : -1;
}

TEST_F(VissimTypeListTest, OwnsItemsInInsertionOrder) {
    std::vector<int> Freed;
    {
        TTestList List;
        for (int Id = 1; Id <= 4; ++Id) {
            // Add returns the new item's index, 0 for the first.
            EXPECT_EQ(List.Add(std::make_unique<TCountedItem>(Id, Freed)), Id - 1);
        }
        EXPECT_EQ(List.Count(), 4);
        EXPECT_EQ(IdAt(List, 0), 1);
        EXPECT_EQ(IdAt(List, 3), 4);
        EXPECT_EQ(List.Item(-1), nullptr);
        EXPECT_EQ(List.Item(4), nullptr);

        // Delete frees the item at once and closes the gap: id 3 moves from index 2 to 1.
        EXPECT_TRUE(List.Delete(1));
        EXPECT_EQ(Freed, std::vector<int>{2});
        EXPECT_EQ(List.Count(), 3);
        EXPECT_EQ(IdAt(List, 1), 3);

        // With three items left, index 3 is past the end; a failed Delete frees nothing.
        EXPECT_FALSE(List.Delete(3));
        EXPECT_FALSE(List.Delete(-1));
        EXPECT_EQ(List.Count(), 3);
        EXPECT_EQ(Freed.size(), 1u);
    }
    // The rest go with the list.
    std::sort(Freed.begin(), Freed.end());
    EXPECT_EQ(Freed, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VissimTypeListTest, ClearFreesAllItems) {
    std::vector<int> Freed;
    TTestList List;
    for (int Id = 1; Id <= 3; ++Id)
        List.Add(std::make_unique<TCountedItem>(Id, Freed));
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_TRUE(List.Items().empty());
    EXPECT_EQ(Freed.size(), 3u);
    // A second Clear on an empty list frees nothing more.
    List.Clear();
    EXPECT_EQ(Freed.size(), 3u);
}

} // namespace
