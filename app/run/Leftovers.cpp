/*
 * Sorts out the temporary export files whose process has gone, and renames or deletes them on
 * request. FindLeftovers narrows the candidates by name, process and line count before the costly
 * byte comparison with a stored run. Its verdict travels in storedRunId and sameSizeRunId:
 * PlaceReports acts on files with the first, RemoveRemains on files with neither, and a file with
 * only the second is left where it is. Those two do not look at the contents again, so they must
 * be given the folder the list came from.
 */
#include "run/Leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "csv/StoredRunCsv.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Files.h"

namespace {

// Empty text is refused, so the number conversions in ParseTemporaryName always have a digit to
// read.
bool digitsOnly(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists under
// another user, so it counts as running. Zero and negative ids are refused first because kill
// would take them for process groups.
bool processRuns(long processId) {
    if (processId <= 0) return false;
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

// Gives -1 for a file that cannot be opened, which can never equal a row count plus one, so no run
// is compared with it.
std::int64_t countLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::int64_t lines = 0;
    char buffer[1 << 16];
    char previous = '\0';
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < read; ++i) {
            // A lone LF is not counted. Since previous outlives the buffer, a CR ending one block
            // and the LF opening the next still make a line.
            if (buffer[i] == '\n' && previous == '\r') ++lines;
            previous = buffer[i];
        }
    }
    std::fclose(file);
    return lines;
}

// Whether the file holds exactly the bytes of the stored run's CSV as exporting it now gives them.
bool holdsReportOf(const std::string& path, db::Connection& brevan, db::Transaction& transaction,
                   std::int32_t runId) {
    // Closes the file on every way out, including an exception while the run is read.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    if (!file) return false;
    std::string held;
    // Reads just as many bytes as expected and moves the file on by them, so successive calls
    // compare successive pieces. A file that ends too early fails on the count.
    const auto matches = [&](const std::string& expected) {
        held.resize(expected.size());
        return std::fread(held.data(), 1, held.size(), file.get()) == held.size() &&
               held == expected;
    };
    StoredRunCsv run(brevan, transaction, runId);
    std::string bytes = StoredRunCsv::headingBytes();
    if (!matches(bytes)) return false;
    for (; !run.atEnd(); run.advance()) {
        run.currentLine(bytes);
        if (!matches(bytes)) return false;
    }
    // Bytes left after the last row mean that the file is not this report, even though all before
    // them matched.
    return std::fgetc(file.get()) == EOF;
}

}  // namespace

// The three results are set only after every check has passed. With prefix "PLIM_",
// ".PLIM_20240131_14-05.csv.4711.tmp" gives "PLIM_20240131_14-05.csv", 4711 and the moment 31
// January 2024, 14:05.
bool ParseTemporaryName(const std::string& fileName, const std::string& prefix,
                        std::string& reportName, long& processId, double& minute) {
    static const std::string kTail = ".tmp";
    if (fileName.size() < 1 + kTail.size() || fileName.front() != '.' ||
        fileName.compare(fileName.size() - kTail.size(), kTail.size(), kTail) != 0)
        return false;
    const std::string inner = fileName.substr(1, fileName.size() - 1 - kTail.size());
    const std::size_t dot = inner.rfind('.');
    // Nine digits at most, so the id fits a 32-bit integer and std::stol cannot overflow.
    if (dot == std::string::npos || !digitsOnly(inner.substr(dot + 1)) ||
        inner.size() - dot - 1 > 9)
        return false;
    const std::string name = inner.substr(0, dot);
    // prefix + "yyyymmdd_hh-nn" + ".csv"
    static const std::size_t kStamp = 14;
    // The exact length, 5 + 14 + 4 = 23 for "PLIM_", is what makes the fixed positions used on the
    // stamp valid.
    if (name.size() != prefix.size() + kStamp + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".csv") != 0)
        return false;
    const std::string stamp = name.substr(prefix.size(), kStamp);
    if (stamp[8] != '_' || stamp[11] != '-' || !digitsOnly(stamp.substr(0, 8)) ||
        !digitsOnly(stamp.substr(9, 2)) || !digitsOnly(stamp.substr(12, 2)))
        return false;
    platform::DateTimeParts parts;
    parts.year = std::stoi(stamp.substr(0, 4));
    parts.month = std::stoi(stamp.substr(4, 2));
    parts.day = std::stoi(stamp.substr(6, 2));
    parts.hour = std::stoi(stamp.substr(9, 2));
    parts.minute = std::stoi(stamp.substr(12, 2));
    // Digits alone would still let through month 13 or hour 24.
    if (parts.year < 1 || parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31 ||
        parts.hour > 23 || parts.minute > 59)
        return false;
    reportName = name;
    processId = std::stol(inner.substr(dot + 1));
    minute = platform::composeDateTime(parts);
    return true;
}

// The folder is read first and the database only afterwards. A folder that cannot be opened gives
// an empty list, like one without leftovers.
std::vector<TemporaryLeftover> FindLeftovers(db::Connection& brevan, const std::string& expDir,
                                             const std::string& prefix) {
    struct Found {
        TemporaryLeftover leftover;
        double minute = 0;
    };
    std::vector<Found> found;
    const std::string folder = platform::withTrailingDelimiter(expDir);
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            Found item;
            item.leftover.fileName = entry->d_name;
            if (!ParseTemporaryName(item.leftover.fileName, prefix, item.leftover.reportName,
                                    item.leftover.processId, item.minute))
                continue;
            // This process's own file may still be in use, and so may that of any process still
            // running. An id since reused by another program also keeps its file out of the list.
            if (item.leftover.processId == static_cast<long>(::getpid()) ||
                processRuns(item.leftover.processId) ||
                !platform::fileExists(folder + item.leftover.fileName))
                continue;
            found.push_back(std::move(item));
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting gives the same list for the same files.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.leftover.fileName < b.leftover.fileName;
    });
    if (found.empty()) return {};

    // One snapshot serves the row counts and the rows compared, so runs committed meanwhile cannot
    // change them halfway.
    db::Transaction transaction(brevan, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement runs(brevan, transaction);
    runs.setSql(
        "SELECT ID, NUMERORECORDTOT FROM LOGREPORTPLIMT\n"
        "WHERE DATAORA >= :FROM_MOMENT AND DATAORA < :TO_MOMENT ORDER BY ID");
    std::vector<TemporaryLeftover> leftovers;
    for (Found& item : found) {
        TemporaryLeftover& leftover = item.leftover;
        const std::string path = folder + leftover.fileName;
        leftover.lines = countLines(path);
        runs.param("FROM_MOMENT").setTimestamp(item.minute);
        // Moments are counted in days, so 1/1440 is one minute. The file's name has no seconds:
        // 14-05 looks for runs from 14:05:00 up to, but not including, 14:06:00.
        runs.param("TO_MOMENT").setTimestamp(item.minute + 1.0 / 1440);
        runs.execute();
        // A report holds the heading and a line per row; only a run of that size is compared.
        std::vector<std::int32_t> sameSize;
        // A run of 250 rows needs 251 lines. The ids are gathered first so that the query is
        // closed before any run is compared.
        for (; !runs.eof(); runs.next())
            if (leftover.lines == static_cast<std::int64_t>(runs.field(1u).asInteger()) + 1)
                sameSize.push_back(runs.field(0u).asInteger());
        runs.close();
        for (const std::int32_t id : sameSize) {
            if (holdsReportOf(path, brevan, transaction, id)) {
                leftover.storedRunId = id;
                break;
            }
            leftover.sameSizeRunId = id;
        }
        // A run tried before the match may have left its id. If 7 differs and 9 matches,
        // storedRunId is 9 and sameSizeRunId goes back to 0.
        if (leftover.storedRunId != 0) leftover.sameSizeRunId = 0;
        leftovers.push_back(std::move(leftover));
    }
    transaction.rollback();
    return leftovers;
}

std::string DescribeLeftover(const TemporaryLeftover& leftover) {
    const std::string file = "File temporaneo " + leftover.fileName + ": ";
    if (leftover.storedRunId != 0)
        return file + "relazione completa dell'elaborazione memorizzata con id " +
               std::to_string(leftover.storedRunId) + ", da rinominare in " + leftover.reportName;
    if (leftover.sameSizeRunId != 0)
        return file + "ha le righe dell'elaborazione memorizzata con id " +
               std::to_string(leftover.sameSizeRunId) +
               " ma non il suo contenuto: non e' la sua relazione, va verificato";
    return file +
           "resto di un'elaborazione non memorizzata, non e' una relazione e si puo' eliminare";
}

std::vector<std::string> PlaceReports(const std::string& expDir,
                                      const std::vector<TemporaryLeftover>& leftovers) {
    std::vector<std::string> placed;
    const std::string folder = platform::withTrailingDelimiter(expDir);
    for (const TemporaryLeftover& leftover : leftovers) {
        if (leftover.storedRunId == 0) continue;
        // When the rename does not succeed, the file keeps its temporary name, is missing from the
        // result, and the next one is tried.
        if (platform::renameWithoutReplacing(folder + leftover.fileName,
                                             folder + leftover.reportName))
            placed.push_back(leftover.fileName);
    }
    return placed;
}

std::vector<std::string> RemoveRemains(const std::string& expDir,
                                       const std::vector<TemporaryLeftover>& leftovers) {
    std::vector<std::string> removed;
    const std::string folder = platform::withTrailingDelimiter(expDir);
    for (const TemporaryLeftover& leftover : leftovers) {
        if (!leftover.isRemains()) continue;
        // A file that cannot be removed is simply not listed; the others are still tried.
        if (::unlink((folder + leftover.fileName).c_str()) == 0)
            removed.push_back(leftover.fileName);
    }
    return removed;
}
