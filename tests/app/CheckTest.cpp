// --check on real installations: what it lists for a good one, that it changes nothing (no run id
// drawn, no TABX value, no history row, no file, no transaction committed), and that for every
// fault a run reports at start-up or in the parcel query's configuration it reports the very same
// error report, plus its own message for an export directory that cannot be written.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Installation.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"
#include "db/Connection.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

// In a UTF-8 locale, whatever the test's own: texts for a person follow the locale.
testsupport::ProgramOutput runInUtf8(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& folder) {
    testsupport::RunOptions options;
    options.arguments = arguments;
    options.workingDirectory = folder;
    // Runs in the child before the program starts, so the test's own locale stays as it is. LC_ALL
    // overrides LANG and the other LC_ variables, and the last argument replaces a value already
    // set.
    options.beforeExec = [] { return ::setenv("LC_ALL", "C.UTF-8", 1); };
    return testsupport::runProgramWith(program, options);
}

// Runs the program as a separate process from a copy inside the installation's program folder. The
// members are built in order, each from the one before: folder, installation, program copy.
class CheckOfTheSetUp : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        return runInUtf8(program, arguments, installation.programDir());
    }

    // Sets a TABX text through a bound parameter, so that it is stored in the code page.
    void setTabXText(const std::string& name, const std::string& value) const {
        // Uses a connection of its own and commits before returning, because the program under
        // test is another process and sees only committed values.
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement update(connection, transaction);
        // Only the row without a user is changed. The row must already be there: an update that
        // finds none changes nothing and raises no error.
        update.setSql("UPDATE TABX SET TESTO = :TESTO WHERE NOME = :NOME AND UTENTE IS NULL");
        update.param("TESTO").setText(value);
        update.param("NOME").setText(name);
        update.execute();
        transaction.commit();
    }

    // The whole expected output of a good check, so that an added, missing or reordered line fails
    // the test. Only the last run, the depositor and the history vary; the defaults fit an
    // installation with no stored run.
    std::string listing(const std::string& lastRun, const std::string& depositante = "DEP01",
                        const std::string& history = "nessuna elaborazione memorizzata") const {
        // The settings path is expected with symbolic links resolved, so a temporary folder
        // reached through a link still matches. The database and export paths are expected as they
        // were configured.
        const std::string folder = fs::canonical(installation.programDir()).string();
        return "File impostazioni: " + folder + "/ParametriReportPlim.ini\n"
               "Utente: 7, ditta DITTA1\n"
               "Utente database: " + db::Credentials::fromEnvironment().userName + "\n"
               "DB utenti: " + installation.userDb() + "\n"
               "DB Brevan: " + installation.brevanDb() + "\n"
               "DB Cormel: " + installation.cormelDb() + "\n"
               "DB CRM: " + installation.crmDb() + "\n"
               "Depositante: " + depositante + "\n"
               "Prefisso file: PLIM_\n"
               "Directory export: " + installation.exportDir() + "\n"
               "Situazioni: SELLABLE, UNSELLABLE, RS A STOCK, UNIDENTIFIED, WAITING TO SHIP, "
               "SHIPPED\n"
               "Ultima elaborazione: " + lastRun + "\n"
               "Storico: " + history + "\n";
    }
};

TEST_F(CheckOfTheSetUp, GoodInstallationIsListedAndLeftExactlyAsItWas) {
    // One parcel for DEP01, the depositor that listing() expects by default, so that the real run
    // at the end has something to work on.
    installation.brevan(
        {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
         "VALUES (1, 'BC1', 'DEP01', 'P1', 1)"});
    // Counting is set up before the snapshot and the first reading, so that the set-up itself is
    // not part of what is compared.
    testsupport::countCommits(installation);
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    const std::int64_t commits = testsupport::commitsCounted(installation);

    // --verbose changes nothing for --check: the items go to standard output all the same.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check"}, {"--check", "--verbose"}, {"-v", "--check"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const testsupport::ProgramOutput out = run(arguments);
        EXPECT_EQ(out.exitCode, 0);
        // "nessuna" as the last run and the default history text go together: nothing has been
        // stored yet, and the checks already made in this loop must not have stored anything.
        EXPECT_EQ(out.standardOutput, listing("nessuna"));
        EXPECT_EQ(out.standardError, "");
    }
    // Compared once after the three checks: a change made by any of them would still show here.
    EXPECT_EQ(testsupport::stateOf(installation), before);
    // The state alone would not reveal a transaction that was committed without changing anything,
    // so the commits are counted as well.
    EXPECT_EQ(testsupport::commitsCounted(installation), commits) << "a transaction was committed";

    // The counting works: a run commits, draws a run id and writes its files.
    EXPECT_EQ(run({}).exitCode, 0);
    // Without this counterpart the equalities above would also hold with a counter that never
    // moves. Only an increase is asked for, as the number of commits in a run is not the point
    // here.
    EXPECT_GT(testsupport::commitsCounted(installation), commits);
    EXPECT_GT(testsupport::stateOf(installation).runIds, before.runIds);
}

// The run a run would compare with: the depositor's own, the latest by its time, not by its id;
// written with the regional separators, and the text in the locale's character set, not in the
// code page.
TEST_F(CheckOfTheSetUp, LastStoredRunIsTheDepositorsLatest) {
    // Must be the same text as the DEPOSITANTE of the rows stored below, or the check would find
    // no run of this depositor.
    setTabXText("ExpColliDepositante", "CAF\xC3\x88");  // "CAFÈ"
    db::Connection connection;
    connection.open(installation.brevanDb(), testsupport::testCredentials());
    {
        // The inner block ends the statement and the transaction before the connection they use is
        // closed.
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement insert(connection, transaction);
        // The moment is bound as text, and the CAST has the database turn it into a timestamp. The
        // statement is set once and executed for each row with new values.
        insert.setSql(
            "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
            "NUMERORECORDVARIAZ) VALUES (:ID, CAST(:DATAORA AS TIMESTAMP), :DEPOSITANTE, :TOT, 1)");
        // Each row rules out a wrong choice: 9 is the depositor's highest id but an older run, and
        // 12 has both the highest id and the latest time but belongs to another depositor. That
        // leaves 5 as the right answer.
        const struct {
            int id;
            const char* moment;
            const char* depositante;
            int parcels;
        } runs[] = {
            {9, "2023-12-01 10:00:00", "CAF\xC3\x88", 90},
            {5, "2024-01-31 14:05:00", "CAF\xC3\x88", 120},
            {12, "2025-06-01 08:00:00", "DEP02", 7},
        };
        for (const auto& r : runs) {
            insert.param("ID").setInteger(r.id);
            insert.param("DATAORA").setText(r.moment);
            insert.param("DEPOSITANTE").setText(r.depositante);
            insert.param("TOT").setInteger(r.parcels);
            insert.execute();
        }
        transaction.commit();
    }
    connection.close();
    // A generator below the highest stored id, here 12, would make the check end with an error of
    // its own instead of the listing.
    installation.brevan({"SET GENERATOR LOGREPORTPLIMT_ID TO 12"});  // as runs would have left it
    // Separators that differ from the defaults, so that 31-01-2024 14.05 can only come from these
    // settings.
    installation.writeSettings(installation.defaultSettings() +
                               "[REGIONAL]\r\nDateSeparator=-\r\nTimeSeparator=.\r\n");

    const testsupport::ProgramOutput out = run({"--check"});
    EXPECT_EQ(out.exitCode, 0) << out.standardOutput;
    // The history adds up the depositor's two runs, 90 + 120 = 210 rows, and spans the older to
    // the later moment. The 7 parcels of DEP02 are left out.
    EXPECT_EQ(out.standardOutput,
              listing("id 5, 31-01-2024 14.05, colli 120", "CAF\xC3\x88",
                      "elaborazioni 2, righe 210, dal 01-12-2023 10.00 al 31-01-2024 14.05"));
}

// Every fault a run finds before it selects parcels: --check prints the run's own report, and on
// standard error the advice that names the setting to put right; a run without a terminal or
// --verbose keeps standard error empty.
TEST_F(CheckOfTheSetUp, EveryFaultGivesTheErrorReportOfARunAndItsAdvice) {
    // No file is ever created at this path. The lambdas below hold it by reference, so it has to
    // live as long as the table of cases.
    const std::string missing = dir.file("db/missing.fdb");
    using Text = std::function<std::string(const Installation&)>;
    // For the faults where the check is expected to give no advice: standard error must then be
    // empty.
    const auto none = [](const Installation&) { return std::string(); };
    // The settings file as the program names it, and the Brevan database.
    const auto settings = [](const Installation& i) {
        return "\"" + fs::canonical(i.programDir()).string() + "/ParametriReportPlim.ini\"";
    };
    // The helpers build their text from the installation they are given, because each case has its
    // own folder and paths are known only when it runs.
    const auto inConfig = [settings](const Installation& i) {
        return " nella sezione [CONFIG] di " + settings(i);
    };
    const auto tabX = [](const Installation& i) {
        return " nella tabella TABX del DB Brevan \"" + i.brevanDb() + "\"";
    };
    // Returns a function instead of a text, to be called later with the case's installation. It
    // captures by copy, as it outlives this call; the two pointers refer to string literals, which
    // last for the whole program.
    const auto emptyTabX = [tabX](const char* name, const char* what) -> Text {
        return [=](const Installation& i) {
            return std::string("Suggerimento: il parametro \"") + name + "\" (" + what +
                   ") manca o è vuoto" + tabX(i) + " (riga con UTENTE vuoto)\n";
        };
    };
    // The opening bracket before Ditta is closed after the settings path, so inConfig() supplies
    // the middle of the sentence: (Ditta nella sezione [CONFIG] di "...").
    const auto notUnderDitta = [inConfig](const char* name) -> Text {
        return [=](const Installation& i) {
            return std::string("Suggerimento: l'utente 7 non ha il parametro \"") + name +
                   "\" sotto l'intestazione \"DITTA1\" (Ditta" + inConfig(i) +
                   "): correggere Ditta o i parametri dell'utente (tabella TABVELMO del DB "
                   "utenti)\n";
        };
    };
    // The installation is not used: the path in the advice is the missing one that the case itself
    // stored under this name.
    const auto fromVelmo = [&missing](const char* name) -> Text {
        return [=](const Installation&) {
            return "Suggerimento: il percorso \"" + missing + "\" viene da \"" + name +
                   "\" dell'utente 7 sotto l'intestazione \"DITTA1\"\n";
        };
    };
    // One row for each fault: how to break a good installation, how the report must begin and the
    // exact advice. The start is enough for the report because the loop also compares it in full
    // with that of a real run.
    const struct {
        const char* fault;
        std::function<void(const Installation&)> make;
        const char* reportStart;
        Text hints;  // the whole of standard error
    } cases[] = {
        {"no settings file", [](const Installation& i) { i.removeSettings(); },
         "Exception: File \"", none},
        {"user 0",
         [](const Installation& i) { i.writeSettings("[CONFIG]\r\nUtente=0\r\nDitta=DITTA1\r\n"); },
         "Exception: Configurazione di \"ParametriReportPlim.ini\" errata o incompleta\r\n",
         [&](const Installation& i) {
             // The report is the same for this case and the next three; only the advice tells a
             // zero code, a missing section, a missing or empty key and a wrong value apart.
             return "Suggerimento: Utente=0" + inConfig(i) +
                    ": serve il codice di un utente, diverso da 0\n";
         }},
        {"no section CONFIG",
         [](const Installation& i) { i.writeSettings("[CONFIGURAZIONE]\r\nUtente=7\r\n"); },
         "Exception: Configurazione di \"ParametriReportPlim.ini\" errata o incompleta\r\n",
         [&](const Installation& i) {
             // The key is there but under another heading, so the section counts as missing and
             // the advice speaks of the section, not of single keys.
             return "Suggerimento: la sezione [CONFIG] di " + settings(i) +
                    " manca o non ha nessuna chiave: servono almeno Utente, Ditta e "
                    "PercorsoDatabase\n";
         }},
        {"Utente missing, Ditta empty",
         [](const Installation& i) { i.writeSettings("[CONFIG]\r\nDitta=\r\n"); },
         "Exception: Configurazione di \"ParametriReportPlim.ini\" errata o incompleta\r\n",
         [&](const Installation& i) {
             // Two faults in one file give two lines, Utente first. A missing key and an empty one
             // are worded differently. PercorsoDatabase is missing as well but is not mentioned at
             // this stage.
             return "Suggerimento: manca la chiave Utente" + inConfig(i) +
                    "\nSuggerimento: Ditta è vuota" + inConfig(i) +
                    ": serve l'intestazione dei parametri dell'utente\n";
         }},
        {"Utente not a number, Ditta missing",
         [](const Installation& i) { i.writeSettings("[CONFIG]\r\nUtente=sette\r\n"); },
         "Exception: Configurazione di \"ParametriReportPlim.ini\" errata o incompleta\r\n",
         [&](const Installation& i) {
             // The value is quoted as it was written, so that a code that is not a number is not
             // mistaken for a missing key or for 0.
             return "Suggerimento: Utente=\"sette\"" + inConfig(i) +
                    " non è un numero intero: serve il codice dell'utente\n"
                    "Suggerimento: manca la chiave Ditta" + inConfig(i) + "\n";
         }},
        {"unknown code page",
         [](const Installation& i) {
             // Added after otherwise good settings, so the code page is the only fault. Just the
             // prefix common to the reports is fixed here.
             i.writeSettings(i.defaultSettings() + "[REGIONAL]\r\nCodePage=NO-SUCH-PAGE\r\n");
         },
         "Exception: ", none},
        {"separator that would split cells",
         [](const Installation& i) {
             // The report itself names the key, its value and the section, and no further advice
             // is expected.
             i.writeSettings(i.defaultSettings() + "[REGIONAL]\r\nDecimalSeparator=;\r\n");
         },
         "Exception: DecimalSeparator=\";\" non ammesso nella sezione [REGIONAL] di "
         "\"ParametriReportPlim.ini\"", none},
        {"user database missing",
         [&](const Installation& i) {
             // The user and the heading are good and only the path is wrong, so the start-up gets
             // past the settings and fails at the connection.
             i.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\nPercorsoDatabase=" +
                             missing + "\r\n");
         },
         "Exception: Fallita connessione USER.FDB\r",
         [&](const Installation& i) {
             return "Suggerimento: il DB utenti \"" + missing + "\" viene da PercorsoDatabase" +
                    inConfig(i) + "\n";
         }},
        {"no PercorsoDatabase",
         [](const Installation& i) { i.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\n"); },
         "Exception: Fallita connessione USER.FDB\r",
         [&](const Installation& i) {
             // The report begins like the one for a wrong path; the advice shows that here there
             // is no path at all, and names the other keys that could supply one.
             return "Suggerimento: manca la chiave PercorsoDatabase" + inConfig(i) +
                    " (o Nome Server con Alias): il DB utenti non ha un percorso\n";
         }},
        {"Nome Server alone",
         [](const Installation& i) {
             // A server name without an alias or a path is an incomplete reference. The report
             // then goes on after the carriage return with a text of its own.
             i.writeSettings("[CONFIG]\r\nUtente=7\r\nDitta=DITTA1\r\nNome Server=dbserver\r\n");
         },
         "Exception: Fallita connessione USER.FDB\rRiferimenti file .ini incompleti",
         [&](const Installation& i) {
             return "Suggerimento: con Nome Server" + inConfig(i) +
                    " servono anche Alias, oppure PercorsoDatabase o Lettera Disco Server\n";
         }},
        {"unknown user",
         [](const Installation& i) {
             // The path leads to the real user database, so the connection succeeds and only the
             // search for user 99 fails.
             i.writeSettings("[CONFIG]\r\nUtente=99\r\nDitta=DITTA1\r\nPercorsoDatabase=" +
                             i.userDb() + "\r\n");
         },
         "Exception: Utente 99 non trovato nello USER.FDB",
         [&](const Installation& i) {
             return "Suggerimento: Utente=99" + inConfig(i) +
                    " deve essere il codice di un utente della tabella UTENTI\n";
         }},
        {"no Archivio", [](const Installation& i) { i.removeVelmo("Archivio"); },
         "Exception: Parametro \"Archivio\" non trovato nel VelmoIni dell'utente\r\n",
         notUnderDitta("Archivio")},
        {"Archivio under other headings",
         [](const Installation& i) {
             // The parameter is first stored under three other headings, one with an empty value,
             // and then removed from the user's own heading, DITTA1.
             i.setVelmo("Archivio", i.brevanDb(), "DITTA2");
             i.setVelmo("Archivio", i.brevanDb(), "ALTRA");
             i.setVelmo("Archivio", "", "VUOTA");
             i.removeVelmo("Archivio");
         },
         "Exception: Parametro \"Archivio\" non trovato nel VelmoIni dell'utente\r\n",
         [&](const Installation& i) {
             // The other headings come in alphabetical order, not in the order they were stored,
             // and VUOTA is left out because its value is empty.
             return notUnderDitta("Archivio")(i) +
                    "Suggerimento: l'utente 7 ha \"Archivio\" sotto \"ALTRA\", \"DITTA2\"\n";
         }},
        {"Brevan missing", [&](const Installation& i) { i.setVelmo("Archivio", missing); },
         "Exception: Impossibile connettersi al DB Brevan\r\n", fromVelmo("Archivio")},
        {"no Archiviosol", [](const Installation& i) { i.removeVelmo("Archiviosol"); },
         "Exception: Parametro \"Archiviosol\" non trovato nel VelmoIni dell'utente\r\n",
         notUnderDitta("Archiviosol")},
        {"Cormel missing", [&](const Installation& i) { i.setVelmo("Archiviosol", missing); },
         "Exception: Impossibile connettersi al DB Cormel\r\n", fromVelmo("Archiviosol")},
        {"no ArchivioCRM", [](const Installation& i) { i.removeTabX("ArchivioCRM"); },
         "Exception: Archivio CRM non configurato nella linea Brevan\r\n",
         emptyTabX("ArchivioCRM", "il DB CRM")},
        {"CRM missing", [&](const Installation& i) { i.setTabX("ArchivioCRM", missing); },
         "Exception: Impossibile connettersi al DB CRM\r\n",
         [&](const Installation& i) {
             // Written out instead of using fromVelmo(), because this path comes from TABX in the
             // Brevan database and not from the user's parameters.
             return "Suggerimento: il percorso \"" + missing +
                    "\" viene da \"ArchivioCRM\" della tabella TABX del DB Brevan \"" +
                    i.brevanDb() + "\"\n";
         }},
        {"no export directory", [](const Installation& i) { i.removeTabX("ReportPlimAutoExpDir"); },
         "Exception: Directory export files export PLIM automatico non impostata\r\n",
         emptyTabX("ReportPlimAutoExpDir", "la directory export")},
        {"export directory missing",
         [](const Installation& i) { fs::remove_all(i.exportDir()); },
         "Exception: Directory export files \"",
         [&](const Installation& i) {
             // The parameter has a value here, so the advice is about the folder it names, unlike
             // the case before, where the parameter itself is missing.
             return "Suggerimento: la directory del parametro \"ReportPlimAutoExpDir\" della "
                    "tabella TABX del DB Brevan \"" + i.brevanDb() +
                    "\" non esiste su questa macchina: crearla o correggere il parametro\n";
         }},
        {"no depositor", [](const Installation& i) { i.removeTabX("ExpColliDepositante"); },
         "Exception: \"Depositante\" non settato nella finestra di export\r\n",
         emptyTabX("ExpColliDepositante", "il depositante")},
        {"Mirvo filters off", [](const Installation& i) { i.setTabX("ExpColliFiltriMirvo", "01"); },
         "Exception: Check \"Filtri per export Mirvo\" non settato nella finestra di export\r\n",
         [&](const Installation& i) {
             // The case stores "01", which equals 1 as a number but not as a text: the filter
             // counts as on only with exactly "1".
             return "Suggerimento: il parametro \"ExpColliFiltriMirvo\"" + tabX(i) +
                    " deve valere esattamente 1\n";
         }},
        {"no situation on",
         [](const Installation& i) {
             // All six have to be switched off, since a single one left on would be enough for a
             // run.
             for (const char* name : {"ExpColliSellable", "ExpColliUnsellable", "ExpColliRSStock",
                                      "ExpColliUnidentified", "ExpColliWaitingToShip",
                                      "ExpColliShipped"})
                 i.setTabX(name, "0");
         },
         "Exception: Nessun filtro per export Mirvo settato nella finestra di export\r\n",
         [&](const Installation& i) {
             return "Suggerimento: almeno uno dei parametri \"ExpColliSellable\", "
                    "\"ExpColliUnsellable\", \"ExpColliRSStock\", \"ExpColliUnidentified\", "
                    "\"ExpColliWaitingToShip\", \"ExpColliShipped\"" + tabX(i) +
                    " deve valere esattamente 1\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new folder and installation for each case, apart from the fixture's own, so that no
        // fault carries over into the next.
        testsupport::TempDir folder;
        const Installation broken(folder.path());
        c.make(broken);
        const std::string copy = testsupport::programCopyIn(broken.programDir());
        // Taken after the fault has been made, so that the comparison shows only what the check
        // itself changes.
        const testsupport::InstallationState before = testsupport::stateOf(broken);

        const testsupport::ProgramOutput check = runInUtf8(copy, {"--check"}, broken.programDir());
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(check.standardOutput.rfind(c.reportStart, 0), 0u) << check.standardOutput;
        EXPECT_EQ(check.standardError, c.hints(broken));
        // Compared before the real run starts, so that nothing the run might change can be blamed
        // on the check.
        EXPECT_EQ(testsupport::stateOf(broken), before);

        const testsupport::ProgramOutput job = runInUtf8(copy, {}, broken.programDir());
        EXPECT_EQ(job.exitCode, 1);
        // Byte for byte, so the part of the report after the expected start is covered too, paths
        // and system messages included.
        EXPECT_EQ(check.standardOutput, job.standardOutput);
        // The real run fails with the same report but keeps the advice to itself.
        EXPECT_EQ(job.standardError, "");
    }
}

// A generator set back below a stored id (a data pump, a reset by hand) hands out ids that are
// taken, whichever depositor stored them: the check names it, and the statement it gives puts it
// right.
TEST_F(CheckOfTheSetUp, GeneratorBehindTheStoredIdsIsNamedWithItsFix) {
    // With the generator at 11 the next id drawn would be 12, which is taken. The row belongs to
    // ALTRO and not to DEP01, to show that the ids of all depositors count.
    installation.brevan(
        {"INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (12, '2024-01-31 14:05:00', 'ALTRO', 0, 0)",
         "SET GENERATOR LOGREPORTPLIMT_ID TO 11"});
    const testsupport::InstallationState before = testsupport::stateOf(installation);

    const testsupport::ProgramOutput out = run({"--check"});
    EXPECT_EQ(out.exitCode, 1);
    // The report is in the code page, one byte for each accented letter (F9 and E0), even in a
    // UTF-8 locale, while the advice below is expected in UTF-8.
    EXPECT_EQ(out.standardOutput,
              "Exception: Generatore LOGREPORTPLIMT_ID a 11, id pi\xF9 alto memorizzato 12: le "
              "prossime elaborazioni possono ricevere un id gi\xE0 usato\r\n");
    // The same text is expected in the advice and then executed, so the test proves that the
    // statement given really cures the fault.
    const std::string fix = "SET GENERATOR LOGREPORTPLIMT_ID TO 12";
    EXPECT_EQ(out.standardError,
              "Suggerimento: portare il generatore all'id più alto memorizzato, con il programma "
              "fermo, sul DB Brevan \"" + installation.brevanDb() + "\": " + fix + "; COMMIT;\n");
    // The check only names the fault; the generator must still be at 11 here.
    EXPECT_EQ(testsupport::stateOf(installation), before);

    installation.brevan({fix});
    EXPECT_EQ(run({"--check"}).exitCode, 0);
}

// The permission bits stop anyone but root; for root the folder is made read-only for the child
// alone (a bind mount of its own, in a mount namespace of its own).
int makeReadOnlyForRoot(const std::string& folder) {
    // Called in the child before the program starts. 0 lets it go on, another value reports that
    // the set-up failed. An ordinary user needs no mount, as the permission bits are enough.
    if (geteuid() != 0) return 0;
    if (unshare(CLONE_NEWNS) != 0) return 1;
    // Mounts may be shared between namespaces. Making them private first keeps the bind mount
    // below from appearing outside the child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 1;
    // Binding the folder onto itself makes it a mount point, so that it can have flags of its own.
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return 1;
    // The read-only flag is not applied when a bind mount is made, so it takes this second call.
    // Together with MS_BIND the remount changes this mount alone, not the file system under it.
    return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
}

TEST_F(CheckOfTheSetUp, ExportDirectoryThatCannotBeWrittenIsReported) {
    // Replaces the permissions with read and enter for everyone and write for no one, so the
    // folder can still be found and listed.
    fs::permissions(installation.exportDir(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    // The options are built here because run() has no place for another preparation of the child.
    // The locale is therefore not set, which does not matter for the expected texts, as they are
    // plain ASCII.
    testsupport::RunOptions options;
    options.arguments = {"--check"};
    options.workingDirectory = installation.programDir();
    const std::string folder = installation.exportDir();
    // The path is captured by reference and has to stay alive until the program has been run.
    options.beforeExec = [&folder] { return makeReadOnlyForRoot(folder); };
    const testsupport::ProgramOutput out = testsupport::runProgramWith(program, options);
    // Given back before any check or skip can leave the test, since an ordinary user could not
    // empty the folder without it.
    fs::permissions(installation.exportDir(), fs::perms::owner_all, fs::perm_options::add);
    // 125 stands for a preparation that failed in the child, as where mounting is not permitted.
    // The program has then not been tested, so the test is skipped rather than failed.
    if (out.exitCode == 125) GTEST_SKIP() << "no read-only folder for root here";

    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.standardOutput, "Exception: Directory export files \"" +
                                      installation.exportDir() +
                                      "\" export PLIM automatico non scrivibile\r\n");
    // The report already names the directory and what is wrong with it, so no advice is expected.
    EXPECT_EQ(out.standardError, "");
    // Trying whether the folder can be written must not leave a trace either.
    EXPECT_EQ(testsupport::stateOf(installation), before);
}

}  // namespace
