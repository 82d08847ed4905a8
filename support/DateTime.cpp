/*
 * Converts between calendar dates and a signed count of milliseconds since 1970-01-01 with no time
 * zone, and formats such counts and the local clock as text. EncodeDateTimeMs validates its fields
 * and counts days through DaysFromCivil. FormatStartTime splits a count into whole days and the
 * rest of the day, then turns the days back into a date with CivilFromDays. Both text formats take
 * their separator from TimeSeparator, which reads the locale only once.
 */
#include "DateTime.h"

#include "platform/Clock.h"
#include "support/StringUtils.h"

#include <stdexcept>

namespace support {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its year, and January and
    // February belong to the year before. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy
    // 306, doe 135080, and 4*146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // An era is 400 years of 146097 days; subtracting 399 first makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct TCivil {
    int64_t year;
    unsigned month, day;
};

TCivil CivilFromDays(int64_t z) {
    z += 719468;
    // Rounds down for negative day counts, the mirror of DaysFromCivil.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 were counted in the March-based year before, so their civil year is one more.
    return {y + (m <= 2), m, d};
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

TDateTimeMs EncodeDateTimeMs(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
    // February counts 28 here and IsLeap adds the 29th, so 2024-02-29 passes and 1900-02-29
    // throws.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0))
        throw std::invalid_argument("invalid date");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        throw std::invalid_argument("invalid time");
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // For 1970-01-02 00:00:01.005 the day count is 1, giving 1440 minutes * 60000 + 1000 + 5 =
    // 86401005.
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000LL + millisecond;
}

std::string FormatStartTime(TDateTimeMs AValue) {
    int64_t days = AValue / 86400000;
    int64_t rest = AValue % 86400000;
    // In C++, % of a negative count is negative. For -1 this step gives day -1 and 86399999 ms,
    // shown as 31.12.1969 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const TCivil c = CivilFromDays(days);
    const std::string& sep = TimeSeparator();
    return Format("%02u.%02u.%04lld %02lld%s%02lld%s%02lld.%lld", c.day, c.month,
                  static_cast<long long>(c.year), static_cast<long long>(rest / 3600000),
                  sep.c_str(), static_cast<long long>(rest / 60000 % 60), sep.c_str(),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
}

const std::string& TimeSeparator() {
    // Initialised on the first call only, so a later change of locale is not seen.
    static const std::string sep = [] {
        std::string s = LocaleInfoText(kLocaleUserDefault, kLocaleTimeSeparator);
        return s.empty() ? std::string(":") : s;
    }();
    return sep;
}

std::string LogTimeStamp() {
    const platform::TLocalTime now = platform::LocalTimeNow();
    const std::string& sep = TimeSeparator();
    // Unlike FormatStartTime, the milliseconds are padded to three digits and follow the locale's
    // separator rather than a dot.
    return Format("%02d.%02d.%04d %02d%s%02d%s%02d%s%03d", now.day, now.month, now.year, now.hour,
                  sep.c_str(), now.minute, sep.c_str(), now.second, sep.c_str(), now.millisecond);
}

} // namespace support
