/*
 * Turns the program's arguments into a CommandLine value and supplies the texts printed for --help
 * and --csv-columns. parseCommandLine walks the arguments once from left to right: an option that
 * takes a value consumes the argument after it, and a local helper or ParsePurgeDays checks
 * counts, ids and days. At most one mode is accepted, while --verbose combines with any of them.
 * Whatever cannot be taken ends the parse with a UsageError, so a caller never sees a half-filled
 * result. Nothing is printed or run here.
 */
#include "cli/CommandLine.h"

#include <string_view>

#include "csv/CsvFormat.h"
#include "cli/Purge.h"

namespace {

// Starts with a blank because it is appended straight after the message. Being a plain char
// pointer, it needs a std::string on the other side of the +, hence the std::string(...) around
// some literals below.
const char* const kSeeHelp = " (vedere ReportPlim --help)";
// Listed in the error for two modes and kept by hand, so a new mode has to be added here as well
// as in modeOption. --csv-columns is accepted but not named, as in the help.
const char* const kModes = "--help, --version, --check, --history, --export-run e --purge-history";

const char* modeOption(CommandMode mode) {
    switch (mode) {
        case CommandMode::Help: return "--help";
        case CommandMode::Version: return "--version";
        case CommandMode::Check: return "--check";
        case CommandMode::History: return "--history";
        case CommandMode::ExportRun: return "--export-run";
        case CommandMode::PurgeHistory: return "--purge-history";
        case CommandMode::CsvColumns: return "--csv-columns";
        // Run has no option of its own. The caller asks only for a mode already set by an option,
        // so the empty string does not reach a message.
        case CommandMode::Run: break;
    }
    return "";
}

// A positive decimal number that fits an int, digits only (no sign, no blanks).
bool parseCount(std::string_view text, std::int32_t& value) {
    // Ten digits are the length of 2147483647, and the limit also keeps the sum below far from
    // overflowing a long long. Leading zeros count towards it: "0000000005" gives 5, but one more
    // zero is refused.
    if (text.empty() || text.size() > 10) return false;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // Ten digits can still be too large for an int: "2147483648" passes the length test and is
    // stopped here. The output is written only after this, so a refused text leaves the caller's
    // value as it was.
    if (number < 1 || number > 2147483647) return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

// "-5" is a wrong count rather than an option.
bool looksLikeOption(std::string_view text) {
    // After --history, "-v" and "--check" are left for the next turn of the loop, while "-5" and a
    // lone "-" are taken as the count and refused by parseCount.
    return text.size() > 1 && text[0] == '-' && !(text[1] >= '0' && text[1] <= '9');
}

UsageError unknownArgument(std::string_view argument) {
    return UsageError("ReportPlim: argomento non riconosciuto \"" + std::string(argument) + "\"" +
                      kSeeHelp);
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    bool targetGiven = false;
    // Starts after the program name; with no arguments the loop does not run and the defaults
    // stand, which is mode Run.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasNext = i + 1 < argc;
        CommandMode mode = CommandMode::Run;
        if (argument == "--help" || argument == "-h")
            mode = CommandMode::Help;
        else if (argument == "--version")
            mode = CommandMode::Version;
        else if (argument == "--check")
            mode = CommandMode::Check;
        else if (argument == "--history") {
            mode = CommandMode::History;
            // The count is optional: whatever follows is taken for it unless it is an option.
            std::int32_t count = 0;
            if (hasNext && !looksLikeOption(argv[i + 1])) {
                if (!parseCount(argv[i + 1], count))
                    throw UsageError("ReportPlim: numero di elaborazioni non valido \"" +
                                     std::string(argv[i + 1]) + "\" dopo --history" + kSeeHelp);
                result.historyCount = count;
                // Steps over the consumed count; otherwise the next turn would reject it as an
                // unknown argument.
                ++i;
            }
        } else if (argument == "--export-run") {
            mode = CommandMode::ExportRun;
            if (!hasNext)
                throw UsageError(std::string("ReportPlim: --export-run vuole l'id di un'elaborazione") +
                                 kSeeHelp);
            if (!parseCount(argv[i + 1], result.runId))
                throw UsageError("ReportPlim: id di elaborazione non valido \"" +
                                 std::string(argv[i + 1]) + "\" dopo --export-run" + kSeeHelp);
            ++i;
        } else if (argument == "--to") {
            // An empty directory is refused because an empty targetDirectory already means the
            // export directory.
            if (!hasNext || std::string_view(argv[i + 1]).empty())
                throw UsageError(std::string("ReportPlim: --to vuole una directory") + kSeeHelp);
            if (targetGiven)
                throw UsageError(std::string("ReportPlim: --to ripetuto") + kSeeHelp);
            targetGiven = true;
            result.targetDirectory = argv[++i];
            // Options that are not modes skip the check at the end of the loop body, so they can
            // stand before or after the mode.
            continue;
        } else if (argument == "--purge-history") {
            mode = CommandMode::PurgeHistory;
            if (i + 1 >= argc)
                throw UsageError(
                    "ReportPlim: \"--purge-history\" vuole il numero di giorni da conservare" +
                    std::string(kSeeHelp));
            const std::string days = argv[++i];
            // Not parseCount, which refuses 0: here 0 days is a valid value.
            if (!ParsePurgeDays(days, result.purgeDays))
                throw UsageError("ReportPlim: \"--purge-history " + days +
                                 "\": i giorni sono un numero intero da 0 in su" + kSeeHelp);
        } else if (argument == "--csv-columns") {
            mode = CommandMode::CsvColumns;
        } else if (argument == "--verbose" || argument == "-v") {
            result.verbose = true;
            continue;
        } else {
            throw unknownArgument(argument);
        }
        // Which of two modes was meant cannot be guessed, not even for the same one twice.
        if (result.mode != CommandMode::Run)
            throw UsageError("ReportPlim: \"" + std::string(argument) + "\" dopo \"" +
                             modeOption(result.mode) + "\": si usa una sola fra " + kModes +
                             kSeeHelp);
        // Reached after the option's value has been parsed, so in "--check --export-run x" the bad
        // id is reported rather than the clash of modes.
        result.mode = mode;
    }
    // Tested only after the loop, since --to may come before --export-run on the line.
    if (targetGiven && result.mode != CommandMode::ExportRun)
        throw UsageError(std::string("ReportPlim: --to si usa soltanto con --export-run") +
                         kSeeHelp);
    return result;
}

// The 20 given for --history repeats the default of CommandLine::historyCount, so the two must
// change together.
std::string usageText() {
    return "Uso: ReportPlim [--verbose]\n"
           "     ReportPlim --check [--verbose]\n"
           "     ReportPlim --history [N]\n"
           "     ReportPlim --export-run ID [--to DIRECTORY]\n"
           "     ReportPlim --purge-history GIORNI [--verbose]\n"
           "     ReportPlim -h | --help | --version\n"
           "\n"
           "Senza argomenti esegue l'elaborazione del report PLIM del depositante, come la\n"
           "lancia lo scheduler: legge ParametriReportPlim.ini dalla cartella del programma,\n"
           "memorizza l'elaborazione ed esporta il file CSV se i colli sono cambiati.\n"
           "Codice di uscita 0 se riuscita, 1 se fallita; in caso di errore lo standard output\n"
           "contiene soltanto il messaggio d'errore.\n"
           "\n"
           "Opzioni:\n"
           "  --check        verifica l'installazione senza elaborare: legge le impostazioni,\n"
           "                 si connette ai database, controlla i parametri di export e la\n"
           "                 directory di export, poi stampa cosa userebbe l'elaborazione.\n"
           "                 Non scrive nulla. Codice di uscita 0 se tutto è a posto, 1 con\n"
           "                 il messaggio d'errore che darebbe l'elaborazione.\n"
           "  --history [N]  le ultime N elaborazioni memorizzate del depositante (20 se N\n"
           "                 manca), dalla più recente: id, data e ora, colli, variazioni,\n"
           "                 nome del file CSV e una barra delle variazioni. Non scrive nulla.\n"
           "  --export-run ID [--to DIRECTORY]\n"
           "                 riscrive il file CSV dell'elaborazione memorizzata ID, con lo\n"
           "                 stesso nome e gli stessi byte, nella directory di export o in\n"
           "                 DIRECTORY. Non sovrascrive un file esistente e non modifica i\n"
           "                 database né il file di esito.\n"
           "  --purge-history GIORNI\n"
           "                 rimuove dallo storico le elaborazioni memorizzate del depositante\n"
           "                 più vecchie di GIORNI giorni; conserva sempre l'ultima, con cui\n"
           "                 si confronta la prossima elaborazione. Non parte mentre è in corso\n"
           "                 un'elaborazione dello stesso depositante.\n"
           "  -v, --verbose  fasi, avanzamento e riepilogo su standard error anche quando non è\n"
           "                 un terminale (per esempio nel journal di systemd)\n"
           "  -h, --help     questo testo\n"
           "  --version      versione e revisione del programma\n"
           "\n"
           "Su un terminale le fasi e l'avanzamento compaiono su standard error anche senza\n"
           "--verbose. Argomenti errati: codice di uscita 2.\n"
           "Credenziali dei database: variabili d'ambiente ISC_USER e ISC_PASSWORD.\n";
}

std::string csvColumnsText() {
    std::string text;
    for (const csv::Column& column : csv::columns()) {
        // Both date formats share one kind, as do the three numeric ones. There is no default
        // case: a format added without a case here would give a line that starts with the tab.
        switch (column.format) {
            case csv::CellFormat::Text: text += "testo"; break;
            case csv::CellFormat::Date:
            case csv::CellFormat::DateTime: text += "data"; break;
            case csv::CellFormat::Integer:
            case csv::CellFormat::SmallInt:
            case csv::CellFormat::Double: text += "numero"; break;
        }
        text += '\t';
        text += column.heading;
        text += '\n';
    }
    return text;
}
