/* The configuration library Vissim2MavoDlg as the simulator sees it: the three exports of its
   signal-GUI interface. The value types and commands they take are named in ValueTypes.h. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* index2 and double_value are not used. 1: handled, 0: not handled or failed. */
typedef int TSignalGUISetValueFn(unsigned int type, unsigned int sc_no, unsigned int index1,
                                 unsigned int index2, int long_value, double double_value,
                                 const char* string_value);
/* Writes the output the value type names; string_value is a buffer of the caller's that the
   library fills without a limit. */
typedef int TSignalGUIGetValueFn(unsigned int type, unsigned int sc_no, unsigned int index1,
                                 unsigned int index2, int* long_value, double* double_value,
                                 char* string_value);
typedef int TSignalGUIExecuteCommandFn(unsigned int number, unsigned int sc_no);

typedef TSignalGUISetValueFn* TSignalGUISetValue;
typedef TSignalGUIGetValueFn* TSignalGUIGetValue;
typedef TSignalGUIExecuteCommandFn* TSignalGUIExecuteCommand;

TSignalGUISetValueFn SignalGUISetValue;
TSignalGUIGetValueFn SignalGUIGetValue;
TSignalGUIExecuteCommandFn SignalGUIExecuteCommand;

#ifdef __cplusplus
} /* extern "C" */
#endif
