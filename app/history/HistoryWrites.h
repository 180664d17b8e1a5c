#pragma once
// The requests that write a run into the history table, on the connection and transaction where
// the run is written: the run's rows several to a request (or one by one), and the copy of a
// stored run's equal rows. An object of this class, and every statement it creates, belongs to
// the one thread that sends its requests: the history's writer thread where the run is written
// apart, otherwise the run's own. It is given everything it needs by value and touches nothing
// of the rest of the run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryCopy.h"
#include "records/LogReportPlimData.h"

namespace db {
class BatchInsert;
class Connection;
class Statement;
class Transaction;
}

// Ranges of positions of the stored run storedId, copied as rows of run runId: the run's own
// values bound as a row binds them.
struct StoredRowsCopy {
    std::int32_t storedId = 0;
    std::vector<RowRange> ranges;
    std::int32_t runId = 0;
    double lastUpdate = 0;
    std::string lastSfCharged;
};

class HistoryWrites {
public:
    HistoryWrites(db::Connection& connection, db::Transaction& transaction);
    ~HistoryWrites();
    HistoryWrites(const HistoryWrites&) = delete;
    HistoryWrites& operator=(const HistoryWrites&) = delete;

    // The first count rows, several to a request where a block can be prepared (rowsPerInsert:
    // the rows a request may carry, the run's policy; 1: each row by itself); a refused block is
    // sent again row by row, whose first refusal raises "Errore durante la storicizzazione del
    // record detail", CR LF and the database's message.
    void Insert(const std::vector<TLogReportPlimRData>& rows, std::size_t count,
                std::size_t rowsPerInsert);
    // In as few requests as the ranges need (at least one: without ranges it copies nothing,
    // and a refusal, a missing right to insert, shows). A refusal is reported as a refused row is.
    void Copy(const StoredRowsCopy& copy);

private:
    void insertOne(const TLogReportPlimRData& row);
    bool blockReady(std::size_t rowsPerInsert);

    db::Connection& connection_;
    db::Transaction& transaction_;
    std::unique_ptr<db::Statement> FSQLLogRInsert;
    std::unique_ptr<db::BatchInsert> block_;
    bool blockUnusable_ = false;
    std::unique_ptr<db::Statement> copy_;
};

// Runs an insert; a refusal of the database becomes the plain error with the given prefix.
void ExecuteWrapped(db::Statement& statement, const char* prefix);
