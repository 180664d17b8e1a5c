#include "cli/PastRuns.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/CleanUp.h"
#include "csv/CsvFormat.h"
#include "run/Interruption.h"
#include "cli/Purge.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Regional.h"

namespace {

// Every transaction, the library units' own included, starts read-only while the stored runs
// are looked at: the server itself refuses any write.
struct ReadOnlyTransactions {
    bool before = db::readOnlyTransactions();
    ReadOnlyTransactions() { db::setReadOnlyTransactions(true); }
    ~ReadOnlyTransactions() { db::setReadOnlyTransactions(before); }
    ReadOnlyTransactions(const ReadOnlyTransactions&) = delete;
    ReadOnlyTransactions& operator=(const ReadOnlyTransactions&) = delete;
};

// Any entry under the name, a dangling link included.
bool nameTaken(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

constexpr int kBarWidth = 30;

// Variations run from a handful to every parcel of a first run: on a logarithmic scale both
// show, and any variation gets at least one mark.
int barLength(std::int32_t variations, std::int32_t most) {
    if (variations <= 0 || most <= 0) return 0;
    const double share = std::log1p(static_cast<double>(variations)) /
                         std::log1p(static_cast<double>(most));
    const int length = static_cast<int>(std::lround(share * kBarWidth));
    return length < 1 ? 1 : length;
}

std::string fileName(const ElaborazioneMemorizzata& run) {
    return run.file.empty() ? "-" : run.file;
}

// Columns a UTF-8 text takes on a terminal: a prefix may hold accented letters.
std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::vector<ElaborazioneMemorizzata> TElaborazioniComponent::Elaborazioni(int count) {
    ReadOnlyTransactions readOnly;
    Initialize();
    interruption::check();
    db::Transaction transaction(*FDBBrevan, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement select(*FDBBrevan, transaction);
    select.setSql(
        "SELECT ID, DATAORA, NUMERORECORDTOT, NUMERORECORDVARIAZ FROM LOGREPORTPLIMT\n"
        "WHERE DEPOSITANTE = :DEPOSITANTE\n"
        "ORDER BY DATAORA DESC, ID DESC");
    select.param("DEPOSITANTE").setText(FLogT->Depositante());
    select.execute();
    std::vector<ElaborazioneMemorizzata> runs;
    while (!select.eof() && static_cast<int>(runs.size()) < count) {
        interruption::check();
        ElaborazioneMemorizzata run;
        run.id = select.field("ID").asInteger();
        run.dataOra = select.field("DATAORA").asDateTime();
        // The name --export-run gives it again: its moment and the prefix configured today.
        if (run.dataOra != 0) run.file = FFilePrefix + csv::fileTimestamp(run.dataOra) + ".csv";
        run.colli = select.field("NUMERORECORDTOT").asInteger();
        run.variazioni = select.field("NUMERORECORDVARIAZ").asInteger();
        runs.push_back(run);
        select.next();
    }
    select.close();
    transaction.rollback();
    interruption::check();
    return runs;
}

std::string TElaborazioniComponent::RiesportaElaborazione(std::int32_t id,
                                                          const std::string& directory) {
    ReadOnlyTransactions readOnly;
    Initialize();
    interruption::check();
    if (!directory.empty()) {
        if (!platform::directoryExists(directory))
            throw platform::Exception("Directory \"" + directory + "\" non trovata");
        FExpDir = directory;
    }

    db::Transaction& brevan = *FTransactionBrevan;
    brevan.start();
    std::unique_ptr<platform::AtomicFileWriter> file;
    platform::RunWithCleanUp(
        [&] {
            db::Statement find(*FDBBrevan, brevan);
            find.setSql(
                "SELECT ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ\n"
                "FROM LOGREPORTPLIMT\n"
                "WHERE ID = :ID AND DEPOSITANTE = :DEPOSITANTE");
            find.param("ID").setInteger(id);
            find.param("DEPOSITANTE").setText(FLogT->Depositante());
            find.execute();
            if (find.eof())
                throw platform::Exception("Elaborazione " + std::to_string(id) +
                                          " non memorizzata per il depositante " +
                                          FLogT->Depositante());
            // The header as the export of the run had it: its id names the rows, its moment
            // the file.
            FLogT->Assign(find);
            find.close();

            const std::string name = NomeFileCSV();
            if (nameTaken(name))
                throw platform::Exception("File \"" + name +
                                          "\" già presente: non viene sovrascritto");
            file = EsportaCSV();
            brevan.rollback();
        },
        [&] { db::RollBackActive({&brevan}); });
    // Stopped before the file is in place: the writer removes its temporary file.
    interruption::check();
    // The name may have been taken meanwhile: that file stays as it is.
    file->commitWithoutReplacing();
    return file->targetPath();
}

void AnnotaConservazione(std::vector<ElaborazioneMemorizzata>& runs, double now) {
    if (runs.empty()) return;
    const double latest = runs.front().dataOra;
    for (ElaborazioneMemorizzata& run : runs) {
        if (run.dataOra == 0)
            run.nota = "conservata: senza data";
        else if (run.dataOra == latest)
            run.nota = "conservata da ogni pulizia: la prossima elaborazione si confronta con questa";
        else
            run.nota = "conservata da --purge-history " +
                       std::to_string(DaysKeeping(run.dataOra, now)) + " o più";
    }
}

std::string FormatElaborazioni(const std::string& depositante,
                               const std::vector<ElaborazioneMemorizzata>& runs,
                               const platform::RegionalSettings& regional) {
    if (runs.empty()) return "Nessuna elaborazione memorizzata per il depositante " + depositante + "\n";
    std::int32_t most = 0;
    for (const auto& run : runs)
        if (run.variazioni > most) most = run.variazioni;

    const std::string fileHeading = "file";
    std::size_t fileWidth = fileHeading.size();
    for (const auto& run : runs) fileWidth = std::max(fileWidth, characters(fileName(run)));

    std::string text = "Elaborazioni memorizzate del depositante " + depositante +
                       ", dalla più recente:\n";
    char line[128];
    std::snprintf(line, sizeof line, "%10s  %-16s  %9s  %10s  ", "id", "data e ora", "colli",
                  "variazioni");
    text += line + fileHeading + "\n";
    for (const auto& run : runs) {
        const std::string moment = platform::formatMoment(run.dataOra, regional);
        std::snprintf(line, sizeof line, "%10d  %-16s  %9d  %10d  ", run.id, moment.c_str(),
                      run.colli, run.variazioni);
        text += line + fileName(run);
        std::string rest;
        const int bar = barLength(run.variazioni, most);
        // A remark stays in a column of its own after the widest bar.
        const int width = run.nota.empty() ? bar : kBarWidth;
        if (width > 0)
            rest += "  " + std::string(static_cast<std::size_t>(bar), '#') +
                    std::string(static_cast<std::size_t>(width - bar), ' ');
        if (!run.nota.empty()) rest += "  " + run.nota;
        if (!rest.empty()) text += std::string(fileWidth - characters(fileName(run)), ' ') + rest;
        text += '\n';
    }
    return text;
}
