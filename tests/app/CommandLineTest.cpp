// The options as an operator meets them: which are taken, what each prints on which stream, exit
// codes, and that help, version and a wrong command line run nothing at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Installation.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace {

CommandLine parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"ReportPlim"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, AcceptedCombinations) {
    const struct {
        std::vector<std::string> arguments;
        CommandMode mode;
        bool verbose;
    } cases[] = {
        {{}, CommandMode::Run, false},
        {{"--verbose"}, CommandMode::Run, true},
        {{"-v"}, CommandMode::Run, true},
        {{"-v", "--verbose"}, CommandMode::Run, true},
        {{"--check"}, CommandMode::Check, false},
        {{"--check", "-v"}, CommandMode::Check, true},
        {{"--verbose", "--check"}, CommandMode::Check, true},
        {{"--help"}, CommandMode::Help, false},
        {{"-v", "--help"}, CommandMode::Help, true},
        {{"--version"}, CommandMode::Version, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.verbose, c.verbose);
    }
}

TEST(CommandLine, RefusedArgumentIsNamedWithAPointerToHelp) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--frobnicate"},
         "ReportPlim: argomento non riconosciuto \"--frobnicate\" (vedere ReportPlim --help)"},
        {{"--check", "-x"},
         "ReportPlim: argomento non riconosciuto \"-x\" (vedere ReportPlim --help)"},
        {{""}, "ReportPlim: argomento non riconosciuto \"\" (vedere ReportPlim --help)"},
        {{"--help=1"},
         "ReportPlim: argomento non riconosciuto \"--help=1\" (vedere ReportPlim --help)"},
        {{"-V"}, "ReportPlim: argomento non riconosciuto \"-V\" (vedere ReportPlim --help)"},
        {{"check"}, "ReportPlim: argomento non riconosciuto \"check\" (vedere ReportPlim --help)"},
        {{"--help", "--version"},
         "ReportPlim: \"--version\" dopo \"--help\": si usa una sola fra --help, --version e "
         "--check (vedere ReportPlim --help)"},
        {{"--check", "-v", "--help"},
         "ReportPlim: \"--help\" dopo \"--check\": si usa una sola fra --help, --version e "
         "--check (vedere ReportPlim --help)"},
        {{"--check", "--check"},
         "ReportPlim: \"--check\" dopo \"--check\": si usa una sola fra --help, --version e "
         "--check (vedere ReportPlim --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        try {
            parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Every option of the help text is one the program takes.
TEST(CommandLine, HelpNamesEveryOption) {
    const std::string help = usageText();
    for (const char* option : {"--check", "--verbose", "-v,", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (char c : help) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 127)) << "plain ASCII";
}

// An installation on which a run would store a run and export it: anything that ran would show.
class OptionsThatRunNothing : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    void SetUp() override {
        installation.brevan(
            {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
             "VALUES (1, 'BC1', 'DEP01', 'P1', 1)"});
    }

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        return testsupport::runWithArguments(program, arguments, installation.programDir());
    }
};

TEST_F(OptionsThatRunNothing, HelpVersionAndWrongArgumentsLeaveTheInstallationAsItWas) {
    const std::string version = "ReportPlim " REPORTPLIM_VERSION
                                " \\(revisione ([0-9a-f]{7,40}(-modificato)?|sconosciuta)\\)\n";
    const std::string usage = "ReportPlim: .*\\(vedere ReportPlim --help\\)\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string standardOutput;  // a pattern
        std::string standardError;   // a pattern
    } cases[] = {
        {{"--help"}, 0, "Uso: ReportPlim [\\s\\S]*", ""},
        {{"--verbose", "--help"}, 0, "Uso: ReportPlim [\\s\\S]*", ""},
        {{"--version"}, 0, version, ""},
        {{"--version", "-v"}, 0, version, ""},
        {{"--nothing"}, 2, "", "ReportPlim: argomento non riconosciuto \"--nothing\" .*\n"},
        {{"--verbose", "extra"}, 2, "", usage},
        {{"--help", "--version"}, 2, "", usage},
        {{"--version", "--check"}, 2, "", usage},
        {{"--check", "--help"}, 2, "", usage},
        {{"--check", "--frobnicate"}, 2, "", usage},
    };
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const testsupport::ProgramOutput out = run(c.arguments);
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_TRUE(std::regex_match(out.standardOutput, std::regex(c.standardOutput)))
            << out.standardOutput;
        EXPECT_TRUE(std::regex_match(out.standardError, std::regex(c.standardError)))
            << out.standardError;
        EXPECT_EQ(std::count(out.standardError.begin(), out.standardError.end(), '\n'),
                  c.standardError.empty() ? 0 : 1);
    }
    EXPECT_EQ(testsupport::stateOf(installation), before);

    // The same installation does run and change without arguments.
    const testsupport::ProgramOutput job = run({});
    EXPECT_EQ(job.exitCode, 0);
    EXPECT_EQ(job.standardOutput, "");
    EXPECT_NE(testsupport::stateOf(installation), before);
}

// Help and version need neither a settings file nor any database.
TEST(Options, HelpAndVersionWorkWithoutAnInstallation) {
    testsupport::TempDir folder;
    const std::string program = testsupport::programCopyIn(folder.path());
    const testsupport::ProgramOutput help = testsupport::runWithArguments(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.standardOutput, usageText());
    EXPECT_EQ(help.standardError, "");
    const testsupport::ProgramOutput version =
        testsupport::runWithArguments(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.standardOutput.rfind("ReportPlim " REPORTPLIM_VERSION " (revisione ", 0), 0u)
        << version.standardOutput;
}

}  // namespace
