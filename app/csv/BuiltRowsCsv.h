#pragma once
// The CSV lines of a run's rows as they were built, in their stored form, kept in an unnamed
// temporary file while the run is assembled. Where the run knows each row's stored form exactly,
// the export writes these lines instead of reading back, over the network, the rows the program
// has just written; they are the lines the read-back would give. Any failure here only sends the
// export back to reading the run back, which then fails or succeeds as it does without them.

#include <cstdint>
#include <cstdio>
#include <string>

class TLogReportPlimRData;
namespace platform {
class AtomicFileWriter;
}

class BuiltRowsCsv {
public:
    BuiltRowsCsv() = default;
    ~BuiltRowsCsv();
    BuiltRowsCsv(const BuiltRowsCsv&) = delete;
    BuiltRowsCsv& operator=(const BuiltRowsCsv&) = delete;

    // A new run: forgets the last one's lines; without a temporary file the run is read back.
    void start(std::int32_t runId);
    // The next row of the run, in its stored form (what reading it back gives). A row of another
    // run or out of turn abandons: the read-back orders the run's rows by their number.
    void add(const TLogReportPlimRData& storedForm);
    // The run cannot be written from its built rows (a row whose stored form is unknown).
    void abandon() noexcept;

    bool active() const noexcept { return spool_ != nullptr; }
    // Whether the lines are those of the run runId with rows rows, all of them.
    bool holds(std::int32_t runId, std::int64_t rows) const noexcept;
    // Appends the lines to the file (the heading is the caller's). False when the temporary file
    // cannot be read back: the file is then incomplete, for the caller to discard.
    bool copyTo(platform::AtomicFileWriter& file);

private:
    std::FILE* spool_ = nullptr;
    std::int32_t runId_ = 0;
    std::int64_t rows_ = 0;
    std::string line_;
    std::string bytes_;
};
