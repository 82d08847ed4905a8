/* The controller library Mavo_Vissim as the simulator sees it: its three exports. The value
   types and commands they take are named in ValueTypes.h. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* value_type and sc_no select what is set; idx2 is not used; ansi_value is read only by the
   value types that take a text. 1: accepted, 0: not accepted. */
typedef int32_t TControllerSetValueFn(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t idx2,
                                      int32_t int_value, double real_value, char* ansi_value);
/* Writes only *int_out and, for the error status, ansi_out (a buffer of the caller's).
   1: delivered, 0: not delivered. */
typedef int32_t TControllerGetValueFn(int32_t value_type, int32_t sc_no, int32_t idx1, int32_t idx2,
                                      int32_t* int_out, double* real_out, char* ansi_out);
/* 1: success, 0: failure. */
typedef int32_t TControllerExecuteCommandFn(int32_t command, int32_t sc_no);

typedef TControllerSetValueFn* TControllerSetValue;
typedef TControllerGetValueFn* TControllerGetValue;
typedef TControllerExecuteCommandFn* TControllerExecuteCommand;

TControllerSetValueFn ControllerSetValue;
TControllerGetValueFn ControllerGetValue;
TControllerExecuteCommandFn ControllerExecuteCommand;

#ifdef __cplusplus
} /* extern "C" */
#endif
