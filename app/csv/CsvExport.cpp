#include "run/ReportPlimComponent.h"

#include <memory>

#include "csv/CsvFormat.h"
#include "run/Interruption.h"
#include "csv/StoredRunCsv.h"
#include "platform/Files.h"

std::string TReportPlimComponent::NomeFileCSV() const {
    return platform::withTrailingDelimiter(FExpDir) + FFilePrefix +
           csv::fileTimestamp(FLogT->DataOra()) + ".csv";
}

std::unique_ptr<platform::AtomicFileWriter> TReportPlimComponent::EsportaCSV() {
    reportPhase(FProgress, RunPhase::Exporting);
    const std::string fileName = NomeFileCSV();
    std::string bytes = StoredRunCsv::headingBytes();

    // The run's lines as built are the lines reading it back gives (BuiltRowsCsv): no rows travel
    // back from the server. A temporary file that cannot be read falls back to the read-back.
    if (FBuiltRows.holds(FLogT->Id(), FLogT->NumeroRecordTot())) {
        auto file = std::make_unique<platform::AtomicFileWriter>(fileName);
        file->write(bytes);
        if (FBuiltRows.copyTo(*file)) {
            FBuiltRows.abandon();
            file->finish();
            // Counted as the read-back counts the rows it writes.
            countParcels(FProgress, static_cast<std::uint64_t>(FLogT->NumeroRecordTot()));
            return file;
        }
    }
    FBuiltRows.abandon();

    StoredRunCsv run(RunDatabase(), RunTransaction(), FLogT->Id());
    // The file appears under its name only once the run is stored: a failed export leaves no
    // partial file that could be taken for a complete one.
    auto file = std::make_unique<platform::AtomicFileWriter>(fileName);
    file->write(bytes);
    while (!run.atEnd()) {
        interruption::check();
        run.currentLine(bytes);
        file->write(bytes);
        countParcel(FProgress);
        run.advance();
    }
    run.close();
    // Before the run is committed: a full disk or a quota often shows only at the flush or close.
    file->finish();
    return file;
}
