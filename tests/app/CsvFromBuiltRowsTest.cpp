// The CSV written from the rows as built against the CSV read back from the stored run: a run that
// exported from its built rows is exported again from the database, and the two files must be
// the same bytes. Generated installations with nasty texts and numbers, first runs and runs after
// changes alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BuiltRowsExport.h"
#include "Generator.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace fs = std::filesystem;

namespace {

using builtrows::Component;
using builtrows::runAndReExport;
using builtrows::takeExport;


// Texts through the code page (CP1252): its letters, its 0x80-0x9F characters and undefined bytes,
// line ends and semicolons that the cells clean, blanks and letter case kept as they are.
const std::vector<std::string> kTexts = {
    "\xC3\xA8 \xE2\x82\xAC \xC3\xA0\xC3\xB2",                        // è € àò
    "\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xC5\xA0",  // ‚ƒ„…†Š
    "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",                      // the undefined bytes
    "\r\nriga\rdue\nfine\r\n",
    "a;b;;c",
    "  spazi ai lati  ",
    "MiStO cAsE",
    "",
};

// Doubles the cells format differently or not at all: around 1e-12, negative zero, many digits.
const std::vector<std::string> kNumbers = {
    "5e-13", "1e-12", "-0e0", "123.45678901234567", "1e20", "-0.000123", "2.5", "0.1",
};

void makeNasty(const std::string& brevan) {
    db::Connection connection;
    connection.open(brevan, testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        db::Statement update(connection, transaction);
        update.setSql("UPDATE MIRVOCOD SET DESCRIPTION = :T, COLOUR = :T, VALUEPAIR = " +
                      kNumbers[i] + " WHERE MOD(CAST(BAR10 AS BIGINT), :N) = :I");
        update.param("T").setText(kTexts[i]);
        update.param("N").setInteger(static_cast<std::int32_t>(kTexts.size()));
        update.param("I").setInteger(static_cast<std::int32_t>(i));
        update.execute();
        db::Statement pallet(connection, transaction);
        pallet.setSql("UPDATE PALLET SET POSIZIONE = :T WHERE MOD(CODICE, :N) = :I");
        pallet.param("T").setText(kTexts[i]);
        pallet.param("N").setInteger(static_cast<std::int32_t>(kTexts.size()));
        pallet.param("I").setInteger(static_cast<std::int32_t>(i));
        pallet.execute();
    }
    transaction.commit();
}

TEST(CsvFromBuiltRows, SameBytesAsReadingTheRunBack) {
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/installation";
    ASSERT_EQ(testsupport::runGenerator({"--dir", root, "--parcels", "400", "--seed", "8"}), 0);
    makeNasty(root + "/data/brevan.fdb");

    // First run (every row inserted as built), run after changes (equal rows copied on the
    // server, the rest inserted), unchanged run (nothing).
    const auto first = runAndReExport(root + "/", root + "/export");
    ASSERT_FALSE(first.first.empty());
    EXPECT_EQ(first.first, first.second);
    EXPECT_NE(first.first.find("\xE8 \x80 \xE0\xF2"), std::string::npos) << "the nasty texts";

    ASSERT_EQ(testsupport::runGenerator({"--dir", root, "--change", "3", "--seed", "5"}), 0);
    const auto changed = runAndReExport(root + "/", root + "/export");
    ASSERT_FALSE(changed.first.empty());
    EXPECT_EQ(changed.first, changed.second);

    EXPECT_TRUE(runAndReExport(root + "/", root + "/export").first.empty());

    // A date on 1899-12-30 other than its midnight reads back as none: not known as built.
    testsupport::executeSql(root + "/data/brevan.fdb",
                            {"UPDATE INDOC SET DATAARRIVOMERCE = NULL, "
                             "DATACREAZIONEDOCENTRATA = '1899-12-30 06:00' "
                             "WHERE ID = (SELECT MIN(CODICEDOCUMENTOINGRESSO) FROM DETTCOLL)"});
    const auto unknown = runAndReExport(root + "/", root + "/export", false);
    ASSERT_FALSE(unknown.first.empty());
    EXPECT_EQ(unknown.first, unknown.second);
}

TEST(CsvFromBuiltRows, ReadBackWithoutTheComparisonBeforeWriting) {
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/installation";
    ASSERT_EQ(testsupport::runGenerator({"--dir", root, "--parcels", "40", "--seed", "2"}), 0);
    // Every row inserted as built and counted by reading back: the reference way.
    Component component(root + "/");
    component.Switches().compareBeforeWriting = false;
    component.Initialize();
    component.Prepare();
    ASSERT_GT(component.LogT()->NumeroRecordVariaz(), 0);
    EXPECT_FALSE(component.History().BuiltRows().active());
    component.Exec();
    EXPECT_FALSE(takeExport(root + "/export").empty());
}

}  // namespace
