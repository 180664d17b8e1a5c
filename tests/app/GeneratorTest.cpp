// The sample-data generator against the real program: a generated installation must carry a first
// run that exports every selected parcel, a second run that finds nothing new, and a run after
// --change K that finds exactly K variations. The same seed must give the same data.

#include <gtest/gtest.h>


#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Generator.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runGenerator;

// Size asked of the generator in the first test. The test does not assume that all 60 parcels are
// selected; it takes the real figure from the run's own summary.
constexpr int kParcels = 60;



// Every row of a query, its columns as text joined by "|". The connection is closed on return:
// the embedded engine lets one process at a time open a database file.
std::vector<std::string> query(const std::string& database, const std::string& sql) {
    db::Connection connection;
    connection.open(database, testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    std::vector<std::string> rows;
    {
        // The inner block destroys the statement before the transaction it runs in is rolled back.
        db::Statement statement(connection, transaction);
        statement.setSql(sql);
        for (statement.execute(); !statement.eof(); statement.next()) {
            std::string row;
            for (unsigned i = 0; i < statement.fieldCount(); ++i) {
                // The separator goes before every column but the first, so three columns a, b and
                // c give "a|b|c".
                row += (i ? "|" : "") + statement.field(i).asText();
            }
            rows.push_back(row);
        }
    }
    transaction.rollback();
    return rows;
}

int count(const std::string& database, const std::string& sql) {
    // Meant for a query that yields one number, such as SELECT COUNT(*). With no row at(0) throws,
    // and stoi throws on text that does not start with a number.
    return std::stoi(query(database, sql).at(0));
}

// Holds one generated installation under a temporary folder and reads back what a run leaves in
// three places: the summary file, the CSV files and the history tables. The tests call the
// generator themselves, and root() must exist before runReport() can place its copy there.
class GeneratedInstallation : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string root() const { return dir.path() + "/inst"; }
    std::string brevan() const { return root() + "/data/brevan.fdb"; }
    std::string exportDir() const { return root() + "/export"; }

    // The program reads its settings file from its own folder: run a copy placed beside it.
    testsupport::ProgramRun runReport() {
        const std::string copy = root() + "/ReportPlim";
        // Copied once and reused by later runs. The check is needed because copy_file raises an
        // error when the target already exists.
        if (!fs::exists(copy)) fs::copy_file(testsupport::programPath(), copy);
        testsupport::testCredentials();
        return testsupport::runProgram(copy, root());
    }

    std::map<std::string, std::string> summary() const {
        std::map<std::string, std::string> values;
        const std::string text =
            testsupport::readFile(exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT");
        std::size_t start = 0;
        // Takes only lines ended by CR LF; text after the last line end is ignored.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            const std::string line = text.substr(start, end - start);
            // Splits at the first ": ", so "TOTALE COLLI: 60" is stored as "TOTALE COLLI" -> "60".
            // Lines without it are skipped, and a repeated key keeps its last value.
            if (auto colon = line.find(": "); colon != std::string::npos) {
                values[line.substr(0, colon)] = line.substr(colon + 2);
            }
        }
        return values;
    }

    // CSV files of the export folder, name -> content.
    std::map<std::string, std::string> csvFiles() const {
        // Keyed by file name, so two snapshots compare equal whatever order the folder is listed
        // in.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(exportDir())) {
            if (entry.path().extension() == ".csv") {
                files[entry.path().filename().string()] =
                    testsupport::readFile(entry.path().string());
            }
        }
        return files;
    }

    static int dataLines(const std::string& csv) {
        int lines = 0;
        // Counts line ends, stepping over both characters of each pair. A heading and 60 rows,
        // each ended by CR LF, give 61 and so 60 data lines; an empty text gives -1. A line break
        // inside a field would be counted as well.
        for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) {
            ++lines;
        }
        return lines - 1;  // the heading
    }
};

TEST_F(GeneratedInstallation, FirstRunExportsEverySelectedParcelTheSecondNothingAChangeItsCount) {
    ASSERT_EQ(runGenerator({"--dir", root(), "--parcels", std::to_string(kParcels), "--seed", "7"}),
              0);

    const auto first = runReport();
    ASSERT_EQ(first.exitCode, 0) << first.standardOutput;
    auto outcome = summary();
    // A missing key reads as empty text through operator[], and stoi then throws, which fails the
    // test here.
    const int total = std::stoi(outcome["TOTALE COLLI"]);
    // Without this, a run that selected nothing would satisfy the equalities that follow.
    EXPECT_GT(total, 0);
    EXPECT_EQ(outcome["TOTALE VARIAZIONI"], std::to_string(total));
    EXPECT_EQ(outcome["AVVENUTO EXPORT"], "Si");
    const auto exported = csvFiles();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(dataLines(exported.begin()->second), total);
    EXPECT_EQ(count(brevan(), "SELECT COUNT(*) FROM LOGREPORTPLIMR"), total);

    // Every situation is represented, and the other depositor's parcels appear, never as sellable.
    for (const char* column : {"SELLABLE", "UNSELLABLE", "RS_A_STOCK", "UNIDENTIFIED",
                               "WAITING_TO_SHIP", "SHIPPED", "SHIPPED_CUST_NAME", "RIF_ORDER",
                               "WS_CUSTOMER_NAME", "RAG_SOC_FORNITORE", "REF_TRUCK_1"}) {
        SCOPED_TRACE(column);
        // In SQL a NULL compared with '' is not true, so only rows holding a non-empty text are
        // counted.
        EXPECT_GT(count(brevan(), std::string("SELECT COUNT(*) FROM LOGREPORTPLIMR WHERE ") +
                                      column + " <> ''"),
                  0);
    }
    // Ties each history row back to its parcel by bar code to learn the depositor. The text ends
    // inside the WHERE clause, so a further AND can be appended.
    const std::string otherDepositor =
        "SELECT COUNT(*) FROM LOGREPORTPLIMR R JOIN DETTCOLL D ON D.CODICEABARRE = "
        "R.CODICE_A_BARRE WHERE D.DEPOSITANTE <> 'DEP01'";
    // Must be above zero, or the zero expected next would prove nothing.
    EXPECT_GT(count(brevan(), otherDepositor), 0);
    EXPECT_EQ(count(brevan(), otherDepositor + " AND R.SELLABLE <> ''"), 0);

    const auto second = runReport();
    ASSERT_EQ(second.exitCode, 0) << second.standardOutput;
    outcome = summary();
    EXPECT_EQ(outcome["TOTALE COLLI"], std::to_string(total));
    EXPECT_EQ(outcome["TOTALE VARIAZIONI"], "0");
    EXPECT_EQ(outcome["AVVENUTO EXPORT"], "No");
    // Compares names and contents: the second run neither added a file nor altered the first one.
    EXPECT_EQ(csvFiles(), exported);
    // A run without variations leaves no header in the history, so the first run's is still the
    // only one.
    EXPECT_EQ(count(brevan(), "SELECT COUNT(*) FROM LOGREPORTPLIMT"), 1);

    // Works on the installation already there, without --force, and must leave the number of
    // parcels as it was.
    ASSERT_EQ(runGenerator({"--dir", root(), "--change", "2", "--seed", "7"}), 0);
    const auto third = runReport();
    ASSERT_EQ(third.exitCode, 0) << third.standardOutput;
    outcome = summary();
    EXPECT_EQ(outcome["TOTALE COLLI"], std::to_string(total));
    EXPECT_EQ(outcome["TOTALE VARIAZIONI"], "2");
    EXPECT_EQ(outcome["AVVENUTO EXPORT"], "Si");
    EXPECT_EQ(count(brevan(), "SELECT COUNT(*) FROM LOGREPORTPLIMT"), 2);
}

// Tables without the installation's own paths, in a fixed order.
std::vector<std::string> dump(const std::string& root) {
    std::vector<std::string> all;
    // Each query is ordered by a key because SQL promises no row order otherwise, and the dumps
    // are compared element by element.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"/data/brevan.fdb", "SELECT * FROM DETTCOLL ORDER BY CODICECOLLO"},
        {"/data/brevan.fdb", "SELECT * FROM INDOC ORDER BY ID"},
        {"/data/brevan.fdb", "SELECT * FROM ORDINI ORDER BY CODICE"},
        {"/data/brevan.fdb", "SELECT * FROM MIRVOCOD ORDER BY BAR10"},
        {"/data/brevan.fdb", "SELECT * FROM CLIENTIDES ORDER BY CODICEDEP, CODICE"},
        {"/data/cormel.fdb", "SELECT * FROM DOCSOL ORDER BY CODICE"},
        {"/data/crm.fdb", "SELECT * FROM PAXTO ORDER BY ID"},
        {"/data/crm.fdb", "SELECT * FROM PAXTO_COLLI ORDER BY ID"},
    };
    for (const auto& [database, sql] : tables) {
        // Each query opens and closes its own connection, so the database files are visited one at
        // a time.
        auto rows = query(root + database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

TEST_F(GeneratedInstallation, SameSeedGivesSameDataAndAnExistingInstallationIsKept) {
    // Two separate roots, neither of them the fixture's root(), so the helpers built on root() do
    // not apply here.
    const std::string a = dir.path() + "/a", b = dir.path() + "/b";
    ASSERT_EQ(runGenerator({"--dir", a, "--parcels", "40", "--seed", "11"}), 0);
    ASSERT_EQ(runGenerator({"--dir", b, "--parcels", "40", "--seed", "11"}), 0);
    const auto dumpA = dump(a);
    EXPECT_EQ(count(a + "/data/brevan.fdb", "SELECT COUNT(*) FROM DETTCOLL"), 40);
    EXPECT_EQ(dump(b), dumpA);

    // A different seed is used so that an overwrite, had it happened in spite of the error code,
    // would show in the dump.
    EXPECT_NE(runGenerator({"--dir", a, "--parcels", "40", "--seed", "12"}), 0);
    EXPECT_EQ(dump(a), dumpA);
    ASSERT_EQ(runGenerator({"--dir", a, "--parcels", "40", "--seed", "12", "--force"}), 0);
    // Still 40 and not 80: --force replaces the data instead of adding to it.
    EXPECT_EQ(count(a + "/data/brevan.fdb", "SELECT COUNT(*) FROM DETTCOLL"), 40);
    EXPECT_NE(dump(a), dumpA);
}

}  // namespace
