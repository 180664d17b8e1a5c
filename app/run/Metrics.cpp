/*
 * Keeps a text file of gauges, in the Prometheus format, about a depositor's last run, last purge
 * and stored history. RecordRun and RecordPurge find the file through the settings, read its old
 * contents with Parse, merge the new outcome in AfterRun or AfterPurge, and write the result of
 * Format. The file is thus the only memory between one process and the next, and what Format
 * writes Parse must be able to read back. Both work from the table in families(). Recording never
 * fails the caller: exceptions end here, at most with a warning.
 */
#include "run/Metrics.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "run/ReportPlimComponent.h"
#include "cli/TerminalText.h"
#include "db/Connection.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace metrics {

namespace {

// Read from the CONFIG section of the settings file; a missing or empty value turns the metrics
// off.
const char* const kKey = "FileMetriche";

// The phases that get a sample of their own, in the order written. Purging is not among them, so a
// state whose failed phase is "pulizia" would show 0 for every phase listed.
const RunPhase kRunPhases[] = {RunPhase::Connecting, RunPhase::Selecting, RunPhase::Assembling,
                               RunPhase::Comparing,  RunPhase::Exporting, RunPhase::Recording};

// One metric family: its name, its help and how a state gives its value and takes it back.
struct Family {
    // Written by Format and looked up by Parse: after a rename, the figure stored under the old
    // name is no longer read back.
    const char* name;
    const char* help;
    // No value means not known, and the family is then left out of the file altogether, header
    // included.
    std::function<std::optional<std::int64_t>(const State&)> get;
    // Called by Parse with the number read from the file.
    std::function<void(State&, std::int64_t)> set;
};

// Keeps "not known" apart from "no": an empty optional stays empty, false becomes 0, true becomes
// 1.
std::optional<std::int64_t> flag(const std::optional<bool>& value) {
    if (!value) return std::nullopt;
    return *value ? 1 : 0;
}

// Built once, at the first call. The order here is the order in the file, and a new entry is both
// written and read back without further code, provided its set undoes its get.
const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"reportplim_last_run_start_timestamp_seconds",
         "Inizio dell'ultima elaborazione, riuscita o fallita (secondi Unix)",
         [](const State& s) { return s.runStart; },
         [](State& s, std::int64_t v) { s.runStart = v; }},
        {"reportplim_last_run_end_timestamp_seconds",
         "Fine dell'ultima elaborazione, riuscita o fallita (secondi Unix)",
         [](const State& s) { return s.runEnd; },
         [](State& s, std::int64_t v) { s.runEnd = v; }},
        {"reportplim_last_run_success", "1 se l'ultima elaborazione è riuscita, 0 se è fallita",
         [](const State& s) { return flag(s.runSucceeded); },
         [](State& s, std::int64_t v) { s.runSucceeded = v != 0; }},
        {"reportplim_last_success_timestamp_seconds",
         "Fine dell'ultima elaborazione riuscita (secondi Unix; 0: nessuna nota)",
         [](const State& s) { return std::optional<std::int64_t>(s.lastSuccess); },
         [](State& s, std::int64_t v) { s.lastSuccess = v; }},
        {"reportplim_last_run_rows", "Colli, cioè righe del report, dell'ultima elaborazione",
         [](const State& s) { return s.rows; }, [](State& s, std::int64_t v) { s.rows = v; }},
        {"reportplim_last_run_variations",
         "Variazioni dell'ultima elaborazione rispetto all'ultima memorizzata prima di essa",
         [](const State& s) { return s.variations; },
         [](State& s, std::int64_t v) { s.variations = v; }},
        {"reportplim_last_run_csv_exported", "1 se l'ultima elaborazione ha esportato un file CSV",
         [](const State& s) { return flag(s.exported); },
         [](State& s, std::int64_t v) { s.exported = v != 0; }},
        // reportplim_last_run_failed_phase goes here, a sample per phase (writeFailedPhase).
        {"reportplim_history_runs", "Elaborazioni memorizzate del depositante",
         [](const State& s) { return s.historyRuns; },
         [](State& s, std::int64_t v) { s.historyRuns = v; }},
        {"reportplim_history_rows", "Righe memorizzate delle elaborazioni del depositante",
         [](const State& s) { return s.historyRows; },
         [](State& s, std::int64_t v) { s.historyRows = v; }},
        {"reportplim_last_purge_end_timestamp_seconds",
         "Fine dell'ultima pulizia dello storico, riuscita o fallita (secondi Unix)",
         [](const State& s) { return s.purgeEnd; },
         [](State& s, std::int64_t v) { s.purgeEnd = v; }},
        {"reportplim_last_purge_success",
         "1 se l'ultima pulizia dello storico è riuscita, 0 se è fallita",
         [](const State& s) { return flag(s.purgeSucceeded); },
         [](State& s, std::int64_t v) { s.purgeSucceeded = v != 0; }},
    };
    return list;
}

// Kept out of families() because it has several samples, told apart by the label "fase", and its
// state is a text and not a number.
const char* const kFailedPhase = "reportplim_last_run_failed_phase";
const char* const kFailedPhaseHelp =
    "1 per la fase in cui è fallita l'ultima elaborazione, 0 per le altre";

// A label's value as the text format wants it: the depositor comes from the installation's
// parameters and may hold any character.
std::string escapeLabel(std::string_view value) {
    std::string out;
    // A bare quote would end the label early and a bare newline would cut the sample in two. A
    // depositor A"B is written as A\"B, and parseSample turns it back.
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The help text goes in unescaped, so it must not contain a newline.
void writeHeader(std::string& out, const char* name, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " gauge\n";
}

// Three states are told apart: absent writes nothing, empty writes 0 for each phase, and a label
// writes 1 for that phase and 0 for the others.
void writeFailedPhase(std::string& out, const State& state, const std::string& label) {
    if (!state.failedPhase) return;
    writeHeader(out, kFailedPhase, kFailedPhaseHelp);
    // The label for no phase at all comes first, so a failure before the first phase has its own
    // sample.
    std::vector<const char*> labels{PhaseLabel(std::nullopt)};
    for (RunPhase phase : kRunPhases) labels.push_back(PhaseLabel(phase));
    for (const char* phase : labels)
        out += std::string(kFailedPhase) + "{" + label + ",fase=\"" + phase + "\"} " +
               (*state.failedPhase == phase ? "1" : "0") + "\n";
}

// One sample line: its name, its labels and its value; false for anything else.
bool parseSample(std::string_view line, std::string& name,
                 std::map<std::string, std::string>& labels, std::int64_t& value) {
    // The caller reuses one map for all lines, so a "fase" from the line before must not survive.
    // For x{depositante="A",fase="avvio"} 1 the results are the name x, two labels and the value
    // 1. On false the results may be half filled and must not be used.
    labels.clear();
    std::size_t at = line.find_first_of("{ ");
    if (at == std::string_view::npos) return false;
    name = std::string(line.substr(0, at));
    if (line[at] == '{') {
        ++at;
        while (at < line.size() && line[at] != '}') {
            const std::size_t equals = line.find("=\"", at);
            if (equals == std::string_view::npos) return false;
            std::string key(line.substr(at, equals - at));
            std::string text;
            at = equals + 2;
            for (; at < line.size() && line[at] != '"'; ++at) {
                // Undoes escapeLabel: n after a backslash becomes a newline, and any other
                // character stands for itself. An escaped quote is therefore consumed here and
                // does not end the value.
                if (line[at] == '\\' && at + 1 < line.size()) {
                    ++at;
                    text += line[at] == 'n' ? '\n' : line[at];
                } else {
                    text += line[at];
                }
            }
            // The text ran out before the closing quote.
            if (at >= line.size()) return false;
            labels[key] = text;
            ++at;
            if (at < line.size() && line[at] == ',') ++at;
        }
        if (at >= line.size()) return false;
        ++at;
    }
    while (at < line.size() && line[at] == ' ') ++at;
    // strtoll needs a terminated string, which a view into the file's text is not.
    const std::string number(line.substr(at));
    if (number.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an older error has to be cleared first.
    errno = 0;
    value = std::strtoll(number.c_str(), &end, 10);
    // The number must reach the end of the line: "1.5", a number followed by a timestamp, or one
    // out of range makes the line refused.
    return errno == 0 && *end == '\0';
}

// The text is put in place by commit, so an error before it leads to the warning and not to a
// partly written file under the path. With warnings null the failure stays silent.
void writeFile(const std::string& path, const std::string& text, std::FILE* warnings) noexcept {
    try {
        platform::AtomicFileWriter file(path);
        file.write(text);
        file.commit();
    } catch (const std::exception& error) {
        if (warnings == nullptr) return;
        // Preparing the warning can itself throw, and this function is noexcept.
        try {
            const std::string line =
                forTerminal("ReportPlim: file delle metriche non scritto (" +
                            std::string(error.what()) + ")\n");
            std::fputs(line.c_str(), warnings);
            std::fflush(warnings);
        } catch (...) {
        }
    }
}

// A file that is absent or cannot be opened gives an empty state, so the first recording starts
// from nothing.
State previousState(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    return Parse(text);
}

// An empty result means not known; AfterRun and AfterPurge then keep the name already in the file.
std::string depositanteOf(const TReportPlimComponent* component) {
    if (component == nullptr || component->LogT() == nullptr) return "";
    return component->LogT()->Depositante();
}

// The history as it stands once a run or a purge succeeded; after a failure the connection may
// be what failed, and the file keeps the figures it had.
std::optional<StoricoDepositante> storicoAfterSuccess(TReportPlimComponent* component,
                                                      const std::string& depositante) {
    if (component == nullptr || depositante.empty()) return std::nullopt;
    db::Connection* brevan = component->Brevan();
    if (brevan == nullptr || !brevan->isOpen()) return std::nullopt;
    // A failed query costs only the history figures; the rest of the outcome is still recorded.
    try {
        return LeggiStorico(*brevan, depositante);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// These labels are stored in the file and compared as text on the next writing. After a change of
// wording, a failure stored under the old label would match no phase.
const char* PhaseLabel(std::optional<RunPhase> phase) {
    if (!phase) return "avvio";
    switch (*phase) {
        case RunPhase::Connecting: return "connessione";
        case RunPhase::Selecting: return "selezione";
        case RunPhase::Assembling: return "composizione";
        case RunPhase::Comparing: return "confronto";
        case RunPhase::Exporting: return "esportazione";
        case RunPhase::Recording: return "registrazione";
        case RunPhase::Purging: return "pulizia";
    }
    return "";
}

std::string Format(const State& state) {
    const std::string label = "depositante=\"" + escapeLabel(state.depositante) + "\"";
    std::string out;
    for (const Family& family : families()) {
        // Puts the failed phase among the figures of the run, just ahead of the history. The
        // position hangs on this name: renaming the family without changing it here would drop the
        // group.
        if (std::string_view(family.name) == "reportplim_history_runs")
            writeFailedPhase(out, state, label);
        const std::optional<std::int64_t> value = family.get(state);
        if (!value) continue;
        writeHeader(out, family.name, family.help);
        out += std::string(family.name) + "{" + label + "} " + std::to_string(*value) + "\n";
    }
    return out;
}

// Lines that are comments, malformed, of an unknown name or without a depositor are passed over,
// so a damaged file loses only those figures.
State Parse(const std::string& text) {
    State state;
    std::string name;
    std::map<std::string, std::string> labels;
    std::int64_t value = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // Moved on before the tests below, since each of them may skip to the next line.
        start = end + 1;
        if (line.empty() || line[0] == '#' || !parseSample(line, name, labels, value)) continue;
        const auto depositante = labels.find("depositante");
        if (depositante == labels.end()) continue;
        // The last sample read decides; Format gives the same depositor to every sample it writes.
        state.depositante = depositante->second;
        if (name == kFailedPhase) {
            // Any sample of this family makes the state known, with no failed phase until one of
            // them has the value 1. If all are 0, it stays empty, as after a successful run.
            if (!state.failedPhase) state.failedPhase = "";
            if (value == 1) state.failedPhase = labels["fase"];
            continue;
        }
        for (const Family& family : families())
            if (name == family.name) family.set(state, value);
    }
    return state;
}

// The figures of the run itself are all replaced, even by unknown ones, while the last success,
// the history and the purge carry over. They do so only for the same depositor: going from A to B
// drops them, since they describe A.
State AfterRun(const State& previous, const RunOutcome& run) {
    State next;
    // An unknown name on either side counts as the same depositor, so a run that failed before
    // learning its depositor does not wipe the older figures.
    const bool sameDepositor = run.depositante.empty() || previous.depositante.empty() ||
                               run.depositante == previous.depositante;
    next.depositante = run.depositante.empty() ? previous.depositante : run.depositante;
    if (sameDepositor) {
        next.lastSuccess = previous.lastSuccess;
        next.historyRuns = previous.historyRuns;
        next.historyRows = previous.historyRows;
        next.purgeEnd = previous.purgeEnd;
        next.purgeSucceeded = previous.purgeSucceeded;
    }
    next.runStart = run.start;
    next.runEnd = run.end;
    next.runSucceeded = run.succeeded;
    // After a failure the time carried over above stays, so it still tells when a run last
    // succeeded.
    if (run.succeeded) next.lastSuccess = run.end;
    next.rows = run.rows;
    next.variations = run.variations;
    next.exported = run.exported;
    // Success stores the empty text, which is written as 0 for each phase; a failure with no phase
    // stores "avvio".
    next.failedPhase = run.succeeded ? "" : PhaseLabel(run.phase);
    // Without fresh figures, the history keeps what was carried over.
    if (run.storico) {
        next.historyRuns = run.storico->elaborazioni;
        next.historyRows = run.storico->righe;
    }
    return next;
}

State AfterPurge(const State& previous, const std::string& depositante, std::int64_t end,
                 bool succeeded, const std::optional<StoricoDepositante>& storico) {
    const bool sameDepositor = depositante.empty() || previous.depositante.empty() ||
                               depositante == previous.depositante;
    State next;
    // Unlike after a run, the whole state is carried over, because a purge says nothing about the
    // last run. For another depositor everything starts empty.
    if (sameDepositor) next = previous;
    next.depositante = depositante.empty() ? previous.depositante : depositante;
    next.purgeEnd = end;
    next.purgeSucceeded = succeeded;
    if (storico) {
        next.historyRuns = storico->elaborazioni;
        next.historyRows = storico->righe;
    }
    return next;
}

// An empty result means that no metrics are wanted. An absolute path is taken as it is; a relative
// one is put after the settings file's folder, whatever the current directory, with no separator
// added here.
std::string MetricsFile(const std::string& settingsPath) {
    if (!platform::fileExists(settingsPath)) return "";
    const std::string path = platform::IniFile(settingsPath).readString("CONFIG", kKey, "");
    if (path.empty() || path[0] == '/') return path;
    return platform::directoryOf(settingsPath) + path;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The try covers the whole body, so a failure to read the settings or the old file is dropped too,
// without a warning; only writeFile gives one.
void RecordRun(const std::string& settingsPath, TReportPlimComponent* component,
               std::int64_t started, bool succeeded, std::FILE* warnings) noexcept try {
    const std::string path = MetricsFile(settingsPath);
    if (path.empty()) return;
    RunOutcome run;
    run.depositante = depositanteOf(component);
    run.start = started;
    // Taken before the history is queried, so that the time of the query does not count as part of
    // the run.
    run.end = Now();
    run.succeeded = succeeded;
    run.phase = lastPhase();
    // The counts are the run's own once it got past the comparison; a failure after it (the
    // export, the outcome records) still had them.
    const bool counted = succeeded || run.phase == RunPhase::Exporting ||
                         run.phase == RunPhase::Recording;
    // When the run failed earlier, the counts stay unset and their families are left out of the
    // file, so figures from an older run are not shown as this one's.
    if (counted && component != nullptr && component->LogT() != nullptr) {
        run.rows = component->LogT()->NumeroRecordTot();
        run.variations = component->LogT()->NumeroRecordVariaz();
    }
    run.exported = component != nullptr && component->EsitoExpAvvenuto();
    if (succeeded) run.storico = storicoAfterSuccess(component, run.depositante);
    // The old state is read in full before writeFile replaces the file it comes from.
    writeFile(path, Format(AfterRun(previousState(path), run)), warnings);
} catch (...) {
}

// Follows the same path as RecordRun, but passes on only the purge's end, its outcome and, after a
// success, the history as the purge left it.
void RecordPurge(const std::string& settingsPath, TReportPlimComponent* component,
                 bool succeeded, std::FILE* warnings) noexcept try {
    const std::string path = MetricsFile(settingsPath);
    if (path.empty()) return;
    const std::string depositante = depositanteOf(component);
    const std::optional<StoricoDepositante> storico =
        succeeded ? storicoAfterSuccess(component, depositante) : std::nullopt;
    writeFile(path, Format(AfterPurge(previousState(path), depositante, Now(), succeeded, storico)),
              warnings);
} catch (...) {
}

}  // namespace metrics
