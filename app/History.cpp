// History of the runs: the statements on LOGREPORTPLIMT / LOGREPORTPLIMR, storing rows and
// headers, and the comparison of a new run with the depositor's last stored one.

#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "NRVDBUtility.h"
#include "ReportPlimComponent.h"
#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Error.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// The row insert, generated from the row record's own column table so that the statement and
// the record cannot disagree on a column.
std::vector<std::string> logRInsertLines() {
    const auto& columns = TLogReportPlimRData::Columns();
    std::vector<std::string> lines;
    lines.reserve(2 * columns.size() + 4);
    lines.emplace_back("INSERT INTO LOGREPORTPLIMR(");
    for (std::size_t i = 0; i < columns.size(); ++i)
        lines.push_back(std::string("  ") + columns[i].column + (i + 1 < columns.size() ? "," : ""));
    lines.emplace_back(")");
    lines.emplace_back("VALUES(");
    for (std::size_t i = 0; i < columns.size(); ++i)
        lines.push_back(std::string("  :") + columns[i].column + (i + 1 < columns.size() ? "," : ""));
    lines.emplace_back(")");
    return lines;
}

const std::vector<std::string>& logRSelectLines() {
    static const std::vector<std::string> lines{
        "SELECT", "  *", "FROM", "  LOGREPORTPLIMR", "WHERE",
        "  LOGREPORTPLIMT_ID=:LOGREPORTPLIMT_ID", "ORDER BY", "  NRIGA"};
    return lines;
}

// Runs an insert; a refusal of the database becomes the plain error with the given prefix.
void executeWrapped(db::Statement& statement, const char* prefix) {
    try {
        statement.execute();
    } catch (const std::exception& cause) {
        throw platform::Exception(std::string(prefix) + "\r\n" + cause.what());
    }
}

// Closes a statement when the scope ends, also after an error, so that it can run again.
struct CloseOnExit {
    db::Statement& statement;
    ~CloseOnExit() {
        try {
            statement.close();
        } catch (...) {
        }
    }
};

}  // namespace

db::Statement& TReportPlimComponent::SQLLogTFind() {
    if (FSQLLogTFind) return *FSQLLogTFind;
    return CreateStatement(FSQLLogTFind, *FDBBrevan, *FTransactionBrevan,
                           joinLines({"SELECT FIRST 1", "  ID", "FROM", "  LOGREPORTPLIMT", "WHERE",
                                      "  DEPOSITANTE=:DEPOSITANTE", "ORDER BY", "  DATAORA DESC"}));
}

db::Statement& TReportPlimComponent::SQLLogTInsert() {
    if (FSQLLogTInsert) return *FSQLLogTInsert;
    return CreateStatement(FSQLLogTInsert, *FDBBrevan, *FTransactionBrevan,
                           joinLines({"INSERT INTO LOGREPORTPLIMT(", "  ID,", "  DATAORA,",
                                      "  DEPOSITANTE,", "  NUMERORECORDTOT,",
                                      "  NUMERORECORDVARIAZ", ")", "VALUES(", "  :ID,",
                                      "  :DATAORA,", "  :DEPOSITANTE,", "  :NUMERORECORDTOT,",
                                      "  :NUMERORECORDVARIAZ", ")"}));
}

db::Statement& TReportPlimComponent::SQLLogRInsert() {
    if (FSQLLogRInsert) return *FSQLLogRInsert;
    return CreateStatement(FSQLLogRInsert, *FDBBrevan, *FTransactionBrevan,
                           joinLines(logRInsertLines()));
}

std::unique_ptr<db::Statement> TReportPlimComponent::NewSQLLogRSelect() {
    auto statement = std::make_unique<db::Statement>(*FDBBrevan, *FTransactionBrevan);
    statement->setSql(joinLines(logRSelectLines()));
    return statement;
}

bool TReportPlimComponent::FindLastLogT(std::int32_t& id) {
    db::Statement& find = SQLLogTFind();
    find.close();
    CloseOnExit closer{find};
    find.param("DEPOSITANTE").setText(FLogT->Depositante());
    find.execute();
    if (find.eof()) return false;
    id = find.field("ID").asInteger();
    return true;
}

// Rows are sent several to a request; FlushLogR sends what is pending. Anything that reads the
// run's rows (the comparison) or ends the transaction flushes first.
void TReportPlimComponent::StoreLogR(const TLogReportPlimRData& row) {
    if (FPendingLogR.size() <= FPendingLogRCount) FPendingLogR.emplace_back();
    FPendingLogR[FPendingLogRCount++] = row;  // keeps the pending row's text buffers
    if (FPendingLogRCount >= FRowsPerInsert) FlushLogR();
}

void TReportPlimComponent::StoreLogROne(const TLogReportPlimRData& row) {
    db::Statement& insert = SQLLogRInsert();
    row.AssignTo(insert);
    executeWrapped(insert, "Errore durante la storicizzazione del record detail");
}

// The several-row insert, prepared on first use. A server that refuses a block of FRowsPerInsert
// rows (Firebird 2.5 takes at most 64 KB of statement text and of parameters) gets blocks of 7; a
// history table other than this program's, or a server that refuses both, gets single rows, which
// also report any error exactly as a single insert does.
bool TReportPlimComponent::LogRBatchReady() {
    if (FLogRBatch != nullptr) return true;
    if (FLogRBatchUnusable) return false;
    constexpr std::size_t kRowsWithin64K = 7;
    std::vector<std::string> columns;
    for (const auto& column : TLogReportPlimRData::Columns()) columns.emplace_back(column.column);
    for (const std::size_t rows : {FRowsPerInsert, kRowsWithin64K}) {
        if (rows <= 1 || rows > FRowsPerInsert) continue;
        db::BatchInsert* batch = FOwned.create<db::BatchInsert>(
            *FDBBrevan, *FTransactionBrevan, "LOGREPORTPLIMR", columns, rows);
        try {
            batch->prepare();
            FLogRBatch = batch;
            return true;
        } catch (const db::EIBInterBaseError&) {
            FOwned.release(batch);
        }
    }
    FLogRBatchUnusable = true;
    return false;
}

void TReportPlimComponent::FlushLogR() {
    const std::size_t count = FPendingLogRCount;
    FPendingLogRCount = 0;
    std::size_t sent = 0;
    if (count > 1 && LogRBatchReady()) {
        const std::size_t rows = FLogRBatch->rowsPerRequest();
        for (; count - sent >= rows; sent += rows) {
            for (std::size_t i = 0; i < rows; ++i) FPendingLogR[sent + i].AssignTo(*FLogRBatch, i);
            try {
                FLogRBatch->execute();
            } catch (const db::EIBInterBaseError&) {
                // The failed block stored none of its rows. Sent again one by one, the first row
                // the database refuses fails with the single insert's own error.
                for (std::size_t i = 0; i < rows; ++i) StoreLogROne(FPendingLogR[sent + i]);
            }
        }
    }
    for (; sent < count; ++sent) StoreLogROne(FPendingLogR[sent]);  // fewer than a block
}

void TReportPlimComponent::StoreLogT() {
    db::Statement& insert = SQLLogTInsert();
    FLogT->AssignTo(insert);
    executeWrapped(insert, "Errore durante la storicizzazione del record master");
}

void TReportPlimComponent::CheckVariazioni() {
    FlushLogR();  // the comparison reads the run's rows back
    std::int32_t lastId = 0;
    if (!FindLastLogT(lastId)) {
        // Every row of a first run is new.
        FLogT->SetNumeroRecordVariaz(FLogT->NumeroRecordTot());
        return;
    }

    auto current = NewSQLLogRSelect();
    current->param("LOGREPORTPLIMT_ID").setInteger(FLogT->Id());
    current->execute();
    const std::int32_t countCurrent = CountRecords(*current);

    auto previous = NewSQLLogRSelect();
    previous->param("LOGREPORTPLIMT_ID").setInteger(lastId);
    previous->execute();
    const std::int32_t countPrevious = CountRecords(*previous);

    if (countCurrent != countPrevious) {
        // Runs of different size differ by the size alone; their contents are not compared.
        const std::int64_t difference =
            std::llabs(static_cast<long long>(countCurrent) - countPrevious);
        FLogT->SetNumeroRecordVariaz(static_cast<std::int32_t>(difference));
        return;
    }

    // Both runs are streamed side by side in NRIGA order, two records at a time.
    TLogReportPlimRData rowCurrent;
    TLogReportPlimRData rowPrevious;
    std::int32_t variations = FLogT->NumeroRecordVariaz();
    while (!current->eof()) {
        rowCurrent.Assign(*current);
        if (previous->eof()) {
            // Cannot happen within one snapshot; a row without counterpart is a difference.
            ++variations;
        } else {
            rowPrevious.Assign(*previous);
            if (rowCurrent.Variaz(rowPrevious)) ++variations;
            previous->next();
        }
        current->next();
    }
    FLogT->SetNumeroRecordVariaz(variations);
}
