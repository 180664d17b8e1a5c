#include "csv/RunExport.h"

#include <cstdint>

#include "csv/BuiltRowsCsv.h"
#include "csv/StoredRunCsv.h"
#include "platform/Files.h"
#include "records/LogReportPlimData.h"
#include "run/Interruption.h"
#include "run/Progress.h"

std::unique_ptr<platform::AtomicFileWriter> ExportRunCsv(const std::string& fileName,
                                                         const TLogReportPlimTData& header,
                                                         BuiltRowsCsv& builtRows,
                                                         db::Connection& database,
                                                         db::Transaction& transaction,
                                                         Progress* progress) {
    std::string bytes = StoredRunCsv::headingBytes();

    // The run's lines as built are the lines reading it back gives (BuiltRowsCsv): no rows travel
    // back from the server. A temporary file that cannot be read falls back to the read-back.
    if (builtRows.holds(header.Id(), header.NumeroRecordTot())) {
        auto file = std::make_unique<platform::AtomicFileWriter>(fileName);
        file->write(bytes);
        if (builtRows.copyTo(*file)) {
            builtRows.abandon();
            file->finish();
            // Counted as the read-back counts the rows it writes.
            countParcels(progress, static_cast<std::uint64_t>(header.NumeroRecordTot()));
            return file;
        }
    }
    builtRows.abandon();

    StoredRunCsv run(database, transaction, header.Id());
    // The file appears under its name only once the run is stored: a failed export leaves no
    // partial file that could be taken for a complete one.
    auto file = std::make_unique<platform::AtomicFileWriter>(fileName);
    file->write(bytes);
    while (!run.atEnd()) {
        interruption::check();
        run.currentLine(bytes);
        file->write(bytes);
        countParcel(progress);
        run.advance();
    }
    run.close();
    // Before the run is committed: a full disk or a quota often shows only at the flush or close.
    file->finish();
    return file;
}
