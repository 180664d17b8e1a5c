// ReportPlim: the periodic parcel report of one depositor. Without arguments, as a scheduler
// starts it: exit code 0 after a successful run, 1 after a failed one, whose error report is the
// only output (standard error stays empty unless it is a terminal). The options (--help) add
// help, the version, a check of the set-up and progress on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/BuildInfo.h"
#include "cli/Check.h"
#include "cli/CommandLine.h"
#include "cli/ErrorReport.h"
#include "cli/PastRuns.h"
#include "run/Interruption.h"
#include "run/Leftovers.h"
#include "run/Metrics.h"
#include "run/Progress.h"
#include "cli/Purge.h"
#include "run/ReportPlimComponent.h"
#include "cli/TerminalText.h"
#include "run/RunGuard.h"
#include "run/Hints.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Regional.h"

namespace {

// Whoever reads standard output (a scheduler, a script) takes everything on it for the error
// report, so the report gets a private copy of the descriptor and standard output itself is
// pointed at the null device: nothing that a library might print can slip in.
std::FILE* reserveStandardOutput() {
    const int report = ::dup(STDOUT_FILENO);
    if (report < 0) return nullptr;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    std::FILE* out = ::fdopen(report, "wb");
    if (out == nullptr) ::close(report);
    return out;
}

// For the benchmark only: REPORTPLIM_STATS names a file that receives the access layer's
// counters and the run's sizes. Never standard output, which belongs to the error report.
void writeStatistics(const TReportPlimComponent* component) {
    const char* path = std::getenv("REPORTPLIM_STATS");
    if (path == nullptr || *path == '\0') return;
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return;
    const TLogReportPlimTData* header = component != nullptr ? component->LogT() : nullptr;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(out, "executions=%llu\nprepares=%llu\nparcels=%d\nvariations=%d\nmaxrss_kb=%ld\n",
                 static_cast<unsigned long long>(db::Statement::totalExecutions()),
                 static_cast<unsigned long long>(db::Statement::totalPrepares()),
                 header != nullptr ? header->NumeroRecordTot() : 0,
                 header != nullptr ? header->NumeroRecordVariaz() : 0, usage.ru_maxrss);
    // The Brevan database's page writes since it was opened: in-process (embedded), this run's.
    db::Connection* brevan = component != nullptr ? component->Brevan() : nullptr;
    if (brevan != nullptr && brevan->isOpen()) {
        try {
            db::Transaction transaction(*brevan);
            transaction.start();
            db::Statement pageWrites(*brevan, transaction);
            pageWrites.setSql("SELECT MON$PAGE_WRITES FROM MON$IO_STATS WHERE MON$STAT_GROUP = 0");
            pageWrites.execute();
            if (!pageWrites.eof())
                std::fprintf(out, "page_writes=%lld\n",
                             static_cast<long long>(pageWrites.field(0u).asInt64()));
            pageWrites.close();
            transaction.rollback();
        } catch (const std::exception&) {
        }
    }
    std::fclose(out);
}

std::string settingsPath() {
    return platform::executableDirectory() + "ParametriReportPlim.ini";
}

// A line that matters whoever started the program (a report put in place or kept, a stop that
// came after the run was stored): among the progress lines when they are shown, otherwise a line
// of its own on standard error.
void notice(Progress* progress, const std::string& line) {
    if (progress != nullptr) {
        progress->note(line);
        return;
    }
    const std::string bytes = forTerminal(line + "\n");
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// Leftover temporary files of earlier runs, before this run's own work and only while it holds
// the guard, so that no run of the depositor is writing one: a stored run's report is put in
// place when its name is free, the remains of runs never stored are removed, and the rest is
// shown with progress on.
void handleLeftovers(TReportPlimComponent& component, Progress* progress) {
    const std::vector<TemporaryLeftover> leftovers =
        FindLeftovers(*component.Brevan(), component.ExpDir(), component.FilePrefix());
    const std::vector<std::string> placed = PlaceReports(component.ExpDir(), leftovers);
    const std::vector<std::string> removed = RemoveRemains(component.ExpDir(), leftovers);
    const auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const TemporaryLeftover& leftover : leftovers) {
        if (among(placed, leftover.fileName))
            notice(progress, "File temporaneo " + leftover.fileName +
                                 ": relazione completa dell'elaborazione memorizzata con id " +
                                 std::to_string(leftover.storedRunId) + ", rinominato in " +
                                 leftover.reportName);
        else
            noteProgress(progress, DescribeLeftover(leftover) +
                                       (among(removed, leftover.fileName) ? " (eliminato)" : ""));
    }
}

// Once the run is stored and exported, a stop does not fail it; only its outcome records are
// left to write. When they cannot be, the report says what the run did all the same.
void recordStoredRun(TReportPlimComponent& component, Progress* progress) {
    try {
        component.RegistraOperazione();
    } catch (const std::exception& error) {
        const auto* lost = dynamic_cast<const db::EIBInterBaseError*>(&error);
        if (interruption::signalNumber() == 0 && (lost == nullptr || !lost->connectionLost()))
            throw;
        throw platform::Exception("Elaborazione memorizzata ed esportata nel file \"" +
                                  component.NomeFileCSV() +
                                  "\", ma il suo esito non e' stato registrato\r\n" +
                                  error.what());
    }
    if (const int signal = interruption::signalNumber(); signal != 0)
        notice(progress, "Segnale " + interruption::describe(signal) +
                             " arrivato dopo che l'elaborazione era stata memorizzata ed "
                             "esportata: elaborazione completata");
}

// The job. Progress goes to standard error only when progress is not null.
int runJob(std::FILE* report, Progress* progress) {
    const std::int64_t started = metrics::Now();
    int exitCode = 0;
    std::unique_ptr<RunGuard> guard;
    std::unique_ptr<TReportPlimComponent> component;
    try {
        // The code page and separators hold for the whole run, the error report included.
        platform::setRegional(platform::loadRegional(settingsPath()));
        component = std::make_unique<TReportPlimComponent>();
        component->SetProgress(progress);
        reportPhase(progress, RunPhase::Connecting);
        component->Initialize();
        interruption::check();
        guard = std::make_unique<RunGuard>(component->Brevan()->databaseName(),
                                           component->LogT()->Depositante(),
                                           "Elaborazione non avviata",
                                           component->Brevan()->wireCompression());
        handleLeftovers(*component, progress);
        component->Prepare();
        interruption::check();
        guard->confirm();
        if (component->LogT()->NumeroRecordVariaz() > 0) component->Exec();
        if (!component->RunStored()) interruption::check();
        reportPhase(progress, RunPhase::Recording);
        if (component->RunStored())
            recordStoredRun(*component, progress);
        else
            component->RegistraOperazione();
        if (progress != nullptr) {
            const TLogReportPlimTData& header = *component->LogT();
            progress->finished({header.Depositante(), header.NumeroRecordTot(),
                                header.NumeroRecordVariaz(),
                                component->EsitoExpAvvenuto() ? component->NomeFileCSV() : ""});
        }
    } catch (...) {
        exitCode = 1;
        // A stop reported in place of the error it caused, unless the run was stored by then.
        const bool stored = component != nullptr && component->RunStored();
        if (report != nullptr)
            writeErrorReport(stored ? std::current_exception()
                                    : interruption::reportedError(std::current_exception()),
                             report);
        NoteHints(progress, std::current_exception(), component.get());
        if (component != nullptr && !component->CsvKeptAt().empty())
            notice(progress, "Risposta al commit dell'elaborazione persa con la connessione: il "
                             "file completo resta come " + component->CsvKeptAt() +
                             "; la prossima elaborazione lo rinomina se l'elaborazione risulta "
                             "memorizzata, altrimenti lo elimina");
        if (progress != nullptr) progress->failed();
    }
    metrics::RecordRun(settingsPath(), component.get(), started, exitCode == 0, stderr);
    writeStatistics(component.get());
    component.reset();
    guard.reset();  // after every transaction of the run has ended
    return exitCode;
}

// --purge-history DAYS: the depositor's runs older than DAYS removed, the last one kept.
int runPurge(std::FILE* report, Progress* progress, int days) {
    int exitCode = 0;
    std::unique_ptr<RunGuard> guard;
    std::unique_ptr<TReportPlimComponent> component;
    try {
        platform::setRegional(platform::loadRegional(settingsPath()));
        component = std::make_unique<TReportPlimComponent>();
        reportPhase(progress, RunPhase::Connecting);
        component->Initialize();
        interruption::check();
        const std::string depositante = component->LogT()->Depositante();
        guard = std::make_unique<RunGuard>(component->Brevan()->databaseName(), depositante,
                                           "Pulizia dello storico non avviata",
                                           component->Brevan()->wireCompression());
        reportPhase(progress, RunPhase::Purging);
        const EsitoPulizia esito = PurgeHistory(*component->Brevan(), depositante, days,
                                                platform::nowLocal(), *guard, progress);
        if (progress != nullptr)
            progress->note(FormatEsitoPulizia(depositante, esito) + ", " + progress->elapsed());
    } catch (...) {
        exitCode = 1;
        if (report != nullptr)
            writeErrorReport(interruption::reportedError(std::current_exception()), report);
        NoteHints(progress, std::current_exception(), component.get());
        if (progress != nullptr) progress->failed();
    }
    metrics::RecordPurge(settingsPath(), component.get(), exitCode == 0, stderr);
    component.reset();
    guard.reset();
    return exitCode;
}

// --check: the items on standard output in the configured code page, or the error report a run
// would print for the same installation and the advice on standard error.
int runCheck(std::FILE* report) {
    int exitCode = 0;
    std::unique_ptr<TVerificaComponent> check;
    try {
        platform::setRegional(platform::loadRegional(settingsPath()));
        check = std::make_unique<TVerificaComponent>();
        const std::string listing =
            forTerminal(FormatVerifica(check->Verifica(), platform::regional()));
        if (report != nullptr) {
            std::fwrite(listing.data(), 1, listing.size(), report);
            std::fflush(report);
        }
    } catch (...) {
        exitCode = 1;
        if (report != nullptr)
            writeErrorReport(interruption::reportedError(std::current_exception()), report);
        WriteHints(stderr, std::current_exception(), check.get());
    }
    check.reset();
    return exitCode;
}

// --history and --export-run: what they tell on standard output in the terminal's character
// set, or the error report. They only read the databases.
int runPastRuns(std::FILE* report, const CommandLine& options) {
    int exitCode = 0;
    std::unique_ptr<TElaborazioniComponent> component;
    try {
        platform::setRegional(platform::loadRegional(settingsPath()));
        component = std::make_unique<TElaborazioniComponent>();
        std::string text;
        if (options.mode == CommandMode::History) {
            auto runs = component->Elaborazioni(options.historyCount);
            AnnotaConservazione(runs, platform::nowLocal());
            text = FormatElaborazioni(component->LogT()->Depositante(), runs, platform::regional());
        } else {
            text = "File esportato: " +
                   component->RiesportaElaborazione(options.runId, options.targetDirectory) + "\n";
        }
        if (report != nullptr) {
            const std::string bytes = forTerminal(text);
            std::fwrite(bytes.data(), 1, bytes.size(), report);
            std::fflush(report);
        }
    } catch (...) {
        exitCode = 1;
        if (report != nullptr)
            writeErrorReport(interruption::reportedError(std::current_exception()), report);
    }
    component.reset();
    return exitCode;
}

// Help and version print and return at once: nothing is read, nothing is connected.
int printText(const std::string& text) {
    const std::string bytes = forTerminal(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    detectTerminalCharset();
    CommandLine options;
    try {
        options = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (options.mode == CommandMode::Help) return printText(usageText());
    if (options.mode == CommandMode::Version)
        return printText(std::string("ReportPlim ") + buildinfo::version + " (revisione " +
                         buildinfo::revision + ")\n");
    if (options.mode == CommandMode::CsvColumns) {
        // For scripts: UTF-8 whatever the locale.
        const std::string text = csvColumnsText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Before anything starts a thread: every thread, the client library's too, inherits the
    // blocked stop signals, which only the watch takes.
    interruption::watchStopSignals();
    // A reader that went away must not turn a failed run into a killed one.
    std::signal(SIGPIPE, SIG_IGN);
    std::FILE* report = reserveStandardOutput();

    int exitCode = 0;
    if (options.mode == CommandMode::Check) {
        exitCode = runCheck(report);
    } else if (options.mode == CommandMode::History || options.mode == CommandMode::ExportRun) {
        exitCode = runPastRuns(report, options);
    } else {
        // Cron mails whatever a job writes: without a terminal, only --verbose asks for it.
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        std::unique_ptr<Progress> progress;
        if (terminal || options.verbose) progress = std::make_unique<Progress>(stderr, terminal);
        if (options.mode == CommandMode::PurgeHistory)
            exitCode = runPurge(report, progress.get(), options.purgeDays);
        else
            exitCode = runJob(report, progress.get());
    }
    db::shutdownClient();
    if (report != nullptr) std::fclose(report);
    return exitCode;
}
