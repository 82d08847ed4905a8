// The C interface between the controller library (Mavo_Vissim) and the core (Vissim2Mavo):
// the callback table that the controller library hands over by index, and the seven exports
// of the core. Both libraries compile against this header; nothing else crosses between them.
#pragma once

#include <cstdint>

extern "C" {

// Callback signatures. Cardinal = uint32_t, Integer = int32_t, SmallInt = int16_t,
// PAnsiChar = zero-terminated 8-bit text in the default ANSI code page, Boolean = one byte.
typedef double (*TSim_Time)();
// The three indexes 101 to 103 are as many as these three time callbacks.
typedef const char* (*TSim_Time_of_Day)();
typedef int32_t (*TSim_Start_Date)();

// The controller callbacks take the controller number first. Indexes 201 to 210 are ten, as many
// as these TSC_ types.
typedef double (*TSC_CycleSecond)(uint32_t sc_no);
typedef int32_t (*TSC_SetCycleSecond)(uint32_t sc_no, double cs);
typedef double (*TSC_CycleTime)(uint32_t sc_no);
typedef int32_t (*TSC_ProgramNumber)(uint32_t sc_no);
typedef int32_t (*TSC_SetProgramNumber)(uint32_t sc_no, uint32_t pn);
// A record is handed over as the three integers code, number and value.
typedef int32_t (*TSC_WriteRecordValue)(uint32_t sc_no, int32_t code, int32_t number,
                                        int32_t value);
typedef int32_t (*TSC_ReadInputChannel)(uint32_t sc_no, int32_t ch_no);
typedef int32_t (*TSC_SetOutputChannel)(uint32_t sc_no, int32_t ch_no, int32_t value);
typedef int32_t (*TSC_Debug_Mode)(uint32_t sc_no);
typedef int32_t (*TSC_SetFrequency)(uint32_t sc_no, uint32_t freq);

// Indexes 301 to 309 are nine, as many as these signal group types.
typedef int32_t (*TSG_Defined)(uint32_t sc_no, uint32_t sg_no);
typedef int32_t (*TSG_SetState)(uint32_t sc_no, uint32_t sg_no, int32_t state, int32_t transition);
typedef int32_t (*TSG_CurrentState)(uint32_t sc_no, uint32_t sg_no);
typedef double (*TSG_CurrentDuration)(uint32_t sc_no, uint32_t sg_no);
typedef int32_t (*TSG_DesiredState)(uint32_t sc_no, uint32_t sg_no);
typedef double (*TSG_MinimumRed)(uint32_t sc_no, uint32_t sg_no);
typedef double (*TSG_MinimumGreen)(uint32_t sc_no, uint32_t sg_no);
typedef double (*TSG_AmberPeriod)(uint32_t sc_no, uint32_t sg_no);
typedef double (*TSG_RedAmberPeriod)(uint32_t sc_no, uint32_t sg_no);

// The detector indexes run 401 to 413 and then 416, fourteen entries in all, as many as these
// detector types.
typedef int32_t (*TDet_Defined)(uint32_t sc_no, uint32_t det_no);
typedef int32_t (*TDet_Detection)(uint32_t sc_no, uint32_t det_no);
typedef int32_t (*TDet_Presence)(uint32_t sc_no, uint32_t det_no);
typedef int32_t (*TDet_FrontEnds)(uint32_t sc_no, uint32_t det_no);
typedef int32_t (*TDet_RearEnds)(uint32_t sc_no, uint32_t det_no);
// These two take a third argument k in addition to the controller and detector numbers.
typedef double (*TDet_FrontEndTime)(uint32_t sc_no, uint32_t det_no, int32_t k);
typedef double (*TDet_RearEndTime)(uint32_t sc_no, uint32_t det_no, int32_t k);
typedef double (*TDet_OccupancyTime)(uint32_t sc_no, uint32_t det_no);
typedef double (*TDet_OccupancyRate)(uint32_t sc_no, uint32_t det_no);
typedef double (*TDet_OccupancyRateSmoothed)(uint32_t sc_no, uint32_t det_no);
typedef double (*TDet_GapTime)(uint32_t sc_no, uint32_t det_no);
typedef double (*TDet_VehSpeed)(uint32_t sc_no, uint32_t det_no);
typedef double (*TDet_VehLength)(uint32_t sc_no, uint32_t det_no);
// This is the only SmallInt result. Declaring it with a wider return type would make the caller
// read bytes the callee never set.
typedef int16_t (*TDet_Type)(uint32_t sc_no, uint32_t det_no);

// The telegram callbacks take no controller number. TCP_Telegrams gives a count, and the others
// read one telegram by Index.
typedef int32_t (*TCP_Telegrams)();
typedef int32_t (*TCP_Tele_CP)(uint32_t Index);
typedef int32_t (*TCP_Tele_Line)(uint32_t Index);
typedef int32_t (*TCP_Tele_Course)(uint32_t Index);
typedef int32_t (*TCP_Tele_Route)(uint32_t Index);
typedef int32_t (*TCP_Tele_Prio)(uint32_t Index);
typedef int32_t (*TCP_Tele_Length)(uint32_t Index);
typedef int32_t (*TCP_Tele_ManualDC)(uint32_t Index);
typedef int32_t (*TCP_Tele_Delay)(uint32_t Index);
typedef int32_t (*TCP_Tele_Passengers)(uint32_t Index);

// The network callbacks take signed Integer numbers, unlike the Cardinal numbers of the controller
// callbacks.
typedef int32_t (*TNet_SetRouteFlow)(int32_t dec_no, int32_t route_no, int32_t rel_flow);
typedef int32_t (*TNet_SetDesSpeedDec)(int32_t dec_no, int32_t veh_cl, int32_t speed_dist);
typedef int32_t (*TNet_SetStopTimeDist)(int32_t stop, int32_t veh_cl, int32_t speed_dist);

typedef void (*TScreenMessage)(const char* AMessage);
// Boolean is one byte, which matches bool on the platforms this header is built for.
typedef bool (*TIsConsoleMode)();
typedef int32_t (*TProcessSimRunID)();

// These three take an index (ix, det_ix) in place of an object number.
typedef int32_t (*TGetObjectCount)(uint32_t sc_no);
typedef int32_t (*TGetSGDetNr)(uint32_t sc_no, uint32_t ix);
typedef const char* (*TGetDetName)(uint32_t sc_no, uint32_t det_ix);

// Exports of the core library, bound by name.
typedef void (*TmavoInitVissimFkt)(int32_t Index, void* fn);
// The data file export takes two file names, and the other exports take at most one.
typedef void (*TmavoReadDataFiles)(uint32_t sc_no, const char* filename1, const char* filename2);
typedef void (*TmavoInit)(uint32_t sc_no);
typedef void (*TmavoCalculate)(uint32_t sc_no);
typedef void (*TmavoCleanup)(uint32_t sc_no);
typedef void (*TmavoWriteSnapshotFile)(uint32_t sc_no, const char* filename);
typedef void (*TmavoReadSnapshotFile)(uint32_t sc_no, const char* filename);

} // extern "C"

namespace mavo_abi {

// Indexes of the callback table, in the ascending order in which they are handed over.
inline constexpr int32_t kCallbackIndexes[] = {
    101, 102, 103, 201, 202, 203, 204, 205, 206,   207,   208,   209,   210,  301, 302,
    303, 304, 305, 306, 307, 308, 309, 401, 402,   403,   404,   405,   406,  407, 408,
    409, 410, 411, 412, 413, 416, 501, 502, 503,   504,   505,   506,   507,  508, 509,
    510, 601, 602, 603, 701, 702, 703, 704, 10001, 10002, 10003, 10004, 10005};
// This count must equal the number of entries in kCallbackIndexes.
inline constexpr int kCallbackCount = 58;
// The static_assert breaks the build when an index is added or removed and kCallbackCount is not
// changed with it.
static_assert(sizeof(kCallbackIndexes) / sizeof(kCallbackIndexes[0]) == kCallbackCount);

} // namespace mavo_abi
