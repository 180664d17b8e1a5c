#include "ReportPlimComponent.h"

#include <exception>
#include <utility>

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

// Rolls back each transaction that is still active, trying all of them; the first failure is
// raised afterwards.
void rollBackActive(std::initializer_list<db::Transaction*> transactions) {
    std::exception_ptr first;
    for (db::Transaction* transaction : transactions) {
        if (transaction == nullptr || !transaction->isActive()) continue;
        try {
            transaction->rollback();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// Runs work, then cleanUp whether or not work failed. A failing clean-up never hides the error
// that the work raised; it is raised itself only when the work succeeded.
template <class Work, class CleanUp>
void guarded(Work&& work, CleanUp&& cleanUp) {
    try {
        work();
    } catch (...) {
        try {
            cleanUp();
        } catch (...) {
        }
        throw;
    }
    cleanUp();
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
    guarded(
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
        [&] { rollBackActive({&brevan, &cormel, &crm}); });
}

void TReportPlimComponent::Exec() {
    db::Transaction& brevan = required(FTransactionBrevan);
    brevan.start();
    // Only reads: the transaction is rolled back whether or not the export succeeds.
    guarded([&] { EsportaCSV(); }, [&] { rollBackActive({&brevan}); });
    FEsitoExpAvvenuto = true;
}
