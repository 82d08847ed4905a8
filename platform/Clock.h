// Millisecond ticks and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t TickCountMs();

void SleepMs(uint32_t milliseconds);

// The local wall-clock time, broken down.
struct TLocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
TLocalTime LocalTimeNow();

} // namespace platform
