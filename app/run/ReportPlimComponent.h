#pragma once
// The main component of a run: it owns every connection, transaction and statement of the run
// and runs the four phases. Objects it creates are destroyed in the reverse order of creation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv/BuiltRowsCsv.h"
#include "run/FastPathPolicy.h"
#include "records/LogReportPlimData.h"
#include "run/Progress.h"
#include "platform/Owner.h"

namespace db {
class BatchInsert;
class Connection;
class Statement;
class Transaction;
}
class TNRVUser;
class TNRVTabX;
class TInterrogaColli;
namespace platform {
class AtomicFileWriter;
class Worker;
}

// Keys of a lookup's last execution: a lookup is not executed again for the same keys while its
// result is open, whether or not that found a row.
struct LookupKeys {
    bool executed = false;
    std::int64_t number = 0;
    std::string text1;
    std::string text2;
};

class TReportPlimComponent {
public:
    // programDirectory: where "ParametriReportPlim.ini" is looked for, ending with "/"
    // (the running program's folder unless a test says otherwise).
    explicit TReportPlimComponent(std::string programDirectory);
    TReportPlimComponent();
    virtual ~TReportPlimComponent();
    TReportPlimComponent(const TReportPlimComponent&) = delete;
    TReportPlimComponent& operator=(const TReportPlimComponent&) = delete;

    void Initialize();
    // Builds the run and compares it with the last stored run. A run that differs is left
    // stored, uncommitted, in the Brevan transaction for Exec; any other run leaves nothing.
    void Prepare();
    // Writes the CSV of that run to disk, then commits the run, then puts the file in place: a
    // run whose file could not be written is not stored, so the next run exports it again.
    // Without a run left by Prepare, exports the already stored run FLogT names.
    void Exec();
    void RegistraOperazione();

    TLogReportPlimTData* LogT() const noexcept { return FLogT.get(); }
    db::Connection* Brevan() const noexcept { return FDBBrevan; }  // for the benchmark's counters
    bool EsitoExpAvvenuto() const noexcept { return FEsitoExpAvvenuto; }
    // Exec committed the run: it is stored, whatever happens after.
    bool RunStored() const noexcept { return FRunStored; }
    // Where Exec kept the run's complete CSV, under its temporary name, when the connection was
    // lost with the commit's answer (the server may have committed or not); empty otherwise.
    const std::string& CsvKeptAt() const noexcept { return FCsvKeptAt; }
    bool FlagExit() const noexcept { return FFlagExit; }
    const std::string& ExpDir() const noexcept { return FExpDir; }
    const std::string& FilePrefix() const noexcept { return FFilePrefix; }
    // The CSV file of the run (export directory, prefix, "yyyymmdd_hh-nn.csv").
    std::string NomeFileCSV() const;
    // Where the phases and the assembly's count are shown; null (the default) shows nothing.
    void SetProgress(Progress* progress) noexcept { FProgress = progress; }

protected:
    // Steps of the phases; protected so that tests can drive them one by one.
    void ConnettiUtente();
    void ConnettiArchivi();
    void LeggiParametriExport();
    void ApriInterrogaColli();
    void CreaRighe();
    void CheckVariazioni();
    void StoreLogT();
    // Queues the row; rows go to the database several to a request (FlushLogR sends the rest).
    void StoreLogR(const TLogReportPlimRData& row);
    void FlushLogR();
    bool FindLastLogT(std::int32_t& id);
    // The CSV of the run whose rows the Brevan transaction sees, complete and on disk under its
    // temporary name; the caller puts it in place.
    std::unique_ptr<platform::AtomicFileWriter> EsportaCSV();

    // Lookups: each positions its statement on the row for the key(s).
    void CercaDettColl(const std::string& codiceABarre);
    void CercaInDoc(std::int32_t id);
    void CercaFornitore(const std::string& codice);
    void CercaClienteDes(const std::string& codice);
    void CercaDocSol(std::int32_t codice);
    void CercaMirvoCod(const std::string& prodCollo);
    void CercaPallet(std::int32_t codice);
    void CercaProdCol(const std::string& prodCollo);
    void CercaOrdine(std::int32_t codice);
    // Returns whether the practice was found (the practice-parcel row is then in FSQLPaxtoColli).
    bool CercaPaxto(std::int32_t progNr, const std::string& codiceCollo);
    void CercaPaxtoPratica(std::int32_t progNr);                                 // PAXTO alone
    void CercaPaxtoCollo(std::int32_t idPratica, const std::string& codiceCollo);  // PAXTO_COLLI
    void LeggiStandardPaxto();
    std::string UltimoNomePaxto();

    // Statements, created on first use and kept.
    db::Statement& SQLClientiDep();
    db::Statement& SQLInDoc();
    db::Statement& SQLFornitori();
    db::Statement& SQLClientiDes();
    db::Statement& SQLDocSol();
    db::Statement& SQLDettColl();
    db::Statement& SQLMirvoCod();
    db::Statement& SQLProdCol();
    db::Statement& SQLPallet();
    db::Statement& SQLOrdini();
    db::Statement& SQLPaxto();
    db::Statement& SQLPaxtoColli();
    db::Statement& SQLLogTFind();
    db::Statement& SQLLogTInsert();
    db::Statement& SQLLogRInsert();
    // A new, unexecuted read of one run's rows, owned by the caller, where the run is written.
    std::unique_ptr<db::Statement> NewSQLLogRSelect();

    // Members, in the order of the run's records.
    std::unique_ptr<TLogReportPlimTData> FLogT;
    bool FEsitoExpAvvenuto = false;
    TNRVUser* FNRVUser = nullptr;
    TInterrogaColli* FInterrogaColli = nullptr;
    db::Connection* FDBBrevan = nullptr;
    db::Transaction* FTransactionBrevan = nullptr;
    db::Connection* FDBCormel = nullptr;
    db::Transaction* FTransactionCormel = nullptr;
    db::Connection* FDBCRM = nullptr;
    db::Transaction* FTransactionCRM = nullptr;
    // The history's own connection to Brevan and its transaction, once a run wrote apart.
    db::Connection* FDBBrevanWrites = nullptr;
    db::Transaction* FTransactionBrevanWrites = nullptr;
    TNRVTabX* FNRVTabX = nullptr;
    db::Statement* FSQLClientiDep = nullptr;
    db::Statement* FSQLInDoc = nullptr;
    db::Statement* FSQLFornitori = nullptr;
    db::Statement* FSQLClientiDes = nullptr;
    db::Statement* FSQLDocSol = nullptr;
    db::Statement* FSQLDettColl = nullptr;
    db::Statement* FSQLMirvoCod = nullptr;
    db::Statement* FSQLProdCol = nullptr;
    db::Statement* FSQLPallet = nullptr;
    db::Statement* FSQLOrdini = nullptr;
    db::Statement* FSQLPaxto = nullptr;
    db::Statement* FSQLPaxtoColli = nullptr;
    db::Statement* FSQLLogTFind = nullptr;
    db::Statement* FSQLLogTInsert = nullptr;
    db::Statement* FSQLLogRInsert = nullptr;
    // The depositor's shipment-practice standard asks for the exit checks (LeggiStandardPaxto):
    // the assembly then fills the practice only for sellable rows, finds the practice parcel by
    // barcode instead of product code, and adds the pallets, sender and anomaly of the practice.
    bool FFlagExit = false;
    std::string FExpDir;
    std::string FFilePrefix;
    bool FRunStored = false;
    std::string FCsvKeptAt;
    // Wire compression of the connections through a server ([CONFIG] CompressioneRete, on when
    // absent).
    bool FCompressioneRete = true;

    // Keys of each lookup's last execution.
    LookupKeys FKeysInDoc, FKeysFornitori, FKeysClientiDes, FKeysDocSol, FKeysMirvoCod,
        FKeysPallet, FKeysProdCol, FKeysOrdini, FKeysPaxto, FKeysPaxtoColli;

    std::string FProgramDirectory;
    Progress* FProgress = nullptr;
    // Everything created with the component as owner, destroyed most recent first.
    platform::Owner FOwned;

    // How many parcels the assembly reads ahead to answer their lookups together, and how many
    // rows one insert request carries (1: each row by itself; at most 256, a statement's limit of
    // tables in Firebird 3). Unset, as a run has them: by the link to the server (RequestSizes).
    // Tests set them.
    std::optional<std::size_t> FWindowSize;
    std::optional<std::size_t> FRowsPerInsert;
    // False: every lookup by its single-key statement (what a block refused by the server falls
    // back to); the reference for tests.
    bool FBatchedLookups = true;
    // Lookups and row inserts go several to a request only through a server, where each request
    // is a round trip; in-process the single-key statements cost less. Tests switch it off to
    // have the several-to-a-request way embedded.
    bool FBatchOnlyThroughServer = true;
    // Unset: the history written on a connection of its own where the policy allows it, through a
    // server; tests set it to have that in-process too, or never.
    std::optional<bool> FWritesApart;
    // Unset: the next window's parcels read ahead where the policy says; tests set it.
    std::optional<bool> FReadParcelsAhead;
    // Keys the last assembly's window did not foresee (each cost a request of its own).
    std::uint64_t FUnforeseenKeys = 0;
    // False: every row is inserted as built and the runs are compared by reading both back (what
    // the comparison before the writes falls back to); the reference for tests.
    bool FCompareBeforeWriting = true;
    // False: the CSV is always written from the run read back (what the CSV from the built rows
    // falls back to); the reference for tests.
    bool FCsvFromBuiltRows = true;
    // The run's CSV lines as built, where its rows' stored forms are known (CsvExport.cpp).
    BuiltRowsCsv FBuiltRows;

    // The ways of this run, decided from the switches above, the server and the schema at the
    // start of the assembly (or at the first row stored, when a test stores rows by themselves).
    const FastPathPolicy& FastPaths();
    void DecideFastPaths();

    // Where the run is written and read back: the Brevan transaction of the run's reads, or,
    // where the policy says so, a connection and transaction of the writes' own, whose requests
    // go from a thread of their own (FWriter) in the order given, while the run reads on.
    db::Connection& RunDatabase() const;
    db::Transaction& RunTransaction() const;
    // Every write of the run sent and its failure, if any, thrown: the first, as writing in turn
    // would have met it.
    void WaitForWrites();

private:
    // The run beside the depositor's last stored run while its rows are built (History.cpp).
    struct RunComparison;
    RunComparison& Comparison();
    void BeginComparison(const TLogReportPlimRData& firstRow);
    bool AdvanceComparison(const TLogReportPlimRData& row);  // true: insert the row
    // Sent where the run is written; waitForIt false: the writer may send it later, in turn.
    void CopyStoredRows(std::int32_t firstNotCopied, bool waitForIt = true);
    void CountVariazioniByReadBack();
    void EndComparison();  // forgets the last run's comparison, its stored-run read closed
    RunComparison* FComparison = nullptr;  // owned by FOwned
    std::optional<FastPathPolicy> FFastPaths;

    void ChooseWhereTheRunIsWritten();
    void ForgetRunStatements();
    void ForgetStoredRunCopy();
    // Runs the job where the run is written: on the writer's thread, after the jobs before it,
    // or here and now without a writer.
    void OnTheWriter(std::function<void()> job);
    void SettleWrites() noexcept;  // as WaitForWrites, the failure left to others
    platform::Worker* FWriter = nullptr;
    bool FWritesApartThisRun = false;

    void PostLogR();  // the pending rows sent, with a writer without waiting for them
    void SendLogR(const std::vector<TLogReportPlimRData>& rows, std::size_t count);
    void StoreLogROne(const TLogReportPlimRData& row);
    void AddBuiltRow(const TLogReportPlimRData& row);
    TLogReportPlimRData FStoredFormRow;
    bool LogRBatchReady();
    std::vector<TLogReportPlimRData> FPendingLogR;
    std::size_t FPendingLogRCount = 0;
    db::BatchInsert* FLogRBatch = nullptr;
    bool FLogRBatchUnusable = false;

    db::Statement& CreateStatement(db::Statement*& member, db::Connection& database,
                                   db::Transaction& transaction, const std::string& sql);
};
