// The row assembly with its lookups answered a window of parcels at a time and its rows stored
// several to a request: whatever the window and the request size, a run stores the rows and
// fails with the errors of the run that looks up one parcel by the single-key statements and
// stores one row at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "HistoryRows.h"
#include "ReportHarness.h"
#include "db/BatchLookup.h"
#include "db/Error.h"
#include "platform/Errors.h"

namespace {

using testsupport::Installation;

const std::string kDep = testsupport::sqlText(Installation::kDepositante);

// The window and the rows per insert request (nullopt keeps the program's own), whether the
// lookups are answered by their single-key statements instead, and whether the history is written
// on a connection of its own, from a thread of its own, as through a server.
struct Sizes {
    std::optional<std::size_t> window, rowsPerInsert;
    bool singleKey = false;
    bool writesApart = false;
    std::string name() const {
        return "window " + (window ? std::to_string(*window) : std::string("default")) +
               ", rows per insert " +
               (rowsPerInsert ? std::to_string(*rowsPerInsert) : std::string("default")) +
               (singleKey ? ", single-key lookups" : "") + (writesApart ? ", writes apart" : "");
    }
    void applyTo(harness::Component& component) const {
        if (window) component.Switches().windowSize = *window;
        if (rowsPerInsert) component.Switches().rowsPerInsert = *rowsPerInsert;
        component.Switches().batchedLookups = !singleKey;
        component.Switches().writesApart = writesApart;
        if (writesApart) component.Switches().readParcelsAhead = true;
    }
};
const Sizes kWritesApart{std::nullopt, std::nullopt, false, true};
// The reference: every lookup by its statement, one parcel and one stored row at a time.
const Sizes kParcelByParcel{1, 1, true};

// The lengths a truncation error quotes depend on the client's buffers, which may differ between
// runs; the rest of the message may not.
std::string withoutLengths(const std::string& message) {
    static const std::regex lengths("expected length [0-9]+, actual [0-9]+");
    return std::regex_replace(message, lengths, "expected length _, actual _");
}

struct BuiltRun {
    std::vector<TLogReportPlimRData> rows;
    std::vector<std::string> stored;  // HistoryRows text
    std::uint64_t unforeseen = 0;     // keys the window did not foresee
    const TLogReportPlimRData& row(const std::string& barcode) const {
        for (const auto& r : rows)
            if (r.CodiceABarre() == barcode) return r;
        ADD_FAILURE() << "no row for " << barcode;
        static const TLogReportPlimRData none;
        return none;
    }
};

// The assembly of one run, read back in its own transaction and rolled back.
BuiltRun build(const Installation& installation, const Sizes& sizes) {
    harness::Component component(installation.programDir());
    sizes.applyTo(component);
    component.Initialize();
    component.startTransactions();
    component.ApriInterrogaColli();
    component.CreaRighe();
    BuiltRun run;
    run.rows = component.rowsOf(component.LogT()->Id());
    auto select = component.History().NewSQLLogRSelect();
    select->param("LOGREPORTPLIMT_ID").setInteger(component.LogT()->Id());
    select->execute();
    run.stored = historyrows::text(*select, false);
    run.unforeseen = component.UnforeseenKeys();
    component.rollBackTransactions();
    return run;
}

// How a whole Prepare failed.
struct Failure {
    std::string className, message;
    int parcels = -1;  // the header's count of parcels when it failed
};

Failure prepareFailure(const Installation& installation, const Sizes& sizes) {
    harness::Component component(installation.programDir());
    sizes.applyTo(component);
    component.Initialize();
    Failure failure;
    try {
        component.Prepare();
        ADD_FAILURE() << "Prepare succeeded";
    } catch (const platform::Exception& e) {
        failure = {e.className(), e.message(), component.LogT()->NumeroRecordTot()};
    }
    EXPECT_FALSE(component.anyTransactionActive());
    return failure;
}

std::string parcel(int codice, const std::string& barcode, const std::string& depositante,
                   const std::string& prodCollo, const std::string& ordine, int entrato,
                   const std::string& dataSpedizione, const std::string& pallet,
                   const std::string& documento) {
    return "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, "
           "CODICEORDINEIMPEGNO, ENTRATO, DATASPEDIZIONE, PALLET, CODICEDOCUMENTOINGRESSO) VALUES (" +
           std::to_string(codice) + ", '" + barcode + "', " + depositante + ", " + prodCollo +
           ", " + ordine + ", " + std::to_string(entrato) + ", " + dataSpedizione + ", " + pallet +
           ", " + documento + ")";
}

// A sellable parcel of its own product, without document, pallet or order.
std::string sellable(int codice, const std::string& barcode, const std::string& prodCollo) {
    return parcel(codice, barcode, kDep, "'" + prodCollo + "'", "NULL", 1, "NULL", "NULL", "NULL");
}

// A shipped parcel of an order.
std::string shipped(int codice, const std::string& barcode, int ordine) {
    return parcel(codice, barcode, kDep, "'P'", std::to_string(ordine), 1, "'2024-04-02'", "NULL",
                  "NULL");
}

class LookupWindow : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
};

TEST_F(LookupWindow, RowsAreTheSameWhateverTheWindowAndTheRowsPerInsert) {
    // Parcels in query order: BC05 (no document) first, then by barcode. The same keys come in
    // consecutive parcels and again after others, so that windows of 2, 3 and 4 split them.
    installation.brevan({
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA, RIFDOCSOL) VALUES "
        "(0, 'D0', '', NULL)",
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA, CODICECLIENTEPROVENIENZA, "
        "RIFDOCSOL) VALUES (1, 'D1', 'F1 ', 'C7', 5)",
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA) VALUES (2, 'D1', 'F1')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", 'F1', 'Fornitore Uno')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", 'F1', 'Fornitore Uno bis')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", '', 'Fornitore senza codice')",
        "INSERT INTO CLIENTIDES VALUES ('DEP02', 'C7', 'Cliente di un altro')",
        "INSERT INTO CLIENTIDES VALUES (" + kDep + ", 'C7', 'Cliente Sette')",
        "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('P1', 'primo')",
        "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('P1', 'secondo')",
        "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('P2', 'P2')",
        "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('', 'vuoto')",
        "INSERT INTO PRODCOL VALUES (" + kDep + ", 'P1', 1.5, 0.1)",
        "INSERT INTO PRODCOL VALUES (" + kDep + ", 'P2', 2.5, 0.2)",
        "INSERT INTO PRODCOL VALUES (" + kDep + ", '', 3.5, 0.3)",
        "INSERT INTO PALLET VALUES (0, 'SEG0', 'POS0')",
        "INSERT INTO PALLET VALUES (3, 'SEG3', 'POS3')",
        "INSERT INTO ORDINI VALUES (71, 'C7 ', ' 500 ', 12, 0, NULL)",
        "INSERT INTO ORDINI VALUES (72, 'C7', '501', 13, 1, NULL)",
        parcel(1, "BC01", kDep, "'P1'", "NULL", 1, "NULL", "3", "1"),
        parcel(2, "BC02", kDep, "'P1'", "NULL", 1, "NULL", "3", "1"),
        parcel(3, "BC03", kDep, "'P2 '", "NULL", 1, "NULL", "NULL", "2"),
        parcel(4, "BC04", kDep, "'P1'", "NULL", 1, "NULL", "3", "2"),
        parcel(5, "BC05", kDep, "NULL", "NULL", 1, "NULL", "NULL", "NULL"),
        // The re-read by barcode finds the other depositor's row first, with its order.
        parcel(6, "BC06", "'DEP02'", "'P2'", "71", 0, "NULL", "NULL", "1"),
        parcel(7, "BC06", kDep, "'P1'", "NULL", 1, "NULL", "3", "1"),
        parcel(8, "BC07", kDep, "'P1'", "71", 1, "'2024-04-02'", "3", "1"),
        parcel(9, "BC08", kDep, "'P2'", "71", 1, "'2024-04-02'", "3", "1"),
        parcel(10, "BC09", kDep, "'P1'", "72", 1, "NULL", "3", "1"),
    });
    installation.cormel({
        "INSERT INTO DOCSOL (CODICE, REF_TRUCK1) VALUES (0, 'T0')",
        "INSERT INTO DOCSOL (CODICE, REF_TRUCK1) VALUES (5, 'T5')",
    });
    installation.crm({
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME, CUSTOMER_NAME) VALUES (1, 500, 'PX-500', "
        "'Cliente P')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME, CUSTOMER_NAME) VALUES (2, 500, 'PX-500-BIS', "
        "'Cliente P bis')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME) VALUES (3, 501, 'PX-501')",
        "INSERT INTO PAXTO_COLLI VALUES (1, 1, 'P1', 'RIF-P1', 'OK-P1')",
        "INSERT INTO PAXTO_COLLI VALUES (2, 1, 'P2', 'RIF-P2', 'OK-P2')",
        "INSERT INTO PAXTO_COLLI VALUES (3, 1, 'BC06', 'RIF-BC06', 'ANOM-BC06')",
        "INSERT INTO PAXTO_COLLI VALUES (4, 3, 'P1', 'RIF-501', 'OK-501')",
    });

    // 300 rows to an insert: more statements than a block may hold, so the server refuses it and
    // the rows go in the smaller blocks meant for Firebird 2.5.
    const Sizes others[] = {{1, 1}, {2, 2}, {3, 1}, {4, 3}, {std::nullopt, 4}, {std::nullopt, 300}, {}};
    for (const char* standard : {"NULL", "'post2020'"}) {
        SCOPED_TRACE(std::string("STANDARDPAXTO ") + standard);
        installation.brevan({"UPDATE OR INSERT INTO CLIENTIDEP (CODICE, STANDARDPAXTO) VALUES (" +
                             kDep + ", " + standard + ") MATCHING (CODICE)"});
        const BuiltRun reference = build(installation, kParcelByParcel);
        ASSERT_EQ(reference.rows.size(), 9u);
        EXPECT_EQ(reference.rows.front().CodiceABarre(), "BC05");
        EXPECT_EQ(reference.row("BC05").Colour(), "vuoto") << "'' finds ''";
        EXPECT_EQ(reference.row("BC05").NrDocumento(), "D0") << "0 finds 0";
        EXPECT_EQ(reference.row("BC05").RagSocFornitore(), "Fornitore senza codice");
        EXPECT_EQ(reference.row("BC05").RefTruck1(), "T0");
        EXPECT_EQ(reference.row("BC05").Peso(), 3.5);
        EXPECT_EQ(reference.row("BC03").Colour(), "P2") << "'P2 ' finds 'P2'";
        EXPECT_EQ(reference.row("BC03").Peso(), 2.5);
        EXPECT_EQ(reference.row("BC03").SegnaPallet(), "SEG0");
        EXPECT_EQ(reference.row("BC04").Colour(), "primo");
        EXPECT_EQ(reference.row("BC01").RagSocFornitore(), "Fornitore Uno") << "'F1 ' finds 'F1'";
        EXPECT_EQ(reference.row("BC01").RagSocCliente(), "Cliente Sette");
        EXPECT_EQ(reference.row("BC01").RefTruck1(), "T5");
        EXPECT_EQ(reference.row("BC06").Sellable(), "P2") << "the re-read row's product";
        if (std::string(standard) == "NULL") {
            EXPECT_EQ(reference.row("BC06").ShippedCustName(), "Cliente P") << "' 500 ' is 500";
            EXPECT_EQ(reference.row("BC06").RifOrder(), "RIF-P2");
            EXPECT_EQ(reference.row("BC08").RifOrder(), "RIF-P2");
            EXPECT_EQ(reference.row("BC09").WsCustomerName(), "Cliente Sette");
            EXPECT_EQ(reference.row("BC09").RifOrder(), "RIF-501");
        } else {
            EXPECT_EQ(reference.row("BC06").Anomaly(), "ANOM-BC06");
            EXPECT_EQ(reference.row("BC07").ShippedCustName(), "") << "not sellable";
        }
        for (const Sizes& sizes : others) {
            SCOPED_TRACE(sizes.name());
            const BuiltRun run = build(installation, sizes);
            EXPECT_EQ(run.stored, reference.stored);
            EXPECT_EQ(run.unforeseen, 0u);
        }
    }
}

TEST_F(LookupWindow, PracticeNumbersAreReadByTheProgramNotByTheServer) {
    installation.crm({
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME) VALUES (1, 7, 'PX-7')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME) VALUES (2, 10, 'PX-10')",
    });
    installation.brevan({
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (40, '7')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (41, '7.0')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (42, '1e1')",
        sellable(1, "BC1", "P1"),
        shipped(2, "BC2", 40),
        sellable(3, "BC4", "P4"),
    });
    for (const auto& [ordine, value] : {std::pair{41, "7.0"}, std::pair{42, "1e1"}}) {
        SCOPED_TRACE(value);
        installation.brevan({"DELETE FROM DETTCOLL WHERE CODICECOLLO = 4",
                             shipped(4, "BC3", ordine)});
        for (const Sizes& sizes : {kParcelByParcel, Sizes{1, 1}, Sizes{}, kWritesApart}) {
            SCOPED_TRACE(sizes.name());
            const Failure failure = prepareFailure(installation, sizes);
            EXPECT_EQ(failure.className, "EConvertError");
            EXPECT_EQ(failure.message, std::string("'") + value + "' is not a valid integer value");
            EXPECT_EQ(failure.parcels, 3) << "the third parcel";
        }
        EXPECT_EQ(harness::committedNumber(installation.brevanDb(),
                                           "SELECT COUNT(*) FROM LOGREPORTPLIMR"),
                  0);
    }
}

// Each installation fails. Every run, whatever its sizes, fails as the run that looks up one parcel
// by the single-key statements and stores one row at a time: with the same error, on the same
// parcel, storing nothing.
TEST_F(LookupWindow, ErrorsAreThoseOfTheParcelByParcelRun) {
    // A parcel without product is refused: the NOT NULL leaves the inserts to blocks, where a
    // CHECK or a trigger would send every row by itself.
    const std::string sellableRequired =
        "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN SELLABLE SET NOT NULL";
    // A product table whose code is shorter than the parcels' products.
    const std::vector<std::string> shortProductCode = {
        "DROP TABLE PRODCOL",
        "CREATE TABLE PRODCOL (CODICEDEPOSITANTE VARCHAR(20), CODICEPRODCOLLO VARCHAR(4), "
        "PESO DOUBLE PRECISION, VOLUMEMCB DOUBLE PRECISION)"};
    // A refused row in the first request of 4 rows, a key too long for its column two requests
    // later: with the history written apart, the assembly may reach the key before the writes
    // reach the row.
    std::vector<std::string> secondRefusedNinthTooLong{sellableRequired};
    for (int n = 1; n <= 9; ++n)
        secondRefusedNinthTooLong.push_back(
            sellable(n, "BC" + std::to_string(n), n == 2 ? "" : n == 9 ? "LONG-PRODUCT" : "P"));
    std::vector<std::string> fortyParcels, sixthWithoutProduct;
    for (int n = 1; n <= 40; ++n) {
        fortyParcels.push_back(sellable(n, "BC" + std::to_string(100 + n), "P"));
        sixthWithoutProduct.push_back(sellable(n, "BC" + std::to_string(100 + n), n == 6 ? "" : "P"));
    }

    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string badOrder = "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (40, '7.0')";
    const std::string detail = "Errore durante la storicizzazione del record detail\r\n";
    const struct Case {
        const char* what;
        std::vector<std::string> brevan;
        std::string className, prefix;  // the message's start, lengths as in withoutLengths
    } cases[] = {
        {"a refused row in the middle of a request", join({{sellableRequired}, sixthWithoutProduct}),
         "Exception", detail + "validation error for column \"LOGREPORTPLIMR\".\"SELLABLE\""},
        {"a row refused by a trigger",
         join({{"CREATE EXCEPTION TEST_REFUSED 'riga rifiutata'",
                "CREATE TRIGGER TEST_REFUSE FOR LOGREPORTPLIMR BEFORE INSERT AS BEGIN "
                "IF (NEW.NRIGA = 6) THEN EXCEPTION TEST_REFUSED; END"},
               fortyParcels}),
         "Exception", detail + "exception"},
        {"a refused row before a conversion error",
         {sellableRequired, badOrder, sellable(1, "BC1", "P"), sellable(2, "BC2", ""),
          shipped(3, "BC3", 40)},
         "Exception", detail},
        {"a conversion error before a key longer than its column",
         join({shortProductCode,
               {badOrder, shipped(1, "BC1", 40), sellable(2, "BC2", "LONG-PRODUCT")}}),
         "EConvertError", "'7.0' is not a valid integer value"},
        {"a refused row before a key longer than its column",
         join({shortProductCode,
               {sellableRequired, sellable(1, "BC1", "P"), sellable(2, "BC2", ""),
                sellable(3, "BC3", "LONG-PRODUCT")}}),
         "Exception", detail},
        {"a refused row requests before a key longer than its column",
         join({shortProductCode, secondRefusedNinthTooLong}), "Exception", detail},
        {"a key longer than its column",
         join({shortProductCode, {sellable(1, "BC1", "P"), sellable(2, "BC2", "LONG-PRODUCT")}}),
         "EIBInterBaseError",
         "Dynamic SQL Error\r\n-SQL error code = -303\r\n"
         "-arithmetic exception, numeric overflow, or string truncation\r\n"
         "-string right truncation\r\n-expected length _, actual _"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir caseDir;
        Installation inst(caseDir.path());
        inst.brevan(c.brevan);
        std::optional<Failure> reference;
        for (const Sizes& sizes :
             {kParcelByParcel, Sizes{1, 1}, Sizes{}, Sizes{3, 4}, Sizes{std::nullopt, 4},
              Sizes{3, 4, false, true}}) {
            SCOPED_TRACE(sizes.name());
            const Failure failure = prepareFailure(inst, sizes);
            // The error report: class and message.
            const std::string report = failure.className + ": " + withoutLengths(failure.message);
            const std::string expected = c.className + ": " + c.prefix;
            EXPECT_EQ(report.substr(0, expected.size()), expected) << report;
            EXPECT_EQ(report.find("At block"), std::string::npos) << report;
            if (!reference) {
                reference = failure;
                continue;
            }
            EXPECT_EQ(report, reference->className + ": " + withoutLengths(reference->message));
            if (c.className == "EConvertError") {
                EXPECT_EQ(failure.parcels, reference->parcels) << "failed on another parcel";
            }
        }
        for (const char* table : {"LOGREPORTPLIMR", "LOGREPORTPLIMT"})
            EXPECT_EQ(harness::committedNumber(inst.brevanDb(),
                                               std::string("SELECT COUNT(*) FROM ") + table),
                      0)
                << table;
    }
}

// A row the history refuses fails the run wherever it lies in its request: first, last, in a
// request of exactly the request's size, and just after a full request. A refused request is sent
// again row by row, and every one of its rows must be sent: a row left out would fail nothing.
// The refusal is a NOT NULL on a value column, which leaves the inserts to blocks (a CHECK or a
// trigger would send every row by itself, right after it is built): the refused parcel's product
// is empty, written as NULL.
TEST_F(LookupWindow, ARefusedRowFailsTheRunWhereverItLiesInItsRequest) {
    const struct Case {
        const char* what;
        int parcels, refused;
    } cases[] = {
        {"first row of the first request", 40, 1},
        {"first row of the second request of 4", 40, 5},
        {"last row of a request", 40, 32},
        {"first row after a full request", 40, 33},
        {"first row of a run of exactly one request", 32, 1},
        {"last row of a run of exactly one request", 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir caseDir;
        Installation inst(caseDir.path());
        std::vector<std::string> statements{
            "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN SELLABLE SET NOT NULL"};
        // Without documents the parcels come in barcode order: position n is parcel n.
        for (int n = 1; n <= c.parcels; ++n)
            statements.push_back(
                sellable(n, "BC" + std::to_string(100 + n), n == c.refused ? "" : "P"));
        inst.brevan(statements);
        for (const Sizes& sizes :
             {kParcelByParcel, Sizes{std::nullopt, 32}, Sizes{std::nullopt, 4}, Sizes{3, 32},
              Sizes{std::nullopt, 4, false, true}, Sizes{3, 32, false, true}}) {
            SCOPED_TRACE(sizes.name());
            const Failure failure = prepareFailure(inst, sizes);
            EXPECT_EQ(failure.className, "Exception");
            EXPECT_EQ(failure.message.rfind(
                          "Errore durante la storicizzazione del record detail\r\n", 0),
                      0u)
                << failure.message;
            EXPECT_NE(failure.message.find("SELLABLE"), std::string::npos) << failure.message;
        }
        EXPECT_EQ(harness::committedNumber(inst.brevanDb(), "SELECT COUNT(*) FROM LOGREPORTPLIMR"),
                  0);
    }
}

// One window whose keys of each table take more than one request: long barcodes and product
// codes, each parcel with its own. Every key must be answered, the ones that did not fit the
// first request included.
TEST_F(LookupWindow, KeysOfAWindowThatOverflowOneRequestAreAllAnswered) {
    constexpr int kParcels = 800;
    // Each key travels as 5 digits of length and its bytes.
    static_assert(kParcels * (5 + 40) > db::BatchLookup::kRequestBytes, "articles overflow");
    static_assert(kParcels * (5 + 50) > db::BatchLookup::kRequestBytes, "barcodes overflow");
    installation.brevan({
        "EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN WHILE (N <= " + std::to_string(kParcels) +
        ") DO BEGIN "
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
        "VALUES (:N, RPAD('B' || :N, 50, '-'), " + kDep + ", RPAD('P' || :N, 40, '-'), 1); "
        "INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES (RPAD('P' || :N, 40, '-'), "
        "'colore ' || :N); "
        "INSERT INTO PRODCOL VALUES (" + kDep + ", RPAD('P' || :N, 40, '-'), :N, 0.5); "
        "N = N + 1; END END"});
    const BuiltRun reference = build(installation, kParcelByParcel);
    ASSERT_EQ(reference.rows.size(), static_cast<std::size_t>(kParcels));
    for (const auto& row : reference.rows) {
        ASSERT_EQ(row.Colour().rfind("colore ", 0), 0u) << row.CodiceABarre();
        ASSERT_GT(row.Peso(), 0) << row.CodiceABarre();
    }
    for (const Sizes& sizes : {Sizes{}, Sizes{std::size_t{kParcels}, 1}, kWritesApart}) {
        SCOPED_TRACE(sizes.name());
        const BuiltRun run = build(installation, sizes);
        EXPECT_EQ(run.stored, reference.stored);
        EXPECT_EQ(run.unforeseen, 0u);
    }
}

}  // namespace
