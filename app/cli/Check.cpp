#include "cli/Check.h"

#include <unistd.h>

#include "run/Hints.h"
#include "assembly/InterrogaColli.h"
#include "NRVTabX.h"
#include "NRVUser.h"
#include "history/RunIdGenerator.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Regional.h"

namespace {

// The check's own reads run in a transaction that is always rolled back. No wait: a check never
// queues behind another program's locks.
constexpr db::TransactionKind kReadTransaction = db::TransactionKind::SnapshotNoWait;

std::vector<std::string> situazioniAttive(const TInterrogaColli& query) {
    const struct {
        bool on;
        const char* label;
    } situations[] = {
        {query.Sellable(), "SELLABLE"},         {query.Unsellable(), "UNSELLABLE"},
        {query.RSStock(), "RS A STOCK"},        {query.Unidentified(), "UNIDENTIFIED"},
        {query.WaitingToShip(), "WAITING TO SHIP"}, {query.Shipped(), "SHIPPED"},
    };
    std::vector<std::string> labels;
    for (const auto& s : situations)
        if (s.on) labels.emplace_back(s.label);
    return labels;
}

}  // namespace

EsitoVerifica TVerificaComponent::Verifica() {
    // Every transaction of the check, the library units' own included, starts read-only: the
    // server itself refuses any write.
    struct ReadOnlyWhileChecking {
        bool before = db::readOnlyTransactions();
        ReadOnlyWhileChecking() { db::setReadOnlyTransactions(true); }
        ~ReadOnlyWhileChecking() { db::setReadOnlyTransactions(before); }
    } readOnly;
    Initialize();

    // The switches as the parcel query of a run reads and checks them; the query is never opened.
    TInterrogaColli query;
    query.SetDepositante(FLogT->Depositante());
    LeggiFiltri(*FNRVTabX, query);
    query.CheckCondizioni();

    // A run would find out only when it exports, after storing the run. Asked without creating
    // a file, so that the check leaves the directory as it was.
    if (::access(FExpDir.c_str(), W_OK | X_OK) != 0)
        throw platform::Exception("Directory export files \"" + FExpDir +
                                  "\" export PLIM automatico non scrivibile");

    // A run would find out only when an id it draws is taken, or not at all where it compares by
    // reading the runs back by id.
    const GeneratoreIdElaborazioni generatore = LeggiGeneratoreIdElaborazioni(*FDBBrevan);
    if (generatore.indietro()) {
        throw HintedException("Generatore " + DescriviGeneratore(generatore) +
                                  ": le prossime elaborazioni possono ricevere un id già usato",
                              {GeneratorFixHint(generatore, *FDBBrevan)});
    }

    EsitoVerifica esito;
    esito.fileImpostazioni = FProgramDirectory + "ParametriReportPlim.ini";
    esito.utente = FNRVUser->CodiceUtente();
    esito.ditta = FNRVUser->DittaUtente();
    esito.utenteDatabase = db::Credentials::fromEnvironment().userName;
    esito.dbUtenti = FNRVUser->DBUser().databaseName();
    esito.dbBrevan = FDBBrevan->databaseName();
    esito.dbCormel = FDBCormel->databaseName();
    esito.dbCRM = FDBCRM->databaseName();
    esito.depositante = FLogT->Depositante();
    esito.prefisso = FFilePrefix;
    esito.directoryExport = FExpDir;
    esito.situazioni = situazioniAttive(query);
    esito.ultima = LeggiUltimaElaborazione();
    esito.storico = LeggiStorico(*FDBBrevan, FLogT->Depositante());
    esito.fileTemporanei = FindLeftovers(*FDBBrevan, FExpDir, FFilePrefix);
    return esito;
}

// The run a run would compare with: the depositor's stored run with the latest DATAORA.
std::optional<UltimaElaborazione> TVerificaComponent::LeggiUltimaElaborazione() {
    db::Transaction transaction(*FDBBrevan, kReadTransaction);
    transaction.start();
    db::Statement find(*FDBBrevan, transaction);
    find.setSql(
        "SELECT FIRST 1 ID, DATAORA, NUMERORECORDTOT FROM LOGREPORTPLIMT\n"
        "WHERE DEPOSITANTE = :DEPOSITANTE\n"
        "ORDER BY DATAORA DESC");
    find.param("DEPOSITANTE").setText(FLogT->Depositante());
    find.execute();
    std::optional<UltimaElaborazione> ultima;
    if (!find.eof())
        ultima = UltimaElaborazione{find.field("ID").asInteger(),
                                    find.field("DATAORA").asDateTime(),
                                    find.field("NUMERORECORDTOT").asInteger()};
    find.close();
    transaction.rollback();
    return ultima;
}

std::string FormatVerifica(const EsitoVerifica& esito, const platform::RegionalSettings& regional) {
    std::string text;
    const auto item = [&text](const char* label, const std::string& value) {
        text += label;
        text += ": ";
        text += value;
        text += '\n';
    };
    item("File impostazioni", esito.fileImpostazioni);
    item("Utente", std::to_string(esito.utente) + ", ditta " + esito.ditta);
    item("Utente database", esito.utenteDatabase);
    item("DB utenti", esito.dbUtenti);
    item("DB Brevan", esito.dbBrevan);
    item("DB Cormel", esito.dbCormel);
    item("DB CRM", esito.dbCRM);
    item("Depositante", esito.depositante);
    item("Prefisso file", esito.prefisso.empty() ? "(nessuno)" : esito.prefisso);
    item("Directory export", esito.directoryExport);
    std::string situazioni;
    for (const std::string& label : esito.situazioni)
        situazioni += (situazioni.empty() ? "" : ", ") + label;
    item("Situazioni", situazioni);
    if (esito.ultima)
        item("Ultima elaborazione",
             "id " + std::to_string(esito.ultima->id) + ", " +
                 platform::formatMoment(esito.ultima->dataOra, regional) +
                 ", colli " + std::to_string(esito.ultima->colli));
    else
        item("Ultima elaborazione", "nessuna");
    item("Storico", FormatStorico(esito.storico));
    for (const TemporaryLeftover& leftover : esito.fileTemporanei)
        text += DescribeLeftover(leftover) + '\n';
    return text;
}
