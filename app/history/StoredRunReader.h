#pragma once
// The stored run read ahead of the comparison, from a thread of its own, while the assembly
// works: through a server the stored rows' fetches then wait beside the assembly instead of in
// its way. Its rows, its end and the errors of reading it reach the comparison where the
// statement, read in turn, would have given them.

#include <cstddef>
#include <memory>

#include "records/LogReportPlimData.h"
#include "platform/ReadAhead.h"

namespace db {
class Statement;
}

class StoredRunReader {
public:
    // statement: executed, on its first row or at its end; read by this reader's thread only
    // until the reader is gone. ahead: rows read at most before the comparison takes them.
    StoredRunReader(std::unique_ptr<db::Statement> statement, std::size_t ahead);
    // Stops reading, waits for the thread and closes the statement. Never throws.
    ~StoredRunReader();
    StoredRunReader(const StoredRunReader&) = delete;
    StoredRunReader& operator=(const StoredRunReader&) = delete;

    // What reading the statement in turn does: at its end, false; otherwise its current row into
    // `row` (Assign's error thrown instead), then the move to the next row, whose error is thrown
    // here too.
    bool take(TLogReportPlimRData& row) { return ahead_->take(row); }

private:
    std::unique_ptr<db::Statement> statement_;
    std::unique_ptr<ReadAhead<TLogReportPlimRData>> ahead_;
};
