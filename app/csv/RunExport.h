#pragma once
// The CSV file of a stored run: its heading and one line per row in NRIGA order, written complete
// and flushed to disk under a hidden temporary name, for the caller to put in place once the run
// is committed. The lines come from the run's rows as built where those are exactly the run's
// (BuiltRowsCsv: no row travels back from the server), otherwise from the run read back in the
// transaction that stored it.

#include <memory>
#include <string>

namespace db {
class Connection;
class Transaction;
}
namespace platform {
class AtomicFileWriter;
}
class BuiltRowsCsv;
class Progress;
class TLogReportPlimTData;

std::unique_ptr<platform::AtomicFileWriter> ExportRunCsv(const std::string& fileName,
                                                         const TLogReportPlimTData& header,
                                                         BuiltRowsCsv& builtRows,
                                                         db::Connection& database,
                                                         db::Transaction& transaction,
                                                         Progress* progress);
