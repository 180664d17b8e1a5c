/*
 * Lends the statement to the read-ahead through callbacks and takes it back at destruction. The
 * constructor releases it before the read-ahead exists, and the destructor adopts it once that is
 * gone.
 */
#include "history/StoredRunReader.h"

#include <utility>

#include "db/Statement.h"

StoredRunReader::StoredRunReader(std::unique_ptr<db::Statement> statement, std::size_t ahead)
    : statement_(std::move(statement)) {
    db::Statement& stored = *statement_;
    stored.release();
    ahead_ = std::make_unique<ReadAhead<TLogReportPlimRData>>(
        ReadAhead<TLogReportPlimRData>::Source{
            [&stored] { return stored.eof(); },
            [&stored](TLogReportPlimRData& row) { row.Assign(stored); },
            [&stored] { stored.next(); },
            [&stored] { stored.adopt(); },
            [&stored] { stored.release(); }},
        ahead == 0 ? 1 : ahead, true);
}

StoredRunReader::~StoredRunReader() {
    // Goes first, because the callbacks hold a reference to the statement.
    ahead_.reset();
    statement_->adopt();
    statement_.reset();  // its cursor closed here, in the caller's thread, before its transaction ends
}
