/*
 * Spools a run's encoded CSV lines while its rows are being assembled, and later replays them into
 * the export file. A null spool_ is the one mark of "no usable lines": once it is null, add does
 * nothing, and holds and copyTo answer false until the next start. Callers ask holds before
 * copyTo, since copyTo itself does not check which run or how many rows it copies.
 */
#include "csv/BuiltRowsCsv.h"

#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "csv/CsvFormat.h"
#include "records/LogReportPlimData.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Regional.h"

namespace {

// An unnamed file in the temporary folder: nothing is left behind, whatever ends the process.
std::FILE* unnamedTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/reportplim-rows-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp overwrites the X's in place, so it needs this writable, null-terminated copy.
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) return nullptr;
    ::unlink(name.data());
    std::FILE* file = ::fdopen(descriptor, "w+b");
    // On success the stream owns the descriptor, and fclose releases both.
    if (file == nullptr) ::close(descriptor);
    return file;
}

}  // namespace

BuiltRowsCsv::~BuiltRowsCsv() { abandon(); }

void BuiltRowsCsv::start(std::int32_t runId) {
    abandon();
    spool_ = unnamedTemporaryFile();
    runId_ = runId;
    rows_ = 0;
}

void BuiltRowsCsv::add(const TLogReportPlimRData& storedForm) {
    if (spool_ == nullptr) return;
    // Numbers must run 1, 2, 3 without gaps: with rows_ at 3 only row 4 passes, and a second 3 or
    // a 5 drops the spool.
    if (storedForm.LogReportPlimT_Id() != runId_ || storedForm.NRiga() != rows_ + 1) {
        abandon();
        return;
    }
    try {
        line_.clear();
        bytes_.clear();
        csv::appendRowLine(line_, storedForm, platform::regional());
        platform::activeCodePage().encodeInto(line_, bytes_);
    } catch (const std::exception&) {
        abandon();  // the read-back meets the same value and reports it in its place
        return;
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), spool_) != bytes_.size()) {
        abandon();
        return;
    }
    ++rows_;
}

void BuiltRowsCsv::abandon() noexcept {
    if (spool_ != nullptr) std::fclose(spool_);
    spool_ = nullptr;
    rows_ = 0;
}

bool BuiltRowsCsv::holds(std::int32_t runId, std::int64_t rows) const noexcept {
    return spool_ != nullptr && runId_ == runId && rows_ == rows;
}

bool BuiltRowsCsv::copyTo(platform::AtomicFileWriter& file) {
    // The flush brings out write errors still hidden in the stream's buffer.
    if (spool_ == nullptr || std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)
        return false;
    char buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, spool_)) > 0)
        file.write(std::string_view(buffer, read));
    // fread returns 0 at the end and on an error alike; only ferror tells them apart.
    return !std::ferror(spool_);
}
