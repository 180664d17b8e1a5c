/*
 * Checks how regional settings are loaded from an INI file, validated and made active.
 * loadRegional only returns a settings value; setRegional puts it in force, and regional() and
 * activeCodePage() then show it. checkSeparators is called directly for a table of values, and
 * similar refusals are then expected from loadRegional for values written in a file. Since the
 * active settings are shared state, the fixture puts the defaults back after each test.
 */
#include <gtest/gtest.h>

#include "TestDatabases.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/Regional.h"

using namespace platform;

namespace {

class RegionalTest : public ::testing::Test {
protected:
    void TearDown() override { setRegional(RegionalSettings{}); }
    testsupport::TempDir dir;
};

TEST_F(RegionalTest, DefaultsUntilSet) {
    EXPECT_EQ(regional().codePage, "CP1252");
    EXPECT_EQ(regional().dateSeparator, "/");
    EXPECT_EQ(regional().timeSeparator, ":");
    EXPECT_EQ(regional().decimalSeparator, ",");
    EXPECT_EQ(activeCodePage().name(), "CP1252");
    // The three bytes are the euro sign in UTF-8. CP1252 holds it as the single byte 0x80, while
    // ISO-8859-15, applied in the next test, puts it at 0xA4, so this character tells the two
    // pages apart.
    EXPECT_EQ(activeCodePage().encode("\xE2\x82\xAC"), "\x80");
}

TEST_F(RegionalTest, LoadReadsTheRegionalSection) {
    const std::string path = dir.file("regional.ini");
    // The section and the first key are written in lower case, with blanks around the equals sign,
    // and both must still match. The CodePage under [CONFIG] must not be picked up, and the quotes
    // around the time separator are not part of its value.
    testsupport::writeFile(path,
                           "[CONFIG]\nCodePage=CP850\n[regional]\ncodepage = ISO-8859-15\n"
                           "DateSeparator=.\nTimeSeparator=\".\"\nDecimalSeparator=.\n");
    const RegionalSettings s = loadRegional(path);
    EXPECT_EQ(s.codePage, "ISO-8859-15");
    EXPECT_EQ(s.dateSeparator, ".");
    EXPECT_EQ(s.timeSeparator, ".");
    EXPECT_EQ(s.decimalSeparator, ".");
    EXPECT_EQ(regional().codePage, "CP1252");  // loading does not apply

    setRegional(s);
    EXPECT_EQ(regional().dateSeparator, ".");
    EXPECT_EQ(activeCodePage().name(), "ISO-8859-15");
    EXPECT_EQ(activeCodePage().encode("\xE2\x82\xAC"), "\xA4");
}

TEST_F(RegionalTest, MissingFileSectionOrKeyKeepsDefaults) {
    const std::string partial = dir.file("partial.ini");
    // An empty CodePage falls back to CP1252, whereas an empty separator is refused by a later
    // test.
    testsupport::writeFile(partial, "[REGIONAL]\nDateSeparator=-\nCodePage=\n");
    const RegionalSettings s = loadRegional(partial);
    EXPECT_EQ(s.codePage, "CP1252");
    EXPECT_EQ(s.dateSeparator, "-");
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_EQ(s.decimalSeparator, ",");

    const RegionalSettings none = loadRegional(dir.file("missing.ini"));
    EXPECT_EQ(none.codePage, "CP1252");
    EXPECT_EQ(none.dateSeparator, "/");
}

// Every separator is checked alike; what would split, merge or misread a CSV cell is refused, the
// rest (a blank, a dash, one letter of two bytes, the decimal separator equal to another) is kept.
TEST_F(RegionalTest, SeparatorsThatWouldBreakTheFileAreRefusedWithKeyAndValue) {
    // Length counts in characters, not bytes: C2 B7 is one character and accepted, the same
    // followed by a dot is two and refused. A carriage return or line feed is expected in its
    // escaped form in the message.
    const struct {
        const char* value;
        const char* shown;  // nullptr: accepted
    } cases[] = {
        {",", nullptr},       {".", nullptr},      {"-", nullptr},         {" ", nullptr},
        {"'", nullptr},       {"\xC2\xB7", nullptr}, {"", "\"\""},        {";", "\";\""},
        {"\"", "\"\"\""},    {"\r", "\"\\r\""},  {"\n", "\"\\n\""},     {"0", "\"0\""},
        {"9", "\"9\""},       {",,", "\",,\""},     {"\xC2\xB7.", "\"\xC2\xB7.\""},
    };
    const struct {
        const char* key;
        std::string RegionalSettings::*field;
    } keys[] = {{"DateSeparator", &RegionalSettings::dateSeparator},
                {"TimeSeparator", &RegionalSettings::timeSeparator},
                {"DecimalSeparator", &RegionalSettings::decimalSeparator}};
    for (const auto& c : cases) {
        for (const auto& [key, field] : keys) {
            SCOPED_TRACE(std::string(key) + "=" + c.value);
            RegionalSettings settings;
            // Only this field departs from the defaults, so a refusal can come from that key alone
            // and the message must name it.
            settings.*field = c.value;
            if (c.shown == nullptr) {
                EXPECT_NO_THROW(checkSeparators(settings, "p.ini"));
                continue;
            }
            try {
                checkSeparators(settings, "p.ini");
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), std::string(key) + "=" + c.shown +
                                           " non ammesso nella sezione [REGIONAL] di \"p.ini\": "
                                           "un separatore deve essere un solo carattere, diverso "
                                           "da \";\", dalle virgolette, dagli a capo e dalle cifre");
            }
        }
    }
    RegionalSettings same;
    same.dateSeparator = same.timeSeparator = same.decimalSeparator = ".";
    EXPECT_NO_THROW(checkSeparators(same, "p.ini"));
}

// From the file: a key written empty is refused, not taken for the default; quotes keep a blank.
TEST_F(RegionalTest, LoadRefusesASeparatorWrittenEmpty) {
    const std::string path = dir.file("ParametriReportPlim.ini");
    testsupport::writeFile(path, "[REGIONAL]\r\nTimeSeparator=\" \"\r\nDecimalSeparator=\r\n");
    try {
        loadRegional(path);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message().rfind("DecimalSeparator=\"\" non ammesso nella sezione [REGIONAL] di "
                                    "\"ParametriReportPlim.ini\"",
                                    0),
                  0u)
            << e.message();
    }
    testsupport::writeFile(path, "[REGIONAL]\r\nTimeSeparator=\" \"\r\nDecimalSeparator=;\r\n");
    EXPECT_THROW(loadRegional(path), Exception);
    testsupport::writeFile(path, "[REGIONAL]\r\nTimeSeparator=\" \"\r\n");
    EXPECT_EQ(loadRegional(path).timeSeparator, " ");
}

TEST_F(RegionalTest, UnknownCodePageIsRejectedAndChangesNothing) {
    // Kept by reference so that the last check compares addresses: after the refusal the very same
    // code page object must still be active. The valid date separator in the same settings must
    // not be applied either.
    const CodePage& before = activeCodePage();
    RegionalSettings bad;
    bad.codePage = "NO-SUCH-CODEPAGE";
    bad.dateSeparator = "-";
    EXPECT_THROW(setRegional(bad), Exception);
    EXPECT_EQ(regional().codePage, "CP1252");
    EXPECT_EQ(regional().dateSeparator, "/");
    EXPECT_EQ(&activeCodePage(), &before);
}

}  // namespace
