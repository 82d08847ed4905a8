/*
 * Implements the clock functions over std::chrono: a steady millisecond tick, a thread sleep, and
 * the local wall time split into fields.
 */
#include "Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

uint64_t TickCountMs() {
    using namespace std::chrono;
    // steady_clock is used so the count never goes backwards when the wall clock is reset.
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TLocalTime LocalTimeNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    // Only the milliseconds within the current second are kept, 0 to 999.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // tm counts years from 1900 and months from 0, so both are shifted here.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

} // namespace platform
