/*
 * Chooses advice for a failed run by the error's type and, for platform errors, by the text of its
 * message. HintsFor makes the choice and may read the Brevan database through the component to do
 * so; NoteHints and WriteHints only deliver its lines, to the progress or to a stream.
 * CredentialHints, EmptyTabXHint and GeneratorFixHint build lines for more specific causes. Since
 * messages are matched as text, rewording one where it is raised makes its advice disappear
 * without an error.
 */
#include "run/Hints.h"

#include <cstdlib>
#include <string_view>

#include "run/Interruption.h"
#include "run/Progress.h"
#include "run/ReportPlimComponent.h"
#include "history/RunIdGenerator.h"
#include "cli/TerminalText.h"
#include "db/Connection.h"
#include "db/Error.h"

namespace {

// substr cuts its length to what the text holds, so a text shorter than the start compares
// unequal.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The header's insert refused on its key: the id drawn from the generator is taken.
bool headerKeyRefused(const std::string& message) {
    // Both parts are needed: the first ties the failure to the header's insert, the second to a
    // taken key. A key refused elsewhere, or a header refused for another reason, says nothing
    // about the generator.
    return startsWith(message, "Errore durante la storicizzazione del record master") &&
           message.find("violation of PRIMARY or UNIQUE KEY constraint") != std::string::npos;
}

std::vector<std::string> generatorHints(TReportPlimComponent* component) {
    db::Connection* brevan = component != nullptr ? component->Brevan() : nullptr;
    // The generator is read again from the database, so with no open connection there is nothing
    // to report.
    if (brevan == nullptr || !brevan->isOpen()) return {};
    const GeneratoreIdElaborazioni generatore = LeggiGeneratoreIdElaborazioni(*brevan);
    std::vector<std::string> hints{kHintPrefix + std::string("l'id dell'elaborazione, preso dal ") +
                                   "generatore, è già usato in LOGREPORTPLIMT (generatore " +
                                   DescriviGeneratore(generatore) + ")"};
    // The corrective command is added only when the generator is found to be behind; otherwise the
    // first line stands alone.
    if (generatore.indietro()) hints.push_back(GeneratorFixHint(generatore, *brevan));
    return hints;
}

// The parcel query's own checks, by their messages.
std::vector<std::string> switchHints(const std::string& message, TReportPlimComponent* component) {
    db::Connection* brevan = component != nullptr ? component->Brevan() : nullptr;
    if (brevan == nullptr) return {};
    const std::string where =
        " nella tabella TABX del DB Brevan \"" + brevan->databaseName() + "\"";
    // The whole message is compared, so even a changed space or quote leads to the empty result at
    // the end.
    if (message == "Check \"Filtri per export Mirvo\" non settato nella finestra di export")
        return {kHintPrefix + std::string("il parametro \"ExpColliFiltriMirvo\"") + where +
                " deve valere esattamente 1"};
    if (message == "Nessun filtro per export Mirvo settato nella finestra di export")
        return {kHintPrefix + std::string("almeno uno dei parametri \"ExpColliSellable\", ") +
                "\"ExpColliUnsellable\", \"ExpColliRSStock\", \"ExpColliUnidentified\", " +
                "\"ExpColliWaitingToShip\", \"ExpColliShipped\"" + where +
                " deve valere esattamente 1"};
    return {};
}

std::vector<std::string> hintsOf(std::exception_ptr error, TReportPlimComponent* component) {
    if (!error) return {};
    try {
        // Once a stop signal is recorded this throws Interrupted in place of the original error,
        // so whatever a step raised while stopping gives no advice. Interrupted and
        // HintedException derive from platform::Exception, so their handlers must stay ahead of
        // its own.
        std::rethrow_exception(interruption::reportedError(error));
    } catch (const interruption::Interrupted&) {
        return {};
    } catch (const HintedException& e) {
        return e.hints();
    } catch (const platform::Exception& e) {
        // The key check comes first; what it does not recognise is tried against the messages of
        // the parcel query.
        if (headerKeyRefused(e.message())) return generatorHints(component);
        return switchHints(e.message(), component);
    } catch (...) {
    }
    return {};
}

}  // namespace

std::vector<std::string> HintsFor(std::exception_ptr error,
                                  TReportPlimComponent* component) noexcept {
    try {
        return hintsOf(error, component);
    } catch (...) {
        // Advice that cannot be had (the database gone, no memory) is left out.
        return {};
    }
}

std::vector<std::string> CredentialHints(const std::exception& cause) {
    // The server gives one text for a wrong password, an unknown user and no password at all.
    constexpr long kLoginRefused = 335544472;
    // The pointer form of the cast gives null for another type of exception, so a caller may pass
    // whatever it caught.
    const auto* error = dynamic_cast<const db::EIBInterBaseError*>(&cause);
    if (error == nullptr || error->ibErrorCode() != kLoginRefused) return {};
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    // An empty ISC_USER is described like an unset one, as the default user.
    std::string hint = kHintPrefix + std::string("accesso rifiutato all'utente database \"") +
                       db::Credentials::fromEnvironment().userName + "\" (" +
                       (user != nullptr && *user != '\0' ? "da ISC_USER"
                                                         : "predefinito, ISC_USER non impostata") +
                       "): ";
    // Unset, empty and set are told apart here because the server's answer does not do it. The
    // password's value never enters the text.
    if (password == nullptr)
        hint += "ISC_PASSWORD non è impostata nell'ambiente del programma";
    else if (*password == '\0')
        hint += "ISC_PASSWORD è impostata ma vuota";
    else
        hint += "ISC_PASSWORD è impostata (il valore non viene mostrato): verificare che l'utente "
                "esista sul server e che la password sia la sua";
    return {hint};
}

std::string GeneratorFixHint(const GeneratoreIdElaborazioni& generatore,
                             const db::Connection& brevan) {
    // Only text for a person to run: nothing is executed here.
    return kHintPrefix + std::string("portare il generatore all'id più alto memorizzato, con il ") +
           "programma fermo, sul DB Brevan \"" + brevan.databaseName() + "\": " +
           ComandoCorrezioneGeneratore(generatore) + "; COMMIT;";
}

// Both name and what are joined into a string, so neither may be null.
std::string EmptyTabXHint(const char* name, const char* what, const db::Connection& brevan) {
    return kHintPrefix + std::string("il parametro \"") + name + "\" (" + what +
           ") manca o è vuoto nella tabella TABX del DB Brevan \"" + brevan.databaseName() +
           "\" (riga con UTENTE vuoto)";
}

void NoteHints(Progress* progress, std::exception_ptr error,
               TReportPlimComponent* component) noexcept {
    // Tested before HintsFor, so that without progress the database is not queried for lines
    // nobody would see.
    if (progress == nullptr) return;
    for (const std::string& hint : HintsFor(error, component)) progress->note(hint);
}

void WriteHints(std::FILE* out, std::exception_ptr error,
                TReportPlimComponent* component) noexcept {
    // Building a line can throw, and an exception leaving a noexcept function would end the
    // program; the remaining advice is dropped instead.
    try {
        for (const std::string& hint : HintsFor(error, component)) {
            const std::string line = forTerminal(hint) + "\n";
            std::fwrite(line.data(), 1, line.size(), out);
        }
        std::fflush(out);
    } catch (...) {
    }
}
