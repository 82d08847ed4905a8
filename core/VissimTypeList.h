// The core's view of the simulator: the 58 callbacks that Mavo_Vissim hands over by index, and
// one guarded wrapper per callback. Base class of the controller list, which owns the controllers.
#pragma once

#include "abi/CoreAbi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Anything the controller list owns (the controllers).
class TVissimListItem {
  public:
    virtual ~TVissimListItem() = default;
};

class TVissimTypeList {
  public:
    TVissimTypeList() = default;
    // Empties every slot before the remaining items go, so nothing their destructors call
    // through a wrapper reaches the controller library any more.
    virtual ~TVissimTypeList();

    TVissimTypeList(const TVissimTypeList&) = delete;
    TVissimTypeList& operator=(const TVissimTypeList&) = delete;

    // Stores P in the slot of Index; unknown indexes are ignored, nullptr empties the slot.
    void InitVissimFkt(uint32_t Index, void* P) noexcept;
    static bool IsKnownIndex(uint32_t Index) noexcept;

    // Owned items, in insertion order.
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    int Add(std::unique_ptr<TVissimListItem> Item);
    TVissimListItem* Item(int Index) const noexcept;
    // Frees the item at Index; false when Index is out of range.
    bool Delete(int Index);
    // Frees all items, last first.
    void Clear();

    // Wrappers: default result when the slot is empty or the callback throws.
    double Sim_Time() const noexcept;
    std::string Sim_Time_of_Day() const noexcept;
    int32_t Sim_Start_Date() const noexcept;

    double SC_CycleSecond(uint32_t sc_no) const noexcept;
    int32_t SC_SetCycleSecond(uint32_t sc_no, double cs) const noexcept;
    double SC_CycleTime(uint32_t sc_no) const noexcept;
    int32_t SC_ProgramNumber(uint32_t sc_no) const noexcept;
    int32_t SC_SetProgramNumber(uint32_t sc_no, uint16_t pn) const noexcept;
    int32_t SC_WriteRecordValue(uint32_t sc_no, int32_t code, int32_t number,
                                int32_t value) const noexcept;
    int32_t SC_ReadInputChannel(uint32_t sc_no, int32_t ch_no) const noexcept;
    int32_t SC_SetOutputChannel(uint32_t sc_no, int32_t ch_no, int32_t value) const noexcept;
    int32_t SC_Debug_Mode(uint32_t sc_no) const noexcept;
    int32_t SC_SetFrequency(uint32_t sc_no, uint16_t freq) const noexcept;

    int32_t SG_Defined(uint32_t sc_no, uint32_t sg_no) const noexcept;
    int32_t SG_SetState(uint32_t sc_no, uint32_t sg_no, int32_t state,
                        int32_t transition) const noexcept;
    int32_t SG_CurrentState(uint32_t sc_no, uint32_t sg_no) const noexcept;
    double SG_CurrentDuration(uint32_t sc_no, uint32_t sg_no) const noexcept;
    int32_t SG_DesiredState(uint32_t sc_no, uint32_t sg_no) const noexcept;
    double SG_MinimumRed(uint32_t sc_no, uint32_t sg_no) const noexcept;
    double SG_MinimumGreen(uint32_t sc_no, uint32_t sg_no) const noexcept;
    double SG_AmberPeriod(uint32_t sc_no, uint32_t sg_no) const noexcept;
    double SG_RedAmberPeriod(uint32_t sc_no, uint32_t sg_no) const noexcept;

    int32_t Det_Defined(uint32_t sc_no, uint32_t det_no) const noexcept;
    int32_t Det_Detection(uint32_t sc_no, uint32_t det_no) const noexcept;
    int32_t Det_Presence(uint32_t sc_no, uint32_t det_no) const noexcept;
    int32_t Det_FrontEnds(uint32_t sc_no, uint32_t det_no) const noexcept;
    int32_t Det_RearEnds(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_FrontEndTime(uint32_t sc_no, uint32_t det_no, int32_t k) const noexcept;
    double Det_RearEndTime(uint32_t sc_no, uint32_t det_no, int32_t k) const noexcept;
    double Det_OccupancyTime(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_OccupancyRate(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_OccupancyRateSmoothed(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_GapTime(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_VehSpeed(uint32_t sc_no, uint32_t det_no) const noexcept;
    double Det_VehLength(uint32_t sc_no, uint32_t det_no) const noexcept;
    int16_t Det_Type(uint32_t sc_no, uint32_t det_no) const noexcept;

    int32_t CP_Telegrams() const noexcept;
    int32_t CP_Tele_CP(uint16_t Index) const noexcept;
    int32_t CP_Tele_Line(uint16_t Index) const noexcept;
    int32_t CP_Tele_Course(uint16_t Index) const noexcept;
    int32_t CP_Tele_Route(uint16_t Index) const noexcept;
    int32_t CP_Tele_Prio(uint16_t Index) const noexcept;
    int32_t CP_Tele_Length(uint16_t Index) const noexcept;
    int32_t CP_Tele_ManualDC(uint16_t Index) const noexcept;
    int32_t CP_Tele_Delay(uint16_t Index) const noexcept;
    int32_t CP_Tele_Passengers(uint16_t Index) const noexcept;

    int32_t Net_SetRouteFlow(uint16_t dec_no, uint16_t route_no, uint16_t rel_flow) const noexcept;
    int32_t Net_SetDesSpeedDec(uint16_t dec_no, uint16_t veh_cl,
                               uint16_t speed_dist) const noexcept;
    int32_t Net_SetStopTimeDist(uint16_t stop, uint16_t veh_cl, uint16_t speed_dist) const noexcept;

    void ErrFileMessage(const std::string& AMessage) const noexcept;
    void ScreenMessage(const std::string& AMessage) const noexcept;
    bool IsConsoleMode() const noexcept;
    int32_t ProcessSimRunID() const noexcept;

    int32_t GetSGCount(uint32_t sc_no) const noexcept;
    int32_t GetDetCount(uint32_t sc_no) const noexcept;
    int32_t GetSGNr(uint32_t sc_no, uint32_t sg_ix) const noexcept;
    int32_t GetDetNr(uint32_t sc_no, uint32_t det_ix) const noexcept;
    std::string GetDetName(uint32_t sc_no, uint32_t det_ix) const noexcept;

    // The slots themselves, FSim_Time to FGetDetName. Filled only through InitVissimFkt; a few
    // callers use them directly to see an empty slot or a failure (signal-group states, record
    // values, channels).
#define MAVO_VISSIM_SLOT(Index, Name, Type, Result, Params) Type F##Name = nullptr;
    MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_SLOT)
#undef MAVO_VISSIM_SLOT

  protected:
    std::vector<std::unique_ptr<TVissimListItem>> FItems;
};
