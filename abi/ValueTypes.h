/* The numbers the simulator passes to the set-value, get-value and command functions of the
   controller library (ControllerAbi.h) and of the configuration library (SignalGuiAbi.h). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* ControllerSetValue. "Real" types take real_value, "Ticks" types a count of controller steps
   in int_value, the others int_value unless a text is named. */
typedef enum TControllerSetValueType {
    csvSimTime = 2,      /* seconds; a new time empties the telegram list */
    csvSnapshotBase = 3, /* text */
    csvIgnored4 = 4,     /* accepted, no effect; also with controller 0 */
    csvTimeOfDay = 5,    /* text "hh:mm:ss.s" */
    csvStartDate = 6,    /* yyyymmdd */
    csvConsoleMode = 7,  /* also with controller 0 */
    csvRunNumber = 8,    /* also with controller 0 */
    csvDataFile = 101,   /* idx1 1 or 2, text */
    csvCycleTimeReal = 102,
    csvCycleSecondReal = 103,
    csvSgMinimumGreenReal = 202, /* idx1: signal group */
    csvSgMinimumRedReal = 203,
    csvSgAmberReal = 204,
    csvSgRedAmberReal = 205,
    csvSgDurationReal = 206,
    csvIgnored999 = 999,
    csvCycleTime = 1001, /* whole seconds */
    csvCycleSecondTicks = 1002,
    csvProgramNumber = 1011,
    csvInputChannel = 1021, /* idx1: channel */
    csvDebugMode = 1031,
    csvSgCurrentState = 2001, /* idx1: signal group; simulator state code */
    csvSgMinimumGreen = 2011,
    csvSgMinimumRed = 2012,
    csvSgRedAmber = 2013,
    csvSgAmber = 2014,
    csvSgDuration = 2021,
    csvDetPresence = 3001, /* idx1: detector */
    csvDetRegister = 3011, /* registers the detector; the value is not kept */
    csvDetFrontEnds = 3012,
    csvDetRearEnds = 3013,
    csvDetFrontEndTime = 3014, /* appends one time */
    csvDetRearEndTime = 3015,
    csvDetGapTime = 3021,       /* hundredths of a second */
    csvDetRegisterToo = 3022,   /* registers the detector; the value is not kept */
    csvDetOccupancyTime = 3031, /* hundredths of a second */
    csvDetOccupancyRate = 3040,
    csvDetOccupancyRateSmoothed = 3041,
    csvDetVehSpeed = 3050,  /* hundredths */
    csvDetVehLength = 3051, /* thousandths */
    csvTelegram = 3081,     /* idx1: call point; starts a new telegram */
    csvTeleLine = 3082,     /* idx1: call point of the newest telegram */
    csvTeleCourse = 3083,
    csvTeleRoute = 3084,
    csvTelePrio = 3085,
    csvTeleLength = 3086,
    csvTeleManualDC = 3087,
    csvTeleDelay = 3088,
    csvTelePassengers = 3089,
    csvDetType = 3102,
    csvDetName = 3103, /* text */
    csvSimTimeTicks = 9101,
    csvIgnored9201 = 9201
} TControllerSetValueType;

/* ControllerGetValue; the value goes to int_out. */
typedef enum TControllerGetValueType {
    cgvErrorStatus = 10,   /* 1 fine, 2 error file (its name to ansi_out), 3 error */
    cgvSgTransition = 201, /* idx1: signal group */
    cgvRecordCount = 301,
    cgvRecordCode = 302, /* idx1: k, from 1 */
    cgvRecordNumber = 303,
    cgvRecordValue = 304,
    cgvFrequency = 1000,
    cgvCycleSecondTicks = 1002,
    cgvProgramNumber = 1011,
    cgvOutputChannel = 1021,  /* idx1: channel */
    cgvSgDesiredState = 2002, /* idx1: signal group; simulator state code */
    cgvDetStepFlag = 3011     /* idx1: detector */
} TControllerGetValueType;

/* ControllerExecuteCommand. */
typedef enum TControllerCommand {
    ccCreate = 0,
    ccReadDataFiles = 1,
    ccInit = 2,
    ccCalculate = 3,
    ccCleanup = 4,
    ccWriteSnapshot = 5,
    ccReadSnapshot = 6
} TControllerCommand;

/* SignalGUISetValue. */
typedef enum TSignalGuiSetValueType {
    gsvInputFile = 101, /* text */
    gsvInputPath = 102, /* text */
    gsvIgnored111 = 111,
    gsvIgnored112 = 112,
    gsvIgnored113 = 113,
    gsvDataFile = 201,       /* index1 1 or 2, text */
    gsvSignalGroup = 301,    /* long_value: number, 0 for a new one */
    gsvSignalGroupName = 302 /* index1: signal group, text */
} TSignalGuiSetValueType;

/* SignalGUIGetValue. Signal groups are named by their current number in index1. */
typedef enum TSignalGuiGetValueType {
    ggvInputFile = 101,       /* text */
    ggvInputPath = 102,       /* text */
    ggvDataFile = 201,        /* index1 1 or 2, text */
    ggvZero202 = 202,         /* double_value 0 */
    ggvSignalGroup = 301,     /* long_value: index1 */
    ggvSignalGroupName = 302, /* text */
    ggvAmber = 311,           /* double_value, whole seconds */
    ggvRedAmber = 312,
    ggvMinGreen = 313,
    ggvMinRed = 314,
    ggvRedClearance = 315,
    ggvGreen = 316,
    ggvRenumbered = 321, /* index1: original number; long_value: current number or 0 */
    ggvNewCount = 331,   /* long_value */
    ggvNewGroup = 332    /* index1: position among the new groups; long_value: number */
} TSignalGuiGetValueType;

/* SignalGUIExecuteCommand. */
typedef enum TSignalGuiCommand {
    gcCreate = 0,
    gcReadConfiguration = 1,
    gcConfigurationDialog = 2,
    gcSignalGroupDialog = 3,
    gcIgnored4 = 4
} TSignalGuiCommand;

#ifdef __cplusplus
} /* extern "C" */
#endif
