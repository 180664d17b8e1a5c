#include "ReportPlimComponent.h"

#include <utility>

#include "CleanUp.h"
#include "db/Connection.h"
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
    ConnettiUtente();
    ConnettiArchivi();
    LeggiParametriExport();
}

void TReportPlimComponent::Prepare() {
    db::Transaction& brevan = required(FTransactionBrevan);
    db::Transaction& cormel = required(FTransactionCormel);
    db::Transaction& crm = required(FTransactionCRM);

    brevan.start();
    // The other two starts are inside the guard, so that a failing start does not leave the
    // transactions started before it active until the component goes.
    RunWithCleanUp(
        [&] {
            cormel.start();
            crm.start();
            ApriInterrogaColli();
            CreaRighe();
            CheckVariazioni();
            if (FLogT->NumeroRecordVariaz() > 0) {
                StoreLogT();
                brevan.commit();
            }
        },
        // Without variations, or after a failure, nothing of the run stays.
        [&] { RollBackActive({&brevan, &cormel, &crm}); });
}

void TReportPlimComponent::Exec() {
    db::Transaction& brevan = required(FTransactionBrevan);
    brevan.start();
    // Only reads: the transaction is rolled back whether or not the export succeeds.
    RunWithCleanUp([&] { EsportaCSV(); }, [&] { RollBackActive({&brevan}); });
    FEsitoExpAvvenuto = true;
}
