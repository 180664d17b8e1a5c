// The two history records: text limits, binding to statement parameters, reading back from a
// stored row, and the comparison of two rows, checked against a real history table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "records/LogReportPlimData.h"
#include "TestDatabases.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

using Row = TLogReportPlimRData;
using Header = TLogReportPlimTData;
using RowColumn = RecordColumn<Row>;

const RowColumn& columnOf(const char* name) {
    for (const auto& column : Row::Columns())
        if (std::strcmp(column.column, name) == 0) return column;
    throw std::invalid_argument(name);
}

template <class T>
T& fieldOf(Row& row, const char* name) {
    return row.*std::get<T Row::*>(columnOf(name).member);
}

// A distinct, non-empty value of the column's kind; dates at midnight and date-times at whole
// milliseconds, so that they survive the table unchanged.
void fill(Row& row, const RowColumn& column, int n) {
    // The kind decides which pointer to member the variant holds, and std::get throws if the type
    // named here is another. Date and DateTime are both held as double, so only the kind tells
    // them apart.
    switch (column.kind) {
    case ColumnKind::Text:
        // Writes the member directly, without its setter, so the text has to be cut here to the
        // column's limit. The accented letters and the euro sign make bytes and UTF-16 units
        // differ, which brings out a limit counted in the wrong unit.
        row.*std::get<std::string Row::*>(column.member) =
            platform::truncateUtf16("v" + std::to_string(n) + " Àé€", column.max);
        break;
    case ColumnKind::Integer: row.*std::get<std::int32_t Row::*>(column.member) = 1000 + n; break;
    // Negative, so that the sign is tested too; 1 is then always a different value from the one
    // filled in.
    case ColumnKind::SmallInt: row.*std::get<std::int16_t Row::*>(column.member) = -100 - n; break;
    // An eighth is exact in binary, which lets the value be compared for equality after a trip
    // through the table.
    case ColumnKind::Double: row.*std::get<double Row::*>(column.member) = n + 0.125; break;
    case ColumnKind::Date: row.*std::get<double Row::*>(column.member) = 45000 + n; break;
    case ColumnKind::DateTime:
        row.*std::get<double Row::*>(column.member) = 45000 + n + 0.75;
        break;
    }
}

Row filledRow(std::int32_t runId, std::int32_t rowNumber) {
    Row row;
    int n = 0;
    // The number grows with the position of the column, so two columns of the same kind get
    // different values and an exchange between them is noticed.
    for (const auto& column : Row::Columns()) fill(row, column, ++n);
    // Set after the loop, which has also filled these two columns. Together they are the key by
    // which the row is found again, so rows stored in one test need different pairs.
    row.SetLogReportPlimT_Id(runId);
    row.SetNRiga(rowNumber);
    return row;
}

void expectSameValues(const Row& expected, const Row& actual) {
    for (const auto& column : Row::Columns()) {
        SCOPED_TRACE(column.column);
        // Goes through all the columns, including those that Variaz leaves out of its comparison,
        // and compares doubles exactly. It therefore suits values that the table returns
        // unchanged, such as those of fill.
        std::visit([&](auto member) { EXPECT_EQ(expected.*member, actual.*member); },
                   column.member);
    }
}

std::string insertSql(bool reversed = false) {
    std::vector<std::string> names;
    for (const auto& column : Row::Columns()) names.push_back(column.column);
    // Turns the names round before both lists are built, so each column still meets the parameter
    // of its own name; only the positions change.
    if (reversed) std::reverse(names.begin(), names.end());
    std::string columns, values;
    for (const auto& name : names) {
        columns += (columns.empty() ? "" : ", ") + name;
        values += (values.empty() ? ":" : ", :") + name;
    }
    return "INSERT INTO LOGREPORTPLIMR (" + columns + ") VALUES (" + values + ")";
}

// A read of one stored row, every column under its own name; overrides put an expression in
// place of a column (for values the history table itself could not hold).
std::string selectSql(const std::map<std::string, std::string>& overrides = {},
                      bool reversed = false) {
    std::vector<std::string> items;
    for (const auto& column : Row::Columns()) {
        const auto it = overrides.find(column.column);
        // The expression takes the name of the column it replaces, because the record looks for
        // its values by name.
        items.push_back(it == overrides.end() ? std::string(column.column)
                                              : it->second + " AS " + column.column);
    }
    if (reversed) std::reverse(items.begin(), items.end());
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ", ") + item;
    return "SELECT " + list +
           " FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = :ID AND NRIGA = :NRIGA";
}

// Gives each test a new history database and one open transaction. Rows written with store are
// read back by readBack and storedIsNull within that same transaction, so they are visible without
// a commit, and this class makes none.
class HistoryRecords : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        connection = &connect(createDb("brevan", "brevan.fdb"));
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
        insert = newStatement(insertSql());
    }

    std::unique_ptr<db::Statement> newStatement(const std::string& sql) {
        // The statement refers to the fixture's connection and transaction, so it must not outlive
        // them. Local variables of a test meet this rule.
        auto statement = std::make_unique<db::Statement>(*connection, *transaction);
        statement->setSql(sql);
        return statement;
    }

    void store(const Row& row) {
        // The same statement serves for all the rows: AssignTo sets the parameter of every column,
        // null included, so nothing of the row stored before remains.
        row.AssignTo(*insert);
        insert->execute();
    }

    // Positions the statement (a read of one row, see selectSql) on the stored row.
    void open(db::Statement& select, const Row& key) {
        // Closing first lets a statement that has already been read be run again with another key.
        select.close();
        select.param("ID").setInteger(key.LogReportPlimT_Id());
        select.param("NRIGA").setInteger(key.NRiga());
        select.execute();
        // An ASSERT needs a function that returns void, so a missing row is reported through the
        // test's result and not through a return value.
        ASSERT_FALSE(select.eof()) << "row not stored";
    }

    Row readBack(const Row& key, const std::map<std::string, std::string>& overrides = {}) {
        auto select = newStatement(selectSql(overrides));
        open(*select, key);
        // Starts from a fresh record, so the values that the tests check come from the stored row.
        Row row;
        row.Assign(*select);
        return row;
    }

    bool storedIsNull(const Row& key, const char* column) {
        // Asks the column itself, because the record cannot tell: a null and a 0 both read back as
        // 0, and a null text as an empty one.
        auto select = newStatement(std::string("SELECT ") + column +
                                   " FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = :ID AND "
                                   "NRIGA = :NRIGA");
        open(*select, key);
        return select->field(0u).isNull();
    }

    // Not owned here: it points to the connection that connect() returned by reference.
    db::Connection* connection = nullptr;
    // Declared before insert, so that the statement is destroyed before the transaction it uses.
    std::unique_ptr<db::Transaction> transaction;
    std::unique_ptr<db::Statement> insert;
};

TEST(HistoryRecordTexts, SettersKeepTheLeadingUtf16CodeUnits) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> set;  // sets and reads back
        std::string value;
        std::string kept;
    };
    // Each of these three sets one text and returns what the record kept. The limits they reach
    // are 4 units for Causale, 10 for Depositante and 128 for Tel.
    const auto causale = [](const std::string& v) { Row r; r.SetCausale(v); return r.Causale(); };
    const auto depositante = [](const std::string& v) {
        Header h;
        h.SetDepositante(v);
        return h.Depositante();
    };
    const auto tel = [](const std::string& v) { Row r; r.SetTel(v); return r.Tel(); };
    // The limit counts UTF-16 units, not bytes or characters. With a limit of 4, "A", an emoji,
    // "B" and "C" take 1 + 2 + 1 + 1 = 5 units, so only "C" is lost. After "ABC" the emoji would
    // take units 4 and 5, and it is dropped whole, leaving three.
    const Case cases[] = {
        {"five characters keep four", causale, "ABCDE", "ABCD"},
        {"exactly the limit stays", causale, "TM_P", "TM_P"},
        {"empty stays empty", causale, "", ""},
        {"blanks are kept, not trimmed", causale, " A  ", " A  "},
        {"letters of two UTF-8 bytes count one each", causale, "ÀÉÌÒÙ", "ÀÉÌÒ"},
        {"a character outside the BMP counts two", causale, "A\U0001F600BC", "A\U0001F600B"},
        {"half a surrogate pair is left out whole", causale, "ABC\U0001F600", "ABC"},
        {"header depositor of twelve keeps ten", depositante, "DEP456789012", "DEP4567890"},
        {"a long limit", tel, std::string(130, '7'), std::string(128, '7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(c.value), c.kept);
    }
}

TEST_F(HistoryRecords, FreshRowBindsNullEverywhereButItsIdentity) {
    const Row fresh;
    fresh.AssignTo(*insert);
    for (const auto& column : Row::Columns()) {
        SCOPED_TRACE(column.column);
        const db::Param& param = insert->param(column.column);
        // The run id and the row number are the exception to the rule that a 0 is bound as null:
        // they are bound as a real 0, since they identify the row.
        const bool identity = std::strcmp(column.column, "LOGREPORTPLIMT_ID") == 0 ||
                              std::strcmp(column.column, "NRIGA") == 0;
        EXPECT_EQ(param.isNull(), !identity);
        if (identity) {
            EXPECT_EQ(param.integer(), 0);
        }
    }
    insert->execute();

    // The second half repeats the check on what the table received, by the table's own column
    // names. A column of the record that the table lacks would also show up here.
    auto select = newStatement("SELECT * FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = 0");
    select->execute();
    ASSERT_FALSE(select->eof());
    for (const auto& column : Row::Columns()) {
        SCOPED_TRACE(column.column);
        const db::Column stored = select->field(column.column);
        const bool identity = std::strcmp(column.column, "LOGREPORTPLIMT_ID") == 0 ||
                              std::strcmp(column.column, "NRIGA") == 0;
        EXPECT_EQ(stored.isNull(), !identity);
        if (identity) {
            EXPECT_EQ(stored.asInteger(), 0);
        }
    }
    // There must be exactly one row with run id 0.
    select->next();
    EXPECT_TRUE(select->eof());
}

TEST_F(HistoryRecords, StoredRowReadsBackWithTheSameValues) {
    const Row row = filledRow(7, 1);
    store(row);
    const Row back = readBack(row);
    expectSameValues(row, back);
    // Asked in both directions, because the comparison must not depend on which of the two rows is
    // the stored one.
    EXPECT_FALSE(back.Variaz(row));
    EXPECT_FALSE(row.Variaz(back));
}

TEST_F(HistoryRecords, ZeroEmptyAndNoDateAreStoredAsNull) {
    struct Case {
        const char* column;
        std::function<void(Row&)> set;
        bool storedNull;
        std::function<void(const Row&)> check;  // the value read back
    };
    // Doubles count as 0 when they are tiny, whatever their sign: 1e-13 becomes null, 1e-11 is
    // stored. A NaN becomes null as well. For a date the test for null comes before the time of
    // day is dropped, so 0.5 is stored as a date and yet reads back as 0. For a text only the
    // empty one is null; a single blank is a value.
    const Case cases[] = {
        {"COD", [](Row& r) { r.SetCod(1e-13); }, true, [](const Row& r) { EXPECT_EQ(r.Cod(), 0); }},
        {"COD", [](Row& r) { r.SetCod(-1e-13); }, true, [](const Row& r) { EXPECT_EQ(r.Cod(), 0); }},
        {"COD", [](Row& r) { r.SetCod(1e-11); }, false,
         [](const Row& r) { EXPECT_EQ(r.Cod(), 1e-11); }},
        {"PESO", [](Row& r) { r.SetPeso(std::nan("")); }, true,
         [](const Row& r) { EXPECT_EQ(r.Peso(), 0); }},
        {"DATA_ARRIVO", [](Row& r) { r.SetDataArrivo(0); }, true,
         [](const Row& r) { EXPECT_EQ(r.DataArrivo(), 0); }},
        // Noon of the date-time origin is a date, even though it reads back as 0.
        {"DATA_ARRIVO", [](Row& r) { r.SetDataArrivo(0.5); }, false,
         [](const Row& r) { EXPECT_EQ(r.DataArrivo(), 0); }},
        {"DATA_ARRIVO", [](Row& r) { r.SetDataArrivo(45123.75); }, false,
         [](const Row& r) { EXPECT_EQ(r.DataArrivo(), 45123); }},
        {"ANOM_LASTUPDATE", [](Row& r) { r.SetAnomLastUpdate(0); }, true,
         [](const Row& r) { EXPECT_EQ(r.AnomLastUpdate(), 0); }},
        {"ANOM_LASTUPDATE", [](Row& r) { r.SetAnomLastUpdate(0.5); }, false,
         [](const Row& r) { EXPECT_EQ(r.AnomLastUpdate(), 0.5); }},
        {"PALLET", [](Row& r) { r.SetPallet(0); }, true, [](const Row& r) { EXPECT_EQ(r.Pallet(), 0); }},
        {"PALLET", [](Row& r) { r.SetPallet(-5); }, false,
         [](const Row& r) { EXPECT_EQ(r.Pallet(), -5); }},
        {"SOSPESO", [](Row& r) { r.SetSospeso(0); }, true,
         [](const Row& r) { EXPECT_EQ(r.Sospeso(), 0); }},
        {"SOSPESO", [](Row& r) { r.SetSospeso(-1); }, false,
         [](const Row& r) { EXPECT_EQ(r.Sospeso(), -1); }},
        {"NR_DOCUMENTO", [](Row& r) { r.SetNrDocumento(""); }, true,
         [](const Row& r) { EXPECT_EQ(r.NrDocumento(), ""); }},
        {"NR_DOCUMENTO", [](Row& r) { r.SetNrDocumento(" "); }, false,
         [](const Row& r) { EXPECT_EQ(r.NrDocumento(), " "); }},
    };
    int rowNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " case " + std::to_string(rowNumber + 1));
        // A new row number for each case keeps the keys distinct in the table. All the other
        // columns are filled, so only the one under test can be null because of the case.
        Row row = filledRow(1, ++rowNumber);
        c.set(row);
        store(row);
        // Both checks are needed: the first sees how the value is stored, the second what the
        // record makes of it.
        EXPECT_EQ(storedIsNull(row, c.column), c.storedNull);
        c.check(readBack(row));
    }
}

TEST_F(HistoryRecords, HeaderIsStoredWithTheSameRules) {
    auto insertHeader = newStatement(
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
        "NUMERORECORDVARIAZ) VALUES (:ID, :DATAORA, :DEPOSITANTE, :NUMERORECORDTOT, "
        ":NUMERORECORDVARIAZ)");
    Header header;
    header.SetId(42);
    header.SetDataOra(45123.5 + 1.0 / 86400000 * 250);  // 12:00:00.250
    header.SetDepositante("DEP01");
    // A total of 0 follows the rule of the rows: it is stored as null, as checked below, and reads
    // back as 0.
    header.SetNumeroRecordTot(0);
    header.SetNumeroRecordVariaz(3);
    header.AssignTo(*insertHeader);
    insertHeader->execute();

    auto select = newStatement("SELECT * FROM LOGREPORTPLIMT WHERE ID = 42");
    select->execute();
    ASSERT_FALSE(select->eof());
    EXPECT_TRUE(select->field("NUMERORECORDTOT").isNull());
    Header back;
    back.Assign(*select);
    EXPECT_EQ(back.Id(), 42);
    // The quarter of a second is not exact as a fraction of a day, so a small difference is
    // allowed: 1e-9 days is less than a tenth of a millisecond.
    EXPECT_NEAR(back.DataOra(), header.DataOra(), 1e-9);
    EXPECT_EQ(back.Depositante(), "DEP01");
    EXPECT_EQ(back.NumeroRecordTot(), 0);
    EXPECT_EQ(back.NumeroRecordVariaz(), 3);
}

TEST_F(HistoryRecords, VariazComparesStoredRowsExactly) {
    struct Case {
        const char* what;
        std::function<void(Row&)> change;
        bool differs;
    };
    // The rows are compared after being stored, so what the table drops cannot count: the time of
    // day of a date, or a double small enough to become null. Everything else counts exactly, down
    // to letter case, a trailing blank or 1e-9 in a volume. The last case changes columns that are
    // not part of the comparison, all in one go.
    const Case cases[] = {
        {"same values", [](Row&) {}, false},
        {"a date differing only in the time of day", [](Row& r) { r.SetDataArrivo(r.DataArrivo() + 0.25); },
         false},
        {"another date", [](Row& r) { r.SetDataDocumento(r.DataDocumento() + 1); }, true},
        {"a date-time one minute later", [](Row& r) { r.SetAnomLastUpdate(r.AnomLastUpdate() + 1.0 / 1440); },
         true},
        {"colour in other letter case", [](Row& r) { r.SetColour("BLUE"); }, true},
        {"a trailing blank", [](Row& r) { r.SetArticle(r.Article() + " "); }, true},
        {"an integer", [](Row& r) { r.SetShipmentNr(r.ShipmentNr() + 1); }, true},
        {"a small integer", [](Row& r) { r.SetCancelled(1); }, true},
        {"a double", [](Row& r) { r.SetVolume(r.Volume() + 1e-9); }, true},
        {"a double too small to store, against 0", [](Row& r) { r.SetGoodsVal(1e-13); }, false},
        {"run id, row number, last update and last practice",
         [](Row& r) {
             r.SetLogReportPlimT_Id(99);
             r.SetLastUpdate(r.LastUpdate() + 3);
             r.SetLastSfCharged("another");
         },
         false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own run id, so its rows 1 and 2 do not meet those of the other cases.
        ++run;
        Row a = filledRow(run, 1);
        // Two starting values that certain cases rely on: "blue" against "BLUE" differs in letter
        // case alone, and a 0 is what a value too small to store has to equal. They are set before
        // the copy so that both rows have them.
        a.SetColour("blue");
        a.SetGoodsVal(0);
        Row b = a;
        b.SetNRiga(2);
        // Comes after the row number, on the copy only. It may alter the key too, as in the last
        // case, where b is stored under run 99; readBack(b) then looks for it there.
        c.change(b);
        store(a);
        store(b);
        const Row storedA = readBack(a);
        const Row storedB = readBack(b);
        EXPECT_EQ(storedB.Variaz(storedA), c.differs);
        EXPECT_EQ(storedA.Variaz(storedB), c.differs);
    }
}

// Compares rows in memory, changing one column at a time. The column's own compared flag says
// whether Variaz must notice, so a column added to the list is covered without touching this test.
TEST(HistoryRecordComparison, EachValueCountsExactlyWhenCompared) {
    const Row base = filledRow(1, 1);
    for (const auto& column : Row::Columns()) {
        SCOPED_TRACE(column.column);
        Row other = base;
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(other.*member)>;
                if constexpr (std::is_same_v<T, std::string>)
                    other.*member += "x";
                else if constexpr (std::is_same_v<T, double>)
                    other.*member += 1.0 / 86400;  // one second: a date's time of day, in memory
                else
                    other.*member = static_cast<T>(other.*member + 1);
            },
            column.member);
        EXPECT_EQ(other.Variaz(base), column.compared);
        EXPECT_EQ(base.Variaz(other), column.compared);
    }

    Row notANumber = base;
    // Compares the row with itself, to show that there is no shortcut for identical rows.
    notANumber.SetCod(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(notANumber.Variaz(notANumber)) << "a NaN equals nothing, itself included";
}

TEST_F(HistoryRecords, AssignBypassesTheLimitsOfTheRecord) {
    struct Case {
        const char* column;
        const char* expression;
        std::function<void(const Row&)> check;
    };
    // The setters limit a text, but Assign does not: the 13 letters all arrive in a field limited
    // to 4. Integers too large for 16 bits keep their low 16 bits: 70000 - 65536 = 4464, -70000 +
    // 65536 = -4464, 65535 becomes -1 and 32768 becomes -32768.
    const Case cases[] = {
        {"CAUSALE", "CAST('CAUSALE LUNGA' AS VARCHAR(40))",
         [](const Row& r) { EXPECT_EQ(r.Causale(), "CAUSALE LUNGA"); }},
        {"SOSPESO", "CAST(70000 AS INTEGER)", [](const Row& r) { EXPECT_EQ(r.Sospeso(), 4464); }},
        {"APPARTAGGIO", "CAST(-70000 AS INTEGER)",
         [](const Row& r) { EXPECT_EQ(r.Appartaggio(), -4464); }},
        {"CANCELLED", "CAST(65535 AS INTEGER)", [](const Row& r) { EXPECT_EQ(r.Cancelled(), -1); }},
        {"CANCELLED", "CAST(32768 AS INTEGER)",
         [](const Row& r) { EXPECT_EQ(r.Cancelled(), -32768); }},
    };
    const Row row = filledRow(3, 1);
    store(row);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.expression);
        // The stored row is the same in all cases; only the expression read in place of the column
        // changes.
        c.check(readBack(row, {{c.column, c.expression}}));
    }
}

// Statements whose columns or parameters come in different orders, used alternately, and a
// statement given new SQL: each row must still land in the right fields.
TEST_F(HistoryRecords, ReusedAndAlternatingStatementsKeepTheirOwnOrder) {
    auto insertReversed = newStatement(insertSql(true));
    std::vector<Row> rows;
    for (int n = 1; n <= 4; ++n) {
        rows.push_back(filledRow(5, n));
        // filledRow gives the same values for any row number, so the description is what tells the
        // four rows apart, besides their key.
        rows.back().SetDescription("row " + std::to_string(n));
        const Row& row = rows.back();
        // Odd rows go through the statement in normal order and even ones through the reversed
        // one, so each statement is used again after the other has been.
        row.AssignTo(n % 2 ? *insert : *insertReversed);
        (n % 2 ? *insert : *insertReversed).execute();
    }

    auto inOrder = newStatement(selectSql());
    auto reversed = newStatement(selectSql({}, true));
    for (const Row& row : rows) {
        // Both statements read every row in turn. Column positions remembered from one of them and
        // applied to the other would put values in the wrong fields.
        for (db::Statement* select : {inOrder.get(), reversed.get()}) {
            open(*select, row);
            Row back;
            back.Assign(*select);
            expectSameValues(row, back);
        }
    }

    inOrder->close();
    // The same statement object now has the opposite column order and one expression. Anything
    // remembered from its earlier SQL has to be dropped, or the fields checked below would receive
    // the values of other columns.
    inOrder->setSql(selectSql({{"DESCRIPTION", "'other text'"}}, true));
    open(*inOrder, rows[0]);
    Row back;
    back.Assign(*inOrder);
    EXPECT_EQ(back.Description(), "other text");
    EXPECT_EQ(back.NRiga(), 1);
    EXPECT_EQ(back.PostCode(), rows[0].PostCode());
}

TEST_F(HistoryRecords, MissingNameFailsAfterTheValuesBeforeIt) {
    const Row row = filledRow(8, 3);
    auto partialInsert = newStatement(
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA) VALUES (:LOGREPORTPLIMT_ID, :NRIGA)");
    // The error comes at the first column without a parameter of its name. The two before it are
    // already bound by then, and the statement can still be executed with them, which stores the
    // row that is read below.
    EXPECT_THROW(row.AssignTo(*partialInsert), db::EIBClientError);
    EXPECT_EQ(partialInsert->param("LOGREPORTPLIMT_ID").integer(), 8);
    EXPECT_EQ(partialInsert->param("NRIGA").integer(), 3);
    partialInsert->execute();

    auto partialSelect = newStatement(
        "SELECT LOGREPORTPLIMT_ID, NRIGA, NR_DOCUMENTO FROM LOGREPORTPLIMR WHERE "
        "LOGREPORTPLIMT_ID = :ID AND NRIGA = :NRIGA");
    open(*partialSelect, row);
    // Filled on purpose, so that the fields read before the error can be seen to change: the run
    // id from 0 to 8, the row number from 0 to 3, and the document number from a text to empty,
    // because it was stored as null.
    Row back = filledRow(0, 0);
    EXPECT_THROW(back.Assign(*partialSelect), db::EIBClientError);
    EXPECT_EQ(back.LogReportPlimT_Id(), 8);
    EXPECT_EQ(back.NRiga(), 3);
    EXPECT_EQ(back.NrDocumento(), "");
}

// A NaN is no value: it differs from every number, either way round, 0 and itself included; the
// infinities equal only themselves.
TEST(HistoryRecordComparison, NotANumberDiffersFromEveryNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double a, b;
        bool differs;
    } cases[] = {
        {nan, 3.0, true}, {3.0, nan, true}, {nan, 0.0, true}, {nan, nan, true},
        {nan, inf, true}, {inf, inf, false}, {inf, -inf, true}, {-0.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " against " + std::to_string(c.b));
        Row a = filledRow(1, 1);
        // Copied before the volumes are set, so the volume is the only column in which the two
        // rows can differ.
        Row b = a;
        a.SetVolume(c.a);
        b.SetVolume(c.b);
        EXPECT_EQ(a.Variaz(b), c.differs);
    }
}

}  // namespace
