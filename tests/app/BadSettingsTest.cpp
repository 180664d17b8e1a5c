// Settings files as people and editors really leave them: empty, binary garbage, enormous lines,
// a byte-order mark, other letter case, keys twice, quotes. The real program either reads them
// by the INI rules (first key wins, quotes and blanks stripped, the mark skipped) and runs, or
// stops with the exact start-up message.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "Installation.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

const std::string kRuns;  // an empty report: the run succeeded
std::string report(const std::string& message) { return "Exception: " + message + "\r\n"; }
const std::string kConfigurationFault =
    report("Configurazione di \"ParametriReportPlim.ini\" errata o incompleta");
const std::string kNoArchivio =
    report("Parametro \"Archivio\" non trovato nel VelmoIni dell'utente");

std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

// The settings with the user database's path, the given lines around it.
std::string config(const Installation& i, const std::string& lines) {
    return "[CONFIG]\r\n" + lines + "PercorsoDatabase=" + i.userDb() + "\r\n";
}

struct SettingsCase {
    const char* name;
    std::function<std::string(const Installation&)> settings;  // the bytes of the file
    std::function<std::string(const Installation&)> expected;  // the whole standard output
};

const SettingsCase kCases[] = {
    {"Empty", [](const Installation&) { return std::string(); },
     [](const Installation&) { return kConfigurationFault; }},
    {"BinaryGarbage", [](const Installation&) { return garbage(64 * 1024, 1); },
     [](const Installation&) { return kConfigurationFault; }},
    {"NulBytesOnly", [](const Installation&) { return std::string(4096, '\0'); },
     [](const Installation&) { return kConfigurationFault; }},
    {"GarbageBeforeAGoodSection",
     [](const Installation& i) { return garbage(64 * 1024, 2) + "\r\n" + i.defaultSettings(); },
     [](const Installation&) { return kRuns; }},
    {"SectionNameGarbled",
     [](const Installation& i) { return "[CON\xC7IG]\r\n" + i.defaultSettings().substr(10); },
     [](const Installation&) { return kConfigurationFault; }},
    {"KeysBeforeAnySection",
     [](const Installation& i) { return i.defaultSettings().substr(10); },
     [](const Installation&) { return kConfigurationFault; }},
    {"CommentedKeys",
     [](const Installation& i) { return config(i, ";Utente=7\r\n;Ditta=DITTA1\r\n"); },
     [](const Installation&) { return kConfigurationFault; }},
    {"VeryLongCommentLine",
     [](const Installation& i) {
         return "; " + std::string(4 * 1024 * 1024, 'c') + "\r\n" + i.defaultSettings();
     },
     [](const Installation&) { return kRuns; }},
    {"VeryLongUnknownKey",
     [](const Installation& i) {
         return config(i, "Note=" + std::string(4 * 1024 * 1024, 'n') + "\r\nUtente=7\r\nDitta=DITTA1\r\n");
     },
     [](const Installation&) { return kRuns; }},
    {"UtenteWithManyLeadingZeros",
     [](const Installation& i) {
         return config(i, "Utente=" + std::string(100000, '0') + "7\r\nDitta=DITTA1\r\n");
     },
     [](const Installation&) { return kRuns; }},
    {"UtenteBeyond32Bits",  // not a whole number of the INI rules: reads as 0
     [](const Installation& i) { return config(i, "Utente=4294967303\r\nDitta=DITTA1\r\n"); },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteVeryLong",
     [](const Installation& i) {
         return config(i, "Utente=" + std::string(100000, '9') + "\r\nDitta=DITTA1\r\n");
     },
     [](const Installation&) { return kConfigurationFault; }},
    {"UtenteNegative",  // a whole number, so the user database is asked for it
     [](const Installation& i) { return config(i, "Utente=-7\r\nDitta=DITTA1\r\n"); },
     [](const Installation& i) {
         return report("Utente -7 non trovato nello USER.FDB (\"" + i.userDb() + "\")");
     }},
    {"ByteOrderMark",
     [](const Installation& i) { return "\xEF\xBB\xBF" + i.defaultSettings(); },
     [](const Installation&) { return kRuns; }},
    {"ByteOrderMarkThenEmpty", [](const Installation&) { return std::string("\xEF\xBB\xBF"); },
     [](const Installation&) { return kConfigurationFault; }},
    {"KeysInOtherLetterCase",
     [](const Installation& i) {
         return "[config]\r\nUTENTE=7\r\nditta=DITTA1\r\npercorsodatabase=" + i.userDb() + "\r\n";
     },
     [](const Installation&) { return kRuns; }},
    {"ValueLetterCaseCounts",  // names ignore letter case, values do not
     [](const Installation& i) { return config(i, "Utente=7\r\nDitta=ditta1\r\n"); },
     [](const Installation&) { return kNoArchivio; }},
    {"DuplicatedKeyFirstIsGood",
     [](const Installation& i) { return config(i, "Utente=7\r\nUtente=99\r\nDitta=DITTA1\r\n"); },
     [](const Installation&) { return kRuns; }},
    {"DuplicatedKeyFirstIsWrong",
     [](const Installation& i) { return config(i, "Utente=99\r\nUTENTE=7\r\nDitta=DITTA1\r\n"); },
     [](const Installation& i) {
         return report("Utente 99 non trovato nello USER.FDB (\"" + i.userDb() + "\")");
     }},
    {"DuplicatedKeyFirstIsEmpty",
     [](const Installation& i) { return config(i, "Utente=7\r\nDitta=\r\nDitta=DITTA1\r\n"); },
     [](const Installation&) { return kConfigurationFault; }},
    {"DuplicatedSectionFirstWins",
     [](const Installation& i) {
         return config(i, "Utente=99\r\nDitta=DITTA1\r\n") + "[OTHER]\r\nx=1\r\n" +
                config(i, "Utente=7\r\n");
     },
     [](const Installation& i) {
         return report("Utente 99 non trovato nello USER.FDB (\"" + i.userDb() + "\")");
     }},
    {"QuotedValues",
     [](const Installation& i) {
         return "[CONFIG]\r\nUtente=\"7\"\r\nDitta='DITTA1'\r\nPercorsoDatabase=\"" + i.userDb() +
                "\"\r\n";
     },
     [](const Installation&) { return kRuns; }},
    {"QuotedValuesWithBlanksAround",
     [](const Installation& i) {
         return config(i, " \t Utente \t = \t \"7\" \t\r\n  Ditta  =  \"DITTA1\"  \r\n");
     },
     [](const Installation&) { return kRuns; }},
    {"QuotedEmptyDitta",
     [](const Installation& i) { return config(i, "Utente=7\r\nDitta=\"\"\r\n"); },
     [](const Installation&) { return kConfigurationFault; }},
    {"QuotedBlanksAreADitta",  // the quotes protect the blanks: a heading nobody uses
     [](const Installation& i) { return config(i, "Utente=7\r\nDitta=\" \"\r\n"); },
     [](const Installation&) { return kNoArchivio; }},
    {"UnbalancedQuoteKept",
     [](const Installation& i) { return config(i, "Utente=7\r\nDitta=\"DITTA1\r\n"); },
     [](const Installation&) { return kNoArchivio; }},
    {"OnlyLineFeeds",
     [](const Installation& i) {
         return "[CONFIG]\nUtente=7\nDitta=DITTA1\nPercorsoDatabase=" + i.userDb();
     },
     [](const Installation&) { return kRuns; }},
    {"OnlyCarriageReturns",
     [](const Installation& i) {
         return "[CONFIG]\rUtente=7\rDitta=DITTA1\rPercorsoDatabase=" + i.userDb() + "\r";
     },
     [](const Installation&) { return kRuns; }},
    {"UnknownCodePage",
     [](const Installation& i) { return i.defaultSettings() + "[REGIONAL]\r\nCodePage=NOPE-42\r\n"; },
     [](const Installation&) { return report("Code page \"NOPE-42\" sconosciuta"); }},
};

class BadSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(BadSettings, ReadByTheIniRulesOrReportedExactly) {
    testsupport::TempDir dir;
    Installation inst(dir.path());
    inst.writeSettings(GetParam().settings(inst));

    const testsupport::ProgramRun run = inst.runProgram();

    const std::string expected = GetParam().expected(inst);
    EXPECT_EQ(run.standardOutput, expected);
    EXPECT_EQ(run.exitCode, expected.empty() ? 0 : 1);
    // Only a run that got through writes its summary.
    EXPECT_EQ(fs::exists(inst.exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT"), expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A heading longer than the user database's column is refused by the database when the per-user
// parameters are read: its error reaches the report as it is (parameter reads are not wrapped),
// never a heading cut to fit.
TEST(BadSettingsLongDitta, TheDatabaseRefusesAHeadingLongerThanItsColumn) {
    for (const std::size_t length : {std::size_t{65}, std::size_t{1024 * 1024}}) {
        testsupport::TempDir dir;
        Installation inst(dir.path());
        inst.writeSettings(config(inst, "Utente=7\r\nDitta=" + std::string(length, 'd') + "\r\n"));
        const testsupport::ProgramRun run = inst.runProgram();
        EXPECT_EQ(run.exitCode, 1) << length;
        EXPECT_EQ(run.standardOutput.rfind("EIBInterBaseError: ", 0), 0u) << run.standardOutput;
        EXPECT_NE(run.standardOutput.find("truncation"), std::string::npos) << run.standardOutput;
        EXPECT_FALSE(fs::exists(inst.exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT"));
    }
}

// The company heading in the settings file meets the one stored in the user database (in the code
// page there) whichever way the file is written: UTF-8 behind a byte-order mark, or the code page
// without one. UTF-8 without the mark is read as code page bytes and no longer matches.
TEST(BadSettingsEncoding, HeadingWithAccentsMatchesInBothEncodings) {
    const std::string heading = "CAFF\xC3\x88";  // "CAFFÈ" in UTF-8
    const std::string stored = "CAFF\xC8";         // the same in the code page
    const struct {
        const char* name;
        std::string prefix;
        std::string ditta;  // bytes in the file
        bool runs;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF", heading, true},
        {"code page", "", stored, true},
        {"UTF-8 without mark", "", heading, false},
    };
    testsupport::TempDir dir;
    Installation inst(dir.path());
    // SQL text reaches the database as it is, so the stored heading is written in code page bytes.
    inst.setVelmo("Archivio", inst.brevanDb(), stored);
    inst.setVelmo("Archiviosol", inst.cormelDb(), stored);
    for (const auto& c : cases) {
        inst.writeSettings(c.prefix + config(inst, "Utente=7\r\nDitta=" + c.ditta + "\r\n"));
        const testsupport::ProgramRun run = inst.runProgram();
        EXPECT_EQ(run.standardOutput, c.runs ? kRuns : kNoArchivio) << c.name;
        EXPECT_EQ(run.exitCode, c.runs ? 0 : 1) << c.name;
    }
}

// A separator that would split a cell in two (the one reported: "0,566" written "0;566") stops
// the run at start-up, before a run id is drawn, a row stored, a TABX value or a file written;
// --check reports the same.
TEST(BadSettingsSeparator, RefusedBeforeAnythingIsWritten) {
    testsupport::TempDir dir;
    Installation inst(dir.path());
    inst.brevan({"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                 "VALUES (1, 'BC1', 'DEP01', 'P1', 1)"});
    inst.writeSettings(inst.defaultSettings() + "[REGIONAL]\r\nDecimalSeparator=;\r\n");
    const std::string program = testsupport::programCopyIn(inst.programDir());
    const testsupport::InstallationState before = testsupport::stateOf(inst);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--check"}, {"--verbose"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const testsupport::ProgramOutput run =
            testsupport::runWithArguments(program, arguments, inst.programDir());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardOutput,
                  report("DecimalSeparator=\";\" non ammesso nella sezione [REGIONAL] di "
                         "\"ParametriReportPlim.ini\": un separatore deve essere un solo "
                         "carattere, diverso da \";\", dalle virgolette, dagli a capo e dalle "
                         "cifre"));
        EXPECT_EQ(testsupport::stateOf(inst), before);
    }
}

}  // namespace
