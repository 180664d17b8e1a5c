// Runs through the server, where lookups are answered a window at a time and rows are sent
// several to a request, against the one-statement-at-a-time way: they must really take the fast
// way, and give the same results where the history refuses a row and on databases with a
// default character set.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "../app/HistoryRows.h"
#include "CsvText.h"
#include "run/FastPathPolicy.h"
#include "Generator.h"
#include "ProgramRunner.h"
#include "run/ReportPlimComponent.h"
#include "ServerSupport.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace fs = std::filesystem;

namespace {

using servertest::Route;
using servertest::Server;
using servertest::ServerInstallation;

class Component : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;

    // The databases of a run, its transactions started.
    RunDatabases started() {
        const RunDatabases databases = Databases();
        for (db::Transaction* t : {&databases.brevanTransaction, &databases.cormelTransaction,
                                   &databases.crmTransaction})
            t->start();
        return databases;
    }
};

// The statement executions of a whole first run in this process, through the server, and the rows
// its insert requests carried; 0 rows per insert keeps the program's own.
struct RunRequests {
    std::int64_t executions = 0;
    std::size_t rowsPerInsert = 0;
};
RunRequests requestsOfARun(const ServerInstallation& installation, int parcels,
                           bool batchedLookups, std::size_t rowsPerInsert) {
    const std::uint64_t before = db::Statement::totalExecutions();
    RunRequests requests;
    {
        Component component(installation.local().programDir());
        component.Switches().batchedLookups = batchedLookups;
        if (rowsPerInsert > 0) component.Switches().rowsPerInsert = rowsPerInsert;
        component.Initialize();
        component.Prepare();
        EXPECT_EQ(component.LogT()->NumeroRecordVariaz(), parcels);
        requests.rowsPerInsert = component.FastPaths().rowsPerInsert();
        component.Exec();
    }
    const std::vector<servertest::StoredRun> runs = installation.storedRuns();
    EXPECT_EQ(runs.size(), 1u);
    if (!runs.empty()) {
        EXPECT_EQ(runs[0].tot, parcels);
        EXPECT_TRUE(runs[0].whole());
    }
    requests.executions = static_cast<std::int64_t>(db::Statement::totalExecutions() - before);
    return requests;
}

// The same first run three ways, each on an installation of its own. What the program's own way
// saves over single-row inserts are the rows it sent with others; what the windowed lookups save
// over the single-key statements are the lookups they answered together.
TEST(FastPathsThroughTheServer, RowsGoSeveralToARequestAndLookupsAWindowAtATime) {
    constexpr int kParcels = 200;
    const struct Way {
        const char* name;
        bool batchedLookups;
        std::size_t rowsPerInsert;
    } ways[] = {
        {"the program's own", true, 0},
        {"single-row inserts", true, 1},
        {"one statement at a time", false, 1},
    };
    std::vector<std::int64_t> executions;
    std::size_t programsRows = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        servertest::InstallationRoot root(Route::ConnectionString);
        ServerInstallation installation(root.path(), Route::ConnectionString);
        installation.addParcels(1, kParcels);
        const RunRequests requests =
            requestsOfARun(installation, kParcels, way.batchedLookups, way.rowsPerInsert);
        executions.push_back(requests.executions);
        if (way.rowsPerInsert == 0) programsRows = requests.rowsPerInsert;
        ::testing::Test::RecordProperty(std::string("executions, ") + way.name,
                                        std::to_string(executions.back()));
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Each single-row insert is one execution; the program's own way sends full blocks and the
    // rows left after them in one request more.
    const std::int64_t rowRequests = kParcels - (executions[1] - executions[0]);
    const auto block = static_cast<std::int64_t>(programsRows);
    ASSERT_GT(block, 1);
    EXPECT_EQ(rowRequests, (kParcels + block - 1) / block);
    // Each parcel is read again by its barcode and looks up its document and its article.
    EXPECT_GE(executions[2] - executions[1], 3 * kParcels) << "lookups not answered together";
    EXPECT_LE(executions[0] * 4, executions[2]);
}

// The window and the blocks by the round trip to the Brevan server, unless set: a server is near,
// distant or far by the shortest of a few pings against the two limits.
TEST(FastPathsThroughTheServer, RequestSizesFollowTheRoundTripToTheServer) {
    servertest::InstallationRoot root(Route::ConnectionString);
    ServerInstallation installation(root.path(), Route::ConnectionString);
    Component component(installation.local().programDir());
    component.Initialize();
    const FastPathDatabases databases = component.started();
    using std::chrono::microseconds;
    const auto sizesWith = [&](microseconds distant, microseconds far,
                               std::optional<std::size_t> set) {
        FastPathSwitches switches;
        switches.distantRoundTrip = distant;
        switches.farRoundTrip = far;
        switches.windowSize = switches.rowsPerInsert = set;
        const FastPathPolicy policy = FastPathPolicy::decide(switches, databases);
        // The next window's parcels are read ahead where a fetch waits for the link.
        return std::tuple{policy.windowSize(), policy.rowsPerInsert(),
                          policy.readsParcelsAhead()};
    };
    const auto sizes = [](RequestSizes sizes, bool readsAhead) {
        return std::tuple{sizes.windowSize, sizes.rowsPerInsert, readsAhead};
    };
    const microseconds never = microseconds::max(), always{0};
    EXPECT_EQ(sizesWith(never, never, std::nullopt), sizes(kNearbySizes, false));
    EXPECT_EQ(sizesWith(always, never, std::nullopt), sizes(kDistantSizes, true));
    EXPECT_EQ(sizesWith(always, always, std::nullopt), sizes(kFarSizes, true));
    EXPECT_EQ(sizesWith(never, always, std::nullopt), sizes(kFarSizes, true))
        << "far is also distant";
    EXPECT_EQ(sizesWith(always, always, 3), sizes(RequestSizes{3, 3}, false));

    const std::chrono::microseconds roundTrip = databases.brevan.roundTrip();
    EXPECT_GT(roundTrip.count(), 0);
    EXPECT_LT(roundTrip, std::chrono::seconds(5));
}

// The same statements run on an installation opened in-process and on one switched to the server:
// the reference run and the run through the server.
struct EmbeddedAndServed {
    explicit EmbeddedAndServed(const std::vector<std::string>& statements)
        : embedded(embeddedDir.path()), root(Route::ConnectionString),
          served(root.path(), Route::ConnectionString) {
        embedded.brevan(statements);
        served.brevanSql(statements);
    }
    testsupport::TempDir embeddedDir;
    testsupport::Installation embedded;
    servertest::InstallationRoot root;
    ServerInstallation served;
};

// Through a server the history is written on a connection of its own; a server that refuses that
// connection (here a trigger that lets the program connect to Brevan only once, noting each
// refusal) leaves the writes in the run's own transaction: the same file and rows as the embedded
// run.
TEST(FastPathsThroughTheServer, AWritesConnectionRefusedLeavesTheWritesToTheRunsOwn) {
    EmbeddedAndServed both({servertest::parcelsSql(1, 40)});
    const testsupport::Installation& embedded = both.embedded;
    const ServerInstallation& served = both.served;
    served.brevanSql(
        {"CREATE TABLE REFUSED_CONNECTIONS (PROCESS VARCHAR(255))",
         "CREATE EXCEPTION ONE_CONNECTION 'one connection per process'",
         "CREATE TRIGGER ONE_PER_PROCESS ON CONNECT AS BEGIN "
         "IF (EXISTS (SELECT 1 FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID <> "
         "CURRENT_CONNECTION AND A.MON$REMOTE_PROCESS = RDB$GET_CONTEXT('SYSTEM', "
         "'CLIENT_PROCESS') AND A.MON$REMOTE_PROCESS CONTAINING 'ReportPlim')) THEN BEGIN "
         "IN AUTONOMOUS TRANSACTION DO INSERT INTO REFUSED_CONNECTIONS VALUES "
         "(RDB$GET_CONTEXT('SYSTEM', 'CLIENT_PROCESS')); EXCEPTION ONE_CONNECTION; END END"});

    const testsupport::ProgramRun reference = embedded.runProgram();
    const testsupport::ProgramRun run = served.run();
    EXPECT_EQ(reference.exitCode, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(servertest::query(served.brevan(), "SELECT COUNT(*) FROM REFUSED_CONNECTIONS"),
              servertest::Rows{{"1"}})
        << "the writes' connection was not refused";
    const auto onlyCsv = [](const std::string& folder) {
        std::string csv;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".csv") csv = testsupport::readFile(entry.path());
        return csv;
    };
    const std::string csv = onlyCsv(served.exportDir());
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(testsupport::withoutRunTime(csv),
              testsupport::withoutRunTime(onlyCsv(embedded.exportDir())));
    const char* const rows =
        "SELECT NRIGA, CODICE_A_BARRE, SELLABLE FROM LOGREPORTPLIMR ORDER BY NRIGA";
    EXPECT_EQ(servertest::query(served.brevan(), rows),
              servertest::query(embedded.brevanDb(), rows));
    EXPECT_EQ(servertest::query(served.brevan(), "SELECT COUNT(*) FROM LOGREPORTPLIMT"),
              servertest::Rows{{"1"}});
}

// A row the history refuses, first or last of its request, in a run of exactly one request and
// just after one: the program through the server fails as the embedded program, which inserts
// one row at a time, with the same report and exit code, storing nothing and recording the
// same outcome. The refusal is a NOT NULL on a value column, which leaves the inserts to blocks
// (a CHECK or a trigger would send every row by itself): the refused parcel's product is empty,
// written as NULL. The program picks its block by the link (RequestSizes): the places are those
// of every block size.
TEST(FastPathsThroughTheServer, ARefusedRowFailsTheRunAsOneRowAtATime) {
    struct Case {
        const char* what;
        int parcels, refused;
    };
    std::vector<Case> cases;
    for (const std::size_t block :
         {kNearbySizes.rowsPerInsert, kDistantSizes.rowsPerInsert, kFarSizes.rowsPerInsert}) {
        const int rows = static_cast<int>(block);
        cases.insert(cases.end(),
                     {{"first row of the first request", rows + 8, 1},
                      {"last row of a request", rows + 8, rows},
                      {"first row after a full request", rows + 8, rows + 1},
                      {"first row of a run of exactly one request", rows, 1},
                      {"last row of a run of exactly one request", rows, rows}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.parcels) + " parcels");
        // The parcels come in the order of their documents' numbers, "DOC1", "DOC10", ...
        std::vector<std::string> documents;
        for (int n = 1; n <= c.parcels; ++n) documents.push_back("DOC" + std::to_string(n));
        std::sort(documents.begin(), documents.end());
        const std::string refused = documents[static_cast<std::size_t>(c.refused - 1)].substr(3);
        const std::vector<std::string> statements{
            "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN SELLABLE SET NOT NULL",
            servertest::parcelsSql(1, c.parcels),
            "UPDATE DETTCOLL SET PRODCOLLO = '' WHERE CODICECOLLO = " + refused};
        EmbeddedAndServed both(statements);
        const testsupport::Installation& embedded = both.embedded;
        const ServerInstallation& served = both.served;

        const testsupport::ProgramRun reference = embedded.runProgram();
        const testsupport::ProgramRun run = served.run();
        EXPECT_EQ(reference.exitCode, 1);
        EXPECT_NE(reference.standardOutput.find("SELLABLE"), std::string::npos)
            << reference.standardOutput;
        EXPECT_EQ(run.exitCode, reference.exitCode);
        EXPECT_EQ(run.standardOutput, reference.standardOutput);
        EXPECT_EQ(served.storedRuns().size(), 0u);
        EXPECT_EQ(servertest::query(served.brevan(), "SELECT COUNT(*) FROM LOGREPORTPLIMR"),
                  servertest::Rows{{"0"}});
        std::vector<std::string> outcome = served.outcome();
        std::vector<std::string> referenceOutcome = servertest::outcomeOf(embedded.brevanDb());
        ASSERT_EQ(outcome.size(), 5u);
        ASSERT_EQ(referenceOutcome.size(), 5u);
        outcome[1] = referenceOutcome[1] = "";  // the moment of the run
        EXPECT_EQ(outcome, referenceOutcome);
    }
}

// Texts that a character set could treat in its own way: accented letters, the euro sign, every
// byte 0x80-0x9F (five of them undefined in WIN1252), trailing blanks and letter case, in the
// texts the report shows and in the keys its lookups take. A key of another case only is never
// the key.
const std::vector<std::string> kNastyTexts = {
    "UPDATE MIRVOCOD SET DESCRIPTION = 'Però è € ' || SUBSTRING(DESCRIPTION FROM 1 FOR 16) || "
    "' ‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008D\u008F\u0090\u009D  ' "
    "WHERE RIGHT(BAR10, 1) IN ('1', '4')",
    "UPDATE MIRVOCOD SET COLOUR = COLOUR || '   ' WHERE RIGHT(BAR10, 1) IN ('3', '6')",
    "UPDATE DETTCOLL SET PRODCOLLO = 'è€' || PRODCOLLO || '\u0081' "
    "WHERE RIGHT(PRODCOLLO, 1) IN ('2', '5')",
    "UPDATE MIRVOCOD SET BAR10 = 'è€' || BAR10 || '\u0081' WHERE RIGHT(BAR10, 1) IN ('2', '5')",
    "UPDATE PRODCOL SET CODICEPRODCOLLO = 'è€' || CODICEPRODCOLLO || '\u0081' "
    "WHERE RIGHT(CODICEPRODCOLLO, 1) IN ('2', '5')",
    "UPDATE DETTCOLL SET PRODCOLLO = PRODCOLLO || 'a' WHERE RIGHT(PRODCOLLO, 1) = '7'",
    "UPDATE MIRVOCOD SET BAR10 = BAR10 || 'a' WHERE RIGHT(BAR10, 1) = '7'",
    "UPDATE PRODCOL SET CODICEPRODCOLLO = CODICEPRODCOLLO || 'a' "
    "WHERE RIGHT(CODICEPRODCOLLO, 1) = '7'",
    "UPDATE MIRVOCOD SET ARTICLE = 'Trovato è€' WHERE BAR10 STARTING WITH 'è€'",
    "UPDATE MIRVOCOD SET ARTICLE = 'Trovato a' WHERE BAR10 LIKE '%a'",
    "INSERT INTO MIRVOCOD (BAR10, COLOUR, DESCRIPTION) SELECT UPPER(BAR10), 'Maiuscolo', "
    "'Maiuscolo' FROM MIRVOCOD WHERE BAR10 STARTING WITH 'è€' OR BAR10 LIKE '%a'",
    "INSERT INTO PRODCOL SELECT CODICEDEPOSITANTE, UPPER(CODICEPRODCOLLO), 99, 99 FROM PRODCOL "
    "WHERE CODICEPRODCOLLO STARTING WITH 'è€' OR CODICEPRODCOLLO LIKE '%a'",
    "UPDATE DETTCOLL SET PRODCOLLO = PRODCOLLO || '  ' WHERE RIGHT(PRODCOLLO, 1) IN ('3', '8')",
    "UPDATE DETTCOLL SET CODICEABARRE = CODICEABARRE || 'ÈÀ€\u009D' "
    "WHERE MOD(CODICECOLLO, 11) = 0",
};

// Statements with their texts in the code page, as the installation's programs write them
// (the statement text itself goes to the database as it is).
std::vector<std::string> inCodePage(const std::vector<std::string>& statements) {
    std::vector<std::string> encoded;
    for (const std::string& statement : statements)
        encoded.push_back(platform::activeCodePage().encode(statement));
    return encoded;
}

// A generated installation in root, with its own copy of the program.
struct Generated {
    std::string root;
    std::string brevan;  // how the program and the test reach Brevan
    std::string program;

    // Runs the program; the CSV it exported ("" for none), taken out of the export folder.
    std::string run(testsupport::ProgramRun& result) const {
        result = testsupport::runProgram(program, root, {});
        std::string csv;
        for (const auto& entry : fs::directory_iterator(root + "/export")) {
            if (entry.path().extension() != ".csv") continue;
            EXPECT_TRUE(csv.empty()) << "more than one file";
            csv = testsupport::readFile(entry.path().string());
            fs::remove(entry.path());
        }
        return csv;
    }
};

// A WIN1252 installation through the server against the same installation run embedded, where the
// program looks up every key by its single-key statement and inserts one row at a time: the first
// run, an unchanged run and a run after changes give the same file bytes (but for the run's own
// clock), history, outcome, report and exit code.
TEST(FastPathsThroughTheServer, Win1252InstallationGivesTheResultsOfTheEmbeddedRun) {
    testsupport::TempDir dir;
    const Server& server = Server::get();
    Generated embedded{dir.path() + "/embedded", "", ""};
    Generated served{dir.path() + "/served", "", ""};
    for (Generated* g : {&embedded, &served}) {
        ASSERT_EQ(testsupport::runGenerator({"--dir", g->root, "--parcels", "300", "--seed", "3",
                                             "--charset", "WIN1252"}),
                  0);
        g->brevan = g->root + "/data/brevan.fdb";
        testsupport::executeSql(g->brevan, inCodePage(kNastyTexts));
        g->program = testsupport::programCopyIn(g->root);
    }
    // The served copy names its databases through the server.
    const std::string prefix = server.host() + ":";
    testsupport::executeSql(
        served.root + "/user/user.fdb",
        {"UPDATE TABVELMO SET VALORE = '" + prefix + "' || VALORE WHERE VALORE STARTING WITH '/'",
         "UPDATE UTENTI SET VELMO = REPLACE(VELMO, '=/', '=" + prefix + "/')"});
    testsupport::executeSql(served.brevan, {"UPDATE TABX SET TESTO = '" + prefix +
                                            "' || TESTO WHERE NOME = 'ArchivioCRM'"});
    const std::string settingsPath = served.root + "/ParametriReportPlim.ini";
    std::string settings = testsupport::readFile(settingsPath);
    const std::string userPath = served.root + "/user/user.fdb";
    const std::size_t at = settings.find(userPath);
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, userPath.size(), prefix + userPath);
    testsupport::writeFile(settingsPath, settings);
    served.brevan = prefix + served.brevan;
    EXPECT_EQ(servertest::query(served.brevan,
                                "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"),
              servertest::Rows{{"WIN1252"}});

    const auto compareRuns = [&](const char* step, bool exports) {
        SCOPED_TRACE(step);
        testsupport::ProgramRun reference, run;
        const std::string referenceCsv = embedded.run(reference);
        const std::string csv = served.run(run);
        EXPECT_EQ(reference.exitCode, 0);
        EXPECT_EQ(reference.standardOutput, "");
        EXPECT_EQ(run.exitCode, reference.exitCode);
        EXPECT_EQ(run.standardOutput, reference.standardOutput);
        EXPECT_EQ(!referenceCsv.empty(), exports);
        if (exports) {
            // The texts reached the file, and the keys found their rows, never another case's.
            for (const char* shown : {"Trovato è€", "Trovato a", "Però è € ",
                                      "‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008D\u008F\u0090\u009D  ;"})
                EXPECT_NE(referenceCsv.find(platform::activeCodePage().encode(shown)),
                          std::string::npos)
                    << shown;
            EXPECT_EQ(referenceCsv.find("Maiuscolo"), std::string::npos);
        }
        EXPECT_EQ(testsupport::withoutColumn(csv, "Last Update"),
                  testsupport::withoutColumn(referenceCsv, "Last Update"));
        EXPECT_EQ(historyrows::everyRun(served.brevan), historyrows::everyRun(embedded.brevan));
        std::vector<std::string> outcome = servertest::outcomeOf(served.brevan);
        std::vector<std::string> referenceOutcome = servertest::outcomeOf(embedded.brevan);
        ASSERT_EQ(outcome.size(), 5u);
        ASSERT_EQ(referenceOutcome.size(), 5u);
        outcome[1] = referenceOutcome[1] = "";  // the moment of the run
        EXPECT_EQ(outcome, referenceOutcome);
    };
    compareRuns("first run", true);
    compareRuns("unchanged", false);

    const std::vector<std::string> changes = {
        "UPDATE MIRVOCOD SET COLOUR = 'Cambiato è € \u0081 ' WHERE RIGHT(BAR10, 2) = '2\u0081'",
        "UPDATE MIRVOCOD SET DESCRIPTION = TRIM(DESCRIPTION) WHERE RIGHT(BAR10, 1) = '4'",
    };
    testsupport::executeSql(embedded.brevan, inCodePage(changes));
    testsupport::executeSql(served.brevan, inCodePage(changes));
    compareRuns("after changes", true);
}

}  // namespace
