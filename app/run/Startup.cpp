// Start-up: who the run works as, where the three warehouse databases are, and where and for
// which depositor it exports. Every missing or wrong value stops the run with its own message.
#include "run/ReportPlimComponent.h"

#include <exception>
#include <functional>
#include <vector>

#include "run/Hints.h"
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

using Hints = std::vector<std::string>;

// Where a connection string came from, told when the database cannot be opened.
using Origin = std::function<Hints()>;

// Runs connect; a failure becomes a plain Exception: prefix, lineEnd, the cause's message. Its
// advice: the credentials when the server refused them, otherwise where the string came from.
template <class Connect>
void connectWrapped(const char* prefix, const char* lineEnd, Connect&& connect,
                    const Origin& origin) {
    // Failures are turned into one HintedException. The program's own exceptions give their
    // message(), others their what(), and either is put after prefix and lineEnd.
    try {
        connect();
    } catch (const std::exception& cause) {
        const auto* own = dynamic_cast<const platform::Exception*>(&cause);
        std::string message = std::string(prefix) + lineEnd + (own ? own->message() : cause.what());
        // Refused credentials take precedence: origin is asked only when CredentialHints has
        // nothing to say, so the advice does not point at a path that was not the problem.
        Hints hints = CredentialHints(cause);
        try {
            if (hints.empty()) hints = origin();
        } catch (const std::exception&) {
            // Advice that cannot be had is left out; the failure is reported all the same.
        }
        throw HintedException(std::move(message), std::move(hints));
    }
}

// A warehouse database reached by its file path, with a transaction on the server's defaults.
void connectArchive(platform::Owner& owned, const std::string& path, const char* failurePrefix,
                    bool wireCompression, db::Connection*& database,
                    db::Transaction*& transaction, const std::string& origin) {
    // The out-pointer is set before the connection is tried, so after a failure it names a
    // connection that is not open. The Owner keeps that object and destroys it with the rest.
    database = owned.create<db::Connection>();
    database->setWireCompression(wireCompression);
    // The second lambda runs only if the first one fails, so the look for dati.ini costs nothing
    // on a normal start. Both capture by reference, which holds because connectWrapped calls them
    // before it returns.
    connectWrapped(failurePrefix, "\r\n", [&] { ConnettiDBDaFile(*database, path); }, [&] {
        std::string hint =
            kHintPrefix + std::string("il percorso \"") + path + "\" viene da " + origin;
        // No separator is added here, so the code counts on directoryOf to return the folder with
        // its trailing one.
        const std::string datiIni = platform::directoryOf(path) + "dati.ini";
        if (platform::fileExists(datiIni))
            hint += ", letto come dice \"" + datiIni + "\" (sezione [CONFIG])";
        return Hints{hint};
    });
    // Reached only with the database open. The transaction is created but not started, and if the
    // connection failed the caller's transaction pointer keeps its former value.
    transaction = owned.create<db::Transaction>(*database);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Which of Utente and Ditta is missing or wrong. A key left out is told apart from one written
// empty by a default that no INI value can be.
Hints userSettingsHints(const platform::IniFile& settings, const std::string& path) {
    const std::string absent = "\n";
    const auto value = [&](const char* key) { return settings.readString(kSection, key, absent); };
    const std::string in = " nella sezione [" + std::string(kSection) + "] di " + quoted(path);
    bool anyKey = false;
    // One key present is enough to show that the section exists and was read, even if it is not
    // one of the two required here.
    for (const char* key : {"Utente", "Ditta", "Nome Server", "PercorsoDatabase",
                            "Lettera Disco Server", "Alias", "CompressioneRete"})
        anyKey = anyKey || value(key) != absent;
    // An absent or empty section gets a single hint of its own and returns at once, in place of
    // two separate complaints about Utente and Ditta.
    if (!anyKey)
        return {kHintPrefix + std::string("la sezione [") + kSection + "] di " + quoted(path) +
                " manca o non ha nessuna chiave: servono almeno Utente, Ditta e PercorsoDatabase"};

    Hints hints;
    const std::string utente = value("Utente");
    // A whole number reads the same whatever the default; anything else gives the default back.
    const bool whole = settings.readInteger(kSection, "Utente", 1) ==
                       settings.readInteger(kSection, "Utente", 2);
    // The order of the tests matters, as each relies on the one before. "Utente=abc" gives back
    // both defaults, 1 and 2, so it is reported as not whole. "Utente=0" reads 0 both times,
    // passes as whole and falls to the last test, where a non-number would also have read as 0.
    if (utente == absent)
        hints.push_back(kHintPrefix + std::string("manca la chiave Utente") + in);
    else if (!whole)
        hints.push_back(kHintPrefix + std::string("Utente=") + quoted(utente) + in +
                        " non è un numero intero: serve il codice dell'utente");
    else if (settings.readInteger(kSection, "Utente", 0) == 0)
        hints.push_back(kHintPrefix + std::string("Utente=0") + in +
                        ": serve il codice di un utente, diverso da 0");
    // Ditta is examined whatever was found for Utente, so one failed start can report both keys.
    // The caller's condition is an Utente of 0 or an empty Ditta.
    const std::string ditta = value("Ditta");
    if (ditta == absent)
        hints.push_back(kHintPrefix + std::string("manca la chiave Ditta") + in);
    else if (ditta.empty())
        hints.push_back(kHintPrefix + std::string("Ditta è vuota") + in +
                        ": serve l'intestazione dei parametri dell'utente");
    return hints;
}

// The user database's keys by the rules of TDBConnectionInfo::GetIBFileName.
Hints userDatabaseHints(const TDBConnectionInfo& info, const std::string& path) {
    const std::string in = " nella sezione [" + std::string(kSection) + "] di " + quoted(path);
    // Without a server name the path in PercorsoDatabase is what names the database, and an Alias
    // has no effect. That is why a filled Alias gets a hint of its own below.
    if (info.NomeServer.empty()) {
        if (info.PercorsoDatabase.empty())
            return {kHintPrefix + std::string("manca la chiave PercorsoDatabase") + in +
                    " (o Nome Server con Alias): il DB utenti non ha un percorso"};
        Hints hints{kHintPrefix + std::string("il DB utenti \"") + info.PercorsoDatabase +
                    "\" viene da PercorsoDatabase" + in};
        if (!info.Alias.empty())
            hints.push_back(kHintPrefix + std::string("Alias") + in +
                            " vale solo insieme a Nome Server");
        return hints;
    }
    // A server name alone does not identify a database. This return also guarantees that, once
    // Alias is ruled out below, at least one of the path and the drive letter is filled.
    if (info.Alias.empty() && info.PercorsoDatabase.empty() && info.LetteraDiscoServer.empty())
        return {kHintPrefix + std::string("con Nome Server") + in +
                " servono anche Alias, oppure PercorsoDatabase o Lettera Disco Server"};
    // The string shown passes through the same two functions that build it from the keys, so the
    // user sees the resulting name and not the raw settings.
    const std::string used = kHintPrefix + std::string("il DB utenti ") +
                             quoted(ToClientConnectionString(info.GetIBFileName()));
    // Alias is tested before the path keys, so when both are filled the hint names Alias as the
    // source.
    if (!info.Alias.empty())
        return {used + " viene da Nome Server e Alias" + in +
                ": l'alias deve essere nel databases.conf del server"};
    // Names just the keys that are filled. With only PercorsoDatabase set, the drive letter is
    // empty and the first choice applies; with only the drive letter, the second; with both, the
    // third.
    const char* keys = info.LetteraDiscoServer.empty() ? "PercorsoDatabase"
                       : info.PercorsoDatabase.empty() ? "Lettera Disco Server"
                                                       : "Lettera Disco Server e PercorsoDatabase";
    Hints hints{used + " viene da Nome Server, " + keys + in +
                ", con le regole dei percorsi Windows"};
    // A path that begins with "/" is a Linux path, which does not fit the Windows path rules used
    // with Nome Server, so the user is told of the other way to write it.
    if (!info.PercorsoDatabase.empty() && info.PercorsoDatabase.front() == '/')
        hints.push_back(kHintPrefix + std::string("per un server Linux togliere Nome Server e ") +
                        "scrivere server:percorso in PercorsoDatabase");
    return hints;
}

// The per-user parameter name under the configured heading, or the advice on where it is.
std::string userParameter(TNRVUser& user, const char* name, const std::string& settingsPath) {
    // An empty value counts as a missing parameter, so callers can rely on getting a non-empty
    // string or an exception.
    std::string value = user.GetParamVelmo(name);
    if (!value.empty()) return value;
    const std::string code = platform::toDecimal(user.CodiceUtente());
    Hints hints{kHintPrefix + std::string("l'utente ") + code + " non ha il parametro \"" + name +
                "\" sotto l'intestazione " + quoted(user.DittaUtente()) + " (Ditta nella " +
                "sezione [" + kSection + "] di " + quoted(settingsPath) + "): correggere Ditta " +
                "o i parametri dell'utente (tabella TABVELMO del DB utenti)"};
    try {
        // Collects the headings under which the same user does have the parameter, joined as "A",
        // "B". This tells a mistyped Ditta apart from a parameter that was never entered, and with
        // no such heading the extra hint is left out.
        std::string elsewhere;
        for (const std::string& heading : user.IntestazioniDelParametro(name))
            elsewhere += (elsewhere.empty() ? "" : ", ") + quoted(heading);
        if (!elsewhere.empty())
            hints.push_back(kHintPrefix + std::string("l'utente ") + code + " ha \"" + name +
                            "\" sotto " + elsewhere);
    } catch (const std::exception&) {
        // Where else it is only helps; the failure is reported all the same.
    }
    throw HintedException(std::string("Parametro \"") + name +
                              "\" non trovato nel VelmoIni dell'utente",
                          std::move(hints));
}

}  // namespace

// First step of the start-up. It leaves FNRVUser connected, with its user code and heading set,
// and FCompressioneRete read from the settings; ConnettiArchivi depends on all of these.
void TReportPlimComponent::ConnettiUtente() {
    const std::string settingsPath = FProgramDirectory + kSettingsFileName;
    if (!platform::fileExists(settingsPath))
        throw platform::Exception("File \"" + settingsPath + "\" non trovato");

    std::int32_t utente = 0;
    std::string ditta;
    {
        // The settings object lives only in this block, so it is gone before LoadFromIniFile reads
        // the same path. The two values needed later are declared outside for that reason.
        const platform::IniFile settings(settingsPath);
        utente = settings.readInteger(kSection, "Utente", 0);
        ditta = settings.readString(kSection, "Ditta", "");
        // Optional: 0 sends the traffic with a server uncompressed.
        FCompressioneRete = settings.readInteger(kSection, "CompressioneRete", 1) != 0;
        // A missing key, a value that is not a number and a written 0 all arrive here as 0. Only
        // on failure does userSettingsHints read the keys again to tell them apart.
        if (utente == 0 || ditta.empty())
            throw HintedException(std::string("Configurazione di \"") + kSettingsFileName +
                                      "\" errata o incompleta",
                                  userSettingsHints(settings, settingsPath));
    }

    TDBConnectionInfo userDatabase;
    userDatabase.LoadFromIniFile(settingsPath, kSection);

    FNRVUser = FOwned.create<TNRVUser>();
    // Set before ConnettiDB, as with the warehouse connections, so that the choice is known when
    // the connection is opened.
    FNRVUser->DBUser().setWireCompression(FCompressioneRete);
    // The installation's own message separates the two parts with a bare CR.
    connectWrapped("Fallita connessione USER.FDB", "\r",
                   [&] { FNRVUser->ConnettiDB(userDatabase); },
                   [&] { return userDatabaseHints(userDatabase, settingsPath); });

    try {
        // Needs the user database to be open. Any exception from the call is reported as an
        // unknown user code, and its own text is not passed on.
        FNRVUser->SetCodiceUtente(utente);
    } catch (const std::exception&) {
        throw HintedException("Utente " + platform::toDecimal(utente) +
                                  " non trovato nello USER.FDB (\"" +
                                  userDatabase.GetIBFileName() + "\")",
                              {kHintPrefix + std::string("Utente=") + platform::toDecimal(utente) +
                               " nella sezione [" + kSection + "] di " + quoted(settingsPath) +
                               " deve essere il codice di un utente della tabella UTENTI"});
    }
    // The per-user parameters are read under the configured company, not the stored one.
    FNRVUser->SetDittaUtente(ditta);
}

// Needs ConnettiUtente to have run. Brevan has to be opened before CRM, because the path of CRM is
// read from a table in Brevan, whereas the paths of Brevan and Cormel both come from the user's
// parameters. A failure at one database stops the sequence, so the later ones are not tried.
void TReportPlimComponent::ConnettiArchivi() {
    const std::string heading = quoted(FNRVUser->DittaUtente());
    const std::string user = platform::toDecimal(FNRVUser->CodiceUtente());
    const std::string settingsPath = FProgramDirectory + kSettingsFileName;
    const std::string brevan = userParameter(*FNRVUser, "Archivio", settingsPath);
    connectArchive(FOwned, brevan, "Impossibile connettersi al DB Brevan", FCompressioneRete,
                   FDBBrevan, FTransactionBrevan,
                   "\"Archivio\" dell'utente " + user + " sotto l'intestazione " + heading);

    const std::string cormel = userParameter(*FNRVUser, "Archiviosol", settingsPath);
    connectArchive(FOwned, cormel, "Impossibile connettersi al DB Cormel", FCompressioneRete,
                   FDBCormel, FTransactionCormel,
                   "\"Archiviosol\" dell'utente " + user + " sotto l'intestazione " + heading);

    // The parameter table works on the Brevan connection, so it is created only once that
    // connection is open. LeggiParametriExport uses it as well.
    FNRVTabX = FOwned.create<TNRVTabX>();
    FNRVTabX->SetDatabase(FDBBrevan);

    // This path belongs to the installation and not to the user, so it is looked up in TABX and an
    // empty value gets TABX advice.
    const std::string crm = FNRVTabX->GetParametroTesto("ArchivioCRM", 0);
    if (crm.empty())
        throw HintedException("Archivio CRM non configurato nella linea Brevan",
                              {EmptyTabXHint("ArchivioCRM", "il DB CRM", *FDBBrevan)});
    connectArchive(FOwned, crm, "Impossibile connettersi al DB CRM", FCompressioneRete,
                   FDBCRM, FTransactionCRM,
                   "\"ArchivioCRM\" della tabella TABX del DB Brevan " +
                       quoted(FDBBrevan->databaseName()));
}

// Needs the archives connected and FLogT already created, since the depositor is stored in the
// run's record. The directory is checked first, so an installation with several gaps reports them
// one start at a time.
void TReportPlimComponent::LeggiParametriExport() {
    FExpDir = FNRVTabX->GetParametroTesto("ReportPlimAutoExpDir", 0);
    if (FExpDir.empty())
        throw HintedException("Directory export files export PLIM automatico non impostata",
                              {EmptyTabXHint("ReportPlimAutoExpDir", "la directory export",
                                             *FDBBrevan)});
    // The directory is looked for from the machine that runs the program, which need not be the
    // one where the database server is.
    if (!platform::directoryExists(FExpDir))
        throw HintedException(
            "Directory export files \"" + FExpDir + "\" export PLIM automatico non trovata",
            {kHintPrefix + std::string("la directory del parametro \"ReportPlimAutoExpDir\" ") +
             "della tabella TABX del DB Brevan " + quoted(FDBBrevan->databaseName()) +
             " non esiste su questa macchina: crearla o correggere il parametro"});

    // The value is tested after it has been stored, so the check applies to the depositor as the
    // run's record holds it.
    FLogT->SetDepositante(FNRVTabX->GetParametroTesto("ExpColliDepositante", 0));
    if (FLogT->Depositante().empty())
        throw HintedException("\"Depositante\" non settato nella finestra di export",
                              {EmptyTabXHint("ExpColliDepositante", "il depositante",
                                             *FDBBrevan)});

    // Unlike the directory and the depositor, the prefix may be empty and is not checked.
    FFilePrefix = FNRVTabX->GetParametroTesto("ReportPlimAutoFilePrefix", 0);
}
