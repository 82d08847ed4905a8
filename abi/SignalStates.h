/* The signal state codes that cross the C interfaces. Two code sets: the simulator's, with which
   it hands the controller library a signal group's current state and fetches its desired one, and
   the core's, with which the core sets a state (SG_SetState) and reads states back through the
   controller library's callbacks. The controller library translates between them. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Set-value 2001 (csvSgCurrentState) and get-value 2002 (cgvSgDesiredState). */
typedef enum TSimulatorSignalState {
    sssDark = 0,
    sssRedToo = 1, /* taken as red; never delivered */
    sssGreen = 2,
    sssGreenAmber = 3,
    sssRed = 4,
    sssAmber = 5,
    sssAmberFlashing = 6,
    sssGreenFlashing = 7,
    sssRedFlashing = 8,
    sssRedGreenFlashing = 9,
    sssRedAmber = 10,
    sssNoCommand = 99 /* get-value 2002: the core commanded no state in the step */
} TSimulatorSignalState;

/* The state of SG_SetState; SG_CurrentState and SG_DesiredState give the same codes. */
typedef enum TCoreSignalState {
    cssNone = 0, /* given for a signal group without a state; not taken */
    cssRed = 1,
    cssGreen = 2,
    cssRedToo3 = 3, /* taken as red; never given */
    cssDark = 4,
    cssRedToo5 = 5,  /* taken as red; never given */
    cssDarkToo6 = 6, /* taken as dark; never given */
    cssGreenAmber = 7,
    cssAmber = 8,
    cssAmberFlashing = 9,
    cssGreenFlashing = 10,
    cssRedFlashing = 11,
    cssRedGreenFlashing = 12,
    cssRedAmber = 13
} TCoreSignalState;

#ifdef __cplusplus
}
#endif
