/* What the C translation unit AbiC.c reports about the interface headers. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int AbiC_CallbackCount(void);
const int32_t* AbiC_CallbackIndexes(void);
size_t AbiC_CallbackTableSize(void);
/* Offset of the slot at that position of the list in TVissimCallbacks. */
size_t AbiC_CallbackSlotOffset(int position);
/* The value of a few named codes, -1 for a name it does not know. */
int AbiC_ValueType(const char* name);
/* 0 protocol hook, 1 message box hook, 2 modal hook. */
const char* AbiC_HookSymbols(int which);

#ifdef __cplusplus
} /* extern "C" */
#endif
