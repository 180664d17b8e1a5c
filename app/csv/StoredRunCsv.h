#pragma once
// The CSV of a stored run as reading it back gives it: the heading, then one line per row in
// NRIGA order, each encoded in the active code page with the regional separators. The export
// writes these lines; the leftover check compares a file with them.

#include <cstdint>
#include <memory>
#include <string>

#include "records/LogReportPlimData.h"

namespace db {
class Connection;
class Statement;
class Transaction;
}

class StoredRunCsv {
public:
    // Reads run `runId` in the transaction; the read is executed at once, so that its failure
    // comes before anything the caller does with the lines.
    StoredRunCsv(db::Connection& database, db::Transaction& transaction, std::int32_t runId);
    ~StoredRunCsv();  // closes the read; never throws
    StoredRunCsv(const StoredRunCsv&) = delete;
    StoredRunCsv& operator=(const StoredRunCsv&) = delete;

    static std::string headingBytes();

    bool atEnd() const;
    // The current row's line into `bytes` (replaced); then advance() to the next row.
    void currentLine(std::string& bytes);
    void advance();
    // Closes the read, its error thrown; the destructor closes silently.
    void close();

private:
    std::unique_ptr<db::Statement> select_;
    TLogReportPlimRData row_;
    std::string line_;
};
