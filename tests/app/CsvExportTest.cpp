// The CSV export of a stored run on a real installation: file name, content and encoding, and
// what a failing export leaves behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csv/CsvFormat.h"
#include "Installation.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Runs the component's Exec on a temporary installation with a real database, then compares the
// export directory and the file's bytes with what is expected. A test commits the rows it needs
// through store, gets from component an initialized object whose run id and moment are set by
// hand, and calls Exec itself. The run id selects the rows, while the moment and the prefix make
// the file name. Rows have to be committed before Exec, which reads them back from the database.
class ExportComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;
};

// An unknown heading records a failure without stopping the test and yields 0, so callers still
// get a valid index.
std::size_t columnIndex(std::string_view heading) {
    const auto& columns = csv::columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].heading == heading) return i;
    ADD_FAILURE() << "no column " << heading;
    return 0;
}

// A line of 75 cells, all empty but the given ones, ending with CR LF.
std::string line(const std::vector<std::pair<const char*, std::string>>& cells) {
    std::vector<std::string> values(csv::kColumnCount);
    for (const auto& [heading, value] : cells) values[columnIndex(heading)] = value;
    std::string result;
    // The separator goes before each cell but the first, so 75 cells give 74 semicolons and none
    // at the end.
    for (std::size_t i = 0; i < values.size(); ++i) result += (i ? ";" : "") + values[i];
    return result + "\r\n";
}

// Taken from the code under test; the exact text is pinned by HeadingLineIsExact in
// CsvFormatTest.cpp.
std::string headingLine() {
    std::string heading;
    csv::appendHeadingLine(heading);
    return heading;
}

class CsvExport : public ::testing::Test {
protected:
    // Must be declared before installation, whose initializer calls dir.path(); destruction runs
    // in reverse, so the directory goes after the installation.
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};
    // Gives the stamp 20240131_14-05 in file names and 31/01/2024 14:05 in cells.
    const double runMoment = platform::composeDateTime({2024, 1, 31, 14, 5, 0, 0});

    // Commits the rows into LOGREPORTPLIMR as the history storage would.
    void store(const std::vector<TLogReportPlimRData>& rows) {
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        std::string columns, values;
        // Builds both lists in step, "A, B" and ":A, :B", so each parameter carries its column's
        // name.
        for (const auto& column : TLogReportPlimRData::Columns()) {
            columns += std::string(columns.empty() ? "" : ", ") + column.column;
            values += std::string(values.empty() ? ":" : ", :") + column.column;
        }
        db::Statement insert(connection, transaction);
        insert.setSql("INSERT INTO LOGREPORTPLIMR (" + columns + ") VALUES (" + values + ")");
        for (const TLogReportPlimRData& row : rows) {
            row.AssignTo(insert);
            insert.execute();
        }
        // Another connection cannot see the rows until they are committed.
        transaction.commit();
    }

    // Sets the identity alone; the other fields keep their defaults, which the export shows as
    // empty cells.
    static TLogReportPlimRData row(int runId, int nRiga) {
        TLogReportPlimRData r;
        r.SetLogReportPlimT_Id(runId);
        r.SetNRiga(nRiga);
        return r;
    }

    // Exec is left to the caller, so a test can first check the file name or redirect the export
    // directory.
    std::unique_ptr<ExportComponent> component(int runId, const std::string& prefix) {
        auto c = std::make_unique<ExportComponent>(installation.programDir());
        c->Initialize();
        c->LogT()->SetId(runId);
        c->LogT()->SetDataOra(runMoment);
        c->SetFilePrefix(prefix);
        return c;
    }

    // Takes every entry, whatever its extension, so a temporary file left behind would show up
    // too.
    std::set<std::string> exportFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(installation.exportDir()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(CsvExport, RowsOfTheRunInRowOrderEncodedInTheCodePage) {
    TLogReportPlimRData second = row(5, 2);
    second.SetNrDocumento("DOC;2");
    // The è is two bytes here and the single byte E8 in the file; the inner break becomes a blank
    // and the last one disappears.
    second.SetDescription("Scarpa \xC3\xA8\r\nnera\r\n");  // è
    // A letter outside CP1252 (the database layer already stores it as "?").
    second.SetColour("\xD0\x96 blu");
    second.SetLastUpdate(runMoment);
    TLogReportPlimRData first = row(5, 1);
    first.SetNrDocumento("DOC1");
    first.SetDataArrivo(platform::encodeDate(2024, 1, 2));
    first.SetGoodsVal(0.5);
    first.SetSospeso(-1);
    first.SetLastUpdate(runMoment);
    TLogReportPlimRData otherRun = row(6, 1);
    otherRun.SetNrDocumento("OTHER");
    // Stored out of order and mixed with run 6, so the export has to select by run and sort by row
    // number to match.
    store({second, otherRun, first});

    auto c = component(5, "EXP_");
    c->Exec();

    EXPECT_TRUE(c->EsitoExpAvvenuto());
    EXPECT_FALSE(c->Databases().brevanTransaction.isActive());
    EXPECT_EQ(exportFiles(), std::set<std::string>{"EXP_20240131_14-05.csv"});
    EXPECT_EQ(c->NomeFileCSV(), installation.exportDir() + "/EXP_20240131_14-05.csv");
    EXPECT_EQ(testsupport::readFile(c->NomeFileCSV()),
              headingLine() +
                  line({{"Nr. Documento", "DOC1"}, {"Data arrivo", "02/01/2024"},
                        {"Goods Val.", "0,5"}, {"Sospeso", "-1"},
                        {"Last Update", "31/01/2024 14:05"}}) +
                  line({{"Nr. Documento", "DOC,2"}, {"Description", "Scarpa \xE8 nera"},
                        {"Colour", "? blu"}, {"Last Update", "31/01/2024 14:05"}}));
}

TEST_F(CsvExport, RunWithoutRowsReplacesAFileOfTheSameNameWithTheHeadingAlone) {
    installation.setTabX("ReportPlimAutoExpDir", installation.exportDir() + "/");
    const std::string target = installation.exportDir() + "/20240131_14-05.csv";
    // Much longer than the heading line, so old bytes would remain if the file were overwritten in
    // place without being shortened.
    testsupport::writeFile(target, std::string(100000, 'x'));

    auto c = component(9, "");
    EXPECT_EQ(c->NomeFileCSV(), target);  // no second delimiter
    c->Exec();

    EXPECT_EQ(testsupport::readFile(target), headingLine());
    EXPECT_EQ(exportFiles(), std::set<std::string>{"20240131_14-05.csv"});
}

// An export that fails before its file is complete leaves nothing under the file's name and no
// temporary file behind (a rename refused after the commit: RunSequenceTest).
TEST_F(CsvExport, FailureLeavesNoFile) {
    store({row(5, 1), row(5, 2), row(5, 3)});
    const std::string fileName = "EXP_20240131_14-05.csv";

    {
        SCOPED_TRACE("export directory gone");
        auto c = component(5, "EXP_");
        c->SetExpDir(installation.exportDir() + "/missing");
        const std::string target = c->ExpDir() + "/" + fileName;
        try {
            c->Exec();
            FAIL() << "no error";
        } catch (const platform::EFCreateError& e) {
            // The reason comes from systemErrorText(ENOENT), so the expectation follows the
            // system's own wording.
            EXPECT_EQ(e.message(), "Cannot create file \"" + target + "\". " +
                                       platform::systemErrorText(ENOENT));
        }
        EXPECT_FALSE(c->EsitoExpAvvenuto());
        EXPECT_FALSE(c->Databases().brevanTransaction.isActive());
    }
    {
        SCOPED_TRACE("a row that cannot be read, after lines were written");
        // Dropping and adding the column leaves it null in rows 1 and 2; only row 3 gets a text
        // that is no number, so the failure comes after two readable rows.
        installation.brevan({"ALTER TABLE LOGREPORTPLIMR DROP SOSPESO",
                             "ALTER TABLE LOGREPORTPLIMR ADD SOSPESO VARCHAR(10)",
                             "UPDATE LOGREPORTPLIMR SET SOSPESO = 'x' WHERE NRIGA = 3"});
        auto c = component(5, "EXP_");
        EXPECT_THROW(c->Exec(), platform::EConvertError);
        EXPECT_FALSE(c->EsitoExpAvvenuto());
        EXPECT_FALSE(c->Databases().brevanTransaction.isActive());
        EXPECT_TRUE(exportFiles().empty());
    }
}

}  // namespace
