/*
 * Builds the text of an EXECUTE BLOCK that copies ranges of rows from one run to another within
 * LOGREPORTPLIMR, and the digit string that tells the block which ranges to take. The insert's
 * column list and its select list are generated from the same column table in the same order,
 * because SQL matches them by position. The block cuts the digit string at fixed offsets, so
 * EncodeRanges and the generated SUBSTRING calls must both keep to kRangeDigits.
 */
#include "history/HistoryCopy.h"

#include <cstdio>

#include "history/WriteRulesSql.h"
#include "records/LogReportPlimData.h"

namespace {

// The SQL type a run's own value is bound as, as a row binds it.
std::string boundType(const RecordColumn<TLogReportPlimRData>& c) {
    switch (c.kind) {
    case ColumnKind::Text:
        return "VARCHAR(" + std::to_string(c.max) + ") CHARACTER SET NONE";
    case ColumnKind::Integer:
    case ColumnKind::SmallInt: return "INTEGER";
    case ColumnKind::Double: return "DOUBLE PRECISION";
    case ColumnKind::Date: return "DATE";
    case ColumnKind::DateTime: return "TIMESTAMP";
    }
    return {};
}

// A variable of the block, quoted so that it is not taken for a parameter of the statement.
std::string variable(const std::string& name) { return ":\"RP_" + name + "\""; }

// The value the program would write for column c of a stored row, in SQL.
std::string copiedValue(const RecordColumn<TLogReportPlimRData>& c) {
    const std::string column(c.column);
    // The role decides first: the run id and the run's own values come from the block's parameters
    // and NRIGA is taken as stored. Only plain values go on to the rule for their kind.
    switch (c.role) {
    case ColumnRole::RunId: return variable("RUN_ID");
    case ColumnRole::RowNumber: return column;
    case ColumnRole::RunValue: return variable(column);
    case ColumnRole::Value: break;
    }
    switch (c.kind) {
    case ColumnKind::Text: return TextAsWrittenSql(column);
    case ColumnKind::Integer:
    case ColumnKind::SmallInt: return IntegerAsWrittenSql(column);
    case ColumnKind::Double: return DoubleAsWrittenSql(column, "\"RP_ZERO\"");
    case ColumnKind::Date: return DateAsWrittenSql(column);
    case ColumnKind::DateTime: return DateTimeAsWrittenSql(column);
    }
    return column;
}

}  // namespace

std::string StoredRunCopySql() {
    const auto& columns = TLogReportPlimRData::Columns();
    const std::string digits = std::to_string(kRangeDigits);
    std::string sql = "EXECUTE BLOCK (\n  RP_RANGES VARCHAR(" + std::to_string(kRangesBytes) +
                      ") CHARACTER SET NONE = :RANGES,\n  RP_STORED_ID INTEGER = :STORED_ID,\n"
                      "  RP_RUN_ID INTEGER = :RUN_ID";
    for (const auto& c : columns)
        if (c.role == ColumnRole::RunValue)
            sql += ",\n  RP_" + std::string(c.column) + " " + boundType(c) + " = :" + c.column;
    // With RANGES "00000000010000000007", RP_FIRST is read from character 1 as 1 and RP_LAST from
    // character 11 as 7. RP_AT then becomes 21, past the length of 20, and the loop ends.
    sql += ",\n  RP_ZERO DOUBLE PRECISION = :ZERO)\nAS\nDECLARE VARIABLE RP_AT INTEGER = 1;\n"
           "DECLARE VARIABLE RP_FIRST INTEGER;\nDECLARE VARIABLE RP_LAST INTEGER;\nBEGIN\n"
           "  WHILE (RP_AT <= CHAR_LENGTH(RP_RANGES)) DO\n  BEGIN\n"
           "    RP_FIRST = CAST(SUBSTRING(RP_RANGES FROM RP_AT FOR " + digits + ") AS INTEGER);\n"
           "    RP_LAST = CAST(SUBSTRING(RP_RANGES FROM RP_AT + " + digits + " FOR " + digits +
           ") AS INTEGER);\n    RP_AT = RP_AT + " + std::to_string(2 * kRangeDigits) + ";\n"
           "    INSERT INTO LOGREPORTPLIMR(\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += std::string("      ") + columns[i].column + (i + 1 < columns.size() ? ",\n" : "\n");
    sql += "    )\n    SELECT\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += "      " + copiedValue(columns[i]) + (i + 1 < columns.size() ? ",\n" : "\n");
    // BETWEEN includes both ends, as RowRange does.
    sql += "    FROM\n      LOGREPORTPLIMR\n    WHERE\n      LOGREPORTPLIMT_ID = " +
           variable("STORED_ID") + "\n      AND NRIGA BETWEEN " + variable("FIRST") + " AND " +
           variable("LAST") + ";\n  END\nEND";
    return sql;
}

// The caller must keep from + count within ranges.size(), as the loop indexes without a check.
std::string EncodeRanges(const std::vector<RowRange>& ranges, std::size_t from, std::size_t count) {
    std::string text;
    text.reserve(count * 2 * kRangeDigits);
    char number[2 * kRangeDigits + 1];
    for (std::size_t i = from; i < from + count; ++i) {
        // Zero padding gives each number its fixed width: the range 3 to 12 becomes
        // "00000000030000000012". Ten digits hold the largest 32-bit position, 2147483647, and the
        // buffer's extra character is for the terminating zero.
        std::snprintf(number, sizeof number, "%0*d%0*d", static_cast<int>(kRangeDigits),
                      ranges[i].first, static_cast<int>(kRangeDigits), ranges[i].second);
        text += number;
    }
    return text;
}
