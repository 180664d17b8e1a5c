// History of the runs: the statements on LOGREPORTPLIMT / LOGREPORTPLIMR, storing rows and
// headers, and the comparison of a new run with the depositor's last stored one.

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "history/HistoryCopy.h"
#include "history/HistorySql.h"
#include "IBXHelpers.h"
#include "NRVDBUtility.h"
#include "run/ReportPlimComponent.h"
#include "history/StoredForm.h"
#include "history/StoredRunReader.h"
#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Error.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {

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
    return CreateStatement(FSQLLogTFind, *FDBBrevan, *FTransactionBrevan, LogTFindSql());
}

db::Statement& TReportPlimComponent::SQLLogTInsert() {
    if (FSQLLogTInsert) return *FSQLLogTInsert;
    return CreateStatement(FSQLLogTInsert, RunDatabase(), RunTransaction(), LogTInsertSql());
}

db::Statement& TReportPlimComponent::SQLLogRInsert() {
    if (FSQLLogRInsert) return *FSQLLogRInsert;
    return CreateStatement(FSQLLogRInsert, RunDatabase(), RunTransaction(), LogRInsertSql());
}

namespace {

std::unique_ptr<db::Statement> newLogRSelect(db::Connection& database,
                                             db::Transaction& transaction) {
    auto statement = std::make_unique<db::Statement>(database, transaction);
    statement->setSql(LogRSelectSql());
    return statement;
}

// The stored run's rows after position AFTER, in NRIGA order: where the run is numbered 1, 2, 3
// ... exactly, the rows that reading it from the start gives after its first AFTER.
std::unique_ptr<db::Statement> newLogRSelectAfter(db::Connection& database,
                                                  db::Transaction& transaction) {
    auto statement = std::make_unique<db::Statement>(database, transaction);
    statement->setSql(LogRSelectAfterSql());
    return statement;
}

}  // namespace

std::unique_ptr<db::Statement> TReportPlimComponent::NewSQLLogRSelect() {
    return newLogRSelect(RunDatabase(), RunTransaction());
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

// The run is compared with the depositor's last stored run as its rows are built, each row in the
// form a write and a read-back would give it (ToStoredForm) beside the stored row at the same
// position. While every position is equal nothing is written: an unchanged run stores nothing and
// so has nothing to undo. From the first position k that differs (or the first past the stored
// run, or the end of a shorter run) the run will be stored: positions 1 to k-1 are copied from the
// stored run on the server, equal to what their own rows would store, and the rows from k on are
// inserted as built. Where that cannot be exact (the history table or the code page not as this
// program expects, a stored run not numbered 1, 2, 3 ...) every row is inserted as built and the
// runs are compared by reading both back, as before.
struct TReportPlimComponent::RunComparison {
    enum class Mode {
        Undecided,  // no row yet
        InsertAllThenReadBack,  // every row inserted as built, compared by reading back
        Comparing,  // every position so far equal, nothing written
        Writing     // the stored run's equal rows copied, the rest inserted as built
    };
    Mode mode = Mode::Undecided;

    std::int32_t storedId = 0;
    std::int32_t storedCount = 0;
    std::unique_ptr<db::Statement> stored;  // on the stored row of the next position
    std::unique_ptr<StoredRunReader> ahead;  // or the same read ahead, from a thread of its own
    std::unique_ptr<db::Statement> copy;    // kept prepared from run to run
    std::unique_ptr<db::Statement> shape;

    // The run's own values, the same in every row.
    std::int32_t runId = 0;
    double lastUpdate = 0;
    std::string lastSfCharged;

    std::int32_t position = 0;     // rows built so far
    std::int32_t variations = 0;   // differing positions among those compared
    bool countByReadBack = false;  // a row whose stored form is unknown: count as before
    TLogReportPlimRData built;
    TLogReportPlimRData storedRow;
};

void TReportPlimComponent::ForgetStoredRunCopy() {
    if (FComparison != nullptr) FComparison->copy.reset();
}

TReportPlimComponent::RunComparison& TReportPlimComponent::Comparison() {
    if (FComparison == nullptr) FComparison = FOwned.create<RunComparison>();
    return *FComparison;
}

void TReportPlimComponent::EndComparison() {
    if (FComparison == nullptr) return;
    RunComparison& c = *FComparison;
    c.mode = RunComparison::Mode::Undecided;
    c.ahead.reset();  // never throws; before the transaction it reads in ends
    c.stored.reset();
    c.position = c.variations = 0;
    c.countByReadBack = false;
}

void TReportPlimComponent::BeginComparison(const TLogReportPlimRData& firstRow) {
    RunComparison& c = Comparison();
    FBuiltRows.abandon();
    c.mode = RunComparison::Mode::InsertAllThenReadBack;
    c.position = c.variations = 0;
    c.countByReadBack = false;
    if (FastPaths().csvSource() == CsvSource::BuiltRows)
        FBuiltRows.start(firstRow.LogReportPlimT_Id());
    if (!FastPaths().compareBeforeWriting()) return;
    // Anything that fails here leaves the run to the inserts as built, where the same failure, if
    // it is one, comes in its usual place.
    try {
        // The same snapshot as the comparison after the assembly would see.
        if (!FindLastLogT(c.storedId)) return;  // every row of a first run is new

        c.runId = firstRow.LogReportPlimT_Id();
        c.lastUpdate = firstRow.LastUpdate();
        c.lastSfCharged = firstRow.LastSfCharged();
        TLogReportPlimRData runValues;  // bound to the copy as a row binds them
        runValues.SetLastUpdate(c.lastUpdate);
        if (!ToStoredForm(runValues)) return;

        // The copy takes rows by NRIGA: the stored run must be numbered 1, 2, 3 ... exactly.
        if (!c.shape) {
            c.shape = std::make_unique<db::Statement>(*FDBBrevan, *FTransactionBrevan);
            c.shape->setSql(JoinSqlLines(
                {"SELECT", "  COUNT(*), MIN(NRIGA), MAX(NRIGA), COUNT(DISTINCT NRIGA)", "FROM",
                 "  LOGREPORTPLIMR", "WHERE", "  LOGREPORTPLIMT_ID=:LOGREPORTPLIMT_ID"}));
        }
        c.shape->param("LOGREPORTPLIMT_ID").setInteger(c.storedId);
        c.shape->execute();
        const std::int64_t count = c.shape->field(0u).asInt64();
        const std::int64_t first = c.shape->field(1u).asInt64();
        const std::int64_t last = c.shape->field(2u).asInt64();
        const std::int64_t distinct = c.shape->field(3u).asInt64();
        c.shape->close();
        if (count > 0 && (first != 1 || last != count || distinct != count)) return;
        c.storedCount = static_cast<std::int32_t>(count);

        // Prepared and run once without a row to copy: a refusal (no right to insert) shows now.
        CopyStoredRows(1);

        // Read beside the assembly in the run's reads, which see the stored runs the writes do.
        // Where the writes have a connection of their own (through a server), it is idle while
        // every position is equal: the stored run is read there, ahead, from a thread of its
        // own, so that its fetches do not wait behind the assembly's lookups.
        const bool ahead = FastPaths().writesApart() && &RunDatabase() != FDBBrevan;
        c.stored = ahead ? newLogRSelect(RunDatabase(), RunTransaction())
                         : newLogRSelect(*FDBBrevan, *FTransactionBrevan);
        c.stored->param("LOGREPORTPLIMT_ID").setInteger(c.storedId);
        c.stored->execute();
        // The assembly takes a window's rows at once, after the window's lookups: that many,
        // and a fetch more, read ahead while the lookups wait.
        if (ahead)
            c.ahead = std::make_unique<StoredRunReader>(std::move(c.stored),
                                                        FastPaths().windowSize() + 1000);
        c.mode = RunComparison::Mode::Comparing;
    } catch (const std::exception&) {
        c.ahead.reset();
        c.stored.reset();
        c.mode = RunComparison::Mode::InsertAllThenReadBack;
    }
}

// One step of the comparison: compares the row with the stored row at its position (the stored
// run's read moves on and the variation is counted); at the first difference the equal rows
// before it are copied on the server and the comparison switches to writing. True when the row
// is to be inserted.
bool TReportPlimComponent::AdvanceComparison(const TLogReportPlimRData& row) {
    RunComparison& c = *FComparison;
    const std::int32_t position = ++c.position;
    c.built = row;
    const bool known = row.LogReportPlimT_Id() == c.runId && row.NRiga() == position &&
                       row.LastUpdate() == c.lastUpdate &&
                       row.LastSfCharged() == c.lastSfCharged && ToStoredForm(c.built);
    if (!known) c.countByReadBack = true;
    bool differs = true;  // past the stored run, or not known
    if (position <= c.storedCount) {
        bool storedRow = false;
        if (c.ahead) {
            storedRow = c.ahead->take(c.storedRow);
        } else if (!c.stored->eof()) {
            c.storedRow.Assign(*c.stored);
            c.stored->next();
            storedRow = true;
        }
        if (!storedRow) {
            c.countByReadBack = true;  // cannot happen within one snapshot
        } else if (known) {
            differs = c.built.Variaz(c.storedRow);
            if (differs) ++c.variations;
        }
    }
    if (c.mode == RunComparison::Mode::Writing) return true;
    if (!differs) return false;
    // The writes' connection is the writes' from here: the rest of the stored run is read in
    // the reads' transaction, which sees the same stored run.
    if (c.ahead) {
        c.ahead.reset();
        c.stored = newLogRSelectAfter(*FDBBrevan, *FTransactionBrevan);
        c.stored->param("LOGREPORTPLIMT_ID").setInteger(c.storedId);
        c.stored->param("AFTER").setInteger(position);
        c.stored->execute();
    }
    CopyStoredRows(position, false);
    c.mode = RunComparison::Mode::Writing;
    return true;
}

// Positions 1 to firstNotCopied-1 of the stored run, as this run's rows. A refusal is reported as
// a refused row is.
void TReportPlimComponent::CopyStoredRows(std::int32_t firstNotCopied, bool waitForIt) {
    RunComparison& c = *FComparison;
    OnTheWriter([this, &c, firstNotCopied, storedId = c.storedId, runId = c.runId,
                 lastUpdate = c.lastUpdate, lastSfCharged = c.lastSfCharged] {
        if (!c.copy) {
            c.copy = std::make_unique<db::Statement>(RunDatabase(), RunTransaction());
            c.copy->setSql(StoredRunCopySql());
        }
        db::Statement& copy = *c.copy;
        copy.param("STORED_ID").setInteger(storedId);
        copy.param("FIRST_NOT_COPIED").setInteger(firstNotCopied);
        copy.param("RUN_ID").setInteger(runId);
        SetAsDateTimeOrNull(copy.param("LAST_UPDATE"), lastUpdate);
        SetAsStringOrNull(copy.param("LAST_SF_CHARGED"), lastSfCharged);
        copy.param("ZERO").setDouble(kZeroTolerance);
        executeWrapped(copy, "Errore durante la storicizzazione del record detail");
    });
    if (waitForIt) WaitForWrites();
}

// Rows are sent several to a request; FlushLogR sends what is pending. Anything that reads the
// run's rows (the comparison) or ends the transaction flushes first.
void TReportPlimComponent::StoreLogR(const TLogReportPlimRData& row) {
    RunComparison& c = Comparison();
    if (c.mode == RunComparison::Mode::Undecided) BeginComparison(row);
    if (c.mode == RunComparison::Mode::InsertAllThenReadBack) {
        AddBuiltRow(row);
    } else {
        const bool write = AdvanceComparison(row);
        // c.built is the row's stored form unless it could not be told.
        if (c.countByReadBack)
            FBuiltRows.abandon();
        else
            FBuiltRows.add(c.built);
        if (!write) return;
    }
    if (FPendingLogR.size() <= FPendingLogRCount) FPendingLogR.emplace_back();
    FPendingLogR[FPendingLogRCount++] = row;  // keeps the pending row's text buffers
    // One row to a request (the policy's answer embedded, or where an insert may act beyond its
    // row) goes to the database before the next row's lookups.
    if (FPendingLogRCount >= FastPaths().rowsPerInsert()) PostLogR();
}

// A row of a run that is inserted whole as built, for the CSV from the built rows.
void TReportPlimComponent::AddBuiltRow(const TLogReportPlimRData& row) {
    if (!FBuiltRows.active()) return;
    FStoredFormRow = row;
    if (ToStoredForm(FStoredFormRow))
        FBuiltRows.add(FStoredFormRow);
    else
        FBuiltRows.abandon();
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
    // Never a block where an insert may act beyond its row: a refused block is sent again row by
    // row, and what a rollback does not undo (a generator, an autonomous transaction) would
    // happen twice.
    const std::size_t rowsPerInsert = FastPaths().rowsPerInsert();
    if (rowsPerInsert <= 1) return false;
    if (FLogRBatch != nullptr) return true;
    if (FLogRBatchUnusable) return false;
    constexpr std::size_t kRowsWithin64K = 7;
    std::vector<std::string> columns;
    for (const auto& column : TLogReportPlimRData::Columns()) columns.emplace_back(column.column);
    for (const std::size_t rows : {rowsPerInsert, kRowsWithin64K}) {
        if (rows <= 1 || rows > rowsPerInsert) continue;
        db::BatchInsert* batch = FOwned.create<db::BatchInsert>(
            RunDatabase(), RunTransaction(), "LOGREPORTPLIMR", columns, rows);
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
    PostLogR();
    WaitForWrites();
}

void TReportPlimComponent::PostLogR() {
    const std::size_t count = FPendingLogRCount;
    FPendingLogRCount = 0;
    if (count == 0) return;
    if (FWriter == nullptr) {
        SendLogR(FPendingLogR, count);
        return;
    }
    // The writer keeps its own copy: the assembly goes on filling the pending rows.
    OnTheWriter([this, rows = std::vector<TLogReportPlimRData>(
                           FPendingLogR.begin(), FPendingLogR.begin() + count)] {
        SendLogR(rows, rows.size());
    });
}

void TReportPlimComponent::SendLogR(const std::vector<TLogReportPlimRData>& rows,
                                    std::size_t count) {
    std::size_t sent = 0;
    if (count > 1 && LogRBatchReady()) {
        // The rows after the last full block go in one request of their own.
        while (count - sent > 1) {
            const std::size_t inRequest = std::min(count - sent, FLogRBatch->rowsPerRequest());
            for (std::size_t i = 0; i < inRequest; ++i) rows[sent + i].AssignTo(*FLogRBatch, i);
            try {
                FLogRBatch->execute(inRequest);
            } catch (const db::EIBInterBaseError&) {
                // The failed block stored none of its rows. Sent again one by one, the first row
                // the database refuses fails with the single insert's own error.
                for (std::size_t i = 0; i < inRequest; ++i) StoreLogROne(rows[sent + i]);
            }
            sent += inRequest;
        }
    }
    for (; sent < count; ++sent) StoreLogROne(rows[sent]);
}

void TReportPlimComponent::StoreLogT() {
    db::Statement& insert = SQLLogTInsert();
    FLogT->AssignTo(insert);
    executeWrapped(insert, "Errore durante la storicizzazione del record master");
}

void TReportPlimComponent::CheckVariazioni() {
    RunComparison& c = Comparison();
    const RunComparison::Mode mode = c.mode;
    if (mode == RunComparison::Mode::Comparing) {
        if (c.position == c.storedCount) {
            EndComparison();  // unchanged: nothing written, nothing to count
            return;
        }
        c.ahead.reset();  // the rest of the stored run is not read: the writes' connection is theirs
        CopyStoredRows(c.position + 1);  // a shorter run: its equal rows are stored
        c.mode = RunComparison::Mode::Writing;
    }
    if (c.mode != RunComparison::Mode::Writing || c.countByReadBack) {
        EndComparison();
        CountVariazioniByReadBack();
        return;
    }
    FlushLogR();
    // Counted as the reading back counts: the difference of the sizes, else the positions.
    const std::int32_t built = c.position;
    FLogT->SetNumeroRecordVariaz(
        built != c.storedCount
            ? static_cast<std::int32_t>(std::llabs(static_cast<long long>(built) - c.storedCount))
            : c.variations);
    EndComparison();
}

// Both runs read back from the table and compared position by position.
void TReportPlimComponent::CountVariazioniByReadBack() {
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
