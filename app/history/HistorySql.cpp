/*
 * Builds the statement texts for run headers and report rows, each as a list of lines passed
 * through JoinSqlLines. The header statements are written out, while the row insert is derived
 * from the record's columns. No call depends on an earlier one.
 */
#include "history/HistorySql.h"

#include "records/LogReportPlimData.h"

namespace {

const std::vector<std::string>& logRSelectLines() {
    static const std::vector<std::string> lines{
        "SELECT", "  *", "FROM", "  LOGREPORTPLIMR", "WHERE",
        "  LOGREPORTPLIMT_ID=:LOGREPORTPLIMT_ID", "ORDER BY", "  NRIGA"};
    return lines;
}

}  // namespace

// Breaks go only between lines: "A" and "B" give "A\nB", with none at the end.
std::string JoinSqlLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// FIRST 1 applies after the descending sort, so it picks the latest DATAORA; a depositor without
// runs gives no row.
std::string LogTFindSql() {
    return JoinSqlLines({"SELECT FIRST 1", "  ID", "FROM", "  LOGREPORTPLIMT", "WHERE",
                         "  DEPOSITANTE=:DEPOSITANTE", "ORDER BY", "  DATAORA DESC"});
}

std::string LogTInsertSql() {
    return JoinSqlLines({"INSERT INTO LOGREPORTPLIMT(", "  ID,", "  DATAORA,", "  DEPOSITANTE,",
                         "  NUMERORECORDTOT,", "  NUMERORECORDVARIAZ", ")", "VALUES(", "  :ID,",
                         "  :DATAORA,", "  :DEPOSITANTE,", "  :NUMERORECORDTOT,",
                         "  :NUMERORECORDVARIAZ", ")"});
}

// Generated from the row record's own column table, so that the statement and the record cannot
// disagree on a column.
std::string LogRInsertSql() {
    const auto& columns = TLogReportPlimRData::Columns();
    std::vector<std::string> lines;
    // Two lines per column plus the four fixed ones: 3 columns make 10.
    lines.reserve(2 * columns.size() + 4);
    lines.emplace_back("INSERT INTO LOGREPORTPLIMR(");
    for (std::size_t i = 0; i < columns.size(); ++i)
        lines.push_back(std::string("  ") + columns[i].column + (i + 1 < columns.size() ? "," : ""));
    lines.emplace_back(")");
    lines.emplace_back("VALUES(");
    for (std::size_t i = 0; i < columns.size(); ++i)
        lines.push_back(std::string("  :") + columns[i].column + (i + 1 < columns.size() ? "," : ""));
    lines.emplace_back(")");
    return JoinSqlLines(lines);
}

// The comparison pairs two runs row by row, so it relies on the NRIGA order.
std::string LogRSelectSql() {
    return JoinSqlLines(logRSelectLines());
}
