#pragma once
// Which way each part of a run takes, decided once per run before its first row: the lookups (a
// window of parcels at a time, or one key at a time), the rows per insert request, the comparison
// before the writes (or insert every row, then compare by reading back), and where the CSV's lines
// come from. A fast way is taken only where it gives exactly what the one-statement-at-a-time way
// gives on this installation: the server, the schema (read from the system tables in the run's own
// transactions) and the tests' switches decide, each decision with its reason. The rest of the run
// asks the policy and decides nothing of its own; a request refused at run time still falls back
// where it happens (LookupTable::open, the row blocks, the stored rows' copy).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lookups/LookupCatalog.h"
#include "run/RunDatabases.h"

// How many parcels a window reads ahead and how many rows an insert request carries, by the link
// to the server (bench/RESULTS.md). Measured, a block of R rows of the history (78 values each)
// costs the server about 36 µs a row plus 1.2 µs x R a row (the block's parameters are handled
// in a time that grows with their square), so with a round trip of d a row costs about
// d / R + 36 + 1.2 R µs, least near R = sqrt(d / 1.2 µs): blocks of 16 rows up to about 1 ms,
// of 64 from there to about 10 ms, of 128 beyond (where the two sizes cost the same). A larger
// window saves the lookups' requests of the tables with few keys a window. In process, the
// nearby sizes (where tests take the fast ways).
struct RequestSizes {
    std::size_t windowSize;
    std::size_t rowsPerInsert;
    bool operator==(const RequestSizes&) const = default;
};
inline constexpr RequestSizes kNearbySizes{1000, 16};
inline constexpr RequestSizes kDistantSizes{4000, 64};
inline constexpr RequestSizes kFarSizes{4000, 128};
// The shortest of a few pings at which a server counts as distant, and as far.
inline constexpr std::chrono::microseconds kDistantRoundTrip{2000};
inline constexpr std::chrono::microseconds kFarRoundTrip{10000};

// The switches of a run (ReportPlimComponent's members, which tests set).
struct FastPathSwitches {
    bool batchedLookups = true;          // false: every lookup by its single-key statement
    // true: a database opened in-process keeps single keys, single-row inserts, the CSV read back
    // and the writes in the reads' transaction
    bool oneAtATimeInProcess = false;
    bool compareBeforeWriting = true;    // false: every row inserted, runs compared read back
    bool csvFromBuiltRows = true;        // false: the CSV always from the run read back
    // Unset: by the link to the Brevan server (RequestSizes).
    std::optional<std::size_t> rowsPerInsert;
    std::optional<std::size_t> windowSize;
    std::chrono::microseconds distantRoundTrip = kDistantRoundTrip;
    std::chrono::microseconds farRoundTrip = kFarRoundTrip;
    // false: the history's writes in the reads' transaction even where the rows go several to a
    // request
    bool writesApart = true;
    // Unset: the next window's parcels read ahead where the writes go apart and the link is not
    // near; tests set it to have that in-process too.
    std::optional<bool> readParcelsAhead;
};

// The databases of a run with their transactions (started).
using FastPathDatabases = RunDatabases;

// Where Exec takes the CSV's lines from.
enum class CsvSource {
    ReadBack,  // the stored run read back in the run's transaction
    BuiltRows  // the rows as the assembly built them, in their stored form (BuiltRowsCsv)
};

class FastPathPolicy {
public:
    // Nothing decided: every part the one-statement-at-a-time way.
    FastPathPolicy();

    static FastPathPolicy decide(const FastPathSwitches& switches,
                                 const FastPathDatabases& databases);

    // Whether the lookup is answered a window of parcels at a time.
    bool windowed(LookupId lookup) const noexcept;
    // Parcels the assembly reads ahead of the row it builds.
    std::size_t windowSize() const noexcept { return windowSize_; }
    // Rows one insert request carries (1: each row by itself, right after it is built).
    std::size_t rowsPerInsert() const noexcept { return rowsPerInsert_; }
    bool compareBeforeWriting() const noexcept { return compareBeforeWriting_; }
    CsvSource csvSource() const noexcept { return csvSource_; }
    // Whether the run's history is written (and read back) on a connection of its own, its
    // requests sent from a thread of their own while the run goes on reading.
    bool writesApart() const noexcept { return writesApart_; }
    // Whether the next window's parcels are read, from a thread of their own, while a window is
    // assembled.
    bool readsParcelsAhead() const noexcept { return readsParcelsAhead_; }

    // One line per decision and why, in the order taken.
    const std::vector<std::string>& reasons() const noexcept { return reasons_; }

private:
    bool windowed_[kLookupCount] = {};
    std::size_t windowSize_ = 1;
    std::size_t rowsPerInsert_ = 1;
    bool writesApart_ = false;
    bool readsParcelsAhead_ = false;
    bool compareBeforeWriting_ = false;
    CsvSource csvSource_ = CsvSource::ReadBack;
    std::vector<std::string> reasons_;
};
