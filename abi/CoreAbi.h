/* Between the controller library (Mavo_Vissim) and the core (Vissim2Mavo): the core's seven
   exports, which the controller library binds by name, and the table of 58 callbacks that the
   controller library hands over one by one under their index. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The callback table: index, slot name, slot type, result, parameters, in ascending order of
   index, the order in which they are handed over. Both sides are generated from this list.
   Cardinal = uint32_t, Integer = int32_t, SmallInt = int16_t, PAnsiChar = zero-terminated
   8-bit text in the default ANSI code page, Boolean = one byte. Some slot types serve two
   slots. There is no index 414 or 415. Indexes are only ever appended, never reused nor
   renumbered: a controller library and a core of different builds must still agree on every
   slot they both know. The state codes of the SG_ slots are in SignalStates.h. */
/* clang-format off */
#define MAVO_VISSIM_CALLBACKS(X)                                                                   \
    X(101, Sim_Time, TSim_Time, double, (void))                                                    \
    X(102, Sim_Time_of_Day, TSim_Time_of_Day, const char*, (void))                                 \
    X(103, Sim_Start_Date, TSim_Start_Date, int32_t, (void))                                       \
    X(201, SC_CycleSecond, TSC_CycleSecond, double, (uint32_t sc_no))                              \
    X(202, SC_SetCycleSecond, TSC_SetCycleSecond, int32_t, (uint32_t sc_no, double cs))            \
    X(203, SC_CycleTime, TSC_CycleTime, double, (uint32_t sc_no))                                  \
    X(204, SC_ProgramNumber, TSC_ProgramNumber, int32_t, (uint32_t sc_no))                         \
    X(205, SC_SetProgramNumber, TSC_SetProgramNumber, int32_t, (uint32_t sc_no, uint32_t pn))      \
    X(206, SC_WriteRecordValue, TSC_WriteRecordValue, int32_t,                                     \
      (uint32_t sc_no, int32_t code, int32_t number, int32_t value))                               \
    X(207, SC_ReadInputChannel, TSC_ReadInputChannel, int32_t, (uint32_t sc_no, int32_t ch_no))    \
    X(208, SC_SetOutputChannel, TSC_SetOutputChannel, int32_t,                                     \
      (uint32_t sc_no, int32_t ch_no, int32_t value))                                              \
    X(209, SC_Debug_Mode, TSC_Debug_Mode, int32_t, (uint32_t sc_no))                               \
    X(210, SC_SetFrequency, TSC_SetFrequency, int32_t, (uint32_t sc_no, uint32_t freq))            \
    X(301, SG_Defined, TSG_Defined, int32_t, (uint32_t sc_no, uint32_t sg_no))                     \
    X(302, SG_SetState, TSG_SetState, int32_t,                                                     \
      (uint32_t sc_no, uint32_t sg_no, int32_t state, int32_t transition))                         \
    X(303, SG_CurrentState, TSG_CurrentState, int32_t, (uint32_t sc_no, uint32_t sg_no))           \
    X(304, SG_CurrentDuration, TSG_CurrentDuration, double, (uint32_t sc_no, uint32_t sg_no))      \
    X(305, SG_DesiredState, TSG_DesiredState, int32_t, (uint32_t sc_no, uint32_t sg_no))           \
    X(306, SG_MinimumRed, TSG_MinimumRed, double, (uint32_t sc_no, uint32_t sg_no))                \
    X(307, SG_MinimumGreen, TSG_MinimumGreen, double, (uint32_t sc_no, uint32_t sg_no))            \
    X(308, SG_AmberPeriod, TSG_AmberPeriod, double, (uint32_t sc_no, uint32_t sg_no))              \
    X(309, SG_RedAmberPeriod, TSG_RedAmberPeriod, double, (uint32_t sc_no, uint32_t sg_no))        \
    X(401, Det_Defined, TDet_Defined, int32_t, (uint32_t sc_no, uint32_t det_no))                  \
    X(402, Det_Detection, TDet_Detection, int32_t, (uint32_t sc_no, uint32_t det_no))              \
    X(403, Det_Presence, TDet_Presence, int32_t, (uint32_t sc_no, uint32_t det_no))                \
    X(404, Det_FrontEnds, TDet_FrontEnds, int32_t, (uint32_t sc_no, uint32_t det_no))              \
    X(405, Det_RearEnds, TDet_RearEnds, int32_t, (uint32_t sc_no, uint32_t det_no))                \
    X(406, Det_FrontEndTime, TDet_FrontEndTime, double,                                            \
      (uint32_t sc_no, uint32_t det_no, int32_t k))                                                \
    X(407, Det_RearEndTime, TDet_RearEndTime, double,                                              \
      (uint32_t sc_no, uint32_t det_no, int32_t k))                                                \
    X(408, Det_OccupancyTime, TDet_OccupancyTime, double, (uint32_t sc_no, uint32_t det_no))       \
    X(409, Det_OccupancyRate, TDet_OccupancyRate, double, (uint32_t sc_no, uint32_t det_no))       \
    X(410, Det_OccupancyRateSmoothed, TDet_OccupancyRateSmoothed, double,                          \
      (uint32_t sc_no, uint32_t det_no))                                                           \
    X(411, Det_GapTime, TDet_GapTime, double, (uint32_t sc_no, uint32_t det_no))                   \
    X(412, Det_VehSpeed, TDet_VehSpeed, double, (uint32_t sc_no, uint32_t det_no))                 \
    X(413, Det_VehLength, TDet_VehLength, double, (uint32_t sc_no, uint32_t det_no))               \
    X(416, Det_Type, TDet_Type, int16_t, (uint32_t sc_no, uint32_t det_no))                        \
    X(501, CP_Telegrams, TCP_Telegrams, int32_t, (void))                                           \
    X(502, CP_Tele_CP, TCP_Tele_CP, int32_t, (uint32_t Index))                                     \
    X(503, CP_Tele_Line, TCP_Tele_Line, int32_t, (uint32_t Index))                                 \
    X(504, CP_Tele_Course, TCP_Tele_Course, int32_t, (uint32_t Index))                             \
    X(505, CP_Tele_Route, TCP_Tele_Route, int32_t, (uint32_t Index))                               \
    X(506, CP_Tele_Prio, TCP_Tele_Prio, int32_t, (uint32_t Index))                                 \
    X(507, CP_Tele_Length, TCP_Tele_Length, int32_t, (uint32_t Index))                             \
    X(508, CP_Tele_ManualDC, TCP_Tele_ManualDC, int32_t, (uint32_t Index))                         \
    X(509, CP_Tele_Delay, TCP_Tele_Delay, int32_t, (uint32_t Index))                               \
    X(510, CP_Tele_Passengers, TCP_Tele_Passengers, int32_t, (uint32_t Index))                     \
    X(601, Net_SetRouteFlow, TNet_SetRouteFlow, int32_t,                                           \
      (int32_t dec_no, int32_t route_no, int32_t rel_flow))                                        \
    X(602, Net_SetDesSpeedDec, TNet_SetDesSpeedDec, int32_t,                                       \
      (int32_t dec_no, int32_t veh_cl, int32_t speed_dist))                                        \
    X(603, Net_SetStopTimeDist, TNet_SetStopTimeDist, int32_t,                                     \
      (int32_t stop, int32_t veh_cl, int32_t speed_dist))                                          \
    X(701, ErrFileMessage, TScreenMessage, void, (const char* AMessage))                           \
    X(702, ScreenMessage, TScreenMessage, void, (const char* AMessage))                            \
    X(703, IsConsoleMode, TIsConsoleMode, bool, (void))                                            \
    X(704, ProcessSimRunID, TProcessSimRunID, int32_t, (void))                                     \
    X(10001, GetSGCount, TGetObjectCount, int32_t, (uint32_t sc_no))                               \
    X(10002, GetDetCount, TGetObjectCount, int32_t, (uint32_t sc_no))                              \
    X(10003, GetSGNr, TGetSGDetNr, int32_t, (uint32_t sc_no, uint32_t ix))                         \
    X(10004, GetDetNr, TGetSGDetNr, int32_t, (uint32_t sc_no, uint32_t ix))                        \
    X(10005, GetDetName, TGetDetName, const char*, (uint32_t sc_no, uint32_t det_ix))
/* clang-format on */

/* The slot types. A type that serves two slots is declared twice, identically. */
#define MAVO_VISSIM_CALLBACK_TYPE(Index, Name, Type, Result, Params) typedef Result(*Type) Params;
MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_CALLBACK_TYPE)
#undef MAVO_VISSIM_CALLBACK_TYPE

/* One typed slot per callback, in the order of the list. */
typedef struct TVissimCallbacks {
#define MAVO_VISSIM_CALLBACK_SLOT(Index, Name, Type, Result, Params) Type Name;
    MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_CALLBACK_SLOT)
#undef MAVO_VISSIM_CALLBACK_SLOT
} TVissimCallbacks;

#define MAVO_VISSIM_CALLBACK_ONE(Index, Name, Type, Result, Params) +1
enum { MAVO_VISSIM_CALLBACK_COUNT = 0 MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_CALLBACK_ONE) };
#undef MAVO_VISSIM_CALLBACK_ONE

#ifdef __cplusplus
static_assert(MAVO_VISSIM_CALLBACK_COUNT == 58, "the table has 58 callbacks");
#else
_Static_assert(MAVO_VISSIM_CALLBACK_COUNT == 58, "the table has 58 callbacks");
#endif

/* The core's exports, bound by name. Their results are not used; none has one. */
typedef void TmavoInitVissimFktFn(int32_t Index, void* fn);
typedef void TmavoReadDataFilesFn(uint32_t sc_no, const char* filename1, const char* filename2);
typedef void TmavoInitFn(uint32_t sc_no);
typedef void TmavoCalculateFn(uint32_t sc_no);
typedef void TmavoCleanupFn(uint32_t sc_no);
typedef void TmavoWriteSnapshotFileFn(uint32_t sc_no, const char* filename);
typedef void TmavoReadSnapshotFileFn(uint32_t sc_no, const char* filename);

typedef TmavoInitVissimFktFn* TmavoInitVissimFkt;
typedef TmavoReadDataFilesFn* TmavoReadDataFiles;
typedef TmavoInitFn* TmavoInit;
typedef TmavoCalculateFn* TmavoCalculate;
typedef TmavoCleanupFn* TmavoCleanup;
typedef TmavoWriteSnapshotFileFn* TmavoWriteSnapshotFile;
typedef TmavoReadSnapshotFileFn* TmavoReadSnapshotFile;

TmavoInitVissimFktFn mavoInitVissimFkt;
TmavoReadDataFilesFn mavoReadDataFiles;
TmavoInitFn mavoInit;
TmavoCalculateFn mavoCalculate;
TmavoCleanupFn mavoCleanup;
TmavoWriteSnapshotFileFn mavoWriteSnapshotFile;
TmavoReadSnapshotFileFn mavoReadSnapshotFile;

#ifdef __cplusplus
} /* extern "C" */

namespace mavo_abi {

// The indexes, in the order in which they are handed over.
inline constexpr int32_t kCallbackIndexes[] = {
#define MAVO_VISSIM_CALLBACK_INDEX(Index, Name, Type, Result, Params) Index,
    MAVO_VISSIM_CALLBACKS(MAVO_VISSIM_CALLBACK_INDEX)
#undef MAVO_VISSIM_CALLBACK_INDEX
};
inline constexpr int kCallbackCount = MAVO_VISSIM_CALLBACK_COUNT;
static_assert(sizeof(kCallbackIndexes) / sizeof(kCallbackIndexes[0]) == kCallbackCount);

constexpr bool IndexesAscend() {
    for (int i = 1; i < kCallbackCount; ++i)
        if (kCallbackIndexes[i - 1] >= kCallbackIndexes[i]) return false;
    return true;
}
static_assert(IndexesAscend(), "the callbacks are listed in ascending order of index");

} // namespace mavo_abi
#endif
