#include "history/HistoryCopy.h"

#include "IBXHelpers.h"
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

// The value the program would write for column c of a stored row, in SQL.
std::string copiedValue(const RecordColumn<TLogReportPlimRData>& c) {
    const std::string column(c.column);
    switch (c.role) {
    case ColumnRole::RunId: return "CAST(:RUN_ID AS INTEGER)";
    case ColumnRole::RowNumber: return column;
    case ColumnRole::RunValue: return "CAST(:" + column + " AS " + boundType(c) + ")";
    case ColumnRole::Value: break;
    }
    switch (c.kind) {
    case ColumnKind::Text: return TextAsWrittenSql(column);
    case ColumnKind::Integer:
    case ColumnKind::SmallInt: return IntegerAsWrittenSql(column);
    case ColumnKind::Double: return DoubleAsWrittenSql(column, "ZERO");
    case ColumnKind::Date: return DateAsWrittenSql(column);
    case ColumnKind::DateTime: return DateTimeAsWrittenSql(column);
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
