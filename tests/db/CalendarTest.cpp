// The client's date and time values against the program's date-time, without a database.

#include <gtest/gtest.h>

#include <array>

#include "db/Calendar.h"
#include "platform/DateTime.h"

namespace {

using db::detail::fromIscDate;
using db::detail::fromIscTime;
using db::detail::fromIscTimestamp;
using db::detail::toIscDate;
using db::detail::toIscTimestamp;

// The client counts time in ten-thousandths of a second, so an hour is 3600 * 10000 ticks. A whole
// day, 864000000 ticks, still fits in 32 unsigned bits.
constexpr std::uint32_t kTicksPerHour = 36000000;

// The two day counts differ by 15018, so 45292 becomes 60310. Below zero the whole part names the
// day and the fraction is still time after midnight: -1.25 is day -1 plus 6 hours, not day -2 plus
// 18.
TEST(CalendarTest, TimestampsBothWays) {
    struct Case {
        double value;
        std::int32_t date;
        std::uint32_t time;
    };
    const std::array cases{
        Case{0, 15018, 0},                            // 1899-12-30
        Case{1.5, 15019, 12 * kTicksPerHour},         // 1899-12-31 12:00
        Case{-1.25, 15017, 6 * kTicksPerHour},        // 1899-12-29 06:00: the time counts forward
        Case{-2.75, 15016, 18 * kTicksPerHour},       // 1899-12-28 18:00
        Case{-15018, 0, 0},                           // 1858-11-17, the client's day zero
        Case{45292, 60310, 0},                        // 2024-01-01
        Case{45292 + 0.001 / 86400, 60310, 10},       // one millisecond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const db::detail::IscTimestamp timestamp = toIscTimestamp(c.value);
        EXPECT_EQ(timestamp.date, c.date);
        EXPECT_EQ(timestamp.time, c.time);
        // The way back starts from the table's numbers, not from the converted ones, so errors in
        // the two directions cannot cancel out.
        EXPECT_DOUBLE_EQ(fromIscTimestamp(c.date, c.time), c.value);
    }
}

TEST(CalendarTest, DatesKeepTheDayOnly) {
    struct Case {
        double value;
        std::int32_t date;
        double midnight;
    };
    const std::array cases{
        Case{45292.99, 60310, 45292},
        Case{-1.25, 15017, -1},  // 1899-12-29 06:00 is on the 29th
        Case{0.5, 15018, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The fraction is dropped towards zero; a floor would move -1.25 to day -2.
        EXPECT_EQ(toIscDate(c.value), c.date);
        EXPECT_DOUBLE_EQ(fromIscDate(c.date), c.midnight);
    }
}

TEST(CalendarTest, AnExactMinuteSurvivesTheRoundTrip) {
    // 14:05 is not exact in binary: a plain floor would store 14:04:59.999.
    const double value = platform::encodeDate(2024, 3, 5) + (14 * 60 + 5) / 1440.0;
    const db::detail::IscTimestamp timestamp = toIscTimestamp(value);
    // 14:05 is 50700 seconds or 507000000 ticks, compared exactly, so a single lost tick fails.
    EXPECT_EQ(timestamp.time, (14 * 3600 + 5 * 60) * 10000u);
    const platform::DateTimeParts parts =
        platform::splitDateTime(fromIscTimestamp(timestamp.date, timestamp.time));
    EXPECT_EQ(parts.hour, 14);
    EXPECT_EQ(parts.minute, 5);
    EXPECT_EQ(parts.second, 0);
    EXPECT_DOUBLE_EQ(fromIscTime(6 * kTicksPerHour), 0.25);
}

}  // namespace
