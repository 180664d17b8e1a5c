#pragma once
// The program's write rules (IBXHelpers.h: the values written as NULL) over a column of a stored
// row, in SQL (Firebird 2.5): the value this program would write for what it reads from the
// column. The copy of a stored run's equal rows applies them on the server.

#include <string>

// Each takes the column's name; doubles also a reference to kZeroTolerance (a parameter's name,
// or a quoted variable of a block).
std::string TextAsWrittenSql(const std::string& column);
std::string IntegerAsWrittenSql(const std::string& column);
std::string DoubleAsWrittenSql(const std::string& column, const std::string& zeroParameter);
std::string DateAsWrittenSql(const std::string& column);
std::string DateTimeAsWrittenSql(const std::string& column);
