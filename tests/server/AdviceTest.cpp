// The advice beside an error report through the server: a refused login names the user name used
// and whether ISC_PASSWORD is set at all, never its value (the server gives the same text for a
// wrong password, an unknown user and none); a run header refused on its id names the generator.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ServerSupport.h"

namespace {

using servertest::Route;
using servertest::ServerInstallation;

class AdviceThroughTheServer : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ServerInstallation installation{dir.path(), Route::ConnectionString};

    // With --verbose, the environment changed in the program alone.
    testsupport::ProgramOutput run(std::function<int()> environment) const {
        testsupport::RunOptions options;
        options.arguments = {"--verbose"};
        options.workingDirectory = installation.local().programDir();
        options.beforeExec = [environment] {
            return ::setenv("LC_ALL", "C.UTF-8", 1) != 0 ? 1 : environment();
        };
        return testsupport::runProgramWith(
            testsupport::programCopyIn(installation.local().programDir()), options);
    }
};

// The user database not opened: a refused login names the user and whether a password is set;
// the server keys name the connection string they built and themselves, and for a Linux path
// behind Nome Server the form that works.
TEST_F(AdviceThroughTheServer, UserDatabaseNotOpenedNamesTheCredentialsOrTheKeys) {
    const std::string refused = "Suggerimento: accesso rifiutato all'utente database ";
    const std::string isSet = "ISC_PASSWORD è impostata (il valore non viene mostrato): verificare "
                              "che l'utente esista sul server e che la password sia la sua\n";
    const std::string host = servertest::Server::get().host();
    const std::string in = " nella sezione [CONFIG] di \"" +
                           std::filesystem::canonical(installation.local().programDir()).string() +
                           "/ParametriReportPlim.ini\"";
    const auto asInstalled = [] { return 0; };
    const struct {
        const char* name;
        std::function<int()> environment;
        std::string keys;  // where the user database is; empty: as installed
        std::string advice;
    } cases[] = {
        {"wrong password", [] { return ::setenv("ISC_PASSWORD", "Wr0ngPassw0rd", 1); }, "",
         refused + "\"SYSDBA\" (da ISC_USER): " + isSet},
        {"no password", [] { return ::unsetenv("ISC_PASSWORD"); }, "",
         refused + "\"SYSDBA\" (da ISC_USER): ISC_PASSWORD non è impostata nell'ambiente del "
                   "programma\n"},
        {"empty password", [] { return ::setenv("ISC_PASSWORD", "", 1); }, "",
         refused + "\"SYSDBA\" (da ISC_USER): ISC_PASSWORD è impostata ma vuota\n"},
        {"unknown user", [] { return ::setenv("ISC_USER", "NOSUCHUSER", 1); }, "",
         refused + "\"NOSUCHUSER\" (da ISC_USER): " + isSet},
        {"no ISC_USER, wrong password",
         [] { return ::unsetenv("ISC_USER") | ::setenv("ISC_PASSWORD", "Wr0ngPassw0rd", 1); }, "",
         refused + "\"SYSDBA\" (predefinito, ISC_USER non impostata): " + isSet},
        {"unknown alias", asInstalled, "Nome Server=" + host + "\r\nAlias=no_such_alias\r\n",
         "Suggerimento: il DB utenti \"" + host + ":no_such_alias\" viene da Nome Server e Alias" +
             in + ": l'alias deve essere nel databases.conf del server\n"},
        {"Linux path", asInstalled,
         "Nome Server=" + host + "\r\nPercorsoDatabase=/srv/db/user.fdb\r\n",
         "Suggerimento: il DB utenti \"" + host + ":\\/srv/db/user.fdb\" viene da Nome Server, "
             "PercorsoDatabase" + in + ", con le regole dei percorsi Windows\n"
             "Suggerimento: per un server Linux togliere Nome Server e scrivere server:percorso "
             "in PercorsoDatabase\n"},
    };
    const std::string installed = testsupport::readFile(installation.local().settingsPath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installation.local().writeSettings(
            c.keys.empty() ? installed : "[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\n" + c.keys);
        const testsupport::ProgramOutput out = run(c.environment);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.standardOutput.rfind("Exception: Fallita connessione USER.FDB\r", 0), 0u)
            << out.standardOutput;
        EXPECT_NE(out.standardError.find("\n" + c.advice + "Elaborazione fallita"),
                  std::string::npos)
            << out.standardError;
        for (const std::string& password :
             {std::string("Wr0ngPassw0rd"), servertest::Server::get().password()})
            EXPECT_EQ(out.standardError.find(password), std::string::npos) << "password shown";
    }
}

// Through the server the header goes in on the writes' connection; the advice reads the
// generator on the run's own.
TEST_F(AdviceThroughTheServer, HeaderRefusedOnItsIdNamesTheGenerator) {
    installation.addParcels(1, 3);
    installation.brevanSql(
        {"INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (1, '2024-01-30 10:00:00', 'ALTRO', 0, 0)",
         "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (5, '2024-01-31 10:00:00', 'DEP01', 0, 0)"});
    const testsupport::ProgramOutput out = run([] { return 0; });
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.standardOutput.rfind(
                  "Exception: Errore durante la storicizzazione del record master\r\n", 0),
              0u)
        << out.standardOutput;
    EXPECT_NE(out.standardError.find(
                  "\nSuggerimento: l'id dell'elaborazione, preso dal generatore, è già usato in "
                  "LOGREPORTPLIMT (generatore LOGREPORTPLIMT_ID a 1, id più alto memorizzato 5)\n"
                  "Suggerimento: portare il generatore all'id più alto memorizzato, con il "
                  "programma fermo, sul DB Brevan \"" + installation.brevan() +
                  "\": SET GENERATOR LOGREPORTPLIMT_ID TO 5; COMMIT;\nElaborazione fallita"),
              std::string::npos)
        << out.standardError;
}

}  // namespace
