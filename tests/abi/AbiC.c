/* The interface headers compiled as C: what a C compiler makes of them, for the tests to compare
   with what the C++ side sees. */
#include "AbiC.h"

#include "abi/ControllerAbi.h"
#include "abi/CoreAbi.h"
#include "abi/Export.h"
#include "abi/HostHooks.h"
#include "abi/SignalGuiAbi.h"
#include "abi/ValueTypes.h"

/* One element for each MAVO_VISSIM_CALLBACKS entry, holding its number, in the order the list
   declares them. */
static const int32_t kIndexes[] = {
#define MAVO_C_INDEX(No, Name, Type, Result, Params) No,
    MAVO_VISSIM_CALLBACKS(MAVO_C_INDEX)
#undef MAVO_C_INDEX
};

int AbiC_CallbackCount(void) {
    return MAVO_VISSIM_CALLBACK_COUNT;
}

const int32_t* AbiC_CallbackIndexes(void) {
    return kIndexes;
}

size_t AbiC_CallbackTableSize(void) {
    return sizeof(TVissimCallbacks);
}

/* Each expansion tests the position before counting on, so position 0 names the first listed slot;
   a position past the list returns (size_t)-1. */
size_t AbiC_CallbackSlotOffset(int position) {
    int at = 0;
#define MAVO_C_OFFSET(No, Name, Type, Result, Params)                                              \
    if (at++ == position) return offsetof(TVissimCallbacks, Name);
    MAVO_VISSIM_CALLBACKS(MAVO_C_OFFSET)
#undef MAVO_C_OFFSET
    return (size_t)-1;
}

int AbiC_ValueType(const char* name) {
    static const struct {
        const char* name;
        int value;
    } kNames[] = {
        {"csvSimTime", csvSimTime},
        {"csvDetName", csvDetName},
        {"csvSimTimeTicks", csvSimTimeTicks},
        {"cgvErrorStatus", cgvErrorStatus},
        {"cgvSgDesiredState", cgvSgDesiredState},
        {"ccCleanup", ccCleanup},
        {"gsvSignalGroupName", gsvSignalGroupName},
        {"ggvNewGroup", ggvNewGroup},
        {"gcSignalGroupDialog", gcSignalGroupDialog},
        {"haStop", haStop},
        {"mbiInformation", mbiInformation},
    };
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        const char* a = kNames[i].name;
        const char* b = name;
        /* Compares by hand; a match needs both strings to end together, so "csvSim" does not match
           "csvSimTime". An unknown name gives -1. */
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return kNames[i].value;
    }
    return -1;
}

const char* AbiC_HookSymbols(int which) {
    /* Values 0 to 2 select the three hook symbol macros; any other value returns a null pointer. */
    switch (which) {
    case 0:
        return MAVO_PROTOCOL_HOOK_SYMBOL;
    case 1:
        return MAVO_MESSAGE_BOX_HOOK_SYMBOL;
    case 2:
        return MAVO_MODAL_HOOK_SYMBOL;
    default:
        return 0;
    }
}
