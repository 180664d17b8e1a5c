#include "history/WriteRulesSql.h"

std::string TextAsWrittenSql(const std::string& column) {
    // Not NULLIF(x, ''): Firebird compares texts blank-padded, and blanks are a value.
    return "CASE WHEN CHAR_LENGTH(" + column + ") = 0 THEN NULL ELSE " + column + " END";
}

std::string IntegerAsWrittenSql(const std::string& column) {
    return "NULLIF(" + column + ", 0)";
}

std::string DoubleAsWrittenSql(const std::string& column, const std::string& zeroParameter) {
    return "CASE WHEN ABS(" + column + ") <= :" + zeroParameter + " THEN NULL ELSE " + column +
           " END";
}

// The day 0 reads back as no date.
std::string DateAsWrittenSql(const std::string& column) {
    return "NULLIF(" + column + ", CAST('1899-12-30' AS DATE))";
}

std::string DateTimeAsWrittenSql(const std::string& column) {
    // 'yyyy-mm-dd hh:nn:ss.tttt' without its last digit: the moment to the millisecond, cut as
    // the program's read cuts it.
    return "NULLIF(CAST(SUBSTRING(CAST(" + column + " AS CHAR(24)) FROM 1 FOR 23) AS TIMESTAMP), "
           "CAST('1899-12-30 00:00:00' AS TIMESTAMP))";
}
