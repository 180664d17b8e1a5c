// Start-up: every configuration fault stops the real program with its exact report and exit
// code 1 and leaves nothing behind; the component reads what a good configuration holds.

#include <filesystem>
#include <functional>
#include <string>

#include "Installation.h"
#include "NRVDBUtility.h"
#include "NRVTabX.h"
#include "NRVUser.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

// The database layer's message for a database that cannot be opened, as the program gets it.
std::string connectFailure(const std::function<void(db::Connection&)>& connect) {
    // The result is not used: the call is made for its effect, ahead of the connection attempt,
    // since the callback receives only the connection.
    testsupport::testCredentials();
    db::Connection connection;
    // The expected text comes from a real failed attempt, so it follows the database library in
    // use and need not be copied into the cases. An attempt that succeeds is reported as a failure
    // and gives an empty text.
    try {
        connect(connection);
    } catch (const platform::Exception& e) {
        return e.message();
    }
    ADD_FAILURE() << "the connection did not fail";
    return {};
}

std::string fileConnectFailure(const std::string& path) {
    return connectFailure([&](db::Connection& c) { ConnettiDBDaFile(c, path); });
}

// The complete output of a failed start, line end included: report("x") is "Exception: x" followed
// by CR LF.
std::string report(const std::string& message) { return "Exception: " + message + "\r\n"; }

// Shared by the cases with an unusable user number or company: the message does not say which of
// the two is at fault.
const std::string kConfigurationFault =
    report("Configurazione di \"ParametriReportPlim.ini\" errata o incompleta");

// utente and ditta are whole lines with their line end, not values. An empty argument leaves the
// key out, while "Ditta=\r\n" keeps the key with no value, so both faults can be written.
std::string settings(const Installation& inst, const std::string& utente,
                     const std::string& ditta) {
    return "[CONFIG]\r\n" + utente + ditta + "PercorsoDatabase=" + inst.userDb() + "\r\n";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The expected output is a function because the paths in it are known only once the
// installation exists.
struct StartupCase {
    const char* name;
    std::function<void(const Installation&)> breakIt;
    std::function<std::string(const Installation&)> expected;  // the whole standard output
};

// The cases follow the order of start-up: settings, user database, Brevan, Cormel, CRM, export
// directory, depositor. What comes before the broken item is in order, so the program gets that
// far and stops there.
const StartupCase kCases[] = {
    {"SettingsMissing", [](const Installation& i) { i.removeSettings(); },
     [](const Installation& i) {
         // The full path, as the running program sees its own folder.
         return report("File \"" + fs::canonical(i.programDir()).string() +
                       "/ParametriReportPlim.ini\" non trovato");
     }},
    {"UtenteAsText",
     [](const Installation& i) {
         i.writeSettings(settings(i, "Utente=sette\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteWithTrailingLetter",
     [](const Installation& i) {
         // User 7 exists, so a reading that stopped at the letter would start the program normally
         // instead of reporting a fault.
         i.writeSettings(settings(i, "Utente=7x\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteNumberThenLetter",
     [](const Installation& i) {
         // User 1 does not exist, so a reading that stopped at the letter would report an unknown
         // user 1. The configuration message shows that the value was refused before any lookup.
         i.writeSettings(settings(i, "Utente=1x\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteZero",
     [](const Installation& i) {
         // A well-formed number, yet refused as a configuration fault and not looked up as user 0.
         i.writeSettings(settings(i, "Utente=0\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteMissing",
     [](const Installation& i) { i.writeSettings(settings(i, "", "Ditta=DITTA1\r\n")); },
     [](const Installation&) { return kConfigurationFault; }},
    {"DittaEmpty",
     [](const Installation& i) { i.writeSettings(settings(i, "Utente=7\r\n", "Ditta=\r\n")); },
     [](const Installation&) { return kConfigurationFault; }},
    {"DittaMissing",
     [](const Installation& i) { i.writeSettings(settings(i, "Utente=7\r\n", "")); },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteHexadecimal",  // read as 1, so the user database is asked for user 1
     [](const Installation& i) {
         i.writeSettings(settings(i, "Utente=0x1\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation& i) {
         return report("Utente 1 non trovato nello USER.FDB (\"" + i.userDb() + "\")");
     }},
    {"UtenteUnknown",
     [](const Installation& i) {
         // The value passes the check of the settings, so the fault is found only in the user
         // database, whose path the message gives.
         i.writeSettings(settings(i, "Utente=99\r\n", "Ditta=DITTA1\r\n"));
     },
     [](const Installation& i) {
         return report("Utente 99 non trovato nello USER.FDB (\"" + i.userDb() + "\")");
     }},
    {"UserDatabaseMissing",
     [](const Installation& i) {
         i.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\nPercorsoDatabase=" + i.root() +
                         "/db/missing.fdb\r\n");
     },
     [](const Installation& i) {
         // Holds the same single entry as the settings written above, so this attempt fails with
         // the same cause as the program's.
         TDBConnectionInfo info;
         info.PercorsoDatabase = i.root() + "/db/missing.fdb";
         // A bare CR between the prefix and the cause.
         return report("Fallita connessione USER.FDB\r" +
                       connectFailure([&](db::Connection& c) { ConnettiDBDaInfo(c, info); }));
     }},
    {"UserDatabaseServerOnly",
     [](const Installation& i) {
         // A server name alone does not locate the database. The cause is then the program's own
         // text, which names the two keys that would complete it.
         i.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\nNome Server=SRV\r\n");
     },
     [](const Installation&) {
         return report(
             "Fallita connessione USER.FDB\rRiferimenti file .ini incompleti (specificare "
             "\"Lettera Disco Server\" o \"PercorsoDatabase\")");
     }},
    {"ArchivioMissing", [](const Installation& i) { i.removeVelmo("Archivio"); },
     [](const Installation&) {
         return report("Parametro \"Archivio\" non trovato nel VelmoIni dell'utente");
     }},
    {"BrevanUnreachable",
     [](const Installation& i) { i.setVelmo("Archivio", i.root() + "/db/nobrevan.fdb"); },
     [](const Installation& i) {
         // Here CR LF separates the prefix from the cause, as for Cormel and CRM; only the user
         // database has the bare CR.
         return report("Impossibile connettersi al DB Brevan\r\n" +
                       fileConnectFailure(i.root() + "/db/nobrevan.fdb"));
     }},
    {"ArchiviosolMissing", [](const Installation& i) { i.removeVelmo("Archiviosol"); },
     [](const Installation&) {
         return report("Parametro \"Archiviosol\" non trovato nel VelmoIni dell'utente");
     }},
    {"CormelUnreachable",
     [](const Installation& i) { i.setVelmo("Archiviosol", i.root() + "/db/nocormel.fdb"); },
     [](const Installation& i) {
         return report("Impossibile connettersi al DB Cormel\r\n" +
                       fileConnectFailure(i.root() + "/db/nocormel.fdb"));
     }},
    {"ArchivioCRMMissing", [](const Installation& i) { i.removeTabX("ArchivioCRM"); },
     [](const Installation&) { return report("Archivio CRM non configurato nella linea Brevan"); }},
    {"ArchivioCRMEmpty", [](const Installation& i) { i.setTabX("ArchivioCRM", ""); },
     [](const Installation&) { return report("Archivio CRM non configurato nella linea Brevan"); }},
    {"CRMUnreachable",
     [](const Installation& i) { i.setTabX("ArchivioCRM", i.root() + "/db/nocrm.fdb"); },
     [](const Installation& i) {
         return report("Impossibile connettersi al DB CRM\r\n" +
                       fileConnectFailure(i.root() + "/db/nocrm.fdb"));
     }},
    {"ExportDirectoryMissingParameter",
     [](const Installation& i) { i.removeTabX("ReportPlimAutoExpDir"); },
     [](const Installation&) {
         return report("Directory export files export PLIM automatico non impostata");
     }},
    {"ExportDirectoryNotFound",
     [](const Installation& i) { i.setTabX("ReportPlimAutoExpDir", i.root() + "/nowhere"); },
     [](const Installation& i) {
         // A parameter that is set but leads nowhere has its own message with the path, distinct
         // from the one for a parameter that is not there.
         return report("Directory export files \"" + i.root() +
                       "/nowhere\" export PLIM automatico non trovata");
     }},
    {"DepositanteMissing", [](const Installation& i) { i.removeTabX("ExpColliDepositante"); },
     [](const Installation&) {
         return report("\"Depositante\" non settato nella finestra di export");
     }},
};

class ProgramStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(ProgramStartup, ReportsTheFaultExactlyAndLeavesNothingBehind) {
    testsupport::TempDir dir;
    Installation inst(dir.path());
    GetParam().breakIt(inst);
    const std::string expected = GetParam().expected(inst);
    // Read after the break, since several cases change TABX themselves; only a change made by the
    // program may show up as a difference.
    const std::string tabXBefore = inst.tabXContents();

    const testsupport::ProgramRun run = inst.runProgram();

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, expected);
    // This looks at the installation's original export folder, which still exists in the cases
    // that remove the parameter or point it elsewhere.
    EXPECT_TRUE(fs::is_empty(inst.exportDir())) << "something was exported";
    EXPECT_EQ(inst.tabXContents(), tabXBefore);
}

// Names each test after its case instead of its index, for example
// Faults/ProgramStartup.ReportsTheFaultExactlyAndLeavesNothingBehind/UtenteZero.
INSTANTIATE_TEST_SUITE_P(Faults, ProgramStartup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A database error while reading a parameter is the database's own, not a start-up message.
TEST(ProgramStartupDatabaseErrors, ParameterReadFailuresAreNotWrapped) {
    // The member pointer chooses the database in which the statement runs: user() for the one with
    // TABVELMO, brevan() for the one with TABX.
    const struct {
        const char* name;
        void (Installation::*run)(const std::vector<std::string>&) const;
        const char* ddl;
    } cases[] = {
        {"per-user parameters", &Installation::user, "DROP TABLE TABVELMO"},
        {"TABX", &Installation::brevan, "DROP TABLE TABX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Installation inst(dir.path());
        (inst.*c.run)({c.ddl});
        const testsupport::ProgramRun run = inst.runProgram();
        EXPECT_EQ(run.exitCode, 1);
        // rfind with position 0 tests only the beginning. The class name in place of "Exception: "
        // shows that the error came through unwrapped; the rest is the database's text.
        EXPECT_EQ(run.standardOutput.rfind("EIBInterBaseError: ", 0), 0u) << run.standardOutput;
    }
}

// The export directory is checked at start-up: with the warehouse tables gone, a run that went
// on to query them would fail differently.
TEST(ProgramStartupOrder, ExportDirectoryFailsBeforeAnyWarehouseQuery) {
    testsupport::TempDir dir;
    Installation inst(dir.path());
    inst.setTabX("ReportPlimAutoExpDir", inst.root() + "/nowhere");
    // TABX stays, because the export directory itself is read from it.
    inst.brevan({"DROP TABLE DETTCOLL", "DROP TABLE INDOC", "DROP TABLE LOGREPORTPLIMR",
                 "DROP TABLE LOGREPORTPLIMT"});
    const testsupport::ProgramRun run = inst.runProgram();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput,
              report("Directory export files \"" + inst.root() +
                     "/nowhere\" export PLIM automatico non trovata"));
}

// The component, driven in-process.
class Component : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;
};

class StartupComponent : public ::testing::Test {
protected:
    // The component of these tests connects from the test process itself, so the credentials are
    // prepared here, before a test can create one. dir is declared first because inst is built
    // from its path.
    StartupComponent() : inst(dir.path()) { testsupport::testCredentials(); }
    testsupport::TempDir dir;
    Installation inst;
};

TEST_F(StartupComponent, GoodConfigurationConnectsEverythingAndStartsNothing) {
    // Empty is a legal value for this parameter, whereas an empty ArchivioCRM stops the start-up.
    inst.setTabX("ReportPlimAutoFilePrefix", "");
    Component c(inst.programDir());
    c.Initialize();

    EXPECT_EQ(c.NRVUser()->CodiceUtente(), Installation::kUser);
    EXPECT_EQ(c.NRVUser()->DittaUtente(), Installation::kDitta);
    EXPECT_EQ(c.Databases().brevan.databaseName(), inst.brevanDb());
    EXPECT_EQ(c.Databases().cormel.databaseName(), inst.cormelDb());
    EXPECT_EQ(c.Databases().crm.databaseName(), inst.crmDb());
    for (db::Connection* connection : {&c.Databases().brevan, &c.Databases().cormel, &c.Databases().crm})
        EXPECT_TRUE(connection->isOpen());
    // Comparing addresses shows that each transaction belongs to its own database's connection; a
    // mix-up between the three would otherwise go unnoticed until a query ran.
    EXPECT_EQ(&c.Databases().brevanTransaction.connection(), &c.Databases().brevan);
    EXPECT_EQ(&c.Databases().cormelTransaction.connection(), &c.Databases().cormel);
    EXPECT_EQ(&c.Databases().crmTransaction.connection(), &c.Databases().crm);
    for (db::Transaction* transaction :
         {&c.Databases().brevanTransaction, &c.Databases().cormelTransaction, &c.Databases().crmTransaction}) {
        // Start-up only creates the transactions, with the server's default settings. None is
        // active until Prepare starts them.
        EXPECT_EQ(transaction->kind(), db::TransactionKind::ServerDefaults);
        EXPECT_FALSE(transaction->isActive());
    }
    // TABX is read over the run's own Brevan connection and not over a second one to the same
    // file.
    EXPECT_EQ(c.NRVTabX()->Database(), &c.Databases().brevan);
    EXPECT_EQ(c.ExpDir(), inst.exportDir());
    EXPECT_EQ(c.LogT()->Depositante(), Installation::kDepositante);
    EXPECT_EQ(c.FilePrefix(), "");  // an empty prefix is valid
}

TEST_F(StartupComponent, DepositorKeepsItsFirstTenCharacters) {
    // Twelve characters: the last two, KL, are dropped without an error.
    inst.setTabX("ExpColliDepositante", "ABCDEFGHIJKL");
    Component c(inst.programDir());
    c.Initialize();
    EXPECT_EQ(c.LogT()->Depositante(), "ABCDEFGHIJ");
}

TEST_F(StartupComponent, ConfiguredCompanyChoosesThePerUserParameters) {
    // The stored company's parameters lead nowhere; the configured company's lead to the archives.
    inst.setVelmo("Archivio", inst.root() + "/db/nobrevan.fdb");
    // The third argument names the company; without it the entry goes to the stored company. Had
    // the program used that one, Initialize would have failed on nobrevan.fdb, so its success
    // proves the choice.
    inst.setVelmo("Archivio", inst.brevanDb(), "DITTA2");
    // Archiviosol is looked up per company as well, so DITTA2 needs its own entry to get past
    // Cormel.
    inst.setVelmo("Archiviosol", inst.cormelDb(), "DITTA2");
    inst.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA2\r\nPercorsoDatabase=" +
                       inst.userDb() + "\r\n");

    Component c(inst.programDir());
    c.Initialize();
    EXPECT_EQ(c.NRVUser()->DittaUtente(), "DITTA2");
    EXPECT_EQ(c.Databases().brevan.databaseName(), inst.brevanDb());
}

TEST_F(StartupComponent, FailureKeepsWhatWasConnectedUntilTheComponentGoes) {
    // ArchivioCRM is read after Brevan and Cormel are connected, so removing it stops Initialize
    // between the second and the third database.
    inst.removeTabX("ArchivioCRM");
    Component c(inst.programDir());
    EXPECT_THROW(c.Initialize(), platform::Exception);
    // An ASSERT because the next line uses the pointer. CRM() is null afterwards, since that
    // connection was never made.
    ASSERT_NE(c.Cormel(), nullptr);
    EXPECT_TRUE(c.Cormel()->isOpen());
    EXPECT_EQ(c.CRM(), nullptr);
}

}  // namespace
