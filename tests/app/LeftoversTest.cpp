// Which temporary export file is a stored run's report: only a file that holds exactly the bytes
// of that run's CSV. A file cut mid-line, one line short, changed in one cell, or the report of
// another depositor's run of the same minute and size is never put in place as a report.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "csv/CsvFormat.h"
#include "Installation.h"
#include "run/Leftovers.h"
#include "records/LogReportPlimData.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Installation;

// Gives the id of a process that has already ended, for file names that must look as if their
// writer is gone. A child is forked, exits at once and is waited for.
long deadProcessId() {
    const pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the stream buffers it
    // copied from the test process, which would otherwise take effect twice.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child remains as a zombie and its id still counts as
    // existing.
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

// What the tests need of a run's header: the id by which a leftover is matched to it, and the
// moment from which the report's file name is rebuilt.
struct StoredHeader {
    std::int32_t id;
    double moment;
};

// Reads the header without any condition, so it is meant for a table that holds a single run.
// SetUp calls it before the second run is stored.
StoredHeader onlyRun(const Installation& installation) {
    db::Connection brevan;
    brevan.open(installation.brevanDb(), testsupport::testCredentials());
    db::Transaction transaction(brevan);
    transaction.start();
    db::Statement select(brevan, transaction);
    select.setSql("SELECT ID, DATAORA FROM LOGREPORTPLIMT");
    select.execute();
    // The fields are copied out before the statement is closed and the transaction rolled back;
    // nothing was written, so there is nothing to commit.
    const StoredHeader header{select.field(0u).asInteger(), select.field(1u).asDateTime()};
    select.close();
    transaction.rollback();
    return header;
}

// Another depositor's run of the same minute with as many rows, each with another description:
// the same lines, other bytes. Its id is higher, so a rule that took the last run of the
// minute with the right size would take it.
void storeOtherDepositorsRunLike(const Installation& installation, const StoredHeader& run) {
    // Two parallel lists, one of column names and one of the expressions that fill them, taken
    // from the record's own column list. A column added there is copied without a change here.
    std::string columns, values;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        const std::string name = column.column;
        columns += (columns.empty() ? "" : ", ") + name;
        values += values.empty() ? "" : ", ";
        // A step of 0 reads the generator without advancing it, so the rows receive the id that
        // the header insert has just drawn with a step of 1. The header therefore has to be
        // inserted first.
        if (name == "LOGREPORTPLIMT_ID")
            values += "GEN_ID(LOGREPORTPLIMT_ID, 0)";
        else if (name == "DESCRIPTION")
            values += "'altro ' || COALESCE(DESCRIPTION, '')";
        else
            values += name;
    }
    const std::string id = std::to_string(run.id);
    installation.brevan(
        {"INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) SELECT GEN_ID(LOGREPORTPLIMT_ID, 1), DATAORA, 'ALTRO', "
         "NUMERORECORDTOT, NUMERORECORDTOT FROM LOGREPORTPLIMT WHERE ID = " + id,
         "INSERT INTO LOGREPORTPLIMR (" + columns + ") SELECT " + values +
             " FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " + id});
}

// Fixture with one real run of the program. SetUp keeps its header, file name and bytes, then adds
// a look-alike run and deletes the report, so each test starts with both runs stored and no file
// under the report's name.
class Leftovers : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    StoredHeader stored{};
    std::string reportName;
    std::string report;  // the stored run's CSV as the run wrote it

    void SetUp() override {
        installation.brevan(
            {"INSERT INTO INDOC (ID, NUMERODOC, DATADOC, DATAARRIVOMERCE, CAUSALE) "
             "VALUES (1, 'DOC1', '2024-01-02', '2024-01-03', 'G')"});
        // Five parcels give a CSV of six lines, the heading and one row each, which is the count
        // of line ends checked below.
        for (int parcel = 1; parcel <= 5; ++parcel)
            installation.brevan({"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, "
                                 "PRODCOLLO, ENTRATO, SOSPESO, CODICEDOCUMENTOINGRESSO) VALUES (" +
                                 std::to_string(parcel) + ", 'BC" + std::to_string(parcel) +
                                 "', 'DEP01', 'P1', 1, 0, 1)"});
        installation.brevan({"INSERT INTO MIRVOCOD (BAR10, DESCRIPTION) VALUES ('P1', 'Art')"});
        const testsupport::ProgramRun run = installation.runProgram();
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput;
        // Taken before the look-alike run is stored, while the table still holds one header.
        stored = onlyRun(installation);
        reportName = Installation::kFilePrefix + csv::fileTimestamp(stored.moment) + ".csv";
        report = testsupport::readFile(folder() + reportName);
        ASSERT_EQ(std::count(report.begin(), report.end(), '\n'), 6);
        storeOtherDepositorsRunLike(installation, stored);
        fs::remove(folder() + reportName);  // taken away by the receiving side
    }

    std::string folder() const { return installation.exportDir() + "/"; }

    // Writes the bytes under a hidden temporary name made of the report's name and the id of an
    // ended process, as if an export had stopped before renaming its file. Returns the bare name,
    // without the folder.
    std::string leftover(const std::string& bytes) const {
        const std::string name = "." + reportName + "." + std::to_string(deadProcessId()) + ".tmp";
        testsupport::writeFile(folder() + name, bytes);
        return name;
    }

    // Lists the leftovers on a connection of its own and leaves the files where they are;
    // PlaceReports and RemoveRemains act on the list afterwards.
    std::vector<TemporaryLeftover> find() const {
        db::Connection brevan;
        brevan.open(installation.brevanDb(), testsupport::testCredentials());
        std::vector<TemporaryLeftover> found =
            FindLeftovers(brevan, installation.exportDir(), Installation::kFilePrefix);
        brevan.close();
        return found;
    }
};

TEST_F(Leftovers, OnlyTheExactBytesOfAStoredRunsCsvAreItsReport) {
    std::string changedCell = report;
    // The replacement is as long as the text it replaces, so the size and number of lines stay the
    // same and just the content can tell the file from the report.
    changedCell.replace(changedCell.find(";Art;"), 5, ";Arx;");
    // Searching from size - 2 skips the final line feed and finds the one before it. In
    // "a\r\nb\r\n", of size 6, the search from 4 finds 2, and the text from 3 on is "b\r\n".
    const std::string lastLine = report.substr(report.rfind('\n', report.size() - 2) + 1);
    // The two ids exclude each other: an exact match names its run, while a file that merely has
    // the right size names the later one, stored.id + 1. The cut files name neither and are
    // removed.
    const struct {
        const char* what;
        std::string bytes;
        std::int32_t storedRunId;    // of the report
        std::int32_t sameSizeRunId;  // left alone
        bool removed;
    } cases[] = {
        {"the report", report, stored.id, 0, false},
        {"cut mid-line", report.substr(0, report.size() - 5), 0, 0, true},
        {"one line short", report.substr(0, report.size() - lastLine.size()), 0, 0, true},
        {"without the last CR LF", report.substr(0, report.size() - 2), 0, 0, true},
        {"a cell changed", changedCell, 0, stored.id + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = leftover(c.bytes);
        const std::vector<TemporaryLeftover> found = find();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].storedRunId, c.storedRunId);
        EXPECT_EQ(found[0].sameSizeRunId, c.sameSizeRunId);

        // Both calls receive the same list and each must take just its own kind: the exact report
        // is put in place, the incomplete files are deleted, and the changed one is touched by
        // neither.
        const std::vector<std::string> placed = PlaceReports(installation.exportDir(), found);
        const std::vector<std::string> removed = RemoveRemains(installation.exportDir(), found);
        EXPECT_EQ(placed.size(), c.storedRunId != 0 ? 1u : 0u);
        EXPECT_EQ(removed.size(), c.removed ? 1u : 0u);
        EXPECT_EQ(fs::exists(folder() + name), !c.removed && c.storedRunId == 0);
        if (c.storedRunId != 0) {
            // Compared inside EXPECT_TRUE, so a failure does not print two whole reports.
            EXPECT_TRUE(testsupport::readFile(folder() + reportName) == report);
            // The name must be free again, or a later report would find it taken.
            fs::remove(folder() + reportName);
        }
        // Clears the file that was left alone, so the next case finds exactly one leftover; for a
        // file already gone, remove just returns false.
        fs::remove(folder() + name);
    }
}

// The leftover is still recognised as the run's report, but its name is occupied. It must neither
// overwrite the other file nor be deleted as a remnant, so both files keep their bytes.
TEST_F(Leftovers, AReportWhoseNameIsTakenIsLeftWhereItIs) {
    testsupport::writeFile(folder() + reportName, "the receiving side's own file");
    const std::string name = leftover(report);
    const std::vector<TemporaryLeftover> found = find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].storedRunId, stored.id);
    EXPECT_EQ(PlaceReports(installation.exportDir(), found), std::vector<std::string>{});
    EXPECT_EQ(RemoveRemains(installation.exportDir(), found), std::vector<std::string>{});
    EXPECT_EQ(testsupport::readFile(folder() + reportName), "the receiving side's own file");
    EXPECT_TRUE(testsupport::readFile(folder() + name) == report);
}

}  // namespace
