#pragma once
// History rows as exact text, to compare runs made in different ways: every column of
// LOGREPORTPLIMR but LAST_UPDATE (the run's clock), NULL told apart from an empty text or a zero,
// numbers and moments to the last bit.

#include <cstdio>
#include <string>
#include <vector>

#include "LogReportPlimData.h"
#include "db/Statement.h"

namespace historyrows {

// One line per row of an executed query on LOGREPORTPLIMR, from its current row to its end.
// Without withRunId the run's id is left out too (runs compared within one database differ by it).
inline std::vector<std::string> text(db::Statement& select, bool withRunId) {
    std::vector<std::string> rows;
    for (; !select.eof(); select.next()) {
        std::string line;
        for (const auto& column : TLogReportPlimRData::Columns()) {
            const std::string name = column.column;
            if (name == "LAST_UPDATE" || (!withRunId && name == "LOGREPORTPLIMT_ID")) continue;
            const db::Column value = select.field(name);
            line += name + "=";
            char exact[40];
            if (value.isNull()) {
                line += "NULL";
            } else if (column.kind == ColumnKind::Text) {
                line += "[" + value.asText() + "]";
            } else if (column.kind == ColumnKind::Integer || column.kind == ColumnKind::SmallInt) {
                line += std::to_string(value.asInt64());
            } else {
                std::snprintf(exact, sizeof exact, "%.17g",
                              column.kind == ColumnKind::Double ? value.asDouble()
                                                                : value.asDateTime());
                line += exact;
            }
            line += ';';
        }
        rows.push_back(std::move(line));
    }
    return rows;
}

}  // namespace historyrows
