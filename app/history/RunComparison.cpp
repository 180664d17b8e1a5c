/*
 * Walks a new run row by row beside a stored one and tells the caller, at each position, whether
 * the stored row can stand for the new one. TakeRunValues, StoredRunNumberedInOrder and Compare
 * must succeed in that order, since each uses what the one before it set; Advance then moves both
 * runs on together. The object only reads: its verdicts and CopyOf leave the writing to the
 * caller.
 */
#include "history/RunComparison.h"

#include <utility>

#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "history/HistorySql.h"
#include "history/StoredForm.h"
#include "history/StoredRunReader.h"

RunComparison::RunComparison(db::Connection& reads, db::Transaction& readsTransaction)
    : reads_(reads), readsTransaction_(readsTransaction) {}

RunComparison::~RunComparison() {
    End();
}

void RunComparison::Restart() {
    End();
    mode_ = Mode::InsertAllThenReadBack;
}

// The prepared shape_ stays for the next run, and storedCount_ keeps its value until that run's
// shape is read.
void RunComparison::End() noexcept {
    mode_ = Mode::Undecided;
    ahead_.reset();  // never throws; before the transaction it reads in ends
    stored_.reset();
    position_ = variations_ = 0;
    countByReadBack_ = false;
}

bool RunComparison::TakeRunValues(const TLogReportPlimRData& firstRow, std::int32_t storedId) {
    storedId_ = storedId;
    runId_ = firstRow.LogReportPlimT_Id();
    lastUpdate_ = firstRow.LastUpdate();
    lastSfCharged_ = firstRow.LastSfCharged();
    TLogReportPlimRData runValues;  // bound to the copy as a row binds them
    runValues.SetLastUpdate(lastUpdate_);
    return ToStoredForm(runValues);
}

bool RunComparison::StoredRunNumberedInOrder() {
    if (!shape_) {
        shape_ = std::make_unique<db::Statement>(reads_, readsTransaction_);
        shape_->setSql(JoinSqlLines(
            {"SELECT", "  COUNT(*), MIN(NRIGA), MAX(NRIGA), COUNT(DISTINCT NRIGA)", "FROM",
             "  LOGREPORTPLIMR", "WHERE", "  LOGREPORTPLIMT_ID=:LOGREPORTPLIMT_ID"}));
    }
    shape_->param("LOGREPORTPLIMT_ID").setInteger(storedId_);
    shape_->execute();
    const std::int64_t count = shape_->field(0u).asInt64();
    const std::int64_t first = shape_->field(1u).asInt64();
    const std::int64_t last = shape_->field(2u).asInt64();
    const std::int64_t distinct = shape_->field(3u).asInt64();
    shape_->close();
    // Positions 1, 2, 2, 4 give count 4, first 1 and last 4, so only the distinct count of 3
    // reveals the duplicate. An empty stored run passes with count 0.
    if (count > 0 && (first != 1 || last != count || distinct != count)) return false;
    storedCount_ = static_cast<std::int32_t>(count);
    return true;
}

void RunComparison::Compare(db::Connection& writes, db::Transaction& writesTransaction,
                            bool readAhead, std::size_t ahead) {
    stored_ = std::make_unique<db::Statement>(readAhead ? writes : reads_,
                                              readAhead ? writesTransaction : readsTransaction_);
    stored_->setSql(LogRSelectSql());
    stored_->param("LOGREPORTPLIMT_ID").setInteger(storedId_);
    stored_->execute();
    // The reader takes the statement over and stored_ becomes null, so nextStoredRow must ask
    // ahead_ first.
    if (readAhead) ahead_ = std::make_unique<StoredRunReader>(std::move(stored_), ahead);
    mode_ = Mode::Comparing;
}

bool RunComparison::nextStoredRow() {
    if (ahead_) return ahead_->take(storedRow_);
    if (stored_->eof()) return false;
    storedRow_.Assign(*stored_);
    stored_->next();
    return true;
}

RunComparison::Verdict RunComparison::Advance(const TLogReportPlimRData& row) {
    const std::int32_t position = ++position_;
    built_ = row;
    // ToStoredForm changes built_, never the caller's row, which is still to be inserted as built.
    const bool known = row.LogReportPlimT_Id() == runId_ && row.NRiga() == position &&
                       row.LastUpdate() == lastUpdate_ && row.LastSfCharged() == lastSfCharged_ &&
                       ToStoredForm(built_);
    if (!known) countByReadBack_ = true;
    bool differs = true;  // past the stored run, or not known
    if (position <= storedCount_) {
        // The stored row is taken even when the new one is not known; otherwise later positions
        // would meet the wrong stored row.
        if (!nextStoredRow()) {
            countByReadBack_ = true;  // cannot happen within one snapshot
        } else if (known) {
            differs = built_.Variaz(storedRow_);
            if (differs) ++variations_;
        }
    }
    if (!differs) return Verdict::Equal;
    // Writing lasts to the run's end: with five stored rows and only position 3 changed, the
    // verdicts are Equal, Equal, FirstDifference, Equal, Equal.
    if (mode_ == Mode::Writing) return Verdict::Insert;
    mode_ = Mode::Writing;
    return Verdict::FirstDifference;
}

void RunComparison::StopReadingAhead() noexcept {
    ahead_.reset();
}

StoredRowsCopy RunComparison::CopyOf(std::vector<RowRange> ranges) const {
    return StoredRowsCopy{storedId_, std::move(ranges), runId_, lastUpdate_, lastSfCharged_};
}
