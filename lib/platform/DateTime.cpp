/*
 * Turns day-count doubles into calendar parts and back, prints them as text and reads the local
 * clock. The calendar arithmetic is done in whole days by one pair of integer functions. Splitting
 * rounds a double to milliseconds before it uses that pair; both formatters print from a split,
 * and the clock reading is composed from parts. Nothing is kept between calls.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochShift = 25569;

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// The width is a minimum: year 12345 prints all five digits, and year 5 prints as 0005.
std::string fourDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", value);
    return buffer;
}

}  // namespace

std::int64_t daysFromCivil(int year, int month, int day) {
    // Proleptic Gregorian calendar, years starting in March so that the leap day comes last.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1 and
    // yearOfEra 399, never a negative remainder.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t m = month;
    // Days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31, January gives
    // 306.
    const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + kEpochShift;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    const std::int64_t z = days - kEpochShift + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // The divisions take out the leap days so that 365 divides evenly. The last term matters only
    // on the era's final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would
    // give 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

DateTimeParts splitDateTime(double value) {
    // Garbage far outside any calendar must not overflow the integer arithmetic below.
    if (std::isnan(value)) value = 0;
    // At this bound the milliseconds reach 8.64e17, which still fits 64 bits; infinities are
    // clamped here too.
    if (value > 1e10) value = 1e10;
    if (value < -1e10) value = -1e10;
    std::int64_t days;
    std::int64_t msOfDay;
    if (value >= 0) {
        const std::int64_t totalMs = std::llround(value * 86400000.0);
        days = totalMs / kMsPerDay;
        msOfDay = totalMs % kMsPerDay;
    } else {
        // Before 1899-12-30 the integer part counts back and the fraction still counts forward,
        // so the fraction is rounded on its own: a time rounded up to midnight then moves to the
        // following calendar day, as it does for positive values.
        const double whole = std::trunc(value);
        days = static_cast<std::int64_t>(whole);
        // For -1.25 this gives day -1 and 21600000 ms, 06:00. Between -1 and 0 the day is 0, so
        // -0.25 and 0.25 both read as 06:00 on 1899-12-30.
        msOfDay = std::llround((whole - value) * 86400000.0);
        if (msOfDay >= kMsPerDay) {
            msOfDay -= kMsPerDay;
            days += 1;
        }
    }
    DateTimeParts parts;
    civilFromDays(days, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(msOfDay / 3600000);
    parts.minute = static_cast<int>(msOfDay / 60000 % 60);
    parts.second = static_cast<int>(msOfDay / 1000 % 60);
    parts.millisecond = static_cast<int>(msOfDay % 1000);
    return parts;
}

double composeDateTime(const DateTimeParts& parts) {
    const std::int64_t days = daysFromCivil(parts.year, parts.month, parts.day);
    const double fraction =
        static_cast<double>(static_cast<std::int64_t>(parts.hour) * 3600000 + parts.minute * 60000 +
                            parts.second * 1000 + parts.millisecond) /
        86400000.0;
    // The fraction moves away from zero: day -1 at 06:00 must become -1.25, since -0.75 would
    // split as day 0 at 18:00.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

double encodeDate(int year, int month, int day) {
    return static_cast<double>(daysFromCivil(year, month, day));
}

std::string formatDate(double value, const std::string& dateSeparator) {
    const DateTimeParts p = splitDateTime(value);
    return twoDigits(p.day) + dateSeparator + twoDigits(p.month) + dateSeparator + fourDigits(p.year);
}

// Seconds are cut off, not rounded: 14:05:59 prints as 14:05.
std::string formatDateTime(double value, const std::string& dateSeparator,
                           const std::string& timeSeparator) {
    const DateTimeParts p = splitDateTime(value);
    return twoDigits(p.day) + dateSeparator + twoDigits(p.month) + dateSeparator + fourDigits(p.year) +
           " " + twoDigits(p.hour) + timeSeparator + twoDigits(p.minute);
}

double nowLocal() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    DateTimeParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    // A leap second is shown as the last second of its minute.
    parts.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    // Truncating keeps this within 0 to 999, so it never carries into the second.
    parts.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return composeDateTime(parts);
}

}  // namespace platform
