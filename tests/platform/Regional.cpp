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
    EXPECT_EQ(activeCodePage().encode("\xE2\x82\xAC"), "\x80");
}

TEST_F(RegionalTest, LoadReadsTheRegionalSection) {
    const std::string path = dir.file("regional.ini");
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

TEST_F(RegionalTest, UnknownCodePageIsRejectedAndChangesNothing) {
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
