// The parcel query against a real Brevan database, and its configuration from TABX.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Installation.h"
#include "assembly/InterrogaColli.h"
#include "NRVTabX.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

using testsupport::sqlText;

namespace {

// One DETTCOLL row, built with designated initializers. The defaults describe a parcel of DEP01
// that has entered, has no order and is not shipped, which the tests expect as SELLABLE. A case
// therefore names just the columns that move its parcel elsewhere: {.codice = 1, .barcode = "B01"}
// is sellable, and adding .ordine = 10 makes it wait for shipping. Changing a default changes what
// the short cases mean.
struct Parcel {
    int codice;
    std::string barcode;
    std::string depositante = "DEP01";
    std::string prodCollo = "P1";  // "" stands for NULL
    std::string status = "";       // "" stands for NULL
    int ordine = 0;                // 0 stands for NULL
    // Has no value that stands for NULL: insert writes the number as it is, so 0 means a parcel
    // that has not entered.
    int entrato = 1;
    int uscito = -1;               // -1 stands for NULL
    int sospeso = -1;              // -1 stands for NULL
    int documento = 0;             // 0 stands for NULL
    bool spedito = false;          // DATASPEDIZIONE set
};

std::string orNull(const std::string& text) { return text.empty() ? "NULL" : sqlText(text); }
// The caller names the value that stands for NULL, because 0 is a real value in some columns and
// not in others. For example, uscito = 0 with none = -1 gives "0", while ordine = 0 with none = 0
// gives "NULL".
std::string orNull(int value, int none) {
    return value == none ? "NULL" : std::to_string(value);
}

// Builds the statement by joining the values in the order of the column list, so a new column
// needs the same position in both. The barcode is quoted directly and not through orNull: an empty
// one would not become NULL.
std::string insert(const Parcel& p) {
    return "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, STATUS, "
           "CODICEORDINEIMPEGNO, ENTRATO, USCITO, SOSPESO, CODICEDOCUMENTOINGRESSO, "
           "DATASPEDIZIONE) VALUES (" +
           std::to_string(p.codice) + ", " + sqlText(p.barcode) + ", " + orNull(p.depositante) +
           ", " + orNull(p.prodCollo) + ", " + orNull(p.status) + ", " + orNull(p.ordine, 0) +
           ", " + std::to_string(p.entrato) + ", " + orNull(p.uscito, -1) + ", " +
           orNull(p.sospeso, -1) + ", " + orNull(p.documento, 0) + ", " +
           (p.spedito ? "DATE '2024-03-01'" : "NULL") + ")";
}

using Row = std::pair<std::string, std::string>;  // barcode, label

// Fixture for tests that open the query on a database of their own making. SetUp creates it, add
// fills it, and rows opens the query and collects what it selects.
class ParcelQuery : public testsupport::DatabaseTest {
protected:
    void SetUp() override { path = createDb("brevan", "brevan.fdb"); }

    void add(const std::vector<std::string>& statements) {
        testsupport::executeSql(path, statements);
    }

    // Opens the query on a fresh connection and transaction and returns all its rows.
    std::vector<Row> rows(TInterrogaColli& query) {
        db::Connection& connection = connect(path);
        // The transaction is kept in the fixture, not in this method, because the query receives
        // its bare address and callers still use the query after the rows are returned. A second
        // call replaces the transaction of the first.
        transaction = std::make_unique<db::Transaction>(connection);
        transaction->start();
        query.SetDatabase(&connection);
        query.SetTransaction(transaction.get());
        query.Open();
        std::vector<Row> result;
        // Reading stops at Eof without closing the query, so a test can still look at Eof and
        // Statement afterwards. The rows keep the order in which the query delivers them.
        for (; !query.Eof(); query.Next()) result.emplace_back(query.CodiceABarre(), query.Filtro());
        return result;
    }

    // Sets the master switch and the six situations but no depositor, which the caller sets
    // itself. With everything on, one parcel may come back once for each situation it meets.
    static void allOn(TInterrogaColli& query) {
        query.SetFiltriMirvo(true);
        query.SetSellable(true);
        query.SetUnsellable(true);
        query.SetRSStock(true);
        query.SetUnidentified(true);
        query.SetWaitingToShip(true);
        query.SetShipped(true);
    }

    std::string path;
    std::unique_ptr<db::Transaction> transaction;
};

// When several settings are missing, the fault reported is the first in a fixed order: depositor,
// then the master switch, then the situations. {"DEP01", false, false} lacks both of the last two
// and must name the master switch.
TEST(InterrogaColliConfiguration, FaultsAreReportedInOrder) {
    // The messages are compared whole, so a change of wording in the query has to be repeated
    // here.
    const std::string noDepositor = "\"Depositante\" non settato nella finestra di export";
    const std::string noMaster =
        "Check \"Filtri per export Mirvo\" non settato nella finestra di export";
    const std::string noSituation = "Nessun filtro per export Mirvo settato nella finestra di export";
    const struct {
        const char* depositante;
        bool filtriMirvo;
        bool shipped;
        std::string expected;  // "" when the configuration is sound
    } cases[] = {
        {"", false, false, noDepositor}, {"", true, true, noDepositor},
        {"DEP01", false, true, noMaster}, {"DEP01", false, false, noMaster},
        {"DEP01", true, false, noSituation}, {"DEP01", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.depositante) + " " + std::to_string(c.filtriMirvo) +
                     std::to_string(c.shipped));
        // A new query for each case, so that no switch set by an earlier case carries over.
        TInterrogaColli query;
        query.SetDepositante(c.depositante);
        query.SetFiltriMirvo(c.filtriMirvo);
        query.SetShipped(c.shipped);
        if (c.expected.empty()) {
            EXPECT_NO_THROW(query.CheckCondizioni());
            continue;
        }
        try {
            query.CheckCondizioni();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no fault reported";
        } catch (const platform::Exception& e) {
            // The catch also accepts derived classes, so the name check is what pins the fault to
            // the plain Exception class.
            EXPECT_STREQ(e.className(), "Exception");
            EXPECT_EQ(e.message(), c.expected);
        }
    }
}

// A query with no database, transaction or settings must behave like an empty result: texts are
// "", the date is 0.0, and Next and Close do nothing harmful.
TEST(InterrogaColliConfiguration, NeverOpenedReadsAsEmpty) {
    TInterrogaColli query;
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.Filtro(), "");
    EXPECT_EQ(query.CodiceABarre(), "");
    EXPECT_EQ(query.NumeroDoc(), "");
    EXPECT_EQ(query.DataDoc(), 0.0);
    query.Next();
    query.Close();
    EXPECT_TRUE(query.Eof());
}

// The setter itself cuts the code, so whatever is later bound to the statement is already at most
// ten characters long.
TEST(InterrogaColliConfiguration, DepositorKeepsTenCharacters) {
    TInterrogaColli query;
    query.SetDepositante("DEP01XXXXXYY");
    EXPECT_EQ(query.Depositante(), "DEP01XXXXX");
    // Eleven letters, each two bytes in UTF-8. A cut after ten bytes would leave five of them; a
    // cut after ten characters drops just the last.
    query.SetDepositante("ÀÈÌÒÙàèìòùé");  // characters, not bytes
    EXPECT_EQ(query.Depositante(), "ÀÈÌÒÙàèìòù");
}

TEST(InterrogaColliConfiguration, OnlyShippedHoldsTheHeadAndTheShippedBranch) {
    TInterrogaColli query;
    query.SetDepositante("DEP01");
    query.SetShipped(true);
    // The text can be built without a connection, so these tests need no database.
    const std::string sql = query.SelectionSql();
    // Selects joined by UNION hold one UNION fewer than there are selects: the head and one branch
    // give 1. Searching on from at + 1 keeps the same match from being counted again.
    std::size_t unions = 0;
    for (std::size_t at = sql.find("UNION"); at != std::string::npos; at = sql.find("UNION", at + 1))
        ++unions;
    EXPECT_EQ(unions, 1u);
    EXPECT_NE(sql.find("'SHIPPED'"), std::string::npos);
    // The quotes belong to the searched text: without them SELLABLE would also be found inside
    // UNSELLABLE. The parameter must be absent too, because shipped parcels are selected for any
    // depositor.
    for (const char* other : {"'SELLABLE'", "'UNSELLABLE'", "'RS A STOCK'", "'UNIDENTIFIED'",
                              "'WAITING TO SHIP'", ":DEPOSITANTE"})
        EXPECT_EQ(sql.find(other), std::string::npos) << other;
}

TEST(InterrogaColliConfiguration, AllSixBranchesFollowTheHeadInTheirOrder) {
    TInterrogaColli query;
    query.SetDepositante("O'DEP");
    query.SetSellable(true);
    query.SetUnsellable(true);
    query.SetRSStock(true);
    query.SetUnidentified(true);
    query.SetWaitingToShip(true);
    query.SetShipped(true);
    const std::string sql = query.SelectionSql();
    // A plain UNION drops identical rows, which UNION ALL would keep.
    EXPECT_EQ(sql.find("UNION ALL"), std::string::npos);
    // The head is recognised by this condition, and its position is the lower limit for the first
    // label. The ASSERT is needed because npos is the largest size_t, and no label could lie after
    // it.
    std::size_t previous = sql.find("CODICECOLLO IS NULL");
    ASSERT_NE(previous, std::string::npos);
    for (const char* label : {"'SELLABLE'", "'UNSELLABLE'", "'RS A STOCK'", "'UNIDENTIFIED'",
                              "'WAITING TO SHIP'", "'SHIPPED'"}) {
        const std::size_t at = sql.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_GT(at, previous) << label;
        // Moving the limit forward makes each label come after the one before it, not merely after
        // the head.
        previous = at;
    }
    // The depositor is a bound parameter, never part of the text.
    EXPECT_EQ(sql.find("O'DEP"), std::string::npos);
    // The doubled quote is searched as well, since a depositor pasted in as an escaped literal
    // would appear in that form.
    EXPECT_EQ(sql.find("O''DEP"), std::string::npos);
}

TEST_F(ParcelQuery, EachSituationSelectsItsParcelsAndSellableOnlyTheDepositors) {
    // Order 10 has no acquisition time and order 12 has one. That alone separates B05, which
    // waits, from B07, which counts as shipped; B08 also has order 10 but is shipped through its
    // own DATASPEDIZIONE. B14 is suspended and has status RS, and is expected as RS stock without
    // an UNSELLABLE row.
    add({"INSERT INTO ORDINI (CODICE) VALUES (10)",
         "INSERT INTO ORDINI (CODICE, DATAACQUISITOFERRUX) VALUES (12, TIMESTAMP '2024-03-01 "
         "10:00:00')",
         insert({.codice = 1, .barcode = "B01"}),                                  // sellable
         insert({.codice = 2, .barcode = "B02", .depositante = "OTHER"}),          // nothing
         insert({.codice = 3, .barcode = "B03", .depositante = "OTHER", .sospeso = 1}),
         insert({.codice = 4, .barcode = "B04", .depositante = "OTHER", .prodCollo = "9999999999",
                 .status = "RS"}),                                                 // two rows
         insert({.codice = 5, .barcode = "B05", .depositante = "OTHER", .ordine = 10}),
         insert({.codice = 6, .barcode = "B06", .ordine = 11}),  // order without its row: waiting
         insert({.codice = 7, .barcode = "B07", .depositante = "OTHER", .ordine = 12}),
         insert({.codice = 8, .barcode = "B08", .ordine = 10, .spedito = true}),
         insert({.codice = 9, .barcode = "B09", .entrato = 0}),                    // not entered
         insert({.codice = 10, .barcode = "B10", .uscito = 1}),                    // gone out
         insert({.codice = 11, .barcode = "B11", .uscito = 0, .sospeso = 0}),      // sellable
         insert({.codice = 12, .barcode = "B12", .status = "rs"}),  // exact: not "RS"
         insert({.codice = 13, .barcode = "B13", .prodCollo = "", .status = ""}),  // NULLs: sellable
         insert({.codice = 14, .barcode = "B14", .depositante = "OTHER", .status = "RS",
                 .sospeso = 1})});

    TInterrogaColli query;
    query.SetDepositante("DEP01");
    allOn(query);
    std::vector<Row> got = rows(query);
    // This test is about which rows are selected, not their order. Pairs sort by barcode and then
    // label, so the two rows of B04 come as RS A STOCK, UNIDENTIFIED.
    std::sort(got.begin(), got.end());
    const std::vector<Row> expected = {
        {"B01", "SELLABLE"},   {"B03", "UNSELLABLE"},      {"B04", "RS A STOCK"},
        {"B04", "UNIDENTIFIED"}, {"B05", "WAITING TO SHIP"}, {"B06", "WAITING TO SHIP"},
        {"B07", "SHIPPED"},    {"B08", "SHIPPED"},         {"B11", "SELLABLE"},
        {"B12", "SELLABLE"},   {"B13", "SELLABLE"},        {"B14", "RS A STOCK"},
    };
    // Comparing whole lists also proves what is missing: B02, B09 and B10 must give no row.
    EXPECT_EQ(got, expected);
}

TEST_F(ParcelQuery, OnlyShippedSelectsOnlyShippedParcels) {
    add({"INSERT INTO ORDINI (CODICE) VALUES (10)", insert({.codice = 1, .barcode = "B01"}),
         insert({.codice = 2, .barcode = "B02", .ordine = 10}),
         insert({.codice = 3, .barcode = "B03", .ordine = 10, .spedito = true})});
    TInterrogaColli query;
    query.SetDepositante("DEP01");
    // FiltriMirvo stays off and a row is still expected: CheckCondizioni demands that switch,
    // while the selection follows the situation switches.
    query.SetShipped(true);
    EXPECT_EQ(rows(query), (std::vector<Row>{{"B03", "SHIPPED"}}));
}

TEST_F(ParcelQuery, DepositorsWithQuotesAndLongCodesAreMatchedAsBound) {
    // L2 holds the full twelve characters and is still not matched by "DEP01XXXXXYY": the bound
    // value is "DEP01XXXXX", which equals the depositor of L1.
    add({insert({.codice = 1, .barcode = "Q1", .depositante = "O'DEP"}),
         insert({.codice = 2, .barcode = "L1", .depositante = "DEP01XXXXX"}),
         insert({.codice = 3, .barcode = "L2", .depositante = "DEP01XXXXXYY"})});
    const struct {
        const char* depositante;
        std::vector<Row> expected;
    } cases[] = {
        {"O'DEP", {{"Q1", "SELLABLE"}}},
        {"DEP01XXXXXYY", {{"L1", "SELLABLE"}}},  // only the first ten characters count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depositante);
        TInterrogaColli query;
        query.SetDepositante(c.depositante);
        query.SetSellable(true);
        EXPECT_EQ(rows(query), c.expected);
        // The query is closed while its transaction still exists, because it was given that
        // transaction by address. The next case opens a connection and transaction of its own.
        query.Close();
        transaction.reset();
    }
}

TEST_F(ParcelQuery, NoQualifyingParcelIsEofAtOnce) {
    add({insert({.codice = 1, .barcode = "B01", .entrato = 0})});
    TInterrogaColli query;
    query.SetDepositante("DEP01");
    allOn(query);
    EXPECT_TRUE(rows(query).empty());
    EXPECT_TRUE(query.Eof());
    ASSERT_NE(query.Statement(), nullptr);
    // One execution: an empty result must not make the query run again when Eof is asked or the
    // rows are read.
    EXPECT_EQ(query.Statement()->executionCount(), 1u);
}

// The parcels are inserted so that neither their codes nor their barcodes alone give the expected
// order. Z comes before B because its D1 document is dated January, B before C by barcode, and A
// is last because D2 follows D1, although its date is earlier than that of B.
TEST_F(ParcelQuery, RowsComeByDocumentNumberDateAndBarcodeWithoutDocumentFirst) {
    add({"INSERT INTO INDOC (ID, NUMERODOC, DATADOC) VALUES (1, 'D2', DATE '2024-01-05')",
         "INSERT INTO INDOC (ID, NUMERODOC, DATADOC) VALUES (2, 'D1', DATE '2024-02-01')",
         "INSERT INTO INDOC (ID, NUMERODOC, DATADOC) VALUES (3, 'D1', DATE '2024-01-01')",
         insert({.codice = 1, .barcode = "A", .documento = 1}),
         insert({.codice = 2, .barcode = "C", .documento = 2}),
         insert({.codice = 3, .barcode = "B", .documento = 2}),
         insert({.codice = 4, .barcode = "Z", .documento = 3}),
         insert({.codice = 5, .barcode = "Y"}),                    // no document
         insert({.codice = 6, .barcode = "X", .documento = 99})});  // document not found

    TInterrogaColli query;
    query.SetDepositante("DEP01");
    query.SetFiltriMirvo(true);
    query.SetSellable(true);
    db::Connection& connection = connect(path);
    // Declared after the query and so destroyed before it, which is why the test closes the query
    // explicitly at the end.
    db::Transaction tr(connection);
    tr.start();
    query.SetDatabase(&connection);
    query.SetTransaction(&tr);
    query.Open();

    // A parcel whose document is missing from INDOC is still delivered, with the same empty number
    // and zero date as one without any document. X and Y therefore tie on both and follow their
    // barcodes.
    const struct {
        const char* barcode;
        const char* numeroDoc;
        double dataDoc;
    } expected[] = {
        {"X", "", 0},
        {"Y", "", 0},
        {"Z", "D1", platform::encodeDate(2024, 1, 1)},
        {"B", "D1", platform::encodeDate(2024, 2, 1)},
        {"C", "D1", platform::encodeDate(2024, 2, 1)},
        {"A", "D2", platform::encodeDate(2024, 1, 5)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.barcode);
        // Stops the test if rows run out, instead of comparing the fields of a query already at
        // its end.
        ASSERT_FALSE(query.Eof());
        EXPECT_EQ(query.CodiceABarre(), e.barcode);
        EXPECT_EQ(query.NumeroDoc(), e.numeroDoc);
        EXPECT_EQ(query.DataDoc(), e.dataDoc);
        EXPECT_EQ(query.Filtro(), "SELLABLE");
        query.Next();
    }
    EXPECT_TRUE(query.Eof());
    query.Close();
    // Close ends the cursor but keeps the statement object, which can still be asked for its
    // state.
    EXPECT_FALSE(query.Statement()->isOpen());
}

// The configuration read from TABX by the main component.
class Component : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;
};

class OpeningFromTabX : public ::testing::Test {
protected:
    OpeningFromTabX() : inst(dir.path()) { testsupport::testCredentials(); }

    // Initialize, then the warehouse transaction and the query, as Prepare starts them.
    void open(Component& c) {
        c.Initialize();
        c.Databases().brevanTransaction.start();
        c.ApriInterrogaColli();
    }

    // Must stay declared before inst: members are built in declaration order, and inst is
    // constructed from this directory's path.
    testsupport::TempDir dir;
    testsupport::Installation inst;
};

// The parameter's text must be exactly "1"; a trailing space, a leading zero, a word, an empty
// text and a missing parameter all leave the switch off.
TEST_F(OpeningFromTabX, SwitchesAreOnOnlyForExactlyOne) {
    const struct {
        const char* value;  // nullptr: no parameter at all
        bool on;
    } cases[] = {{"1", true}, {"1 ", false}, {"01", false}, {"true", false},
                 {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "missing");
        for (const char* name : {"ExpColliSellable", "ExpColliUnsellable", "ExpColliRSStock",
                                 "ExpColliUnidentified", "ExpColliWaitingToShip"})
            c.value ? inst.setTabX(name, c.value) : inst.removeTabX(name);
        // Each case needs a new component, created after the parameters are written, so that it
        // reads the values of this case.
        Component component(inst.programDir());
        open(component);
        const TInterrogaColli& q = *component.InterrogaColli();
        EXPECT_EQ(q.Sellable(), c.on);
        EXPECT_EQ(q.Unsellable(), c.on);
        EXPECT_EQ(q.RSStock(), c.on);
        EXPECT_EQ(q.Unidentified(), c.on);
        EXPECT_EQ(q.WaitingToShip(), c.on);
        // Shipped stays on whatever the five parameters say, so a situation is left even when
        // those are off and the opening is not refused for want of one.
        EXPECT_TRUE(q.Shipped());
        EXPECT_TRUE(q.FiltriMirvo());
    }
}

TEST_F(OpeningFromTabX, QueryRunsInTheBrevanTransactionForTheRunsDepositor) {
    // Twelve letters, of which the query keeps ABCDEFGHIJ, the depositor of the parcel below. The
    // parcel is found only if the shortened code is the one bound.
    inst.setTabX("ExpColliDepositante", "ABCDEFGHIJKL");
    inst.brevan({insert({.codice = 1, .barcode = "B01", .depositante = "ABCDEFGHIJ"})});
    Component c(inst.programDir());
    open(c);

    TInterrogaColli& q = *c.InterrogaColli();
    // Addresses are compared, so the query must use the component's own connection and transaction
    // and not others on the same database.
    EXPECT_EQ(q.Database(), &c.Databases().brevan);
    EXPECT_EQ(q.Transaction(), &c.Databases().brevanTransaction);
    EXPECT_EQ(q.Depositante(), "ABCDEFGHIJ");
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.CodiceABarre(), "B01");
    EXPECT_EQ(q.Filtro(), "SELLABLE");
    EXPECT_FALSE(c.NRVTabX()->OnUpdating());  // the batch of the reads is closed
}

TEST_F(OpeningFromTabX, ConfigurationFaultLeavesTheBatchOpen) {
    // Turns off the master switch, so the opening fails in the configuration check.
    inst.setTabX("ExpColliFiltriMirvo", "0");
    Component c(inst.programDir());
    try {
        open(c);
        // Returns from the test at once, so the checks after the catch run only when the fault was
        // thrown.
        FAIL() << "no fault reported";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.message(),
                  "Check \"Filtri per export Mirvo\" non settato nella finestra di export");
    }
    EXPECT_TRUE(c.NRVTabX()->OnUpdating());
    // No statement exists, which shows that the fault came before the query was opened.
    EXPECT_EQ(c.InterrogaColli()->Statement(), nullptr);
}

}  // namespace
