// The options as an operator meets them: which are taken, what each prints on which stream, exit
// codes, and that help, version and a wrong command line run nothing at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "Installation.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace {

// The arguments are laid out as main would get them, with a program name in slot 0 that the count
// includes: parse({"-v"}) passes a count of 2. The vector has no closing null pointer, so the
// parser has to stop by the count. The pointers lead into the caller's strings and are valid only
// while those live.
CommandLine parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"ReportPlim"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The mode and the verbosity are independent of each other and of the order they are given in: -v
// may stand before or after --check. Giving -v twice is harmless, unlike a second mode option,
// which the refusal test below expects to fail.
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
        {{"-h"}, CommandMode::Help, false},
    };
    // A failed EXPECT lets the loop go on, so the trace is what ties a failure to the arguments of
    // its row.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.verbose, c.verbose);
    }
}

// The count of --history is optional: what follows it is taken for one unless it is an option.
TEST(CommandLine, PastRunsTakeTheirValues) {
    // The rows also fix the defaults: 20 past runs, id 0 and an empty directory. After --history,
    // 007 is read as 7, while -v leaves the count at 20. --to may come before --export-run and
    // takes whatever follows it as its value, so --check becomes a directory name there and not a
    // second mode.
    const struct {
        std::vector<std::string> arguments;
        CommandMode mode;
        int historyCount;
        // 2147483647 is the largest value this type holds and must still be accepted as an id.
        std::int32_t runId;
        std::string target;
    } cases[] = {
        {{"--history"}, CommandMode::History, 20, 0, ""},
        {{"--history", "5"}, CommandMode::History, 5, 0, ""},
        {{"--history", "-v"}, CommandMode::History, 20, 0, ""},
        {{"-v", "--history", "007"}, CommandMode::History, 7, 0, ""},
        {{"--export-run", "42"}, CommandMode::ExportRun, 20, 42, ""},
        {{"--to", "/tmp/x", "--export-run", "2147483647"}, CommandMode::ExportRun, 20, 2147483647,
         "/tmp/x"},
        {{"--export-run", "42", "--to", "--check"}, CommandMode::ExportRun, 20, 42, "--check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // The four fields are checked in each row, so the --export-run rows also show that the
        // history count stays at its default.
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.historyCount, c.historyCount);
        EXPECT_EQ(line.runId, c.runId);
        EXPECT_EQ(line.targetDirectory, c.target);
    }
}

TEST(CommandLine, RefusedArgumentIsNamedWithAPointerToHelp) {
    // A word after --history is refused as a bad number even when it starts with a dash, as -3
    // does, but an unknown option such as --frobnicate there is reported as unrecognised.
    // --export-run must have an id, so the -v after it is taken for one and refused. With two
    // modes the message names the later one first, even when both are the same or -v stands
    // between them.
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
         "ReportPlim: \"--version\" dopo \"--help\": si usa una sola fra --help, --version, "
         "--check, --history, --export-run e --purge-history (vedere ReportPlim --help)"},
        {{"--check", "-v", "--help"},
         "ReportPlim: \"--help\" dopo \"--check\": si usa una sola fra --help, --version, "
         "--check, --history, --export-run e --purge-history (vedere ReportPlim --help)"},
        {{"--check", "--check"},
         "ReportPlim: \"--check\" dopo \"--check\": si usa una sola fra --help, --version, "
         "--check, --history, --export-run e --purge-history (vedere ReportPlim --help)"},
        {{"--history", "3", "--export-run", "1"},
         "ReportPlim: \"--export-run\" dopo \"--history\": si usa una sola fra --help, "
         "--version, --check, --history, --export-run e --purge-history (vedere ReportPlim --help)"},
        {{"--history", "0"},
         "ReportPlim: numero di elaborazioni non valido \"0\" dopo --history (vedere ReportPlim "
         "--help)"},
        {{"--history", "5x"},
         "ReportPlim: numero di elaborazioni non valido \"5x\" dopo --history (vedere ReportPlim "
         "--help)"},
        {{"--history", "2147483648"},
         "ReportPlim: numero di elaborazioni non valido \"2147483648\" dopo --history (vedere "
         "ReportPlim --help)"},
        {{"--history", "-3"},
         "ReportPlim: numero di elaborazioni non valido \"-3\" dopo --history (vedere ReportPlim "
         "--help)"},
        {{"--history", "x"},
         "ReportPlim: numero di elaborazioni non valido \"x\" dopo --history (vedere ReportPlim "
         "--help)"},
        {{"-v", "--history", ""},
         "ReportPlim: numero di elaborazioni non valido \"\" dopo --history (vedere ReportPlim "
         "--help)"},
        {{"--history", "--frobnicate"},
         "ReportPlim: argomento non riconosciuto \"--frobnicate\" (vedere ReportPlim --help)"},
        {{"--export-run"},
         "ReportPlim: --export-run vuole l'id di un'elaborazione (vedere ReportPlim --help)"},
        {{"--export-run", "-v"},
         "ReportPlim: id di elaborazione non valido \"-v\" dopo --export-run (vedere ReportPlim "
         "--help)"},
        {{"--export-run", "0"},
         "ReportPlim: id di elaborazione non valido \"0\" dopo --export-run (vedere ReportPlim "
         "--help)"},
        {{"--export-run", "1", "--to"}, "ReportPlim: --to vuole una directory (vedere ReportPlim --help)"},
        {{"--export-run", "1", "--to", ""},
         "ReportPlim: --to vuole una directory (vedere ReportPlim --help)"},
        {{"--export-run", "1", "--to", "a", "--to", "b"},
         "ReportPlim: --to ripetuto (vedere ReportPlim --help)"},
        {{"--to", "/tmp"},
         "ReportPlim: --to si usa soltanto con --export-run (vedere ReportPlim --help)"},
        {{"--history", "--to", "/tmp"},
         "ReportPlim: --to si usa soltanto con --export-run (vedere ReportPlim --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Returning normally is the failure here, and ADD_FAILURE records it without leaving the
        // loop. An exception of another type is not caught by this handler and would end the test
        // before the remaining rows.
        try {
            parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // The expected side is a std::string, so this compares the texts and not two
            // addresses.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Every option of the help text is one the program takes.
TEST(CommandLine, HelpNamesEveryOption) {
    const std::string help = usageText();
    // The commas matter: a bare "-v" would be found inside "--version" and a bare "-h" inside
    // "--help", so the short options could vanish from the text unnoticed.
    for (const char* option : {"--check", "--verbose", "-v,", "-h,", "--help", "--version",
                               "--history [N]", "--export-run ID", "--to DIRECTORY"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The bytes C3 A8 are "è" in UTF-8. The space after \xA8 ends the escape; a letter "a" right
    // behind it would be read as another hex digit.
    EXPECT_NE(help.find("tutto \xC3\xA8 a posto"), std::string::npos) << "written in UTF-8";
}

// Texts for a person come in the locale's character set: "è" is one byte in ISO-8859-15 and two
// in UTF-8; a plain ASCII locale (cron, systemd) gets UTF-8 rather than losing the letter.
TEST(Options, HelpIsWrittenInTheLocalesCharacterSet) {
    testsupport::TempDir locales, folder;
    const std::string latin9 = "it_IT.ISO-8859-15";
    // An output path with a slash makes localedef write the locale into that directory instead of
    // the system's, so the test needs no special rights and leaves nothing installed.
    const testsupport::ProgramOutput made = testsupport::runWithArguments(
        "/usr/bin/env", {"localedef", "-i", "it_IT", "-f", "ISO-8859-15",
                         locales.path() + "/" + latin9});
    const bool haveLatin9 = made.exitCode == 0;
    const std::string program = testsupport::programCopyIn(folder.path());
    const struct {
        std::string locale;
        std::string phrase;
    } cases[] = {
        {"C.UTF-8", "tutto \xC3\xA8 a posto"},
        {"C", "tutto \xC3\xA8 a posto"},
        {latin9, "tutto \xE8 a posto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // A failed localedef is reported in the one row that needs its locale; the UTF-8 and plain
        // C rows are still checked.
        if (c.locale == latin9 && !haveLatin9) {
            ADD_FAILURE() << "localedef could not make " << latin9 << ": " << made.standardError;
            continue;
        }
        testsupport::RunOptions options;
        options.arguments = {"--help"};
        // LOCPATH tells the C library where the freshly built locale lies, and LC_ALL outranks
        // LANG and the other LC_ variables the tests may have been started with. A result other
        // than 0 means that the environment could not be set, which is also how setenv reports
        // failure.
        options.beforeExec = [&] {
            if (c.locale == latin9 && ::setenv("LOCPATH", locales.path().c_str(), 1) != 0)
                return 1;
            return ::setenv("LC_ALL", c.locale.c_str(), 1);
        };
        const testsupport::ProgramOutput out = testsupport::runProgramWith(program, options);
        EXPECT_EQ(out.exitCode, 0);
        // The phrase is searched for as raw bytes, so the Latin row fails if the output still
        // holds C3 A8 where a single E8 is expected.
        EXPECT_NE(out.standardOutput.find(c.phrase), std::string::npos) << out.standardOutput;
        EXPECT_EQ(out.standardError, "");
    }
}

// An installation on which a run would store a run and export it: anything that ran would show.
class OptionsThatRunNothing : public ::testing::Test {
protected:
    // The order of these members matters: each initialiser uses the one before it, and destruction
    // runs backwards, so the installation goes before the directory it lives in.
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    void SetUp() override {
        // One parcel marked as entered, against an empty history, gives a run without arguments
        // something to store.
        installation.brevan(
            {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
             "VALUES (1, 'BC1', 'DEP01', 'P1', 1)"});
    }

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        return testsupport::runWithArguments(program, arguments, installation.programDir());
    }
};

TEST_F(OptionsThatRunNothing, HelpVersionAndWrongArgumentsLeaveTheInstallationAsItWas) {
    // The version macro is joined to the pattern as a string literal. The revision must be 7 to 40
    // lower-case hex digits, with "-modificato" allowed after them, or the word "sconosciuta".
    const std::string version = "ReportPlim " REPORTPLIM_VERSION
                                " \\(revisione ([0-9a-f]{7,40}(-modificato)?|sconosciuta)\\)\n";
    // In this regex syntax a dot does not match a line break, so the pattern accepts a single
    // line. The help patterns use [\s\S]* because that text spans several lines.
    const std::string usage = "ReportPlim: .*\\(vedere ReportPlim --help\\)\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string standardOutput;  // a pattern
        std::string standardError;   // a pattern
    } cases[] = {
        {{"--help"}, 0, "Uso: ReportPlim [\\s\\S]*", ""},
        {{"-h"}, 0, "Uso: ReportPlim [\\s\\S]*", ""},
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
    // Taken once before the loop and compared once after it, so a change made by any of the rows
    // shows up, though not which row made it.
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const testsupport::ProgramOutput out = run(c.arguments);
        EXPECT_EQ(out.exitCode, c.exitCode);
        // regex_match has to cover the whole text, so an empty pattern accepts only an empty
        // stream. That is how each row also checks that nothing went to the wrong stream.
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
    // This keeps the equality above from being hollow: it would hold just as well if the
    // installation could not run or stateOf did not notice a run.
    EXPECT_NE(testsupport::stateOf(installation), before);
}

// Help and version need neither a settings file nor any database.
TEST(Options, HelpAndVersionWorkWithoutAnInstallation) {
    testsupport::TempDir folder;
    const std::string program = testsupport::programCopyIn(folder.path());
    const testsupport::ProgramOutput help = testsupport::runWithArguments(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // usageText() is in UTF-8, so an exact match supposes that the program runs under a UTF-8 or
    // plain ASCII locale.
    EXPECT_EQ(help.standardOutput, usageText());
    EXPECT_EQ(help.standardError, "");
    const testsupport::ProgramOutput version =
        testsupport::runWithArguments(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 looks at the start alone, which makes this a prefix test. The form of
    // the revision is left to the pattern in the test above.
    EXPECT_EQ(version.standardOutput.rfind("ReportPlim " REPORTPLIM_VERSION " (revisione ", 0), 0u)
        << version.standardOutput;
}

}  // namespace
