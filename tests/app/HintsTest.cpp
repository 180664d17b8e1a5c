// The advice beside a failed run's error report: on standard error with --verbose (or a
// terminal), between the phase and the closing line, never on standard output and never without
// being asked for; after a refused run header, the run-id generator against the stored ids and
// the statement that puts it right.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "Installation.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

using testsupport::Installation;

namespace {

class AdviceOfAFailedRun : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        testsupport::RunOptions options;
        options.arguments = arguments;
        options.workingDirectory = installation.programDir();
        options.beforeExec = [] { return ::setenv("LC_ALL", "C.UTF-8", 1); };
        return testsupport::runProgramWith(program, options);
    }
};

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST_F(AdviceOfAFailedRun, ShownWithProgressOnlyAndNeverOnStandardOutput) {
    installation.removeTabX("ExpColliDepositante");
    const std::string report =
        "Exception: \"Depositante\" non settato nella finestra di export\r\n";
    const std::string advice = "Suggerimento: il parametro \"ExpColliDepositante\" \\(il "
                               "depositante\\) manca o è vuoto nella tabella TABX del DB Brevan "
                               "\"" + installation.brevanDb() + "\" \\(riga con UTENTE vuoto\\)\n";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{}, {"--purge-history", "30"}}) {
        SCOPED_TRACE(::testing::PrintToString(command));
        const testsupport::ProgramOutput quiet = run(command);
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_EQ(quiet.standardOutput, report);
        EXPECT_EQ(quiet.standardError, "");

        std::vector<std::string> verbose = command;
        verbose.push_back("--verbose");
        const testsupport::ProgramOutput shown = run(verbose);
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_EQ(shown.standardOutput, report);
        EXPECT_TRUE(matches(shown.standardError,
                            "Fase: connessione ai database\n" + advice +
                                "Elaborazione fallita nella fase: connessione ai database, "
                                "[0-9]+,[0-9] s\n"))
            << shown.standardError;
    }
}

// The generator behind the stored ids hands this run an id another depositor's run holds: the
// header's insert is refused by its primary key, and the advice names the generator, the highest
// id and the statement that puts it right, after which the run goes through.
TEST_F(AdviceOfAFailedRun, HeaderRefusedOnItsIdNamesTheGeneratorAndItsFix) {
    installation.brevan(
        {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
         "VALUES (1, 'BC1', 'DEP01', 'P1', 1)",
         "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (1, '2024-01-30 10:00:00', 'ALTRO', 0, 0)",
         "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (5, '2024-01-31 10:00:00', 'DEP01', 0, 0)"});
    const std::string reportStart =
        "Exception: Errore durante la storicizzazione del record master\r\n";

    const testsupport::ProgramOutput quiet = run({});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.standardOutput.rfind(reportStart, 0), 0u) << quiet.standardOutput;
    EXPECT_EQ(quiet.standardError, "");

    installation.brevan({"SET GENERATOR LOGREPORTPLIMT_ID TO 0"});
    const testsupport::ProgramOutput shown = run({"--verbose"});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.standardOutput, quiet.standardOutput);
    const std::string fix = "SET GENERATOR LOGREPORTPLIMT_ID TO 5";
    const std::string advice =
        "Suggerimento: l'id dell'elaborazione, preso dal generatore, è già usato in LOGREPORTPLIMT "
        "(generatore LOGREPORTPLIMT_ID a 1, id più alto memorizzato 5)\n"
        "Suggerimento: portare il generatore all'id più alto memorizzato, con il programma fermo, "
        "sul DB Brevan \"" + installation.brevanDb() + "\": " + fix + "; COMMIT;\n";
    EXPECT_NE(shown.standardError.find("\n" + advice + "Elaborazione fallita nella fase: "),
              std::string::npos)
        << shown.standardError;

    installation.brevan({"SET GENERATOR LOGREPORTPLIMT_ID TO 0", fix});
    EXPECT_EQ(run({}).standardOutput, "");
}

}  // namespace
