/*
 * Writes a run's progress as text lines to a given stream and remembers, for the whole process,
 * which phase was entered last. Entering a phase closes the running count, prints the phase line
 * and, for assembly and export, starts a new count. Counted items then reach the clock only at a
 * stride that adapts to their pace, and a count is shown when its interval is over. The reporting
 * methods swallow their own exceptions, so a failed write cannot end a run.
 */
#include "run/Progress.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "cli/TerminalText.h"
#include "platform/Regional.h"

namespace {

// How far apart a count looks at the clock, and how far apart it shows itself.
constexpr double kCheckSeconds = 0.1;
constexpr double kTerminalSeconds = 0.5;
constexpr double kLogSeconds = 10.0;
// Halving happens once per check, so a stride without a ceiling could leave the count silent for
// long when a fast phase slows down.
constexpr std::uint64_t kMaxStride = std::uint64_t{1} << 20;

// Minus one means no phase yet; other values are RunPhase enumerators.
std::atomic<int> phaseEntered{-1};

}  // namespace

void recordPhase(RunPhase phase) noexcept {
    phaseEntered.store(static_cast<int>(phase));
}

std::optional<RunPhase> lastPhase() noexcept {
    // Loaded once, so that the test and the cast see the same value.
    const int phase = phaseEntered.load();
    if (phase < 0) return std::nullopt;
    return static_cast<RunPhase>(phase);
}

double Progress::monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// start_ is read through clock_, which works because the class declares clock_ before start_.
Progress::Progress(std::FILE* out, bool terminal, Clock clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)), start_(now()) {}

double Progress::now() const {
    // Calling an empty std::function would throw, so an empty clock falls back to the steady one.
    return clock_ ? clock_() : monotonicSeconds();
}

const char* Progress::phaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Connecting: return "connessione ai database";
        case RunPhase::Selecting: return "selezione dei colli";
        case RunPhase::Assembling: return "composizione delle righe";
        case RunPhase::Comparing: return "confronto con l'ultima elaborazione";
        case RunPhase::Exporting: return "esportazione del file CSV";
        case RunPhase::Recording: return "registrazione dell'esito";
        case RunPhase::Purging: return "rimozione delle elaborazioni storiche";
    }
    // Reached only by a value outside the enumerators; an empty string keeps the callers'
    // concatenations valid.
    return "";
}

std::string Progress::formatDuration(double seconds, const std::string& decimalSeparator) {
    // Written as a negation so that NaN becomes zero too, as negative values do.
    if (!(seconds > 0)) seconds = 0;
    char text[32];
    // From 59.95 the tenths would round to "60,0 s"; 59.94 still gives "59,9 s", while 59.96 goes
    // on to "1:00".
    if (seconds < 59.95) {
        const long tenths = std::lround(seconds * 10);
        std::snprintf(text, sizeof text, "%ld%s%ld s", tenths / 10, decimalSeparator.c_str(),
                      tenths % 10);
        return text;
    }
    // Rounded before it is split, so 119.6 gives "2:00" and never "1:60".
    const long whole = std::lround(seconds);
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    return text;
}

void Progress::writeLine(const std::string& text) {
    std::fputs(forTerminal(text).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Progress::phase(RunPhase next) noexcept {
    try {
        endCount();
    } catch (...) {
    }
    // Set even if closing the count threw, and before the line is written, so failed() can name
    // this phase whatever happens to the output.
    hasPhase_ = true;
    phase_ = next;
    try {
        writeLine(std::string("Fase: ") + phaseName(next));
    } catch (...) {
    }
    // The assembly counts its parcels, the export its lines: the two long phases.
    if (next == RunPhase::Assembling || next == RunPhase::Exporting) {
        counting_ = true;
        countLabel_ = next == RunPhase::Assembling ? "Colli composti" : "Righe esportate";
        parcels_ = 0;
        stride_ = 1;
        // The first item already looks at the clock, and the stride grows from there.
        nextCheck_ = 1;
        countStart_ = lastCheck_ = now();
        nextShow_ = countStart_ + (terminal_ ? kTerminalSeconds : kLogSeconds);
    }
}

void Progress::checkClock() noexcept {
    try {
        const double now = this->now();
        // The stride follows the pace of the parcels, so that the clock is read about every
        // kCheckSeconds whether a parcel takes a microsecond or a second.
        const double sinceCheck = now - lastCheck_;
        // Between 0.05 and 0.2 seconds the stride stays put. At 1 ms per item it doubles up to 64,
        // where a check comes every 64 ms.
        if (sinceCheck < kCheckSeconds / 2 && stride_ < kMaxStride)
            stride_ *= 2;
        else if (sinceCheck > kCheckSeconds * 2 && stride_ > 1)
            stride_ /= 2;
        lastCheck_ = now;
        nextCheck_ = parcels_ + stride_;
        if (now < nextShow_) return;
        // Intervals missed during a slow item are skipped, not made up: in a log with a show due
        // at 10 s and the clock at 25 s, one line appears and the next is due at 30 s.
        const double interval = terminal_ ? kTerminalSeconds : kLogSeconds;
        while (nextShow_ <= now) nextShow_ += interval;
        showCount(now);
    } catch (...) {
        // Progress never stops a run.
        nextCheck_ = std::numeric_limits<std::uint64_t>::max();
    }
}

void Progress::showCount(double now) {
    const double elapsed = now - countStart_;
    // The average since the count began, not the current pace; zero elapsed time must not divide.
    const double perSecond = elapsed > 0 ? static_cast<double>(parcels_) / elapsed : 0;
    char counts[96];
    std::snprintf(counts, sizeof counts, "%s: %llu, %.0f/s, ", countLabel_,
                  static_cast<unsigned long long>(parcels_), perSecond);
    const std::string text =
        counts + formatDuration(elapsed, platform::regional().decimalSeparator);
    if (!terminal_) {
        writeLine(text);
        return;
    }
    // Back to the start of the line, the new count, the rest of the old one erased.
    std::fputc('\r', out_);
    std::fputs(forTerminal(text).c_str(), out_);
    std::fputs("\033[K", out_);
    std::fflush(out_);
}

// On a terminal a count ends with its final figure on a line of its own; a log already has the
// figures in the closing line.
void Progress::endCount() {
    // Every closing path calls this, so a second call, or one in a phase without a count, must do
    // nothing.
    if (!counting_) return;
    counting_ = false;
    // Puts the next check out of reach, so items reported outside a counting phase don't print.
    nextCheck_ = std::numeric_limits<std::uint64_t>::max();
    if (!terminal_) return;
    showCount(now());
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Progress::finished(const RunSummary& summary) noexcept try {
    // Ends the line being rewritten on a terminal, so the closing line doesn't land on top of it.
    endCount();
    const std::string& separator = platform::regional().decimalSeparator;
    std::string text = "Fine: depositante " + summary.depositante +
                       ", colli " + std::to_string(summary.parcels) +
                       ", variazioni " + std::to_string(summary.variations) + ", ";
    text += summary.csvFile.empty() ? std::string("nessun export") : "file " + summary.csvFile;
    text += ", " + formatDuration(now() - start_, separator);
    writeLine(text);
} catch (...) {
}

void Progress::note(const std::string& line) noexcept try {
    endCount();
    writeLine(line);
} catch (...) {
}

// Unlike the reporting methods, this one lets exceptions through to its caller.
std::string Progress::elapsed() const {
    return formatDuration(now() - start_, platform::regional().decimalSeparator);
}

void Progress::failed() noexcept try {
    endCount();
    const std::string& separator = platform::regional().decimalSeparator;
    std::string text = "Elaborazione fallita ";
    // phase_ starts out as Connecting, so without hasPhase_ a failure before the first phase would
    // be blamed on the connection.
    text += hasPhase_ ? std::string("nella fase: ") + phaseName(phase_) : std::string("all'avvio");
    text += ", " + formatDuration(now() - start_, separator);
    writeLine(text);
} catch (...) {
}
