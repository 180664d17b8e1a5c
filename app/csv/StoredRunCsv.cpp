/*
 * Streams one stored run as encoded CSV lines: the constructor executes the select, after which
 * the caller loops on atEnd, currentLine and advance.
 */
#include "csv/StoredRunCsv.h"

#include "csv/CsvFormat.h"
#include "history/HistorySql.h"
#include "db/Statement.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

StoredRunCsv::StoredRunCsv(db::Connection& database, db::Transaction& transaction,
                           std::int32_t runId)
    : select_(std::make_unique<db::Statement>(database, transaction)) {
    select_->setSql(LogRSelectSql());
    select_->param("LOGREPORTPLIMT_ID").setInteger(runId);
    select_->execute();
}

StoredRunCsv::~StoredRunCsv() {
    try {
        // An exception leaving a destructor would end the program, so a failing close is swallowed
        // here.
        select_->close();
    } catch (...) {
    }
}

std::string StoredRunCsv::headingBytes() {
    std::string line;
    csv::appendHeadingLine(line);
    std::string bytes;
    platform::activeCodePage().encodeInto(line, bytes);
    return bytes;
}

bool StoredRunCsv::atEnd() const {
    return select_->eof();
}

// Does not move the read: without advance() the next call gives the same row again.
void StoredRunCsv::currentLine(std::string& bytes) {
    row_.Assign(*select_);
    line_.clear();
    csv::appendRowLine(line_, row_, platform::regional());
    bytes.clear();
    platform::activeCodePage().encodeInto(line_, bytes);
}

void StoredRunCsv::advance() {
    select_->next();
}

void StoredRunCsv::close() {
    select_->close();
}
