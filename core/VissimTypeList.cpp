/*
 * Calls the simulator through a table of raw function pointers and owns the list's items.
 * InitVissimFkt fills the pointers by index. Each accessor calls its pointer through Guarded,
 * GuardedVoid or GuardedText, so a slot that is not set, or a callback that throws, gives a fixed
 * default instead of an exception. The slots come from the MAVO_VISSIM_CALLBACKS macro, which is
 * expanded in the destructor, in InitVissimFkt and in IsKnownIndex, so one entry there reaches all
 * three. Items are held by unique_ptr in the order they were added. Delete and Clear move an item
 * out of the vector before it is destroyed.
 */
#include "core/VissimTypeList.h"

#include <type_traits>
#include <utility>

namespace {

// A callback may fail in any way; the caller only ever sees the default.
// The result type is the callback's own, so a default can never narrow it.
template <typename Fn, typename... Args>
auto Guarded(Fn Slot, std::invoke_result_t<Fn, Args...> Default, Args... A) noexcept {
    // A slot that was never set gives the default without calling anything.
    if (Slot == nullptr) return Default;
    try {
        // Args are deduced from the arguments given, not from the slot's parameters. The arguments
        // are converted to the slot's parameter types only at this call.
        return Slot(A...);
    } catch (...) {
        return Default;
    }
}

template <typename Fn, typename... Args> void GuardedVoid(Fn Slot, Args... A) noexcept {
    if (Slot == nullptr) return;
    try {
        Slot(A...);
    } catch (...) {
    }
}

// The text stays owned by Mavo_Vissim, so copy it at once.
template <typename Fn, typename... Args> std::string GuardedText(Fn Slot, Args... A) noexcept {
    if (Slot == nullptr) return {};
    try {
        const char* Text = Slot(A...);
        // A null text from the simulator becomes an empty string, never a crash.
        return Text != nullptr ? std::string(Text) : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace

TVissimTypeList::~TVissimTypeList() {
// Every slot is nulled before the items are freed, so an item whose destructor calls an accessor
// gets the default and does not reach the simulator.
#define MAVO_VISSIM_SLOT(Index, Name, Type, Result, Params) F##Name = nullptr;
    MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_SLOT)
#undef MAVO_VISSIM_SLOT
    Clear();
}

void TVissimTypeList::InitVissimFkt(uint32_t Index, void* P) noexcept {
    // An index the table does not know is ignored, and the pointer is dropped.
    switch (Index) {
#define MAVO_VISSIM_SLOT(No, Name, Type, Result, Params)                                           \
    case No:                                                                                       \
        F##Name = reinterpret_cast<Type>(P);                                                       \
        return;
        // Each entry becomes a case that casts the untyped pointer to that slot's own
        // function-pointer type.
        MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_SLOT)
#undef MAVO_VISSIM_SLOT
    default:
        return;
    }
}

bool TVissimTypeList::IsKnownIndex(uint32_t Index) noexcept {
    switch (Index) {
// Every entry becomes a bare case label; they all fall through to the shared return true.
#define MAVO_VISSIM_SLOT(No, Name, Type, Result, Params) case No:
        MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_SLOT)
#undef MAVO_VISSIM_SLOT
        return true;
    default:
        return false;
    }
}

int TVissimTypeList::Add(std::unique_ptr<TVissimListItem> Item) {
    FItems.push_back(std::move(Item));
    // The new item is last, so its index is the count minus one.
    return Count() - 1;
}

TVissimListItem* TVissimTypeList::Item(int Index) const noexcept {
    // An out-of-range index, -1 included, gives null; VissimSCBySC_No relies on this for unknown
    // controllers.
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(Index)].get();
}

bool TVissimTypeList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) return false;
    // Take the item out first: its destructor then sees a consistent list.
    auto Doomed = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    return true;
}

void TVissimTypeList::Clear() {
    while (!FItems.empty()) {
        // Items go from the back, so the last one added is destroyed first, each after it has left
        // the vector.
        auto Doomed = std::move(FItems.back());
        FItems.pop_back();
    }
}

double TVissimTypeList::Sim_Time() const noexcept {
    // Without a time callback the simulation time reads as 0.0 seconds.
    return Guarded(FSim_Time, 0.0);
}
std::string TVissimTypeList::Sim_Time_of_Day() const noexcept {
    // An empty text here makes InitList fall back to midnight.
    return GuardedText(FSim_Time_of_Day);
}
int32_t TVissimTypeList::Sim_Start_Date() const noexcept {
    // A default of 0 is not 8 digits long, so InitList then uses 1970-01-01.
    return Guarded(FSim_Start_Date, 0);
}

double TVissimTypeList::SC_CycleSecond(uint32_t sc_no) const noexcept {
    return Guarded(FSC_CycleSecond, 0.0, sc_no);
}
int32_t TVissimTypeList::SC_SetCycleSecond(uint32_t sc_no, double cs) const noexcept {
    return Guarded(FSC_SetCycleSecond, 0, sc_no, cs);
}
double TVissimTypeList::SC_CycleTime(uint32_t sc_no) const noexcept {
    return Guarded(FSC_CycleTime, 0.0, sc_no);
}
int32_t TVissimTypeList::SC_ProgramNumber(uint32_t sc_no) const noexcept {
    return Guarded(FSC_ProgramNumber, 0, sc_no);
}
int32_t TVissimTypeList::SC_SetProgramNumber(uint32_t sc_no, uint16_t pn) const noexcept {
    // The 16-bit program number is widened to uint32_t before it is forwarded.
    return Guarded(FSC_SetProgramNumber, 0, sc_no, uint32_t{pn});
}
int32_t TVissimTypeList::SC_WriteRecordValue(uint32_t sc_no, int32_t code, int32_t number,
                                             int32_t value) const noexcept {
    return Guarded(FSC_WriteRecordValue, 0, sc_no, code, number, value);
}
int32_t TVissimTypeList::SC_ReadInputChannel(uint32_t sc_no, int32_t ch_no) const noexcept {
    // Without a callback, or on failure, an input channel reads -1, not 0.
    return Guarded(FSC_ReadInputChannel, -1, sc_no, ch_no);
}
int32_t TVissimTypeList::SC_SetOutputChannel(uint32_t sc_no, int32_t ch_no,
                                             int32_t value) const noexcept {
    return Guarded(FSC_SetOutputChannel, 0, sc_no, ch_no, value);
}
int32_t TVissimTypeList::SC_Debug_Mode(uint32_t sc_no) const noexcept {
    return Guarded(FSC_Debug_Mode, 0, sc_no);
}
int32_t TVissimTypeList::SC_SetFrequency(uint32_t sc_no, uint16_t freq) const noexcept {
    // As with the program number, the frequency is widened to uint32_t.
    return Guarded(FSC_SetFrequency, 0, sc_no, uint32_t{freq});
}

int32_t TVissimTypeList::SG_Defined(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_Defined, 0, sc_no, sg_no);
}
int32_t TVissimTypeList::SG_SetState(uint32_t sc_no, uint32_t sg_no, int32_t state,
                                     int32_t transition) const noexcept {
    return Guarded(FSG_SetState, 0, sc_no, sg_no, state, transition);
}
int32_t TVissimTypeList::SG_CurrentState(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_CurrentState, 0, sc_no, sg_no);
}
double TVissimTypeList::SG_CurrentDuration(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_CurrentDuration, 0.0, sc_no, sg_no);
}
int32_t TVissimTypeList::SG_DesiredState(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_DesiredState, 0, sc_no, sg_no);
}
double TVissimTypeList::SG_MinimumRed(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_MinimumRed, 0.0, sc_no, sg_no);
}
double TVissimTypeList::SG_MinimumGreen(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_MinimumGreen, 0.0, sc_no, sg_no);
}
double TVissimTypeList::SG_AmberPeriod(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_AmberPeriod, 0.0, sc_no, sg_no);
}
double TVissimTypeList::SG_RedAmberPeriod(uint32_t sc_no, uint32_t sg_no) const noexcept {
    return Guarded(FSG_RedAmberPeriod, 0.0, sc_no, sg_no);
}

int32_t TVissimTypeList::Det_Defined(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_Defined, 0, sc_no, det_no);
}
int32_t TVissimTypeList::Det_Detection(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_Detection, 0, sc_no, det_no);
}
int32_t TVissimTypeList::Det_Presence(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_Presence, 0, sc_no, det_no);
}
int32_t TVissimTypeList::Det_FrontEnds(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_FrontEnds, 0, sc_no, det_no);
}
int32_t TVissimTypeList::Det_RearEnds(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_RearEnds, 0, sc_no, det_no);
}
double TVissimTypeList::Det_FrontEndTime(uint32_t sc_no, uint32_t det_no,
                                         int32_t k) const noexcept {
    return Guarded(FDet_FrontEndTime, 0.0, sc_no, det_no, k);
}
double TVissimTypeList::Det_RearEndTime(uint32_t sc_no, uint32_t det_no, int32_t k) const noexcept {
    return Guarded(FDet_RearEndTime, 0.0, sc_no, det_no, k);
}
double TVissimTypeList::Det_OccupancyTime(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_OccupancyTime, 0.0, sc_no, det_no);
}
double TVissimTypeList::Det_OccupancyRate(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_OccupancyRate, 0.0, sc_no, det_no);
}
double TVissimTypeList::Det_OccupancyRateSmoothed(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_OccupancyRateSmoothed, 0.0, sc_no, det_no);
}
double TVissimTypeList::Det_GapTime(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_GapTime, 0.0, sc_no, det_no);
}
double TVissimTypeList::Det_VehSpeed(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_VehSpeed, 0.0, sc_no, det_no);
}
double TVissimTypeList::Det_VehLength(uint32_t sc_no, uint32_t det_no) const noexcept {
    return Guarded(FDet_VehLength, 0.0, sc_no, det_no);
}
int16_t TVissimTypeList::Det_Type(uint32_t sc_no, uint32_t det_no) const noexcept {
    // The default 0 takes the slot's own 16-bit result type, so Guarded returns int16_t here.
    return Guarded(FDet_Type, 0, sc_no, det_no);
}

int32_t TVissimTypeList::CP_Telegrams() const noexcept {
    return Guarded(FCP_Telegrams, 0);
}
int32_t TVissimTypeList::CP_Tele_CP(uint16_t Index) const noexcept {
    // The 16-bit telegram index is widened to uint32_t; the same holds for each CP_Tele accessor
    // below.
    return Guarded(FCP_Tele_CP, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Line(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Line, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Course(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Course, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Route(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Route, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Prio(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Prio, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Length(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Length, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_ManualDC(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_ManualDC, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Delay(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Delay, 0, uint32_t{Index});
}
int32_t TVissimTypeList::CP_Tele_Passengers(uint16_t Index) const noexcept {
    return Guarded(FCP_Tele_Passengers, 0, uint32_t{Index});
}

int32_t TVissimTypeList::Net_SetRouteFlow(uint16_t dec_no, uint16_t route_no,
                                          uint16_t rel_flow) const noexcept {
    // The three 16-bit values are widened to int32_t, and so are those of the two Net accessors
    // below.
    return Guarded(FNet_SetRouteFlow, 0, int32_t{dec_no}, int32_t{route_no}, int32_t{rel_flow});
}
int32_t TVissimTypeList::Net_SetDesSpeedDec(uint16_t dec_no, uint16_t veh_cl,
                                            uint16_t speed_dist) const noexcept {
    return Guarded(FNet_SetDesSpeedDec, 0, int32_t{dec_no}, int32_t{veh_cl}, int32_t{speed_dist});
}
int32_t TVissimTypeList::Net_SetStopTimeDist(uint16_t stop, uint16_t veh_cl,
                                             uint16_t speed_dist) const noexcept {
    return Guarded(FNet_SetStopTimeDist, 0, int32_t{stop}, int32_t{veh_cl}, int32_t{speed_dist});
}

void TVissimTypeList::ErrFileMessage(const std::string& AMessage) const noexcept {
    // The simulator gets a pointer into AMessage, which stays valid only for the length of this
    // call.
    GuardedVoid(FErrFileMessage, AMessage.c_str());
}
void TVissimTypeList::ScreenMessage(const std::string& AMessage) const noexcept {
    GuardedVoid(FScreenMessage, AMessage.c_str());
}
bool TVissimTypeList::IsConsoleMode() const noexcept {
    return Guarded(FIsConsoleMode, false);
}
int32_t TVissimTypeList::ProcessSimRunID() const noexcept {
    // Without a callback the run ID is -1.
    return Guarded(FProcessSimRunID, -1);
}

int32_t TVissimTypeList::GetSGCount(uint32_t sc_no) const noexcept {
    // The counts and the numbers below default to -1, which no real count or index returns.
    return Guarded(FGetSGCount, -1, sc_no);
}
int32_t TVissimTypeList::GetDetCount(uint32_t sc_no) const noexcept {
    return Guarded(FGetDetCount, -1, sc_no);
}
int32_t TVissimTypeList::GetSGNr(uint32_t sc_no, uint32_t sg_ix) const noexcept {
    return Guarded(FGetSGNr, -1, sc_no, sg_ix);
}
int32_t TVissimTypeList::GetDetNr(uint32_t sc_no, uint32_t det_ix) const noexcept {
    return Guarded(FGetDetNr, -1, sc_no, det_ix);
}
std::string TVissimTypeList::GetDetName(uint32_t sc_no, uint32_t det_ix) const noexcept {
    // The name is copied at once, because the simulator keeps ownership of its text.
    return GuardedText(FGetDetName, sc_no, det_ix);
}
