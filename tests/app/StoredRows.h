#pragma once
// The raw stored values of a run's rows in LOGREPORTPLIMR, for comparing two ways of storing a
// run value by value: NULL told apart from '' and 0, doubles and dates by their bits, moments to
// the tick.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "records/LogReportPlimData.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace storedrows {

inline std::string bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream out;
    out << value << "#" << std::hex << bits;
    return out.str();
}

// The raw stored values of one run's rows (without the run id), NULL told apart from '' and 0,
// moments to the tick: what two ways of storing must agree on.
inline std::vector<std::string> rawRows(db::Connection& connection, db::Transaction& transaction,
                                        std::int32_t runId, bool withRunValues) {
    std::string columns;
    std::vector<ColumnKind> kinds;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        const std::string name = column.column;
        if (name == "LOGREPORTPLIMT_ID" ||
            (!withRunValues && (name == "LAST_UPDATE" || name == "LAST_SF_CHARGED")))
            continue;
        columns += columns.empty() ? "" : ", ";
        columns += column.kind == ColumnKind::DateTime
                       ? "CAST(" + name + " AS CHAR(24)) AS " + name
                       : name;
        kinds.push_back(column.kind);
    }
    db::Statement select(connection, transaction);
    select.setSql("SELECT " + columns + " FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " +
                  std::to_string(runId) + " ORDER BY NRIGA");
    std::vector<std::string> rows;
    for (select.execute(); !select.eof(); select.next()) {
        std::string row;
        for (unsigned i = 0; i < select.fieldCount(); ++i) {
            const db::Column value = select.field(i);
            row += value.name() + "=";
            if (value.isNull()) {
                row += "NULL";
            } else if (kinds[i] == ColumnKind::Integer || kinds[i] == ColumnKind::SmallInt) {
                row += std::to_string(value.asInt64());
            } else if (kinds[i] == ColumnKind::Double || kinds[i] == ColumnKind::Date) {
                row += bitsOf(value.asDateTime());
            } else {
                row += "[" + value.asText() + "]";
            }
            row += " ";
        }
        rows.push_back(row);
    }
    select.close();
    return rows;
}

}  // namespace storedrows
