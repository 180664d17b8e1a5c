// Start-up: who the run works as, where the three warehouse databases are, and where and for
// which depositor it exports. Every missing or wrong value stops the run with its own message.
#include "run/ReportPlimComponent.h"

#include <exception>

#include "NRVDBUtility.h"
#include "NRVTabX.h"
#include "NRVUser.h"
#include "db/Connection.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

const char* const kSettingsFileName = "ParametriReportPlim.ini";
const char* const kSection = "CONFIG";

// Runs connect; a failure becomes a plain Exception: prefix, lineEnd, the cause's message.
template <class Connect>
void connectWrapped(const char* prefix, const char* lineEnd, Connect&& connect) {
    try {
        connect();
    } catch (const platform::Exception& cause) {
        throw platform::Exception(std::string(prefix) + lineEnd + cause.message());
    } catch (const std::exception& cause) {
        throw platform::Exception(std::string(prefix) + lineEnd + cause.what());
    }
}

// A warehouse database reached by its file path, with a transaction on the server's defaults.
void connectArchive(platform::Owner& owned, const std::string& path, const char* failurePrefix,
                    bool wireCompression, db::Connection*& database,
                    db::Transaction*& transaction) {
    database = owned.create<db::Connection>();
    database->setWireCompression(wireCompression);
    connectWrapped(failurePrefix, "\r\n", [&] { ConnettiDBDaFile(*database, path); });
    transaction = owned.create<db::Transaction>(*database);
}

}  // namespace

void TReportPlimComponent::ConnettiUtente() {
    const std::string settingsPath = FProgramDirectory + kSettingsFileName;
    if (!platform::fileExists(settingsPath))
        throw platform::Exception("File \"" + settingsPath + "\" non trovato");

    std::int32_t utente = 0;
    std::string ditta;
    {
        const platform::IniFile settings(settingsPath);
        utente = settings.readInteger(kSection, "Utente", 0);
        ditta = settings.readString(kSection, "Ditta", "");
        // Optional: 0 sends the traffic with a server uncompressed.
        FCompressioneRete = settings.readInteger(kSection, "CompressioneRete", 1) != 0;
    }
    if (utente == 0 || ditta.empty())
        throw platform::Exception(std::string("Configurazione di \"") + kSettingsFileName +
                                  "\" errata o incompleta");

    TDBConnectionInfo userDatabase;
    userDatabase.LoadFromIniFile(settingsPath, kSection);

    FNRVUser = FOwned.create<TNRVUser>();
    FNRVUser->DBUser().setWireCompression(FCompressioneRete);
    // The installation's own message separates the two parts with a bare CR.
    connectWrapped("Fallita connessione USER.FDB", "\r",
                   [&] { FNRVUser->ConnettiDB(userDatabase); });

    try {
        FNRVUser->SetCodiceUtente(utente);
    } catch (const std::exception&) {
        throw platform::Exception("Utente " + platform::toDecimal(utente) +
                                  " non trovato nello USER.FDB (\"" +
                                  userDatabase.GetIBFileName() + "\")");
    }
    // The per-user parameters are read under the configured company, not the stored one.
    FNRVUser->SetDittaUtente(ditta);
}

void TReportPlimComponent::ConnettiArchivi() {
    const std::string brevan = FNRVUser->GetParamVelmo("Archivio");
    if (brevan.empty())
        throw platform::Exception(
            "Parametro \"Archivio\" non trovato nel VelmoIni dell'utente");
    connectArchive(FOwned, brevan, "Impossibile connettersi al DB Brevan", FCompressioneRete,
                   FDBBrevan, FTransactionBrevan);

    const std::string cormel = FNRVUser->GetParamVelmo("Archiviosol");
    if (cormel.empty())
        throw platform::Exception(
            "Parametro \"Archiviosol\" non trovato nel VelmoIni dell'utente");
    connectArchive(FOwned, cormel, "Impossibile connettersi al DB Cormel", FCompressioneRete,
                   FDBCormel, FTransactionCormel);

    FNRVTabX = FOwned.create<TNRVTabX>();
    FNRVTabX->SetDatabase(FDBBrevan);

    const std::string crm = FNRVTabX->GetParametroTesto("ArchivioCRM", 0);
    if (crm.empty()) throw platform::Exception("Archivio CRM non configurato nella linea Brevan");
    connectArchive(FOwned, crm, "Impossibile connettersi al DB CRM", FCompressioneRete,
                   FDBCRM, FTransactionCRM);
}

void TReportPlimComponent::LeggiParametriExport() {
    FExpDir = FNRVTabX->GetParametroTesto("ReportPlimAutoExpDir", 0);
    if (FExpDir.empty())
        throw platform::Exception("Directory export files export PLIM automatico non impostata");
    if (!platform::directoryExists(FExpDir))
        throw platform::Exception("Directory export files \"" + FExpDir +
                                  "\" export PLIM automatico non trovata");

    FLogT->SetDepositante(FNRVTabX->GetParametroTesto("ExpColliDepositante", 0));
    if (FLogT->Depositante().empty())
        throw platform::Exception("\"Depositante\" non settato nella finestra di export");

    FFilePrefix = FNRVTabX->GetParametroTesto("ReportPlimAutoFilePrefix", 0);
}
