#include "history/HistoryWrites.h"

#include <algorithm>
#include <exception>

#include "IBXHelpers.h"
#include "db/BatchInsert.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "history/HistoryCopy.h"
#include "history/HistorySql.h"
#include "platform/Errors.h"

namespace {
const char* const kRowRefused = "Errore durante la storicizzazione del record detail";
}

void ExecuteWrapped(db::Statement& statement, const char* prefix) {
    try {
        statement.execute();
    } catch (const std::exception& cause) {
        throw platform::Exception(std::string(prefix) + "\r\n" + cause.what());
    }
}

HistoryWrites::HistoryWrites(db::Connection& connection, db::Transaction& transaction)
    : connection_(connection), transaction_(transaction) {}

HistoryWrites::~HistoryWrites() = default;

void HistoryWrites::Insert(const std::vector<TLogReportPlimRData>& rows, std::size_t count,
                           std::size_t rowsPerInsert) {
    std::size_t sent = 0;
    if (count > 1 && blockReady(rowsPerInsert)) {
        // The rows after the last full block go in one request of their own.
        while (count - sent > 1) {
            const std::size_t inRequest = std::min(count - sent, block_->rowsPerRequest());
            for (std::size_t i = 0; i < inRequest; ++i) rows[sent + i].AssignTo(*block_, i);
            try {
                block_->execute(inRequest);
            } catch (const db::EIBInterBaseError&) {
                // The failed block stored none of its rows. Sent again one by one, the first row
                // the database refuses fails with the single insert's own error.
                for (std::size_t i = 0; i < inRequest; ++i) insertOne(rows[sent + i]);
            }
            sent += inRequest;
        }
    }
    for (; sent < count; ++sent) insertOne(rows[sent]);
}

void HistoryWrites::insertOne(const TLogReportPlimRData& row) {
    if (!FSQLLogRInsert) {
        FSQLLogRInsert = std::make_unique<db::Statement>(connection_, transaction_);
        FSQLLogRInsert->setSql(LogRInsertSql());
    }
    row.AssignTo(*FSQLLogRInsert);
    ExecuteWrapped(*FSQLLogRInsert, kRowRefused);
}

// The several-row insert, prepared on first use and kept while the run is written here. A server
// that refuses a block of rowsPerInsert
// rows (Firebird 2.5 takes at most 64 KB of statement text and of parameters) gets blocks of 7; a
// history table other than this program's, or a server that refuses both, gets single rows, which
// also report any error exactly as a single insert does. Never a block where an insert may act
// beyond its row (the policy then gives one row a request): a refused block is sent again row by
// row, and what a rollback does not undo (a generator, an autonomous transaction) would happen
// twice.
bool HistoryWrites::blockReady(std::size_t rowsPerInsert) {
    if (rowsPerInsert <= 1) return false;
    if (block_) return true;
    if (blockUnusable_) return false;
    constexpr std::size_t kRowsWithin64K = 7;
    std::vector<std::string> columns;
    for (const auto& column : TLogReportPlimRData::Columns()) columns.emplace_back(column.column);
    for (const std::size_t rows : {rowsPerInsert, kRowsWithin64K}) {
        if (rows <= 1 || rows > rowsPerInsert) continue;
        auto block = std::make_unique<db::BatchInsert>(connection_, transaction_, "LOGREPORTPLIMR",
                                                       columns, rows);
        try {
            block->prepare();
            block_ = std::move(block);
            return true;
        } catch (const db::EIBInterBaseError&) {
        }
    }
    blockUnusable_ = true;
    return false;
}

void HistoryWrites::Copy(const StoredRowsCopy& request) {
    if (!copy_) {
        copy_ = std::make_unique<db::Statement>(connection_, transaction_);
        copy_->setSql(StoredRunCopySql());
    }
    db::Statement& copy = *copy_;
    copy.param("STORED_ID").setInteger(request.storedId);
    copy.param("RUN_ID").setInteger(request.runId);
    SetAsDateTimeOrNull(copy.param("LAST_UPDATE"), request.lastUpdate);
    SetAsStringOrNull(copy.param("LAST_SF_CHARGED"), request.lastSfCharged);
    copy.param("ZERO").setDouble(kZeroTolerance);
    std::size_t from = 0;
    do {
        const std::size_t count = std::min(request.ranges.size() - from, kRangesPerRequest);
        copy.param("RANGES").setText(EncodeRanges(request.ranges, from, count));
        ExecuteWrapped(copy, kRowRefused);
        from += count;
    } while (from < request.ranges.size());
}
