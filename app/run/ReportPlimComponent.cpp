#include "run/ReportPlimComponent.h"

#include <utility>

#include "IBXHelpers.h"
#include "NRVTabX.h"
#include "assembly/InterrogaColli.h"
#include "assembly/RowAssembly.h"
#include "csv/CsvFormat.h"
#include "csv/RunExport.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "history/RunHistory.h"
#include "lookups/LookupPlan.h"
#include "lookups/LookupWindow.h"
#include "lookups/RunLookups.h"
#include "platform/CleanUp.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "run/Interruption.h"

namespace {

// The warehouse databases exist only once the archives are connected; a phase called before
// that is a fault of the caller, reported instead of dereferencing nothing.
template <class T>
T& required(T* connected) {
    if (connected == nullptr) throw platform::Exception("Archivi non connessi");
    return *connected;
}

}  // namespace

TReportPlimComponent::TReportPlimComponent(std::string programDirectory)
    : FProgramDirectory(std::move(programDirectory)) {}

TReportPlimComponent::TReportPlimComponent()
    : TReportPlimComponent(platform::executableDirectory()) {}

TReportPlimComponent::~TReportPlimComponent() {
    // The parts' statements and threads go before the connections they use.
    FHistory.reset();
    FLookups.reset();
    FLogT.reset();
    FOwned.releaseAll();
}

// ---- The parts

RunDatabases TReportPlimComponent::Databases() const {
    return RunDatabases{required(FDBBrevan), required(FTransactionBrevan), required(FDBCormel),
                        required(FTransactionCormel), required(FDBCRM),
                        required(FTransactionCRM)};
}

RunLookups& TReportPlimComponent::Lookups() {
    if (!FLookups) FLookups = std::make_unique<RunLookups>(Databases(), FLogT->Depositante());
    return *FLookups;
}

RunHistory& TReportPlimComponent::History() {
    if (!FHistory)
        FHistory = std::make_unique<RunHistory>(required(FDBBrevan), required(FTransactionBrevan));
    return *FHistory;
}

db::Transaction& TReportPlimComponent::RunTransaction() const {
    if (!FHistory) return required(FTransactionBrevan);
    return FHistory->RunTransaction();
}

void TReportPlimComponent::DecideFastPaths() {
    FFastPaths.reset();
    if (FDBBrevan == nullptr || FDBCormel == nullptr || FDBCRM == nullptr) {
        FFastPaths.emplace();  // not connected: nothing fast
        return;
    }
    FFastPaths = FastPathPolicy::decide(FSwitches, Databases());
    History().UseWays(HistoryWays::Of(*FFastPaths), FLogT->Depositante());
}

const FastPathPolicy& TReportPlimComponent::FastPaths() {
    if (!FFastPaths) DecideFastPaths();
    return *FFastPaths;
}

// ---- The phases

void TReportPlimComponent::Initialize() {
    FLogT.reset();
    FLogT = std::make_unique<TLogReportPlimTData>();
    FEsitoExpAvvenuto = false;
    FRunStored = false;
    FCsvKeptAt.clear();
    ConnettiUtente();
    ConnettiArchivi();
    LeggiParametriExport();
}

void TReportPlimComponent::Prepare() {
    db::Transaction& brevan = required(FTransactionBrevan);
    db::Transaction& cormel = required(FTransactionCormel);
    db::Transaction& crm = required(FTransactionCRM);
    RunHistory& history = History();

    brevan.start();
    history.EndComparison();  // nothing of an earlier, failed run's comparison carries over
    // Whether the run's transaction holds a run that differs, for Exec to export and commit.
    bool runPending = false;
    // The other two starts are inside the guard, so that a failing start does not leave the
    // transactions started before it active until the component goes.
    platform::RunWithCleanUp(
        [&] {
            cormel.start();
            crm.start();
            reportPhase(FProgress, RunPhase::Selecting);
            ApriInterrogaColli();
            reportPhase(FProgress, RunPhase::Assembling);
            try {
                CreaRighe();
            } catch (...) {
                // A write sent before the failure and refused fails the run first, as it would
                // have written in turn.
                history.WaitForWrites();
                throw;
            }
            reportPhase(FProgress, RunPhase::Comparing);
            CheckVariazioni();
            if (FLogT->NumeroRecordVariaz() > 0) StoreLogT();
            // Only read; ended here, so that a run handed to Exec holds nothing else open.
            db::Transaction& run = history.RunTransaction();
            db::RollBackActive({&cormel, &crm, &run == &brevan ? nullptr : &brevan});
            runPending = FLogT->NumeroRecordVariaz() > 0;
        },
        // Without variations, or after a failure, nothing of the run stays.
        [&] {
            history.EndComparison();  // the stored run's reader ends before its transaction
            history.SettleWrites();   // the writer's last request ends before its transaction
            if (!runPending) history.BuiltRows().abandon();
            db::Transaction& run = history.RunTransaction();
            db::RollBackActive({runPending ? nullptr : &run, &run == &brevan ? nullptr : &brevan,
                                &cormel, &crm});
        });
}

void TReportPlimComponent::Exec() {
    db::Transaction& run = RunTransaction();  // "Archivi non connessi" before connecting
    // Without a run left by Prepare the run is already stored, and only read here.
    if (!run.isActive()) run.start();
    std::unique_ptr<platform::AtomicFileWriter> file;
    // The run is committed only once its file is complete on disk: a failure before takes the
    // run and the temporary file with it, and the next run, comparing with the same stored run
    // as this one, exports the changes again.
    platform::RunWithCleanUp(
        [&] {
            file = EsportaCSV();
            interruption::check();  // a stop asked for now still takes the run with it
            try {
                run.commit();
            } catch (const db::EIBInterBaseError& error) {
                // The answer went with the connection: the server may have committed, and then
                // this file is the run's only report. The next run tells from the stored runs.
                if (error.connectionLost()) {
                    file->keep();
                    FCsvKeptAt = file->temporaryPath();
                }
                throw;
            }
            FRunStored = true;
        },
        [&] { db::RollBackActive({&run}); });
    // The run is stored: from here its complete file stays, under the temporary name should the
    // rename fail. Nothing else goes between the commit and the rename.
    file->keep();
    file->commit();
    FEsitoExpAvvenuto = true;
}

// ---- The steps

void TReportPlimComponent::CreaRighe() {
    // The ways of this run, from its own snapshot of the schema, before its first row.
    DecideFastPaths();
    const FastPathPolicy& ways = *FFastPaths;
    RunLookups& lookups = Lookups();

    // Start of the run. The generator value is used up even when the run stores nothing.
    FLogT->SetId(GetGeneratorValue(*FDBBrevan, "LOGREPORTPLIMT_ID", 1));
    const std::string ultimoNomePaxto = lookups.UltimoNomePaxto();
    FLogT->SetDataOra(platform::nowLocal());
    FFlagExit = lookups.LeggiStandardPaxto();

    const std::unique_ptr<RunLookups::Tables> tables = lookups.OpenTables(ways);
    RowAssembly assembly(*FLogT, ultimoNomePaxto, FFlagExit, tables->pointers());
    LookupPlan plan(FLogT->Depositante(), FFlagExit);
    LookupWindow window(tables->pointers(), plan, ways.windowSize(), ways.readsParcelsAhead());
    std::int32_t nRiga = 1;
    while (window.fill(*FInterrogaColli))
        for (std::size_t w = 0; w < window.count(); ++w)
            StoreRowOf(window.parcels()[w], nRiga++, plan, assembly);
    FlushLogR();  // every row of the run is in the database when the assembly ends
    FUnforeseenKeys = tables->unforeseen();
}

// One parcel's row, built and stored.
void TReportPlimComponent::StoreRowOf(const WindowParcel& parcel, std::int32_t nRiga,
                                      LookupPlan& plan, RowAssembly& assembly) {
    try {
        assembly.begin(nRiga);
        plan.walk(parcel.filtro, parcel.codiceABarre, assembly);
        StoreLogR(assembly.row());
        countParcel(FProgress);
        interruption::check();
    } catch (const db::EIBInterBaseError& error) {
        // Rows built before this parcel are stored before its error is reported, as they were
        // when every row went to the database at once: a refused row comes first. A lost
        // connection ends the run at once: nothing could be stored any more.
        if (!error.connectionLost()) FlushLogR();
        throw;
    } catch (...) {
        FlushLogR();
        throw;
    }
}

void TReportPlimComponent::StoreLogR(const TLogReportPlimRData& row) {
    FastPaths();  // decided at the first row stored by itself
    History().StoreLogR(row);
}

void TReportPlimComponent::FlushLogR() {
    History().FlushLogR();
}

void TReportPlimComponent::CheckVariazioni() {
    History().CheckVariazioni(*FLogT);
}

void TReportPlimComponent::StoreLogT() {
    History().StoreLogT(*FLogT);
}

bool TReportPlimComponent::FindLastLogT(std::int32_t& id) {
    return History().FindLastLogT(FLogT->Depositante(), id);
}

std::string TReportPlimComponent::NomeFileCSV() const {
    return platform::withTrailingDelimiter(FExpDir) + FFilePrefix +
           csv::fileTimestamp(FLogT->DataOra()) + ".csv";
}

std::unique_ptr<platform::AtomicFileWriter> TReportPlimComponent::EsportaCSV() {
    reportPhase(FProgress, RunPhase::Exporting);
    RunHistory& history = History();
    return ExportRunCsv(NomeFileCSV(), *FLogT, history.BuiltRows(), history.RunDatabase(),
                        history.RunTransaction(), FProgress);
}
