#pragma once
// --check: what a run does up to the point where it would select the parcels, and nothing after,
// then what the run would use. It stores nothing, draws no run id and writes no file: the same
// start-up steps as a run, the parcel query's switches read and checked without opening it, the
// export directory checked for writing, the run-id generator checked against the stored ids, the
// depositor's last stored run read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/Leftovers.h"
#include "cli/Purge.h"
#include "run/ReportPlimComponent.h"

namespace platform { struct RegionalSettings; }

struct UltimaElaborazione {
    std::int32_t id = 0;
    double dataOra = 0;
    std::int32_t colli = 0;
};

struct EsitoVerifica {
    std::string fileImpostazioni;
    std::int32_t utente = 0;
    std::string ditta;
    std::string utenteDatabase;  // ISC_USER; the password is never part of the result
    std::string dbUtenti, dbBrevan, dbCormel, dbCRM;  // connection strings
    std::string depositante;
    std::string prefisso;
    std::string directoryExport;
    std::vector<std::string> situazioni;  // labels of the situations switched on
    std::optional<UltimaElaborazione> ultima;
    StoricoDepositante storico;
    std::vector<TemporaryLeftover> fileTemporanei;  // left in the export folder
};

class TVerificaComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;

    // Fails with the error a run would raise for the same installation, or with its own message
    // when the export directory cannot be written or the generator is behind the stored ids.
    EsitoVerifica Verifica();

private:
    std::optional<UltimaElaborazione> LeggiUltimaElaborazione();
};

// The listing printed by --check: one "label: value" line per item, each ending with LF (UTF-8).
std::string FormatVerifica(const EsitoVerifica& esito, const platform::RegionalSettings& regional);
