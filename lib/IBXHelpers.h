#pragma once
// Null-mapping accessors between the program's values and statement parameters or columns, and
// the next value of a generator.

#include <cstdint>
#include <string>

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

void SetAsStringOrNull(db::Param& param, const std::string& value);              // "" -> NULL
void SetAsIntegerOrNull(db::Param& param, std::int32_t value, bool zeroIsNull);  // 0 -> NULL
void SetAsDoubleOrNull(db::Param& param, double value, bool zeroIsNull);  // |v| <= 1e-12, NaN -> NULL
void SetAsDateOrNull(db::Param& param, double value);      // exactly 0 -> NULL; else the day
void SetAsDateTimeOrNull(db::Param& param, double value);  // exactly 0 -> NULL; else timestamp
double GetAsDateOrZero(const db::Column& column);          // NULL -> 0
double GetAsDateTimeOrZero(const db::Column& column);      // NULL -> 0
