#pragma once
// The history of the runs as one run writes it: the statements on LOGREPORTPLIMT and
// LOGREPORTPLIMR, the comparison of the new run with the depositor's last stored one as its rows
// are built (RunComparison), the rows that differ sent several to a request and the stored run's
// equal rows copied on the server, a window's ranges of them to a request (HistoryWrites), and
// where all of it is written: in the run's Brevan transaction, or,
// where the run's ways say so (through a server), on a Brevan connection of the writes' own
// whose requests go from a thread of their own (the writer) while the run reads on.
//
// The writer thread owns the HistoryWrites object and its statements, and nothing else: it gets
// each job's rows and values by copy, and its first failure reaches the run at the next post or
// wait (platform::Worker). Everything else here is the run thread's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csv/BuiltRowsCsv.h"
#include "history/HistoryCopy.h"
#include "records/LogReportPlimData.h"

namespace db {
class Connection;
class Statement;
class Transaction;
}
namespace platform {
class Worker;
}
class FastPathPolicy;
class HistoryWrites;
class RunComparison;

// The decisions of the run's policy that the history follows, by value.
struct HistoryWays {
    bool compareBeforeWriting = false;
    bool csvFromBuiltRows = false;
    bool writesApart = false;
    std::size_t rowsPerInsert = 1;
    std::size_t windowSize = 1;
    static HistoryWays Of(const FastPathPolicy& policy);
};

// How the comparison before the writes started for a run, or why it did not.
enum class ComparisonStart {
    Comparing,                    // every row compared before anything is written
    SwitchedOff,                  // the policy inserts every row and compares by reading back
    FirstRun,                     // the depositor has no stored run: every row is new
    RunValuesWithoutStoredForm,   // the run's own values cannot be compared exactly
    StoredRunNotNumberedInOrder,  // the copy could not take the stored rows by NRIGA
    Failed,  // a read or the copy refused: the inserts as built meet the failure in its place
};

class RunHistory {
public:
    // reads: the run's Brevan connection and transaction.
    RunHistory(db::Connection& reads, db::Transaction& readsTransaction);
    ~RunHistory();  // the writer's last request ends before anything it uses goes
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    // The run's ways, decided before its first row, and its depositor. Where the writes go apart
    // for the first time, their connection is opened (kept from then on; one that cannot be
    // opened leaves the writes in the reads' transaction: the run is the same, only slower) and
    // its transaction started.
    void UseWays(const HistoryWays& ways, const std::string& depositante);

    // Where the run is written and read back.
    db::Connection& RunDatabase() const noexcept;
    db::Transaction& RunTransaction() const noexcept;
    // The writes' own transaction, once a run wrote apart; null before.
    db::Transaction* WritesTransaction() const noexcept { return writesTransaction_.get(); }

    db::Statement& SQLLogTFind();
    bool FindLastLogT(const std::string& depositante, std::int32_t& id);
    // A new, unexecuted read of one run's rows, owned by the caller, where the run is written.
    std::unique_ptr<db::Statement> NewSQLLogRSelect();

    // Takes the run's next row: compared, and queued to be sent several to a request, or sent
    // right away where the ways insert one row at a time.
    void StoreLogR(const TLogReportPlimRData& row);
    // Every row taken so far sent, and its failure thrown.
    void FlushLogR();
    // The header's NumeroRecordVariaz, as reading both runs back counts it.
    void CheckVariazioni(TLogReportPlimTData& header);
    void StoreLogT(const TLogReportPlimTData& header);

    ComparisonStart comparisonStart() const noexcept { return comparisonStart_; }
    // The run's CSV lines as built, where the ways take the CSV from them.
    BuiltRowsCsv& BuiltRows() noexcept { return builtRows_; }

    // Every write of the run sent, its failure thrown: the first, as writing in turn would have
    // met it.
    void WaitForWrites();
    // As WaitForWrites, the failure left to others. Never throws.
    void SettleWrites() noexcept;
    // Forgets the run's comparison, its stored run's read closed (before the transaction it reads
    // in ends). Never throws.
    void EndComparison() noexcept;

private:
    void beginComparison(const TLogReportPlimRData& firstRow);
    ComparisonStart startComparison(const TLogReportPlimRData& firstRow);
    void addBuiltRow(const TLogReportPlimRData& row);
    void postRows();
    // The stored run's equal rows of this run, noted until a window's positions have gone by.
    void noteEqualRow(std::int32_t position);
    void postCopies();
    void copyStoredRows(std::vector<RowRange> ranges, bool waitForIt);
    void countVariazioniByReadBack(TLogReportPlimTData& header);
    void openWritesConnection();
    // Runs the job on the writer thread, after the jobs before it, or here and now when the run
    // is written in its reads' transaction.
    void onTheWriter(std::function<void(HistoryWrites&)> job);

    db::Connection& reads_;
    db::Transaction& readsTransaction_;
    HistoryWays ways_;
    std::string depositante_;
    bool writesApart_ = false;  // this run's
    std::unique_ptr<db::Connection> writesConnection_;
    std::unique_ptr<db::Transaction> writesTransaction_;
    std::unique_ptr<db::Statement> FSQLLogTFind;
    std::unique_ptr<db::Statement> FSQLLogTInsert;
    std::unique_ptr<RunComparison> comparison_;
    ComparisonStart comparisonStart_ = ComparisonStart::SwitchedOff;
    BuiltRowsCsv builtRows_;
    TLogReportPlimRData storedFormRow_;
    std::vector<TLogReportPlimRData> pending_;
    std::size_t pendingCount_ = 0;
    std::vector<RowRange> pendingCopies_;
    std::int32_t copiesPostedAt_ = 0;  // the position up to which the copies are sent
    // The writer's object and thread; the object lives as long as the place the run is written.
    std::unique_ptr<HistoryWrites> writes_;
    std::unique_ptr<platform::Worker> writer_;
};
