#pragma once
// The outcome for monitoring: a metrics file in the text format that the node exporter's textfile
// collector reads, named by the settings file ([CONFIG] FileMetriche; none when absent), replaced
// whole after every run, a failed one included, and after every purge of the history. A failed run
// leaves the outcome parameters and the summary file as they were; this file is where monitoring
// sees it. Writing it never changes the run's own outcome: a failure is a warning on standard
// error.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "run/Progress.h"
#include "cli/Purge.h"

class TReportPlimComponent;

namespace metrics {

// What the file tells. Timestamps are Unix seconds; what is unknown is left out of the file.
struct State {
    std::string depositante;  // the label of every sample
    std::optional<std::int64_t> runStart, runEnd;
    std::optional<bool> runSucceeded;
    std::int64_t lastSuccess = 0;  // the end of the last successful run; 0: none known
    std::optional<std::int64_t> rows, variations;
    std::optional<bool> exported;
    // The label of the phase the last run failed in; empty after a successful run.
    std::optional<std::string> failedPhase;
    std::optional<std::int64_t> historyRuns, historyRows;
    std::optional<std::int64_t> purgeEnd;
    std::optional<bool> purgeSucceeded;

    bool operator==(const State&) const = default;
};

// The label of a run's phase in reportplim_last_run_failed_phase ("avvio": before the first).
const char* PhaseLabel(std::optional<RunPhase> phase);

// The file's text (UTF-8, LF line ends), and the state read back from such a text: the figures a
// failed run does not know (the last success, the history) come from the file it replaces.
// Lines that are not the program's own samples are skipped.
std::string Format(const State& state);
State Parse(const std::string& text);

// What a run knew at its end. An empty depositante: the run failed before it knew it.
struct RunOutcome {
    std::string depositante;
    std::int64_t start = 0, end = 0;
    bool succeeded = false;
    std::optional<RunPhase> phase;  // the one it was in at the end
    std::optional<std::int64_t> rows, variations;
    bool exported = false;
    std::optional<StoricoDepositante> storico;
};
// The state after a run or a purge, from the one before. The previous figures carry over only
// for the same depositor.
State AfterRun(const State& previous, const RunOutcome& run);
State AfterPurge(const State& previous, const std::string& depositante, std::int64_t end,
                 bool succeeded, const std::optional<StoricoDepositante>& storico);

// The metrics file that the settings file names, empty when none; a relative path is taken from
// the settings file's folder.
std::string MetricsFile(const std::string& settingsPath);

std::int64_t Now();

// For the entry point, once the run or the purge has ended (component may be null). They never
// throw; a file that cannot be written is a line on warnings.
void RecordRun(const std::string& settingsPath, TReportPlimComponent* component,
               std::int64_t started, bool succeeded, std::FILE* warnings) noexcept;
void RecordPurge(const std::string& settingsPath, TReportPlimComponent* component,
                 bool succeeded, std::FILE* warnings) noexcept;

}  // namespace metrics
