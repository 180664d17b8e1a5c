// Where the run is written: in the Brevan transaction of its reads, or, where the policy says so,
// on a connection of the writes' own, whose requests go from a thread of their own while the
// assembly reads on. Over a network the two then wait for the server at the same time, and the
// server works on both at once.

#include <exception>
#include <utility>

#include "run/ReportPlimComponent.h"
#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Worker.h"

db::Connection& TReportPlimComponent::RunDatabase() const {
    if (FWritesApartThisRun) return *FDBBrevanWrites;
    if (FDBBrevan == nullptr) throw platform::Exception("Archivi non connessi");
    return *FDBBrevan;
}

db::Transaction& TReportPlimComponent::RunTransaction() const {
    if (FWritesApartThisRun) return *FTransactionBrevanWrites;
    if (FTransactionBrevan == nullptr) throw platform::Exception("Archivi non connessi");
    return *FTransactionBrevan;
}

// Called once the run's ways are decided, before anything of the run is written. A connection
// that cannot be opened leaves the writes in the run's own transaction, as without the policy's
// leave: the run is the same, only slower.
void TReportPlimComponent::ChooseWhereTheRunIsWritten() {
    // Nothing of an earlier run is still being sent, nor its failure kept.
    if (FWriter != nullptr) FWriter->forgetFailure();
    bool apart = FFastPaths && FFastPaths->writesApart();
    if (apart && FDBBrevanWrites == nullptr) {
        db::Connection* writes = FOwned.create<db::Connection>();
        writes->setWireCompression(FDBBrevan->wireCompression());
        try {
            writes->open(FDBBrevan->databaseName(), db::Credentials::fromEnvironment());
            FDBBrevanWrites = writes;
            FTransactionBrevanWrites = FOwned.create<db::Transaction>(*writes);
            // Requests that may wait: a window's rows, so that they go while the next window's
            // lookups are read, and memory stays a window's.
            const FastPathPolicy& ways = *FFastPaths;
            FWriter = FOwned.create<platform::Worker>(ways.windowSize() / ways.rowsPerInsert() + 1);
        } catch (const std::exception&) {
            FOwned.release(writes);
            apart = false;
        }
    }
    if (apart != FWritesApartThisRun) {
        ForgetRunStatements();
        FWritesApartThisRun = apart;
    }
    if (!FWritesApartThisRun) return;
    if (!FTransactionBrevanWrites->isActive()) FTransactionBrevanWrites->start();
    // The row blocks are prepared by the writer's first job, when a run has rows to write (an
    // unchanged run has none, and a block's text is long).
}

// The statements that write or read back the run belong to the connection it was written on.
void TReportPlimComponent::ForgetRunStatements() {
    for (db::Statement** statement : {&FSQLLogTInsert, &FSQLLogRInsert}) {
        if (*statement != nullptr) FOwned.release(*statement);
        *statement = nullptr;
    }
    if (FLogRBatch != nullptr) FOwned.release(FLogRBatch);
    FLogRBatch = nullptr;
    FLogRBatchUnusable = false;
    ForgetStoredRunCopy();
}

void TReportPlimComponent::OnTheWriter(std::function<void()> job) {
    if (FWritesApartThisRun)
        FWriter->post(std::move(job));
    else
        job();
}

void TReportPlimComponent::WaitForWrites() {
    if (FWriter != nullptr) FWriter->wait();
}

void TReportPlimComponent::SettleWrites() noexcept {
    if (FWriter != nullptr) FWriter->settle();
}
