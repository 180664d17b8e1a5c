#pragma once
// History rows as exact text, to compare runs made in different ways: every column of
// LOGREPORTPLIMR but LAST_UPDATE (the run's clock), NULL told apart from an empty text or a zero,
// numbers and moments to the last bit.

#include <cstdio>
#include <string>
#include <vector>

#include "records/LogReportPlimData.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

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

// Every stored run of a Brevan database (a path or a connection string): its header without its
// moment, then its rows.
inline std::vector<std::string> everyRun(const std::string& brevan) {
    db::Connection connection;
    connection.open(brevan, testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    std::vector<std::string> lines;
    {
        db::Statement headers(connection, transaction);
        headers.setSql("SELECT ID, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ "
                       "FROM LOGREPORTPLIMT ORDER BY ID");
        for (headers.execute(); !headers.eof(); headers.next())
            lines.push_back(headers.field(0u).asText() + "|" + headers.field(1u).asText() + "|" +
                            headers.field(2u).asText() + "|" + headers.field(3u).asText());
        db::Statement rows(connection, transaction);
        rows.setSql("SELECT * FROM LOGREPORTPLIMR ORDER BY LOGREPORTPLIMT_ID, NRIGA");
        rows.execute();
        const std::vector<std::string> stored = text(rows, true);
        lines.insert(lines.end(), stored.begin(), stored.end());
    }
    transaction.rollback();
    connection.close();
    return lines;
}

}  // namespace historyrows
