// The advice beside a failed run's error report: on standard error with --verbose (or a
// terminal), between the phase and the closing line, never on standard output and never without
// being asked for.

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

}  // namespace
