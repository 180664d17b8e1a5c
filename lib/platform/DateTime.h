#pragma once
// The shared date-time value: a double holding days since 1899-12-30, the time of day as the
// fraction (for days before 1899-12-30 the fraction still counts forward from midnight:
// -1.25 is 1899-12-29 06:00). 0 stands for no date.

#include <cstdint>
#include <string>

namespace platform {

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The one split of a date-time into its parts, after rounding to the nearest millisecond
// (a plain floor would turn 14:05 into 14:04:59.999 for about half of all exact minutes).
DateTimeParts splitDateTime(double value);

// Parts to a date-time value (the inverse of splitDateTime for whole milliseconds).
double composeDateTime(const DateTimeParts& parts);
double encodeDate(int year, int month, int day);

// Whole days since 1899-12-30 of a calendar date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// "dd/mm/yyyy" and "dd/mm/yyyy hh:nn" with the given separators.
std::string formatDate(double value, const std::string& dateSeparator);
std::string formatDateTime(double value, const std::string& dateSeparator,
                           const std::string& timeSeparator);

// The current local date and time.
double nowLocal();

}  // namespace platform
