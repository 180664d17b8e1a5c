#include "run/ReportPlimComponent.h"

#include <utility>

#include "platform/CleanUp.h"
#include "run/Interruption.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

// The warehouse transactions exist only once the archives are connected; a phase called before
// that is a fault of the caller, reported instead of dereferencing nothing.
db::Transaction& required(db::Transaction* transaction) {
    if (transaction == nullptr) throw platform::Exception("Archivi non connessi");
    return *transaction;
}

}  // namespace

TReportPlimComponent::TReportPlimComponent(std::string programDirectory)
    : FProgramDirectory(std::move(programDirectory)) {}

TReportPlimComponent::TReportPlimComponent()
    : TReportPlimComponent(platform::executableDirectory()) {}

TReportPlimComponent::~TReportPlimComponent() {
    SettleWrites();  // no request of the writer outlives the statements it uses
    FLogT.reset();
    FOwned.releaseAll();
}

db::Statement& TReportPlimComponent::CreateStatement(db::Statement*& member,
                                                     db::Connection& database,
                                                     db::Transaction& transaction,
                                                     const std::string& sql) {
    if (member != nullptr) return *member;
    db::Statement* statement = FOwned.create<db::Statement>(database, transaction);
    statement->setSql(sql);
    member = statement;
    return *statement;
}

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

    brevan.start();
    EndComparison();  // nothing of an earlier, failed run's comparison carries over
    // Whether the Brevan transaction holds a run that differs, for Exec to export and commit.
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
                WaitForWrites();
                throw;
            }
            reportPhase(FProgress, RunPhase::Comparing);
            CheckVariazioni();
            if (FLogT->NumeroRecordVariaz() > 0) StoreLogT();
            // Only read; ended here, so that a run handed to Exec holds nothing else open.
            db::Transaction& run = RunTransaction();
            db::RollBackActive({&cormel, &crm, &run == &brevan ? nullptr : &brevan});
            runPending = FLogT->NumeroRecordVariaz() > 0;
        },
        // Without variations, or after a failure, nothing of the run stays.
        [&] {
            EndComparison();  // the stored run's reader ends before the transaction it reads in
            SettleWrites();  // the writer's last request ends before its transaction does
            if (!runPending) FBuiltRows.abandon();
            db::Transaction& run = RunTransaction();
            db::RollBackActive({runPending ? nullptr : &run, &run == &brevan ? nullptr : &brevan,
                            &cormel, &crm});
        });
}

void TReportPlimComponent::Exec() {
    db::Transaction& brevan = RunTransaction();  // "Archivi non connessi" before connecting
    // Without a run left by Prepare the run is already stored, and only read here.
    if (!brevan.isActive()) brevan.start();
    std::unique_ptr<platform::AtomicFileWriter> file;
    // The run is committed only once its file is complete on disk: a failure before takes the
    // run and the temporary file with it, and the next run, comparing with the same stored run
    // as this one, exports the changes again.
    platform::RunWithCleanUp(
        [&] {
            file = EsportaCSV();
            interruption::check();  // a stop asked for now still takes the run with it
            try {
                brevan.commit();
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
        [&] { db::RollBackActive({&brevan}); });
    // The run is stored: from here its complete file stays, under the temporary name should the
    // rename fail. Nothing else goes between the commit and the rename.
    file->keep();
    file->commit();
    FEsitoExpAvvenuto = true;
}
