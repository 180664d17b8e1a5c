#pragma once
// Null-mapping accessors between the program's values and statement parameters or columns, the
// write rules they follow, and the next value of a generator.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace db {
class Connection;
class Param;
class Column;
}

// The generator's new value after adding increment, in a snapshot no-wait transaction of its own
// that is rolled back (the server advances the generator regardless). A value outside the 32-bit
// range throws platform::Exception "Valore del generatore \"<name>\" fuori intervallo".
std::int32_t GetGeneratorValue(db::Connection& database, const std::string& generatorName,
                               std::int32_t increment);

// The write rules: the values written as NULL, "nothing" of their kind. Reading gives NULL back
// as the empty text, 0 or no date, so writing then reading changes a value only where these hold.
// The accessors below, the stored form of a report row and the server-side copy of a stored run
// (history/WriteRulesSql.h) all follow them.
inline constexpr double kZeroTolerance = 1e-12;  // the zero test of doubles
inline bool TextWrittenAsNull(std::string_view value) noexcept { return value.empty(); }
inline bool IntegerWrittenAsNull(std::int64_t value) noexcept { return value == 0; }
inline bool DoubleWrittenAsNull(double value) noexcept {
    return std::isnan(value) || std::fabs(value) <= kZeroTolerance;
}
// 0 is 1899-12-30 00:00, the value that stands for no date.
inline bool DateWrittenAsNull(double value) noexcept { return value == 0; }

// Each binds NULL where its rule holds (for numbers only with zeroIsNull), else the value: a
// date as its day, a date-time as a timestamp.
void SetAsStringOrNull(db::Param& param, const std::string& value);
void SetAsIntegerOrNull(db::Param& param, std::int32_t value, bool zeroIsNull);
void SetAsDoubleOrNull(db::Param& param, double value, bool zeroIsNull);
void SetAsDateOrNull(db::Param& param, double value);
void SetAsDateTimeOrNull(db::Param& param, double value);
double GetAsDateOrZero(const db::Column& column);      // NULL -> 0
double GetAsDateTimeOrZero(const db::Column& column);  // NULL -> 0
