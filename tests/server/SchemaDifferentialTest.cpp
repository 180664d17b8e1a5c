// Installations whose schemas could tell the fast ways from the one-statement-at-a-time way: a
// trigger on the history writing a table the lookups read, or stepping a generator while a row is
// refused; a lookup table with a computed column that fails; a lookup table replaced by a view
// that reads the history; a domain check added to a history column after a first run. Three
// copies of each installation go through the same runs: the reference (single-key lookups,
// single-row inserts, insert then compare) and the fast ways embedded, in this process, and the
// real program through the server. They must leave the same CSV bytes, history rows, outcome
// records and probe values, and print the same error report with the same exit code.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../app/StoredRows.h"
#include "CsvText.h"
#include "cli/ErrorReport.h"
#include "run/ReportPlimComponent.h"
#include "ServerSupport.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Installation;

class Component : public TReportPlimComponent {
public:
    explicit Component(const std::string& programDirectory, bool reference)
        : TReportPlimComponent(programDirectory) {
        if (reference) {
            Switches().batchedLookups = false;
            Switches().compareBeforeWriting = false;
            Switches().rowsPerInsert = 1;
        }
    }
};

// What a run leaves, the run's own moment left out.
struct Result {
    int exitCode = -1;
    std::string standardOutput;
    std::string csv;
    std::vector<std::string> history;
    std::vector<std::string> outcome;
    std::vector<std::string> probe;
    bool operator==(const Result&) const = default;
};

void PrintTo(const Result& r, std::ostream* out) {
    *out << "exit " << r.exitCode << ", output [" << r.standardOutput << "], "
         << r.history.size() << " history lines, CSV of " << r.csv.size() << " bytes";
}

const char* const kOutcomeNames[] = {"ReportPlimAutoUltimoDep", "ReportPlimAutoUltimaDataOra",
                                     "ReportPlimAutoUltimoTot", "ReportPlimAutoUltimoTotVariaz",
                                     "ReportPlimAutoUltimoEsitoExpAvvenuto"};

// Reads what a run left through any connection string.
void readBack(const std::string& brevan, const std::string& probe, Result& result) {
    db::Connection connection;
    connection.open(brevan, db::Credentials::fromEnvironment());
    db::Transaction transaction(connection);
    transaction.start();
    {
        std::vector<std::int32_t> ids;
        db::Statement headers(connection, transaction);
        headers.setSql("SELECT ID, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ "
                       "FROM LOGREPORTPLIMT ORDER BY ID");
        for (headers.execute(); !headers.eof(); headers.next()) {
            ids.push_back(headers.field(0u).asInteger());
            result.history.push_back(headers.field(0u).asText() + "|" +
                                     headers.field(1u).asText() + "|" +
                                     headers.field(2u).asText() + "|" + headers.field(3u).asText());
        }
        for (const std::int32_t id : ids)
            for (const std::string& row : storedrows::rawRows(connection, transaction, id, false))
                result.history.push_back(std::to_string(id) + ": " + row);
        for (const char* name : kOutcomeNames) {
            db::Statement value(connection, transaction);
            value.setSql("SELECT TESTO FROM TABX WHERE NOME = '" + std::string(name) +
                         "' AND UTENTE IS NULL");
            value.execute();
            // The moment of the run is its own clock.
            const bool moment = std::string(name) == "ReportPlimAutoUltimaDataOra";
            result.outcome.push_back(value.eof() ? "<none>"
                                     : moment    ? "<moment>"
                                                 : value.field(0u).asText());
            value.close();
        }
        if (!probe.empty()) {
            db::Statement statement(connection, transaction);
            statement.setSql(probe);
            for (statement.execute(); !statement.eof(); statement.next())
                for (unsigned i = 0; i < statement.fieldCount(); ++i)
                    result.probe.push_back(statement.field(i).asText());
        }
    }
    transaction.rollback();
}

// The CSV a run exported ("" for none), taken out of the folder.
std::string takeCsv(const std::string& exportDir) {
    std::string csv;
    for (const auto& entry : fs::directory_iterator(exportDir)) {
        if (entry.path().extension() != ".csv") continue;
        EXPECT_TRUE(csv.empty()) << "more than one file";
        csv = testsupport::withoutRunTime(testsupport::readFile(entry.path().string()));
        fs::remove(entry.path());
    }
    return csv;
}

// A run in this process as the program runs it: the error report it would print and exit code 1.
Result runEmbedded(const Installation& installation, bool reference, const std::string& probe) {
    Result result;
    result.exitCode = 0;
    {
        Component component(installation.programDir(), reference);
        try {
            component.Initialize();
            component.Prepare();
            if (component.LogT()->NumeroRecordVariaz() > 0) component.Exec();
            component.RegistraOperazione();
        } catch (...) {
            result.exitCode = 1;
            result.standardOutput = formatErrorReport(describeError(std::current_exception()));
        }
    }
    result.csv = takeCsv(installation.exportDir());
    readBack(installation.brevanDb(), probe, result);
    return result;
}

Result runThroughServer(const servertest::ServerInstallation& installation,
                        const std::string& probe) {
    const testsupport::ProgramRun run = installation.run();
    Result result;
    result.exitCode = run.exitCode;
    result.standardOutput = run.standardOutput;
    result.csv = takeCsv(installation.exportDir());
    readBack(installation.brevan(), probe, result);
    return result;
}

// Sellable parcels BC01.. of product P<n>, each on the pallet given, in barcode order.
std::vector<std::string> parcelsOnPallets(const std::vector<int>& pallets) {
    std::vector<std::string> statements;
    for (std::size_t i = 0; i < pallets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string barcode = std::string(i + 1 < 10 ? "BC0" : "BC") + n;
        const std::string pallet = std::to_string(pallets[i]);
        statements.push_back(
            "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO, "
            "PALLET) VALUES (" + n + ", '" + barcode + "', '" + Installation::kDepositante +
            "', 'P" + n + "', 1, " + pallet + ")");
        statements.push_back("INSERT INTO MIRVOCOD (BAR10, COLOUR, VALUEPAIR) VALUES ('P" + n +
                             "', 'Red', " + n + ".5)");
    }
    for (int pallet = 1; pallet <= 2; ++pallet)
        statements.push_back("INSERT INTO PALLET (CODICE, SEGNAPALLET, POSIZIONE) VALUES (" +
                             std::to_string(pallet) + ", 'S" + std::to_string(pallet) +
                             "', 'A-0" + std::to_string(pallet) + "')");
    return statements;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::vector<std::string> setUp;
    // Statements before each run after the first (one entry per further run).
    std::vector<std::vector<std::string>> later;
    std::string probe;  // a query whose values must agree too ("" for none)
    // What the reference must show, so that the case cannot pass by failing alike everywhere.
    std::string referenceShows;
    int referenceExit;  // of the last run
};

std::vector<Case> cases() {
    std::vector<int> alternating{1, 2, 1, 2};
    std::vector<int> forty(40, 1);
    for (std::size_t i = 0; i < forty.size(); i += 2) forty[i] = 2;
    return {
        {"a trigger on the history writes a table the lookups read",
         plus(parcelsOnPallets(alternating),
              {"CREATE TRIGGER MARK_PALLET FOR LOGREPORTPLIMR AFTER INSERT AS BEGIN "
               "UPDATE PALLET SET POSIZIONE = 'REPORTED' WHERE CODICE = NEW.PALLET; END"}),
         {},
         "SELECT POSIZIONE FROM PALLET ORDER BY CODICE",
         "REPORTED",
         0},
        {"a trigger on the history steps a generator and refuses a row",
         plus(parcelsOnPallets(forty),
              {"CREATE GENERATOR HISTORY_INSERTS", "CREATE EXCEPTION NO_ROW 'Riga rifiutata'",
               "CREATE TRIGGER COUNT_ROWS FOR LOGREPORTPLIMR BEFORE INSERT AS "
               "DECLARE N BIGINT; BEGIN N = GEN_ID(HISTORY_INSERTS, 1); "
               "IF (NEW.CODICE_A_BARRE = 'BC05') THEN EXCEPTION NO_ROW; END"}),
         {},
         "SELECT GEN_ID(HISTORY_INSERTS, 0) FROM RDB$DATABASE",
         "Riga rifiutata",
         1},
        {"a lookup table's computed column fails",
         plus(parcelsOnPallets(alternating),
              {"UPDATE PALLET SET POSIZIONE = 'B-13-01'",
               "ALTER TABLE PALLET ADD POS_NUM COMPUTED BY (CAST(POSIZIONE AS INTEGER))"}),
         {},
         "",
         "conversion error",
         1},
        {"a lookup table is a view that reads the history",
         plus(parcelsOnPallets(forty),
              {"CREATE TABLE PALLET_DATI (CODICE INTEGER, SEGNAPALLET VARCHAR(20))",
               "INSERT INTO PALLET_DATI SELECT CODICE, SEGNAPALLET FROM PALLET",
               "DROP TABLE PALLET",
               "CREATE VIEW PALLET (CODICE, SEGNAPALLET, POSIZIONE) AS SELECT P.CODICE, "
               "P.SEGNAPALLET, (SELECT COUNT(*) FROM LOGREPORTPLIMR R WHERE R.PALLET = P.CODICE) "
               "FROM PALLET_DATI P"}),
         {{}},
         "",
         ";S2;39;",
         0},
        {"a domain check added to a history column after a first run",
         plus(parcelsOnPallets(alternating),
              {"CREATE DOMAIN D_PALLET INTEGER",
               "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN PALLET TYPE D_PALLET"}),
         {{"ALTER DOMAIN D_PALLET ADD CHECK (VALUE IS NULL OR VALUE < 0)"}},
         "",
         "Errore durante la storicizzazione del record detail",
         1},
    };
}

TEST(SchemaDifferential, FastWaysLeaveWhatTheReferenceLeaves) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dirReference, dirEmbedded, dirServer;
        const Installation reference(dirReference.path());
        const Installation embedded(dirEmbedded.path());
        reference.brevan(c.setUp);
        embedded.brevan(c.setUp);
        const servertest::ServerInstallation server(dirServer.path(),
                                                    servertest::Route::ConnectionString);
        server.brevanSql(c.setUp);

        Result expected;
        for (std::size_t run = 0; run <= c.later.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            if (run > 0) {
                reference.brevan(c.later[run - 1]);
                embedded.brevan(c.later[run - 1]);
                server.brevanSql(c.later[run - 1]);
            }
            expected = runEmbedded(reference, true, c.probe);
            EXPECT_EQ(runEmbedded(embedded, false, c.probe), expected) << "embedded";
            EXPECT_EQ(runThroughServer(server, c.probe), expected) << "through the server";
        }
        EXPECT_EQ(expected.exitCode, c.referenceExit) << expected.standardOutput;
        std::string shown = expected.standardOutput + expected.csv;
        for (const std::string& value : expected.probe) shown += value;
        EXPECT_NE(shown.find(c.referenceShows), std::string::npos) << shown;
    }
}

}  // namespace
