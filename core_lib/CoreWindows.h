// The windows the core library gives its controller list: the operator panel, the error dialog
// and the window system. The library links the panel's; the core's tests link a recording set.
#pragma once

#include "core/IVissimWindows.h"

IVissimWindows& CoreWindows();
