// Through the server the CSV is written from the rows as built: the same bytes as the run read
// back from the server, texts in the code page's upper half included.

#include <gtest/gtest.h>

#include <string>

#include "../app/BuiltRowsExport.h"
#include "ServerSupport.h"

namespace {

using namespace servertest;

TEST(CsvFromBuiltRowsServer, SameBytesAsReadingTheRunBack) {
    InstallationRoot root(Route::ConnectionString);
    const ServerInstallation installation(root.path(), Route::ConnectionString);
    installation.addParcels(1, 300);
    // CP1252 bytes as the database holds them (the connections carry no character set).
    installation.brevanSql({
        "UPDATE MIRVOCOD SET DESCRIPTION = '\xE8 \x80 \x81\x8D\x9D\x9F ; a\r\nb  ', "
        "VALUEPAIR = 5e-13 WHERE MOD(CAST(SUBSTRING(BAR10 FROM 2) AS INTEGER), 3) = 0",
        "UPDATE MIRVOCOD SET COLOUR = ' Misto Case\r', VALUEPAIR = 123.45678901234567 "
        "WHERE MOD(CAST(SUBSTRING(BAR10 FROM 2) AS INTEGER), 3) = 1"});

    const std::string programDir = installation.local().programDir();
    const auto first = builtrows::runAndReExport(programDir, installation.exportDir());
    ASSERT_FALSE(first.first.empty());
    EXPECT_EQ(first.first, first.second);
    EXPECT_NE(first.first.find("\xE8 \x80"), std::string::npos);

    installation.brevanSql({"UPDATE MIRVOCOD SET DESCRIPTION = 'Cambiato \xE8' WHERE BAR10 = 'P7'"});
    const auto changed = builtrows::runAndReExport(programDir, installation.exportDir());
    ASSERT_FALSE(changed.first.empty());
    EXPECT_EQ(changed.first, changed.second);
}

// On a terminal the export counts the lines it writes from the rows as built, as it counts the
// rows it reads back.
TEST(CsvFromBuiltRowsServer, TheExportCountsItsLines) {
    InstallationRoot root(Route::ConnectionString);
    const ServerInstallation installation(root.path(), Route::ConnectionString);
    installation.addParcels(1, 30);
    const testsupport::ProgramOutput out = installation.runWith({}, true);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_NE(out.standardError.find("Fase: esportazione del file CSV\n"), std::string::npos)
        << out.standardError;
    EXPECT_NE(out.standardError.find("\rRighe esportate: 30, "), std::string::npos)
        << out.standardError;
}

}  // namespace
