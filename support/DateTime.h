// Calendar helpers of the core: the simulation's own clock, without time zones.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// Milliseconds since 1970-01-01 00:00:00 of a calendar date and time (no time zone).
using TDateTimeMs = int64_t;

// Throws std::invalid_argument for a date or time that does not exist.
TDateTimeMs EncodeDateTimeMs(int year, int month, int day, int hour, int minute, int second,
                             int millisecond);
// "dd.mm.yyyy hh:nn:ss.z" with the milliseconds without leading zeros.
std::string FormatStartTime(TDateTimeMs AValue);

// The locale's time separator, ":" where it has none.
const std::string& TimeSeparator();

// The local wall-clock time as protocol lines begin: "dd.mm.yyyy hh:nn:ss:zzz" with the locale's
// time separator.
std::string LogTimeStamp();

} // namespace support
