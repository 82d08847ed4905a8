/*
 * Hands the core the panel library's window set.
 */
#include "CoreWindows.h"

#include "panel/VissimWindows.h"

IVissimWindows& CoreWindows() {
    return PanelWindows();
}
