// Generated installations run three times over: looking up every key by its single-key statement
// and storing one row at a time; with a window of one parcel and one row per insert; with the
// program's own window and rows per insert. The runs must export the same CSV bytes and store the
// same history rows, first run and run after changes alike.

#include <gtest/gtest.h>


#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CsvText.h"
#include "HistoryRows.h"
#include "ReportHarness.h"
#include "Generator.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runGenerator;

// More parcels than one default window holds.
constexpr int kParcels = 1500;


// What the generator does not make: keys found only through trailing blanks, keys read as ''
// or 0 from NULL columns, lookups with several rows for one key (the first in record order not
// always the first inserted) and parcels whose re-read by barcode finds another row.
const std::vector<std::string> kBrevanExtras = {
    // Every fifth article twice; for every tenth the copy lies first.
    "INSERT INTO MIRVOCOD SELECT BAR10, ARTICLE, DESCRIPTION, PRODCODE, 'Duplicato', SIZERUNC, "
    "Y, SIZERUND, PAIRSCRT, X, VALUEPAIR, GOODSVAL, ARTICLE_CODE_SAP FROM MIRVOCOD "
    "WHERE MOD(CAST(BAR10 AS BIGINT), 5) = 0",
    "UPDATE MIRVOCOD SET BAR10 = BAR10 || 'X' "
    "WHERE MOD(CAST(BAR10 AS BIGINT), 10) = 0 AND COLOUR <> 'Duplicato'",
    "INSERT INTO MIRVOCOD SELECT TRIM(TRAILING 'X' FROM BAR10), ARTICLE, DESCRIPTION, PRODCODE, "
    "COLOUR, SIZERUNC, Y, SIZERUND, PAIRSCRT, X, VALUEPAIR, GOODSVAL, ARTICLE_CODE_SAP "
    "FROM MIRVOCOD WHERE BAR10 LIKE '%X'",
    "DELETE FROM MIRVOCOD WHERE BAR10 LIKE '%X'",
    "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('', 'Senza codice')",
    "INSERT INTO PRODCOL SELECT CODICEDEPOSITANTE, CODICEPRODCOLLO, PESO * 2, VOLUMEMCB * 2 "
    "FROM PRODCOL WHERE MOD(CAST(CODICEPRODCOLLO AS BIGINT), 3) = 0",
    "INSERT INTO PRODCOL VALUES ('DEP01', '', 1.25, 0.5)",
    "INSERT INTO PALLET VALUES (0, 'PAL-ZERO', 'Z-00')",
    "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA) VALUES (0, 'DOC-ZERO', '')",
    "INSERT INTO FORNITORI VALUES ('DEP01', '', 'Fornitore senza codice')",
    // A copy of every fortieth parcel is the one selected; the first row of its barcode becomes
    // another depositor's parcel of article 1, never selected.
    "INSERT INTO DETTCOLL SELECT CODICECOLLO + 1000000, CODICEABARRE, CODICEABARREDEP, "
    "DEPOSITANTE, PRODCOLLO, STATUS, RIFERMENTOSPEDIZIONE1, CODICEORDINEIMPEGNO, ENTRATO, "
    "USCITO, SOSPESO, STATUSAPPARTAGGIO, CODICEDOCUMENTOINGRESSO, PALLET, DATASPEDIZIONE "
    "FROM DETTCOLL WHERE MOD(CODICECOLLO, 40) = 0",
    "UPDATE DETTCOLL SET DEPOSITANTE = 'DEP02', ENTRATO = 0, CODICEORDINEIMPEGNO = NULL, "
    "PRODCOLLO = '8000000001' WHERE MOD(CODICECOLLO, 40) = 0 AND CODICECOLLO < 1000000",
    "UPDATE DETTCOLL SET PRODCOLLO = PRODCOLLO || ' ' WHERE MOD(CODICECOLLO, 7) = 3",
    "UPDATE DETTCOLL SET PRODCOLLO = NULL, PALLET = NULL, CODICEDOCUMENTOINGRESSO = NULL "
    "WHERE MOD(CODICECOLLO, 97) = 5",
    "UPDATE INDOC SET CODICEFORNITOREPROVENIENZA = CODICEFORNITOREPROVENIENZA || '  ' "
    "WHERE MOD(ID, 3) = 0",
    "UPDATE ORDINI SET CLIENTEDESTINATARIO = CLIENTEDESTINATARIO || ' ' WHERE MOD(CODICE, 4) = 0",
    "UPDATE ORDINI SET NUMEROORDINEDEP = ' ' || NUMEROORDINEDEP || ' ' WHERE MOD(CODICE, 5) = 0",
};
const std::vector<std::string> kCormelExtras = {
    "INSERT INTO DOCSOL (CODICE, REF_TRUCK1) VALUES (0, 'TRUCK-ZERO')",
};
const std::vector<std::string> kCrmExtras = {
    "UPDATE PAXTO_COLLI SET CODICE10_MIRVO = CODICE10_MIRVO || ' ' WHERE MOD(ID, 3) = 0",
    "INSERT INTO PAXTO_COLLI SELECT ID + 1000000, ID_PRATICA, CODICE10_MIRVO, 'Duplicato', "
    "ANOMALY_OR_OK FROM PAXTO_COLLI WHERE MOD(ID, 4) = 0",
};

// The window and the rows per insert (nullopt keeps the program's own), and whether the lookups
// are answered by their single-key statements instead.
struct Sizes {
    std::optional<std::size_t> window, rowsPerInsert;
    bool singleKey = false;
    bool writesApart = false;  // the history on a connection and a thread of its own
};

class GeneratedInstallation {
public:
    GeneratedInstallation(const std::string& root, Sizes sizes) : root_(root), sizes_(sizes) {
        EXPECT_EQ(runGenerator({"--dir", root_, "--parcels", std::to_string(kParcels), "--seed",
                                "14"}),
                  0);
        testsupport::executeSql(brevan(), kBrevanExtras);
        testsupport::executeSql(root_ + "/data/cormel.fdb", kCormelExtras);
        testsupport::executeSql(root_ + "/data/crm.fdb", kCrmExtras);
    }

    std::string brevan() const { return root_ + "/data/brevan.fdb"; }

    // A whole run in this process; the CSV it exported ("" for none), taken out of the folder.
    std::string run() {
        {
            harness::Component component(root_ + "/");
            if (sizes_.window) component.Switches().windowSize = *sizes_.window;
            if (sizes_.rowsPerInsert) component.Switches().rowsPerInsert = *sizes_.rowsPerInsert;
            component.Switches().batchedLookups = !sizes_.singleKey;
            component.Switches().writesApart = sizes_.writesApart;
            if (sizes_.writesApart) component.Switches().readParcelsAhead = true;
            component.Initialize();
            component.Prepare();
            EXPECT_EQ(component.UnforeseenKeys(), 0u) << "a key the window missed";
            if (component.LogT()->NumeroRecordVariaz() > 0) component.Exec();
            EXPECT_FALSE(component.anyTransactionActive());
        }
        std::string csv;
        for (const auto& entry : fs::directory_iterator(root_ + "/export")) {
            if (entry.path().extension() != ".csv") continue;
            EXPECT_TRUE(csv.empty()) << "more than one file";
            csv = testsupport::readFile(entry.path().string());
            fs::remove(entry.path());
        }
        return csv;
    }

    void change(int parcels) {
        EXPECT_EQ(runGenerator({"--dir", root_, "--change", std::to_string(parcels), "--seed",
                                "3"}),
                  0);
    }

    // Every stored run: its header without the moment, then its rows.
    std::vector<std::string> history() const { return historyrows::everyRun(brevan()); }

private:
    std::string root_;
    Sizes sizes_;
};

using testsupport::withoutRunTime;

TEST(WindowDifferential, SameFilesAndHistoryAsParcelByParcel) {
    testsupport::TempDir dir;
    // The reference looks up every key by its single-key statement and stores one row at a time.
    GeneratedInstallation reference(dir.path() + "/reference", Sizes{1, 1, true});
    GeneratedInstallation byParcel(dir.path() + "/by-parcel", Sizes{1, 1});
    GeneratedInstallation byWindow(dir.path() + "/by-window", Sizes{});
    // As for a far server: one window for the whole run, blocks of 128 rows, the history written
    // on a connection and from a thread of its own.
    GeneratedInstallation farSizes(
        dir.path() + "/far-sizes",
        Sizes{kFarSizes.windowSize, kFarSizes.rowsPerInsert, false, true});
    ASSERT_FALSE(HasFailure());
    GeneratedInstallation* const others[] = {&byParcel, &byWindow, &farSizes};

    const std::string first = reference.run();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = first.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    ASSERT_GT(lines, 1001u) << "rows for more than one default window";
    for (auto* other : others) EXPECT_EQ(withoutRunTime(other->run()), withoutRunTime(first));
    EXPECT_EQ(reference.run(), "") << "nothing changed";
    for (auto* other : others) EXPECT_EQ(other->run(), "");

    reference.change(3);
    for (auto* other : others) other->change(3);
    const std::string changed = reference.run();
    ASSERT_FALSE(changed.empty());
    for (auto* other : others) EXPECT_EQ(withoutRunTime(other->run()), withoutRunTime(changed));

    const auto history = reference.history();
    for (auto* other : others) EXPECT_EQ(other->history(), history);
}

}  // namespace
