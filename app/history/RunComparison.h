#pragma once
// The run beside the depositor's last stored run while its rows are built: each new row in the
// form a write and a read-back would give it (ToStoredForm), compared by Variaz with the stored
// row at its position, for the whole run. While every position is equal nothing needs writing:
// an unchanged run stores nothing and so has nothing to undo. From the first position that
// differs (or the first past the stored run, or the end of a shorter run) the run will be
// stored: its equal positions are copied from the stored run on the server and only the rows
// that differ are inserted as built (the history's writer does both; this class only reads and
// decides). docs/SAMENESS.md says why the results are those of inserting every row and reading
// both runs back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryWrites.h"
#include "records/LogReportPlimData.h"

namespace db {
class Connection;
class Statement;
class Transaction;
}
class StoredRunReader;

class RunComparison {
public:
    enum class Mode {
        Undecided,              // no row yet
        InsertAllThenReadBack,  // every row inserted as built, compared by reading back
        Comparing,              // every position so far equal, nothing written
        Writing                 // the stored run's equal rows copied, the rest inserted as built
    };
    // How a row compares with the stored row at its position.
    enum class Verdict {
        Equal,            // the stored row stands for it: nothing to write yet, copied once the
                          // run is stored
        FirstDifference,  // the run will be stored: the equal rows before it are to be copied,
                          // this one inserted
        Insert            // inserted as built
    };

    // reads: the run's Brevan reads, where the stored run's shape and, unless read ahead, its rows
    // are read.
    RunComparison(db::Connection& reads, db::Transaction& readsTransaction);
    ~RunComparison();
    RunComparison(const RunComparison&) = delete;
    RunComparison& operator=(const RunComparison&) = delete;

    Mode mode() const noexcept { return mode_; }
    // Whether the run will be stored: a position differed, and the equal ones are copied.
    bool writing() const noexcept { return mode_ == Mode::Writing; }
    // A new run: every row to be inserted as built until Compare() says otherwise.
    void Restart();
    // Forgets the run, its stored run's read closed (never throws).
    void End() noexcept;

    // The steps that decide whether the run is compared before it is written, in their order.
    // The run's own values (the same in every row) have a stored form.
    bool TakeRunValues(const TLogReportPlimRData& firstRow, std::int32_t storedId);
    // The stored run is numbered 1, 2, 3 ... exactly, as the copy, which takes rows by NRIGA,
    // needs.
    bool StoredRunNumberedInOrder();
    // Opens the stored run's rows: on the reads' connection, or, read ahead (up to `ahead` rows)
    // from a thread of their own, on the writes' connection, idle while every position is equal.
    void Compare(db::Connection& writes, db::Transaction& writesTransaction, bool readAhead,
                 std::size_t ahead);

    // The row's verdict; the row is then counted. Undefined before Compare().
    Verdict Advance(const TLogReportPlimRData& row);
    // The rest of the stored run is not read (a run that ended shorter than it).
    void StopReadingAhead() noexcept;

    // The last row advanced, in its stored form unless countByReadBack().
    const TLogReportPlimRData& builtStoredForm() const noexcept { return built_; }
    // A row whose stored form could not be told: the run is counted by reading back.
    bool countByReadBack() const noexcept { return countByReadBack_; }
    std::int32_t position() const noexcept { return position_; }
    std::int32_t storedCount() const noexcept { return storedCount_; }
    std::int32_t variations() const noexcept { return variations_; }
    void startWriting() noexcept { mode_ = Mode::Writing; }
    // The copy of these ranges of the stored run's positions into this run.
    StoredRowsCopy CopyOf(std::vector<RowRange> ranges) const;

private:
    bool nextStoredRow();

    db::Connection& reads_;
    db::Transaction& readsTransaction_;
    Mode mode_ = Mode::Undecided;
    std::int32_t storedId_ = 0;
    std::int32_t storedCount_ = 0;
    std::unique_ptr<db::Statement> stored_;   // on the stored row of the next position
    std::unique_ptr<StoredRunReader> ahead_;  // or the same read ahead, from a thread of its own
    std::unique_ptr<db::Statement> shape_;    // kept prepared from run to run
    // The run's own values, the same in every row.
    std::int32_t runId_ = 0;
    double lastUpdate_ = 0;
    std::string lastSfCharged_;
    std::int32_t position_ = 0;    // rows advanced so far
    std::int32_t variations_ = 0;  // differing positions among those compared
    bool countByReadBack_ = false;
    TLogReportPlimRData built_;
    TLogReportPlimRData storedRow_;
};
