#pragma once
// The main component of a run: it conducts the four phases and owns, for the whole run, what
// they work on: the user directory, the three warehouse databases with one transaction each, the
// parameter table, the parcel query, and the run's parts: the lookups (RunLookups), the history
// (RunHistory, with its writer) and the decisions of the run's policy (FastPathPolicy). The
// phases call the steps below in their order; the parts do the work.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "records/LogReportPlimData.h"
#include "run/FastPathPolicy.h"
#include "run/Progress.h"
#include "run/RunDatabases.h"
#include "platform/Owner.h"

namespace db {
class Connection;
class Transaction;
}
class TNRVUser;
class TNRVTabX;
class TInterrogaColli;
class RunHistory;
class RunLookups;
class LookupPlan;
class RowAssembly;
struct WindowParcel;
namespace platform {
class AtomicFileWriter;
}

class TReportPlimComponent {
public:
    // programDirectory: where "ParametriReportPlim.ini" is looked for, ending with "/"
    // (the running program's folder unless a test says otherwise).
    explicit TReportPlimComponent(std::string programDirectory);
    TReportPlimComponent();
    virtual ~TReportPlimComponent();
    TReportPlimComponent(const TReportPlimComponent&) = delete;
    TReportPlimComponent& operator=(const TReportPlimComponent&) = delete;

    // ---- The phases
    void Initialize();
    // Builds the run and compares it with the last stored run. A run that differs is left
    // stored, uncommitted, for Exec; any other run leaves nothing.
    void Prepare();
    // Writes the CSV of that run to disk, then commits the run, then puts the file in place: a
    // run whose file could not be written is not stored, so the next run exports it again.
    // Without a run left by Prepare, exports the already stored run FLogT names.
    void Exec();
    void RegistraOperazione();

    // ---- The steps of the phases, in their order (public: tests drive them one by one)
    void ConnettiUtente();
    void ConnettiArchivi();
    void LeggiParametriExport();
    void ApriInterrogaColli();
    void CreaRighe();
    // The run's next row to the history (compared, and sent several to a request).
    void StoreLogR(const TLogReportPlimRData& row);
    void FlushLogR();
    void CheckVariazioni();
    void StoreLogT();
    bool FindLastLogT(std::int32_t& id);
    // The CSV of the run whose rows the run's transaction sees, complete and on disk under its
    // temporary name; the caller puts it in place.
    std::unique_ptr<platform::AtomicFileWriter> EsportaCSV();

    // ---- What the run is and did
    TLogReportPlimTData* LogT() const noexcept { return FLogT.get(); }
    bool EsitoExpAvvenuto() const noexcept { return FEsitoExpAvvenuto; }
    bool FlagExit() const noexcept { return FFlagExit; }
    const std::string& ExpDir() const noexcept { return FExpDir; }
    const std::string& FilePrefix() const noexcept { return FFilePrefix; }
    // The CSV file of the run (export directory, prefix, "yyyymmdd_hh-nn.csv").
    std::string NomeFileCSV() const;
    // Exec committed the run: it is stored, whatever happens after.
    bool RunStored() const noexcept { return FRunStored; }
    // Where Exec kept the run's complete CSV, under its temporary name, when the connection was
    // lost with the commit's answer (the server may have committed or not); empty otherwise.
    const std::string& CsvKeptAt() const noexcept { return FCsvKeptAt; }
    // Keys the last assembly's window did not foresee (each cost a request of its own).
    std::uint64_t UnforeseenKeys() const noexcept { return FUnforeseenKeys; }
    // Where the phases and the assembly's count are shown; null (the default) shows nothing.
    void SetProgress(Progress* progress) noexcept { FProgress = progress; }

    // ---- The parts (for tests, the checks and the benchmark)
    db::Connection* Brevan() const noexcept { return FDBBrevan; }
    db::Connection* Cormel() const noexcept { return FDBCormel; }
    db::Connection* CRM() const noexcept { return FDBCRM; }
    TNRVUser* NRVUser() const noexcept { return FNRVUser; }
    TNRVTabX* NRVTabX() const noexcept { return FNRVTabX; }
    TInterrogaColli* InterrogaColli() const noexcept { return FInterrogaColli; }
    // The three warehouse databases and their transactions; throws before ConnettiArchivi.
    RunDatabases Databases() const;
    RunLookups& Lookups();
    RunHistory& History();
    // The switches the run's ways are decided from; set before the run's first row.
    FastPathSwitches& Switches() noexcept { return FSwitches; }
    // The ways of this run, decided at the start of the assembly (or at the first row stored,
    // when rows are stored by themselves).
    const FastPathPolicy& FastPaths();
    // Decides them anew, from the switches, the server and the schema the run's transactions see.
    void DecideFastPaths();
    // Where the run is written and read back: the Brevan transaction of its reads, or the writes'
    // own (RunHistory).
    db::Transaction& RunTransaction() const;

    // ---- What a test sets by hand
    void SetExpDir(std::string directory) { FExpDir = std::move(directory); }
    void SetFilePrefix(std::string prefix) { FFilePrefix = std::move(prefix); }
    void SetEsitoExpAvvenuto(bool exported) noexcept { FEsitoExpAvvenuto = exported; }

protected:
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
    TNRVTabX* FNRVTabX = nullptr;
    // The depositor's shipment-practice standard asks for the exit checks (LeggiStandardPaxto):
    // the assembly then fills the practice only for sellable rows, finds the practice parcel by
    // barcode instead of product code, and adds the pallets, sender and anomaly of the practice.
    bool FFlagExit = false;
    std::string FExpDir;
    std::string FFilePrefix;
    // Wire compression of the connections through a server ([CONFIG] CompressioneRete, on when
    // absent).
    bool FCompressioneRete = true;
    std::string FProgramDirectory;
    Progress* FProgress = nullptr;
    // Everything created with the component as owner, destroyed most recent first.
    platform::Owner FOwned;

private:
    void StoreRowOf(const WindowParcel& parcel, std::int32_t nRiga, LookupPlan& plan,
                    RowAssembly& assembly);

    FastPathSwitches FSwitches;
    std::optional<FastPathPolicy> FFastPaths;
    // The parts, created with the archives; they go before the connections they use.
    std::unique_ptr<RunLookups> FLookups;
    std::unique_ptr<RunHistory> FHistory;
    std::uint64_t FUnforeseenKeys = 0;
    bool FRunStored = false;
    std::string FCsvKeptAt;
};
