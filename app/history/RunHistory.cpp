#include "history/RunHistory.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "NRVDBUtility.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "history/HistorySql.h"
#include "history/HistoryWrites.h"
#include "history/RunComparison.h"
#include "history/StoredForm.h"
#include "platform/Worker.h"
#include "run/FastPathPolicy.h"

namespace {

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

HistoryWays HistoryWays::Of(const FastPathPolicy& policy) {
    return HistoryWays{policy.compareBeforeWriting(), policy.csvSource() == CsvSource::BuiltRows,
                       policy.writesApart(), policy.rowsPerInsert(), policy.windowSize()};
}

RunHistory::RunHistory(db::Connection& reads, db::Transaction& readsTransaction)
    : reads_(reads), readsTransaction_(readsTransaction),
      comparison_(std::make_unique<RunComparison>(reads, readsTransaction)) {}

RunHistory::~RunHistory() {
    SettleWrites();
    writer_.reset();
    writes_.reset();
    comparison_.reset();
}

// ---- Where the run is written

void RunHistory::UseWays(const HistoryWays& ways, const std::string& depositante) {
    ways_ = ways;
    depositante_ = depositante;
    // Nothing of an earlier run is still being sent, nor its failure kept.
    if (writer_) writer_->forgetFailure();
    bool apart = ways.writesApart;
    if (apart && !writesConnection_) {
        try {
            openWritesConnection();
        } catch (const std::exception&) {
            apart = false;
        }
    }
    // The statements that write or read back the run belong to the connection it is written on.
    if (apart != writesApart_ || !writes_) {
        writesApart_ = apart;
        FSQLLogTInsert.reset();
        writes_ = std::make_unique<HistoryWrites>(RunDatabase(), RunTransaction());
    }
    if (writesApart_ && !writesTransaction_->isActive()) writesTransaction_->start();
}

// A second connection to the same database, with the same connection string, credentials and
// compression, kept for the component's life; its process name is the program's own, so the
// run's guard never takes it for a guard.
void RunHistory::openWritesConnection() {
    auto connection = std::make_unique<db::Connection>();
    connection->setWireCompression(reads_.wireCompression());
    connection->open(reads_.databaseName(), db::Credentials::fromEnvironment());
    writesTransaction_ = std::make_unique<db::Transaction>(*connection);
    writesConnection_ = std::move(connection);
    // Requests that may wait: a window's rows, so that they go while the next window's lookups
    // are read, and memory stays a window's.
    writer_ = std::make_unique<platform::Worker>(ways_.windowSize / ways_.rowsPerInsert + 1);
}

db::Connection& RunHistory::RunDatabase() const noexcept {
    return writesApart_ ? *writesConnection_ : reads_;
}

db::Transaction& RunHistory::RunTransaction() const noexcept {
    return writesApart_ ? *writesTransaction_ : readsTransaction_;
}

void RunHistory::onTheWriter(std::function<void(HistoryWrites&)> job) {
    HistoryWrites& writes = *writes_;
    if (writesApart_)
        writer_->post([&writes, job = std::move(job)] { job(writes); });
    else
        job(writes);
}

void RunHistory::WaitForWrites() {
    if (writer_) writer_->wait();
}

void RunHistory::SettleWrites() noexcept {
    if (writer_) writer_->settle();
}

// ---- Statements

db::Statement& RunHistory::SQLLogTFind() {
    if (!FSQLLogTFind) {
        FSQLLogTFind = std::make_unique<db::Statement>(reads_, readsTransaction_);
        FSQLLogTFind->setSql(LogTFindSql());
    }
    return *FSQLLogTFind;
}

std::unique_ptr<db::Statement> RunHistory::NewSQLLogRSelect() {
    auto statement = std::make_unique<db::Statement>(RunDatabase(), RunTransaction());
    statement->setSql(LogRSelectSql());
    return statement;
}

bool RunHistory::FindLastLogT(const std::string& depositante, std::int32_t& id) {
    db::Statement& find = SQLLogTFind();
    find.close();
    CloseOnExit closer{find};
    find.param("DEPOSITANTE").setText(depositante);
    find.execute();
    if (find.eof()) return false;
    id = find.field("ID").asInteger();
    return true;
}

void RunHistory::StoreLogT(const TLogReportPlimTData& header) {
    if (!FSQLLogTInsert) {
        FSQLLogTInsert = std::make_unique<db::Statement>(RunDatabase(), RunTransaction());
        FSQLLogTInsert->setSql(LogTInsertSql());
    }
    header.AssignTo(*FSQLLogTInsert);
    ExecuteWrapped(*FSQLLogTInsert, "Errore durante la storicizzazione del record master");
}

// ---- The rows

void RunHistory::StoreLogR(const TLogReportPlimRData& row) {
    RunComparison& c = *comparison_;
    if (c.mode() == RunComparison::Mode::Undecided) beginComparison(row);
    if (c.mode() == RunComparison::Mode::InsertAllThenReadBack) {
        addBuiltRow(row);
    } else {
        const RunComparison::Verdict verdict = c.Advance(row);
        if (c.countByReadBack())
            builtRows_.abandon();
        else
            builtRows_.add(c.builtStoredForm());
        if (verdict == RunComparison::Verdict::Equal) {
            if (c.writing()) noteEqualRow(c.position());
            return;
        }
        // Until now every position was equal: they are all copied.
        if (verdict == RunComparison::Verdict::FirstDifference && c.position() > 1)
            pendingCopies_.push_back({1, c.position() - 1});
    }
    if (pending_.size() <= pendingCount_) pending_.emplace_back();
    pending_[pendingCount_++] = row;  // keeps the pending row's text buffers
    // One row to a request (the policy's answer embedded, or where an insert may act beyond its
    // row) goes to the database before the next row's lookups.
    if (pendingCount_ >= ways_.rowsPerInsert) postRows();
}

void RunHistory::noteEqualRow(std::int32_t position) {
    if (!pendingCopies_.empty() && pendingCopies_.back().second == position - 1)
        pendingCopies_.back().second = position;
    else
        pendingCopies_.push_back({position, position});
    // A request per window of positions, not per change.
    if (position - copiesPostedAt_ >= static_cast<std::int32_t>(ways_.windowSize)) postCopies();
}

// A row of a run that is inserted whole as built, for the CSV from the built rows.
void RunHistory::addBuiltRow(const TLogReportPlimRData& row) {
    if (!builtRows_.active()) return;
    storedFormRow_ = row;
    if (ToStoredForm(storedFormRow_))
        builtRows_.add(storedFormRow_);
    else
        builtRows_.abandon();
}

void RunHistory::FlushLogR() {
    postCopies();
    postRows();
    WaitForWrites();
}

// The pending rows sent; by the writer without waiting for them.
void RunHistory::postRows() {
    const std::size_t count = pendingCount_;
    pendingCount_ = 0;
    if (count == 0) return;
    const std::size_t rowsPerInsert = ways_.rowsPerInsert;
    if (!writesApart_) {
        writes_->Insert(pending_, count, rowsPerInsert);
        return;
    }
    // The writer keeps its own copy: the assembly goes on filling the pending rows.
    onTheWriter([rows = std::vector<TLogReportPlimRData>(pending_.begin(), pending_.begin() + count),
                 rowsPerInsert](HistoryWrites& writes) {
        writes.Insert(rows, rows.size(), rowsPerInsert);
    });
}

// The noted ranges of equal rows copied, by the writer without waiting for them.
void RunHistory::postCopies() {
    copiesPostedAt_ = comparison_->position();
    if (pendingCopies_.empty()) return;
    copyStoredRows(std::move(pendingCopies_), false);
    pendingCopies_.clear();
}

// These ranges of the stored run's positions, as this run's rows; waitForIt false: the writer
// may send them later, in turn.
void RunHistory::copyStoredRows(std::vector<RowRange> ranges, bool waitForIt) {
    onTheWriter([copy = comparison_->CopyOf(std::move(ranges))](HistoryWrites& writes) {
        writes.Copy(copy);
    });
    if (waitForIt) WaitForWrites();
}

// ---- The comparison

void RunHistory::beginComparison(const TLogReportPlimRData& firstRow) {
    builtRows_.abandon();
    comparison_->Restart();
    pendingCopies_.clear();
    copiesPostedAt_ = 0;
    if (ways_.csvFromBuiltRows) builtRows_.start(firstRow.LogReportPlimT_Id());
    comparisonStart_ = startComparison(firstRow);
    if (comparisonStart_ != ComparisonStart::Comparing) comparison_->Restart();
}

// Each way out but the first leaves the run to the inserts as built, where the same failure, if
// it is one, comes in its usual place.
ComparisonStart RunHistory::startComparison(const TLogReportPlimRData& firstRow) {
    if (!ways_.compareBeforeWriting) return ComparisonStart::SwitchedOff;
    try {
        // The same snapshot as the comparison after the assembly would see.
        std::int32_t storedId = 0;
        if (!FindLastLogT(depositante_, storedId)) return ComparisonStart::FirstRun;
        RunComparison& c = *comparison_;
        if (!c.TakeRunValues(firstRow, storedId))
            return ComparisonStart::RunValuesWithoutStoredForm;
        if (!c.StoredRunNumberedInOrder()) return ComparisonStart::StoredRunNotNumberedInOrder;
        // Prepared and run once without a row to copy: a refusal (no right to insert) shows now.
        copyStoredRows({}, true);
        // Read beside the assembly in the run's reads, which see the stored runs the writes do.
        // Where the writes have a connection of their own (through a server), the stored run is
        // read there, ahead, from a thread of its own, so that its fetches do not wait behind the
        // assembly's lookups: that connection is idle while every position is equal, and carries
        // a few requests a window once the run is stored. The assembly takes a window's rows at
        // once, after the window's lookups: that many, and a fetch more.
        c.Compare(RunDatabase(), RunTransaction(), writesApart_, ways_.windowSize + 1000);
        return ComparisonStart::Comparing;
    } catch (const std::exception&) {
        return ComparisonStart::Failed;
    }
}

void RunHistory::EndComparison() noexcept {
    comparison_->End();
}

void RunHistory::CheckVariazioni(TLogReportPlimTData& header) {
    RunComparison& c = *comparison_;
    if (c.mode() == RunComparison::Mode::Comparing) {
        if (c.position() == c.storedCount()) {
            EndComparison();  // unchanged: nothing written, nothing to count
            return;
        }
        c.StopReadingAhead();  // the rest of the stored run is not read
        // A shorter run: its equal rows are stored.
        copyStoredRows({{1, c.position()}}, true);
        c.startWriting();
    }
    if (c.mode() != RunComparison::Mode::Writing || c.countByReadBack()) {
        EndComparison();
        countVariazioniByReadBack(header);
        return;
    }
    FlushLogR();
    // Counted as the reading back counts: the difference of the sizes, else the positions.
    const std::int32_t built = c.position();
    header.SetNumeroRecordVariaz(
        built != c.storedCount()
            ? static_cast<std::int32_t>(std::llabs(static_cast<long long>(built) - c.storedCount()))
            : c.variations());
    EndComparison();
}

// Both runs read back from the table and compared position by position.
void RunHistory::countVariazioniByReadBack(TLogReportPlimTData& header) {
    FlushLogR();  // the comparison reads the run's rows back
    std::int32_t lastId = 0;
    if (!FindLastLogT(header.Depositante(), lastId)) {
        // Every row of a first run is new.
        header.SetNumeroRecordVariaz(header.NumeroRecordTot());
        return;
    }

    auto current = NewSQLLogRSelect();
    current->param("LOGREPORTPLIMT_ID").setInteger(header.Id());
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
        header.SetNumeroRecordVariaz(static_cast<std::int32_t>(difference));
        return;
    }

    // Both runs are streamed side by side in NRIGA order, two records at a time.
    TLogReportPlimRData rowCurrent;
    TLogReportPlimRData rowPrevious;
    std::int32_t variations = header.NumeroRecordVariaz();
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
    header.SetNumeroRecordVariaz(variations);
}
