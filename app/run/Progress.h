#pragma once
// What a run is doing, on standard error, for a person at a terminal or for a log (--verbose): a
// line per phase as it starts, the row assembly's count, and one line at the end. The program
// creates one only when it is wanted; everything else reaches it through a pointer that may be
// null.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

enum class RunPhase { Connecting, Selecting, Assembling, Comparing, Exporting, Recording, Purging };

// What the closing line of a successful run tells.
struct RunSummary {
    std::string depositante;
    std::int32_t parcels = 0;
    std::int32_t variations = 0;
    std::string csvFile;  // empty: nothing exported
};

class Progress {
public:
    // Seconds on a clock that never goes back.
    using Clock = std::function<double()>;
    static double monotonicSeconds();

    // terminal: the assembly's count is rewritten in place twice a second; otherwise it is a
    // plain line every 10 seconds, as a log wants it.
    Progress(std::FILE* out, bool terminal, Clock clock = monotonicSeconds);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void phase(RunPhase next) noexcept;

    // Called once per parcel assembled, and once per line exported. A counter compare is all it
    // costs; the clock is read only every so many calls, a number that grows until reads are
    // about a tenth of a second apart.
    void parcelDone() noexcept { parcelsDone(1); }
    void parcelsDone(std::uint64_t count) noexcept {
        parcels_ += count;
        if (parcels_ >= nextCheck_) checkClock();
    }

    void finished(const RunSummary& summary) noexcept;
    // A line of its own (a leftover file, a removed run), in the flow of the phase lines.
    void note(const std::string& line) noexcept;
    // The time since the start, as the closing line writes it.
    std::string elapsed() const;
    // Names the phase the run failed in; its error report goes elsewhere.
    void failed() noexcept;

    static const char* phaseName(RunPhase phase);
    // "12,3 s" below a minute (the given decimal separator), then "4:05" and "1:02:03".
    static std::string formatDuration(double seconds, const std::string& decimalSeparator);

private:
    double now() const;
    void checkClock() noexcept;
    void showCount(double now);
    void endCount();
    void writeLine(const std::string& text);

    std::FILE* out_;
    bool terminal_;
    Clock clock_;
    double start_;
    bool hasPhase_ = false;
    RunPhase phase_ = RunPhase::Connecting;

    // The count of the phase (assembly or export) and when to look at the clock next.
    std::uint64_t parcels_ = 0;
    std::uint64_t nextCheck_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t stride_ = 1;
    double countStart_ = 0;
    double lastCheck_ = 0;
    double nextShow_ = 0;
    bool counting_ = false;
    const char* countLabel_ = "";
};

// The phase the process last entered, shown or not: the outcome for monitoring names the phase a
// failed run stopped in. Empty before the first.
void recordPhase(RunPhase phase) noexcept;
std::optional<RunPhase> lastPhase() noexcept;

inline void reportPhase(Progress* progress, RunPhase phase) noexcept {
    recordPhase(phase);
    if (progress != nullptr) progress->phase(phase);
}

inline void noteProgress(Progress* progress, const std::string& line) noexcept {
    if (progress != nullptr) progress->note(line);
}

inline void countParcel(Progress* progress) noexcept {
    if (progress != nullptr) progress->parcelDone();
}

inline void countParcels(Progress* progress, std::uint64_t count) noexcept {
    if (progress != nullptr) progress->parcelsDone(count);
}
