// Row assembly on a real installation: each fixture is a parcel with its related rows, and the
// stored report row is checked field by field against where each value must come from.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ReportHarness.h"
#include "platform/Errors.h"

namespace {

using harness::BuiltRun;
using harness::date;
using harness::dateTime;
using testsupport::Installation;

// Goes into the statements without quotes around it, where another depositor is written 'DEP02'
// with them: sqlText already yields a complete SQL literal. Adding quotes again would break the
// inserts.
const std::string kDep = testsupport::sqlText(Installation::kDepositante);

// A parcel that only the "SELLABLE" branch selects.
std::string sellable(int codice, const std::string& barcode, const std::string& prodCollo,
                     const std::string& documento = "NULL") {
    // documento is pasted in as bare SQL, so the default becomes a real NULL and "1" a number.
    // barcode and prodCollo are put between quotes unescaped, so a text with an apostrophe would
    // end the literal early. The columns not named here, such as SOSPESO and CODICEORDINEIMPEGNO,
    // are left to the table; tests that need them write their own INSERT.
    return "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO, "
           "CODICEDOCUMENTOINGRESSO) VALUES (" + std::to_string(codice) + ", '" + barcode +
           "', " + kDep + ", '" + prodCollo + "', 1, " + documento + ")";
}

// What holds for every row of a run: its id, its moment, the newest practice's name and NRiga
// without gaps; the header counts the rows.
void expectRunValues(const BuiltRun& run, const std::string& ultimoNomePaxto, double before,
                     double after) {
    // before and after are read around the whole run, so the header's moment must lie between
    // them, bounds included, whatever the speed of the machine.
    EXPECT_GE(run.header.DataOra(), before);
    EXPECT_LE(run.header.DataOra(), after);
    EXPECT_EQ(run.header.NumeroRecordTot(), static_cast<int>(run.rows.size()));
    // Moments are doubles counted in days, and a day has 24 * 60 * 60 * 1000 = 86,400,000
    // milliseconds. A row's moment may differ from the header's by this much, so the two are not
    // compared for equality.
    const double millisecond = 1.0 / 86400000.0;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const auto& row = run.rows[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(row.LogReportPlimT_Id(), run.header.Id());
        // Rows are numbered from 1 while the vector counts from 0, so the row at index 0 must have
        // NRiga 1. This also requires run.rows to be in NRiga order.
        EXPECT_EQ(row.NRiga(), static_cast<int>(i + 1));
        EXPECT_NEAR(row.LastUpdate(), run.header.DataOra(), millisecond);
        EXPECT_EQ(row.LastSfCharged(), ultimoNomePaxto);
    }
}

// Runs the assembly and checks what holds for any run before the test looks at single fields. The
// second nowLocal is read after buildRows has returned, which closes the time window. The checks
// inside are non-fatal, so the run comes back even when one fails. ultimoNomePaxto stays empty for
// tests that store no practice.
BuiltRun build(const Installation& installation, const std::string& ultimoNomePaxto = "") {
    const double before = platform::nowLocal();
    BuiltRun run = harness::buildRows(installation);
    expectRunValues(run, ultimoNomePaxto, before, platform::nowLocal());
    return run;
}

// googletest makes a new fixture for each test, so no test sees another's rows. dir must stay
// declared before installation: members are built in that order, installation's initialiser reads
// dir.path(), and destruction in reverse order keeps the directory until installation is gone.
class Assembly : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
};

// Each document leaves out or spoils a different link, so a value taken from the wrong place shows
// in one named parcel. Two parcels have no document row at all: one points to 999, which does not
// exist, the other has NULL.
TEST_F(Assembly, DocumentFieldsComeFromTheDocumentAndItsRelatedRows) {
    installation.brevan({
        "INSERT INTO INDOC VALUES (1, 'D01', '2024-01-10', 'Arrivo da giacenza G', '2024-01-12', "
        "'2024-01-11 09:00:00', '2023-12-01', 'OP-1', 'F1', 'C1', 5)",
        "INSERT INTO INDOC (ID, NUMERODOC, DATACREAZIONEDOCENTRATA) VALUES "
        "(2, 'D02', '2024-03-05 14:30:00')",
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA, CODICECLIENTEPROVENIENZA, "
        "RIFDOCSOL) VALUES (3, 'D03', 'F9', 'C9', 404)",
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA) VALUES "
        "(4, 'D04-0123456789-0123456789-0123456789', 'FORNITORE-LUNGO')",
        // Empty codes are looked up, NULL codes are not: the rows with an empty code tell.
        "INSERT INTO INDOC (ID, NUMERODOC, CODICEFORNITOREPROVENIENZA, CODICECLIENTEPROVENIENZA) "
        "VALUES (5, 'D05', '', '')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", 'F1', 'Fornitore Uno')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", '', 'Fornitore senza codice')",
        "INSERT INTO FORNITORI VALUES ('DEP02', 'F9', 'Fornitore di un altro depositante')",
        "INSERT INTO FORNITORI VALUES (" + kDep + ", 'FORNITORE-LUNGO', "
        "'Ragione sociale lunga settanta caratteri: 0123456789-0123456789-012345')",
        "INSERT INTO CLIENTIDES VALUES (" + kDep + ", 'C1', 'Cliente Uno')",
        "INSERT INTO CLIENTIDES VALUES (" + kDep + ", '', 'Cliente senza codice')",
        sellable(1, "FULL", "P", "1"),
        sellable(2, "CREATED", "P", "2"),
        sellable(3, "NOROWS", "P", "3"),
        sellable(4, "LONG", "P", "4"),
        sellable(7, "EMPTYCODES", "P", "5"),
        sellable(5, "MISSING", "P", "999"),
        sellable(6, "NODOC", "P"),
    });
    // The key 5 is the last value of document D01, which gives FULL its truck and file references.
    // D03 points to 404, which has no row here, so its references stay empty and its counts 0.
    installation.cormel({"INSERT INTO DOCSOL VALUES (5, 'T1', 'T2', 'T3', 'M1', 'M2', 'M3', 10, 9)"});

    // One parcel's expected document fields. A date of 0 stands for no date, and the two counts
    // are 0 when the related row is missing.
    struct Expected {
        const char* barcode;
        std::string nrDocumento;
        double dataArrivo, dataDocumento, dataOrdProv;
        std::string causale, numOrdProv, codForProv, ragSocFornitore, codCliProv, ragSocCliente;
        std::vector<std::string> cormel;  // RefTruck1-3, CRMRefFile1-3
        int nCartoni, totArrived;
    };
    const std::vector<std::string> noCormel(6);
    // FULL has both an arrival date, 12 January, and a creation moment, 11 January 09:00: the
    // arrival wins. CREATED has only the creation moment, 5 March 14:30, and gets that day without
    // the time. LONG shows the cuts: document number to 30 characters, supplier code to 12,
    // supplier name to 64; the name is still found, so the lookup uses the uncut code. F9 exists
    // for another depositor only, so NOROWS keeps the code and has no name.
    const Expected cases[] = {
        {"FULL", "D01", date(2024, 1, 12), date(2024, 1, 10), date(2023, 12, 1), "G", "OP-1",
         "F1", "Fornitore Uno", "C1", "Cliente Uno", {"T1", "T2", "T3", "M1", "M2", "M3"}, 10, 9},
        {"CREATED", "D02", date(2024, 3, 5), 0, 0, "F", "", "", "", "", "", noCormel, 0, 0},
        {"NOROWS", "D03", 0, 0, 0, "F", "", "F9", "", "C9", "", noCormel, 0, 0},
        {"LONG", "D04-0123456789-0123456789-0123", 0, 0, 0, "F", "", "FORNITORE-LU",
         "Ragione sociale lunga settanta caratteri: 0123456789-0123456789-", "", "", noCormel, 0,
         0},
        {"EMPTYCODES", "D05", 0, 0, 0, "F", "", "", "Fornitore senza codice", "",
         "Cliente senza codice", noCormel, 0, 0},
        {"MISSING", "", 0, 0, 0, "", "", "", "", "", "", noCormel, 0, 0},
        {"NODOC", "", 0, 0, 0, "", "", "", "", "", "", noCormel, 0, 0},
    };

    const BuiltRun run = build(installation);
    // Fatal, so that a wrong number of rows ends the test before any lookup by barcode. The order
    // of the cases does not matter, since each row is looked up by its barcode.
    ASSERT_EQ(run.rows.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.barcode);
        const auto& row = run.row(c.barcode);
        EXPECT_EQ(row.NrDocumento(), c.nrDocumento);
        EXPECT_EQ(row.DataArrivo(), c.dataArrivo);
        EXPECT_EQ(row.DataDocumento(), c.dataDocumento);
        EXPECT_EQ(row.DataOrdProv(), c.dataOrdProv);
        EXPECT_EQ(row.Causale(), c.causale);
        EXPECT_EQ(row.NumOrdProv(), c.numOrdProv);
        EXPECT_EQ(row.CodForProv(), c.codForProv);
        EXPECT_EQ(row.RagSocFornitore(), c.ragSocFornitore);
        EXPECT_EQ(row.CodCliProv(), c.codCliProv);
        EXPECT_EQ(row.RagSocCliente(), c.ragSocCliente);
        // The six references are compared as one list, so a value landing in the wrong one of them
        // fails, and the message shows all six side by side.
        EXPECT_EQ((std::vector<std::string>{row.RefTruck1(), row.RefTruck2(), row.RefTruck3(),
                                            row.CRMRefFile1(), row.CRMRefFile2(),
                                            row.CRMRefFile3()}),
                  c.cormel);
        EXPECT_EQ(row.NCartoni(), c.nCartoni);
        EXPECT_EQ(row.TotArrived(), c.totArrived);
    }
}

// A document whose description matches none of the known texts gets "F", and so does an empty or
// NULL one. That differs from a parcel without a document, whose Causale is empty in the test
// above.
TEST_F(Assembly, CausaleIsTheCodeOfAnExactlyMatchingDescription) {
    struct Case {
        const char* causale;  // nullptr: NULL
        const char* code;
    };
    // The known descriptions end with their own code, so the near misses matter: "ordine annullato
    // D" ends in D too, yet gives "F". The code therefore cannot come from the last word, and
    // letter case and blanks at either end count in the match.
    const Case cases[] = {
        {"Ordine annullato D", "D"},
        {"Rientro merce da Cliente C", "C"},
        {"Arrivo da giacenza G", "G"},
        {"Ricondizionamento merce R", "R"},
        {"Trasferimento fra magazzini TM", "TM"},
        {"Merce non identificata N", "N"},
        {"Trasferimento fra mag. prot. TM_P", "TM_P"},
        {"ordine annullato D", "F"},
        {"Ordine annullato D ", "F"},
        {" Ordine annullato D", "F"},
        {"", "F"},
        {nullptr, "F"},
    };
    std::vector<std::string> statements;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // One number ties a case together: index 0 becomes document 1, parcel 1 and barcode CAU1,
        // and the checks below rebuild the same barcode from the index.
        const std::string id = std::to_string(i + 1);
        // A null pointer is written as the SQL word NULL and "" as an empty literal, so the two
        // cases reach the database as different values.
        statements.push_back("INSERT INTO INDOC (ID, CAUSALE) VALUES (" + id + ", " +
                             (cases[i].causale ? testsupport::sqlText(cases[i].causale) : "NULL") +
                             ")");
        statements.push_back(sellable(static_cast<int>(i + 1), "CAU" + id, "P", id));
    }
    installation.brevan(statements);

    const BuiltRun run = build(installation);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The null case needs a text of its own here, because the trace message is built from the
        // pointer.
        SCOPED_TRACE(cases[i].causale ? cases[i].causale : "NULL");
        EXPECT_EQ(run.row("CAU" + std::to_string(i + 1)).Causale(), cases[i].code);
    }
}

// BC1 has a row in each related table and BC2 in none that applies to it. The product row for
// ART-NONE belongs to DEP02 and holds 9 and 9, so a lookup that ignored the depositor would show 9
// instead of 0 in BC2's weight and volume.
TEST_F(Assembly, ParcelArticleProductAndPalletFields) {
    installation.brevan({
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, CODICEABARREDEP, DEPOSITANTE, PRODCOLLO, "
        "ENTRATO, SOSPESO, STATUSAPPARTAGGIO, PALLET) VALUES "
        "(1, 'BC1', 'DEP-BC1', " + kDep + ", 'ART1', 1, 0, 4, 3)",
        sellable(2, "BC2", "ART-NONE"),
        "INSERT INTO MIRVOCOD VALUES ('ART1', 'Article 1', "
        "'Descrizione di sessantanove caratteri: 0123456789-0123456789-012345', "
        "'PC-0123456789', 'Rosso', 'SU', 42, 'Sizer und', 2, 'X1', 19.99, 1234.5, 'SAP-1')",
        "INSERT INTO PRODCOL VALUES (" + kDep + ", 'ART1', 1.5, 0.25)",
        "INSERT INTO PRODCOL VALUES ('DEP02', 'ART-NONE', 9, 9)",
        "INSERT INTO PALLET VALUES (3, 'SEG3', 'POS3')",
    });

    const BuiltRun run = build(installation);
    const auto& full = run.row("BC1");
    EXPECT_EQ(full.CodiceABarreDep(), "DEP-BC1");
    EXPECT_EQ(full.Pallet(), 3);
    // SOSPESO is 0 here and absent for BC2, and both parcels end up with Sellable filled: 0 and
    // NULL count alike. The next test has the parcel with 1, which becomes unsellable.
    EXPECT_EQ(full.Sospeso(), 0);
    EXPECT_EQ(full.Appartaggio(), 4);
    EXPECT_EQ(full.SegnaPallet(), "SEG3");
    EXPECT_EQ(full.Posizione(), "POS3");
    EXPECT_EQ(full.Bar10(), "ART1");
    EXPECT_EQ(full.Article(), "Article 1");
    // The description is cut to 64 characters, losing its last three, and the product code below
    // to 10: "PC-0123456789" becomes "PC-0123456".
    EXPECT_EQ(full.Description(),
              "Descrizione di sessantanove caratteri: 0123456789-0123456789-012");
    EXPECT_EQ(full.ProdCode(), "PC-0123456");
    EXPECT_EQ(full.Colour(), "Rosso");
    EXPECT_EQ(full.SizerUnc(), "SU");
    EXPECT_EQ(full.Y(), 42);
    EXPECT_EQ(full.SizerUnd(), "Sizer und");
    EXPECT_EQ(full.PairScrt(), 2);
    EXPECT_EQ(full.X(), "X1");
    // Compared without a tolerance: the amount must come back from the database as the same double
    // as the literal.
    EXPECT_EQ(full.ValuePair(), 19.99);
    EXPECT_EQ(full.GoodsVal(), 1234.5);
    EXPECT_EQ(full.ArticleCodeSap(), "SAP-1");
    EXPECT_EQ(full.Peso(), 1.5);
    EXPECT_EQ(full.Volume(), 0.25);
    EXPECT_EQ(full.Sellable(), "ART1");

    // No article, no product row of this depositor, no pallet.
    const auto& bare = run.row("BC2");
    EXPECT_EQ(bare.Bar10(), "");
    EXPECT_EQ(bare.Colour(), "");
    EXPECT_EQ(bare.Y(), 0);
    EXPECT_EQ(bare.Peso(), 0);
    EXPECT_EQ(bare.Volume(), 0);
    EXPECT_EQ(bare.SegnaPallet(), "");
    EXPECT_EQ(bare.Sellable(), "ART-NONE");
    // The five texts are joined and compared once; the result is empty only if each of them is.
    // Both rows are tried, so neither a full nor a bare parcel may fill them.
    for (const auto* row : {&full, &bare}) {
        EXPECT_EQ(row->ClientOrderNr() + row->ClientOrderName() + row->Brand() +
                      row->KeepSeparate1() + row->RS(),
                  "")
            << "never filled";
    }
}

// A parcel's situation decides which one of six columns receives its product code, and which order
// fields are filled beside it. The fixtures give each situation a product code of its own, so a
// code in the wrong column can be traced to its parcel.
TEST_F(Assembly, SituationFieldsAndOrders) {
    const std::string columns =
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, STATUS, "
        "RIFERMENTOSPEDIZIONE1, CODICEORDINEIMPEGNO, ENTRATO, SOSPESO, DATASPEDIZIONE, PALLET) "
        "VALUES ";
    installation.brevan({
        columns + "(1, 'SEL', " + kDep + ", 'PS', NULL, NULL, NULL, 1, NULL, NULL, NULL)",
        columns + "(2, 'UNS', " + kDep + ", 'PU', NULL, NULL, NULL, 1, 1, NULL, NULL)",
        columns + "(3, 'RSU', 'DEP02', '9999999999', 'RS', 'SPED-1', NULL, 1, NULL, NULL, NULL)",
        columns + "(4, 'WS0', " + kDep + ", 'PW0', NULL, NULL, 70, 1, NULL, NULL, NULL)",
        columns + "(5, 'WS1', " + kDep + ", 'PW1', NULL, NULL, 71, 1, NULL, NULL, NULL)",
        columns + "(6, 'SH1', " + kDep + ", 'PH1', NULL, NULL, 72, 1, NULL, '2024-04-02', NULL)",
        columns + "(7, 'SH2', " + kDep + ", 'PH2', NULL, NULL, 73, 1, NULL, NULL, NULL)",
        // The re-read by barcode finds the first of two rows: an order without any date.
        columns + "(8, 'SH3', 'DEP02', 'PH3X', NULL, NULL, 74, 0, NULL, NULL, NULL)",
        columns + "(9, 'SH3', " + kDep + ", 'PH3', NULL, NULL, 75, 1, NULL, '2024-04-09', NULL)",
        // Without a barcode the re-read finds nothing: the parcel's columns count as NULL.
        columns + "(10, NULL, " + kDep + ", 'PN', NULL, NULL, NULL, 1, NULL, NULL, 3)",
        "INSERT INTO ORDINI VALUES (71, 'C7', '4711', 12, 1, NULL)",
        "INSERT INTO ORDINI VALUES (72, 'C7', '72', 13, 1, '2024-04-01 10:00:00')",
        "INSERT INTO ORDINI VALUES (73, NULL, '73', NULL, 0, '2024-04-05 16:45:00')",
        "INSERT INTO ORDINI VALUES (74, NULL, '74', NULL, NULL, NULL)",
        "INSERT INTO ORDINI VALUES (75, NULL, '75', NULL, NULL, '2024-04-08 00:00:00')",
        "INSERT INTO CLIENTIDES VALUES (" + kDep + ", 'C7', 'Destinatario Sette')",
        "INSERT INTO PALLET VALUES (3, 'SEG3', 'POS3')",
    });

    const BuiltRun run = build(installation);
    // Ten parcels and ten rows, but not one for one: RSU gives two, and parcel 8, of another
    // depositor and with ENTRATO 0, gives none of its own.
    ASSERT_EQ(run.rows.size(), 10u);

    // Holds a pointer to the row instead of a barcode, because RSU has two rows and a barcode
    // alone cannot tell them apart. The pointers lead into run.rows, so run must stay alive and
    // unchanged while the cases are used.
    struct Expected {
        const char* what;
        const TLogReportPlimRData* row;
        std::vector<std::string> situation;  // Sellable ... Shipped, OrderRs
        std::string wsCustomerName, wsCustomerOrder;
        int pkl;
        double shippedDate;
        int cancelled;
    };
    // Collects all the situation columns, so that a comparison also proves the other ones empty,
    // not just the expected one filled.
    const auto situation = [](const TLogReportPlimRData& r) {
        return std::vector<std::string>{r.Sellable(),     r.Unsellable(),    r.RsAStock(),
                                        r.Unidentified(), r.WaitingToShip(), r.Shipped(),
                                        r.OrderRs()};
    };

    // The parcel that is both returned to stock and unidentified gives two consecutive rows.
    std::vector<const TLogReportPlimRData*> rsu;
    for (const auto& r : run.rows)
        if (r.CodiceABarre() == "RSU") rsu.push_back(&r);
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(rsu.size(), 2u);
    // Checked while rsu still has the rows in run order. The swap below may turn them round, and
    // the second number would then be the lower one.
    EXPECT_EQ(rsu[1]->NRiga(), rsu[0]->NRiga() + 1);
    // Which of the two rows comes first is left open; afterwards rsu[0] is the one returned to
    // stock, as the cases expect.
    if (rsu[0]->RsAStock().empty()) std::swap(rsu[0], rsu[1]);

    const std::string nines = "9999999999";
    // WS1's order 71 gives customer name and Pkl 12. SH1's order 72 has a customer and 13 as well,
    // but a shipped row shows neither. SH1's own date, 2 April, wins over the order's 1 April; SH2
    // has none and takes 5 April without its time. SH3 is selected through parcel 9, but its
    // values come from parcel 8, the first with that barcode: hence PH3X, order 74 and no date,
    // not 9 April.
    const Expected cases[] = {
        {"sellable", &run.row("SEL"), {"PS", "", "", "", "", "", ""}, "", "", 0, 0, 0},
        {"unsellable", &run.row("UNS"), {"", "PU", "", "", "", "", ""}, "", "", 0, 0, 0},
        {"returned to stock", rsu[0], {"", "", nines, "", "", "", "SPED-1"}, "", "", 0, 0, 0},
        {"unidentified", rsu[1], {"", "", "", nines, "", "", ""}, "", "", 0, 0, 0},
        {"waiting, no order row", &run.row("WS0"), {"", "", "", "", "PW0", "", ""}, "", "", 0, 0,
         0},
        {"waiting", &run.row("WS1"), {"", "", "", "", "PW1", "", ""}, "Destinatario Sette",
         "4711", 12, 0, 0},
        {"shipped on the parcel's date", &run.row("SH1"), {"", "", "", "", "", "PH1", ""}, "",
         "72", 0, date(2024, 4, 2), 1},
        {"shipped on the order's date", &run.row("SH2"), {"", "", "", "", "", "PH2", ""}, "",
         "73", 0, date(2024, 4, 5), 0},
        {"shipped, both dates NULL", &run.row("SH3"), {"", "", "", "", "", "PH3X", ""}, "", "74",
         0, 0, 0},
        {"re-read finds nothing", &run.row(""), {"", "", "", "", "", "", ""}, "", "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(situation(*c.row), c.situation);
        EXPECT_EQ(c.row->WsCustomerName(), c.wsCustomerName);
        EXPECT_EQ(c.row->WsCustomerOrder(), c.wsCustomerOrder);
        EXPECT_EQ(c.row->Pkl(), c.pkl);
        EXPECT_EQ(c.row->ShippedDate(), c.shippedDate);
        EXPECT_EQ(c.row->Cancelled(), c.cancelled);
    }
    // Parcel 10 is stored on pallet 3, and that pallet exists with the mark SEG3, so a value taken
    // from the selected row instead of the re-read one would show here.
    EXPECT_EQ(run.row("").Pallet(), 0) << "not the pallet of the selected row";
    EXPECT_EQ(run.row("").SegnaPallet(), "");
}

// The same parcels are assembled twice, with the depositor's STANDARDPAXTO first NULL and then
// 'post2020', which turns flagExit on. The flag changes both which rows get practice data and how
// the practice's parcel entry is found.
TEST_F(Assembly, ShipmentPracticeWithoutAndWithTheExitChecks) {
    // Practices are reached through the order: its NUMEROORDINEDEP '500' leads to PROG_NR 500. 900
    // and 901 belong to no order and serve the newest practice's name alone: 901 is higher but
    // marked ELIMINATA, so PX-NEWEST is expected in each row. Practice 1 has entries under both a
    // product code and barcodes, each with its own reference, so the reference shows which key
    // matched.
    installation.crm({
        "INSERT INTO PAXTO VALUES (1, 500, 'PX-500', NULL, 'Cliente P', 'Consegna P', "
        "'Via Roma 1', '20100', 'Milano', 'IT', '+39 02 1', 'p@example.com', 'Mittente', 6, 12.5, "
        "'2024-05-01', '2024-05-02 08:15:00')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME, CUSTOMER_NAME, DELIVERY_TO_KALMORA) VALUES "
        "(2, 501, NULL, 'Senza Nome', '2024-05-03')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME, CUSTOMER_NAME) VALUES "
        "(3, 502, 'PX-502', 'Senza Collo')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME) VALUES (8, 900, 'PX-NEWEST')",
        "INSERT INTO PAXTO (ID, PROG_NR, PAXTO_NAME, STATUS_ELIMINAZ) VALUES "
        "(9, 901, 'PX-DELETED', 'ELIMINATA')",
        "INSERT INTO PAXTO_COLLI VALUES (1, 1, 'ARTP', 'RIF-P', 'OK-P')",
        "INSERT INTO PAXTO_COLLI VALUES (2, 1, 'SE-O', 'RIF-S', 'ANOM-S')",
        "INSERT INTO PAXTO_COLLI VALUES (3, 1, 'SH-P', 'RIF-B', 'ANOM-B')",
        "INSERT INTO PAXTO_COLLI VALUES (4, 2, 'ARTN', 'RIF-N', 'ANOM-N')",
    });
    const std::string columns =
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, "
        "CODICEORDINEIMPEGNO, ENTRATO, DATASPEDIZIONE) VALUES ";
    installation.brevan({
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (30, '500')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (31, '501')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (32, '502')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (33, '500')",
        columns + "(1, 'SH-P', " + kDep + ", 'ARTP', 30, 1, '2024-05-01')",
        columns + "(2, 'SH-N', " + kDep + ", 'ARTN', 31, 1, '2024-05-01')",
        columns + "(3, 'SH-W', " + kDep + ", 'ARTW', 32, 1, '2024-05-01')",
        // A sellable parcel whose re-read row (the first of its barcode) carries an order.
        columns + "(4, 'SE-O', 'DEP02', 'ARTP', 33, 0, NULL)",
        columns + "(5, 'SE-O', " + kDep + ", 'ARTS', NULL, 1, NULL)",
        columns + "(6, 'WS-P', " + kDep + ", 'ARTP', 30, 1, NULL)",
    });

    // One parcel's expected practice fields; dates and numbers are 0 where nothing is found.
    struct Expected {
        const char* barcode;
        std::string shippedCustName, fileNr, rifOrder;
        double fileDate;
        int shipmentNr, spedPallet;
        std::string sender, anomaly;
        double anomLastUpdate;
    };
    const Expected none{nullptr, "", "", "", 0, 0, 0, "", "", 0};
    // Copies the empty expectation and sets just the barcode, for rows that must show no practice
    // at all.
    const auto no = [&](const char* barcode) {
        Expected e = none;
        e.barcode = barcode;
        return e;
    };
    const double kalmora = date(2024, 5, 1);
    // standard is written into the statement as it is, so a text carries its own SQL quotes and
    // NULL has none.
    struct FlagCase {
        const char* standard;
        bool flagExit;
        std::vector<Expected> rows;
    };
    // With the flag off, entries match by product code: SE-O's re-read row has ARTP, giving RIF-P.
    // With it on, SE-O matches by barcode and gets RIF-S, along with pallets, sender and anomaly,
    // while the shipped and waiting parcels show nothing, even SH-P, whose barcode has an entry.
    // Practice 501 has no name, and SH-N's file date is 0 although DELIVERY_TO_KALMORA is 3 May.
    const FlagCase flagCases[] = {
        {"NULL",
         false,
         {
             {"SH-P", "Cliente P", "PX-500", "RIF-P", kalmora, 500, 0, "", "", 0},
             {"SH-N", "Senza Nome", "", "RIF-N", 0, 501, 0, "", "", 0},
             {"SH-W", "Senza Collo", "PX-502", "", 0, 502, 0, "", "", 0},
             {"SE-O", "Cliente P", "PX-500", "RIF-P", kalmora, 500, 0, "", "", 0},
             {"WS-P", "Cliente P", "PX-500", "RIF-P", kalmora, 500, 0, "", "", 0},
         }},
        {"'post2020'",
         true,
         {
             no("SH-P"),
             no("SH-N"),
             no("SH-W"),
             {"SE-O", "Cliente P", "PX-500", "RIF-S", kalmora, 500, 6, "Mittente", "ANOM-S",
              dateTime(2024, 5, 2, 8, 15)},
             no("WS-P"),
         }},
    };
    for (const auto& f : flagCases) {
        SCOPED_TRACE(std::string("STANDARDPAXTO ") + f.standard);
        // Both passes share one installation. MATCHING on CODICE makes the second pass change the
        // depositor's row instead of adding another with the same code.
        installation.brevan({"UPDATE OR INSERT INTO CLIENTIDEP (CODICE, STANDARDPAXTO) VALUES (" +
                             kDep + ", " + f.standard + ") MATCHING (CODICE)"});
        const BuiltRun run = build(installation, "PX-NEWEST");
        // Fatal, so that a setting that did not take effect is reported as such and not as a long
        // list of wrong fields.
        ASSERT_EQ(run.flagExit, f.flagExit);
        ASSERT_EQ(run.rows.size(), f.rows.size());
        for (const auto& e : f.rows) {
            SCOPED_TRACE(e.barcode);
            const auto& row = run.row(e.barcode);
            EXPECT_EQ(row.ShippedCustName(), e.shippedCustName);
            EXPECT_EQ(row.FileNr(), e.fileNr);
            EXPECT_EQ(row.RifOrder(), e.rifOrder);
            EXPECT_EQ(row.FileDate(), e.fileDate);
            EXPECT_EQ(row.ShipmentNr(), e.shipmentNr);
            EXPECT_EQ(row.SpedPallet(), e.spedPallet);
            EXPECT_EQ(row.Sender(), e.sender);
            EXPECT_EQ(row.Anomaly(), e.anomaly);
            EXPECT_EQ(row.AnomLastUpdate(), e.anomLastUpdate);
        }
        // The address fields are checked in the first pass only, since SH-P shows no practice data
        // once the flag is on.
        if (!f.flagExit) {
            const auto& full = run.row("SH-P");
            EXPECT_EQ(full.ShippedDeliveryName(), "Consegna P");
            EXPECT_EQ(full.DeliveryAddress(), "Via Roma 1");
            EXPECT_EQ(full.PostCode(), "20100");
            EXPECT_EQ(full.City(), "Milano");
            EXPECT_EQ(full.Country(), "IT");
            EXPECT_EQ(full.Tel(), "+39 02 1");
            EXPECT_EQ(full.EMail(), "p@example.com");
            EXPECT_EQ(full.Cod(), 12.5);
        }
    }
}

// An order's number must convert to an integer to find its practice. A failure there ends the
// whole run, and the rows already assembled must not stay in the database.
TEST_F(Assembly, PracticeNumberThatIsNoNumberEndsTheRunLeavingNothing) {
    // The first parcel is sound, so one row is assembled before BC2 reaches the order number
    // 'ORD-40'. Without it the test could not show that earlier rows are undone.
    installation.brevan({
        sellable(1, "BC1", "P1"),
        "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, "
        "CODICEORDINEIMPEGNO, ENTRATO, DATASPEDIZIONE) VALUES "
        "(2, 'BC2', " + kDep + ", 'P2', 40, 1, '2024-05-01')",
        "INSERT INTO ORDINI (CODICE, NUMEROORDINEDEP) VALUES (40, 'ORD-40')",
    });

    // Drives the component directly instead of through build, because its state is examined after
    // the exception.
    harness::Component component(installation.programDir());
    component.Initialize();
    try {
        component.Prepare();
        // Reached only if nothing was thrown. An exception of another type is not caught below,
        // and googletest reports it as a failure.
        ADD_FAILURE() << "Prepare succeeded";
    } catch (const platform::EConvertError& e) {
        EXPECT_EQ(e.message(), "'ORD-40' is not a valid integer value");
    }
    // The test itself rolls nothing back, so Prepare must have ended its transactions before the
    // error reached the caller.
    EXPECT_FALSE(component.anyTransactionActive());
    EXPECT_EQ(component.LogT()->NumeroRecordTot(), 2) << "the error came with the second row";
    // The header object still counts 2 rows in memory, while the row table, and the header table
    // after it, must hold 0.
    EXPECT_EQ(harness::committedNumber(installation.brevanDb(),
                                       "SELECT COUNT(*) FROM LOGREPORTPLIMR"),
              0);
    EXPECT_EQ(harness::committedNumber(installation.brevanDb(),
                                       "SELECT COUNT(*) FROM LOGREPORTPLIMT"),
              0);
}

}  // namespace
