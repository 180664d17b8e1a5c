// Standard error of real runs: empty for the scheduler (no terminal, no --verbose), the phases
// and one closing line with --verbose or on a terminal, the phase of a failure named; standard
// output stays the error report alone in every case.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Installation.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

using testsupport::Installation;

namespace {

// Runs a copy of the real program against a small installation built afresh for each test, and
// compares the whole text of standard error with a pattern. SetUp stores three parcels, run starts
// the program with or without a terminal, and the tests read the exit code and both outputs. Runs
// within one test share the databases, so their order matters: the first finds no stored run to
// compare with and exports, while a second with unchanged parcels finds no variation and writes no
// file.
class ProgressOfARun : public ::testing::Test {
protected:
    // The order of these members matters, as each is built from the one before: the directory
    // holds the installation, whose program directory receives the copy. They are destroyed in
    // reverse, so the directory goes last.
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    void SetUp() override {
        std::vector<std::string> statements;
        // For n = 1 the row is parcel 1 with barcode BC1, depositor DEP01 and product P1. Changing
        // the number of rows changes the "colli 3", "variazioni 3" and final counts expected
        // below.
        for (int n = 1; n <= 3; ++n)
            statements.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', 'DEP01', 'P" +
                std::to_string(n) + "', 1)");
        installation.brevan(statements);
    }

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments,
                                   bool terminal = false) const {
        testsupport::RunOptions options;
        options.arguments = arguments;
        options.workingDirectory = installation.programDir();
        options.terminal = terminal;
        return testsupport::runProgramWith(program, options);
    }

    // The name carries the date and time of the run, which the real clock decides, so only its
    // shape can be checked.
    std::string csvPattern() const {
        return installation.exportDir() + "/PLIM_[0-9]{8}_[0-9]{2}-[0-9]{2}\\.csv";
    }
};

// One decimal after a comma, as in "0,4 s". A duration of a minute or more is written like "1:00"
// and would not match, so these runs must stay shorter than that.
const char* const kSeconds = "[0-9]+,[0-9] s";

// The pattern must cover the whole text, so an extra, missing or reordered line fails the test.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

TEST_F(ProgressOfARun, WithoutTerminalOrVerboseStandardErrorStaysEmpty) {
    const testsupport::ProgramOutput exported = run({});
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.standardOutput, "");
    EXPECT_EQ(exported.standardError, "");

    // Nothing has changed since the first run, and a run without an export is still a success.
    const testsupport::ProgramOutput unchanged = run({});
    EXPECT_EQ(unchanged.exitCode, 0);
    EXPECT_EQ(unchanged.standardOutput, "");
    EXPECT_EQ(unchanged.standardError, "");

    installation.setTabX("ExpColliShipped", "0");
    installation.removeTabX("ArchivioCRM");
    const testsupport::ProgramOutput failed = run({});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.standardOutput,
              "Exception: Archivio CRM non configurato nella linea Brevan\r\n");
    EXPECT_EQ(failed.standardError, "");
}

TEST_F(ProgressOfARun, VerboseShowsEveryPhaseAndOneClosingLine) {
    const testsupport::ProgramOutput exported = run({"--verbose"});
    EXPECT_EQ(exported.exitCode, 0);
    EXPECT_EQ(exported.standardOutput, "");
    EXPECT_TRUE(matches(exported.standardError,
                        "Fase: connessione ai database\n"
                        "Fase: selezione dei colli\n"
                        "Fase: composizione delle righe\n"
                        "Fase: confronto con l'ultima elaborazione\n"
                        "Fase: esportazione del file CSV\n"
                        "Fase: registrazione dell'esito\n"
                        "Fine: depositante DEP01, colli 3, variazioni 3, file " +
                            csvPattern() + ", " + kSeconds + "\n"))
        << exported.standardError;

    // The short option, on unchanged parcels: the export phase is missing and the closing line
    // says so in place of the file name.
    const testsupport::ProgramOutput unchanged = run({"-v"});
    EXPECT_EQ(unchanged.exitCode, 0);
    EXPECT_EQ(unchanged.standardOutput, "");
    EXPECT_TRUE(matches(unchanged.standardError,
                        "Fase: connessione ai database\n"
                        "Fase: selezione dei colli\n"
                        "Fase: composizione delle righe\n"
                        "Fase: confronto con l'ultima elaborazione\n"
                        "Fase: registrazione dell'esito\n"
                        "Fine: depositante DEP01, colli 3, variazioni 0, nessun export, " +
                            std::string(kSeconds) + "\n"))
        << unchanged.standardError;
}

TEST_F(ProgressOfARun, FailedRunNamesItsPhaseAndKeepsItsReportOnStandardOutputAlone) {
    installation.setTabX("ExpColliFiltriMirvo", "0");
    // Both runs meet the same wrong setting, so equal reports show that --verbose adds nothing to
    // standard output.
    const testsupport::ProgramOutput quiet = run({});
    const testsupport::ProgramOutput verbose = run({"--verbose"});
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_EQ(verbose.standardOutput, quiet.standardOutput);
    EXPECT_EQ(verbose.standardOutput,
              "Exception: Check \"Filtri per export Mirvo\" non settato nella finestra di "
              "export\r\n");
    // The run stops in the selection, so no later phase appears. The hint comes before the closing
    // line, and the database's name is left open because it depends on the installation.
    EXPECT_TRUE(matches(verbose.standardError,
                        "Fase: connessione ai database\n"
                        "Fase: selezione dei colli\n"
                        "Suggerimento: il parametro \"ExpColliFiltriMirvo\" nella tabella TABX "
                        "del DB Brevan \"[^\"]+\" deve valere esattamente 1\n"
                        "Elaborazione fallita nella fase: selezione dei colli, " +
                            std::string(kSeconds) + "\n"))
        << verbose.standardError;
}

// A person at a terminal sees the progress without asking; the count is rewritten in place and
// left on its own line with the final number.
TEST_F(ProgressOfARun, TerminalShowsProgressWithoutVerbose) {
    const testsupport::ProgramOutput out = run({}, true);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.standardOutput, "");
    // How many counts appear before the last depends on the speed of the machine, hence the
    // starred groups, which may match nothing. The final count of 3 is required and alone ends
    // with a newline. Each count starts with a carriage return and ends with the sequence that
    // clears the rest of the line, so a shorter text leaves no remains of a longer one.
    EXPECT_TRUE(matches(out.standardError,
                        "Fase: connessione ai database\n"
                        "Fase: selezione dei colli\n"
                        "Fase: composizione delle righe\n"
                        "(\rColli composti: [0-9]+, [0-9]+/s, [0-9,]+ s\033\\[K)*"
                        "\rColli composti: 3, [0-9]+/s, [0-9,]+ s\033\\[K\n"
                        "Fase: confronto con l'ultima elaborazione\n"
                        "Fase: esportazione del file CSV\n"
                        "(\rRighe esportate: [0-9]+, [0-9]+/s, [0-9,]+ s\033\\[K)*"
                        "\rRighe esportate: 3, [0-9]+/s, [0-9,]+ s\033\\[K\n"
                        "Fase: registrazione dell'esito\n"
                        "Fine: depositante DEP01, colli 3, variazioni 3, file " +
                            csvPattern() + ", " + kSeconds + "\n"))
        << out.standardError;
}

}  // namespace
