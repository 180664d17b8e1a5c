#include "HistoryCopy.h"

#include <string_view>

#include "LogReportPlimData.h"

namespace {

// The value the program would write for column c of a stored row, in SQL.
std::string copiedValue(const RecordColumn<TLogReportPlimRData>& c) {
    const std::string_view name = c.column;
    const std::string column(name);
    if (name == "LOGREPORTPLIMT_ID") return "CAST(:RUN_ID AS INTEGER)";
    if (name == "NRIGA") return column;
    if (name == "LAST_UPDATE") return "CAST(:LAST_UPDATE AS TIMESTAMP)";
    if (name == "LAST_SF_CHARGED")
        return "CAST(:LAST_SF_CHARGED AS VARCHAR(" + std::to_string(c.max) +
               ") CHARACTER SET NONE)";
    switch (c.kind) {
    case ColumnKind::Text:
        // Not NULLIF(x, ''): Firebird compares texts blank-padded, and blanks are a value.
        return "CASE WHEN CHAR_LENGTH(" + column + ") = 0 THEN NULL ELSE " + column + " END";
    case ColumnKind::Integer:
    case ColumnKind::SmallInt:
        return "NULLIF(" + column + ", 0)";
    case ColumnKind::Double:
        return "CASE WHEN ABS(" + column + ") <= :ZERO THEN NULL ELSE " + column + " END";
    case ColumnKind::Date:
        return "NULLIF(" + column + ", CAST('1899-12-30' AS DATE))";
    case ColumnKind::DateTime:
        // 'yyyy-mm-dd hh:nn:ss.tttt' without its last digit: the moment to the millisecond,
        // cut as the program's read cuts it.
        return "NULLIF(CAST(SUBSTRING(CAST(" + column +
               " AS CHAR(24)) FROM 1 FOR 23) AS TIMESTAMP), "
               "CAST('1899-12-30 00:00:00' AS TIMESTAMP))";
    }
    return column;
}

}  // namespace

std::string StoredRunCopySql() {
    const auto& columns = TLogReportPlimRData::Columns();
    std::string sql = "INSERT INTO LOGREPORTPLIMR(\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += std::string("  ") + columns[i].column + (i + 1 < columns.size() ? ",\n" : "\n");
    sql += ")\nSELECT\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += "  " + copiedValue(columns[i]) + (i + 1 < columns.size() ? ",\n" : "\n");
    sql += "FROM\n  LOGREPORTPLIMR\nWHERE\n  LOGREPORTPLIMT_ID=:STORED_ID\n"
           "  AND NRIGA<:FIRST_NOT_COPIED";
    return sql;
}
