// The stored form of a report row against a real write and read-back of LOGREPORTPLIMR, the
// check of the history table's definition, and the server-side copy of stored rows against the
// program's own write of what it reads from them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "history/HistoryCopy.h"
#include "IBXHelpers.h"
#include "records/LogReportPlimData.h"
#include "history/StoredForm.h"
#include "StoredRows.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace {

// Dates here are doubles counting days, so one millisecond is 1 / 86,400,000 of 1.0. The cases
// multiply it by 0.3 or 0.4 to stay under half a millisecond, where rounding goes back to the
// nearer whole millisecond.
constexpr double kMillisecond = 1.0 / 86400000;

// Builds the statement from the same column list the record uses, so a column added there is
// written here as well. Each parameter bears its column's name.
std::string insertSql() {
    std::string names, places;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        // The separator depends on whether the text is still empty: two columns A and B give "A,
        // B" here and ":A, :B" below.
        names += std::string(names.empty() ? "" : ", ") + column.column;
        places += std::string(places.empty() ? ":" : ", :") + column.column;
    }
    return "INSERT INTO LOGREPORTPLIMR (" + names + ") VALUES (" + places + ")";
}

// Every one of the 78 values, exactly (doubles by their bits), with the column's name.
std::string describe(const TLogReportPlimRData& row) {
    std::ostringstream out;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        out << column.column << "=";
        // The member is a variant of pointers to members of different types. The generic lambda is
        // compiled once for each type, and the `if constexpr` picks the form of output for it.
        std::visit(
            [&](auto member) {
                const auto& value = row.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>) {
                    // Bits tell apart what == and the printed digits do not: -0.0 equals 0.0, and
                    // a NaN is unequal even to itself, yet their bits compare as text.
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    // The switch back to decimal matters because the stream keeps its base:
                    // without it, integers in later columns would print in hexadecimal.
                    out << value << "#" << std::hex << bits << std::dec;
                } else {
                    // The brackets make trailing blanks and empty texts visible in a failure
                    // message.
                    out << "[" << value << "]";
                }
            },
            column.member);
        out << "\n";
    }
    return out.str();
}

// The members initialise one another in the order they are declared: the path, the connection to
// it, the transaction on that, then the insert that uses both. Reordering them would use a member
// before it exists. The tests write and read inside this one transaction and do not commit it.
class StoredForm : public testsupport::DatabaseTest {
protected:
    std::string path = createDb("brevan", "brevan.fdb");
    db::Connection& connection = connect(path);
    db::Transaction transaction{connection};
    db::Statement insert{connection, transaction};

    void SetUp() override {
        transaction.start();
        insert.setSql(insertSql());
    }

    // The row is taken by value, so the key set here does not reach the caller's row; a caller
    // that needs the same key in its own copy must set it. The one insert statement is filled and
    // executed anew for each row.
    void store(TLogReportPlimRData row, std::int32_t runId, std::int32_t nRiga = 1) {
        row.SetLogReportPlimT_Id(runId);
        row.SetNRiga(nRiga);
        row.AssignTo(insert);
        insert.execute();
    }

    // Reads through the transaction that stored the row, so no commit is needed first. Only the
    // first row is taken, which suits runs stored with a single row.
    TLogReportPlimRData readBack(std::int32_t runId) {
        db::Statement select(connection, transaction);
        select.setSql("SELECT * FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " +
                      std::to_string(runId));
        select.execute();
        TLogReportPlimRData row;
        // ADD_FAILURE records the failure and goes on, since a fatal ASSERT cannot be used in a
        // function that returns a value. The caller then gets a default row.
        if (select.eof()) ADD_FAILURE() << "run " << runId << " has no row";
        else row.Assign(select);
        select.close();
        return row;
    }
};

// The fill function changes a default row, so a case names only the columns it is about and the
// rest stay as constructed.
struct Case {
    const char* name;
    std::function<void(TLogReportPlimRData&)> fill;
};

// Built once, at the first call. The order of the cases matters only for the run ids they are
// given, counted from 1.
const std::vector<Case>& nastyRows() {
    static const std::vector<Case> cases{
        {"nothing: every value 0 or empty", [](TLogReportPlimRData&) {}},
        {"texts at their limit and past it",
         [](TLogReportPlimRData& r) {
             r.SetCausale("TM_P");
             r.SetNrDocumento(std::string(30, 'N'));
             r.SetTel(std::string(200, '7'));
             // The three last characters take two bytes each in UTF-8: 43 characters but 46 bytes,
             // so cutting by bytes and cutting by characters give different results.
             r.SetColour(std::string(40, 'x') + "\xC3\xA8\xC3\xA8\xC3\xA8");
             // One character of four bytes and 70 of one byte: 71 characters, 72 UTF-16 code
             // units, 74 bytes.
             r.SetDescription("\xF0\x9F\x98\x80" + std::string(70, 'd'));  // two code units
         }},
        {"characters outside the code page",
         [](TLogReportPlimRData& r) {
             r.SetCity("\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x82\xAC \xCE\xA9");  // 漢字 € Ω
             r.SetSender("\xF0\x9F\x98\x80!");
             // The bytes FF and FE cannot occur in valid UTF-8, so this text has no proper
             // decoding.
             r.SetAnomaly("bad \xFF\xFE utf-8");
         }},
        {"the code page's undefined bytes",
         [](TLogReportPlimRData& r) {
             // The UTF-8 forms of U+0081, U+008D, U+008F, U+0090 and U+009D, the five positions to
             // which Windows-1252 assigns no character.
             r.SetArticle("\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
         }},
        {"blanks and line ends are values",
         [](TLogReportPlimRData& r) {
             r.SetBar10("abc  ");
             r.SetX("   ");
             r.SetDeliveryAddress("Via Roma 1\r\n20100 Milano");
             // The string is built from a count and a character because a literal starting with a
             // NUL would end there and give an empty text.
             r.SetRefTruck1(std::string(1, '\0') + "z");
         }},
        {"doubles at and around 1e-12",
         [](TLogReportPlimRData& r) {
             // The limit itself, then the very next double above it, then the same two with a
             // minus sign: an error between "less than" and "less than or equal" shows up on
             // either side of zero.
             r.SetValuePair(1e-12);
             r.SetGoodsVal(std::nextafter(1e-12, 1.0));
             r.SetCod(-1e-12);
             r.SetPeso(-std::nextafter(1e-12, 1.0));
             r.SetVolume(1e-13);
         }},
        {"negative zero, not a number, extremes",
         [](TLogReportPlimRData& r) {
             r.SetValuePair(-0.0);
             r.SetGoodsVal(std::numeric_limits<double>::quiet_NaN());
             r.SetCod(std::numeric_limits<double>::max());
             // The smallest positive double, far below 1e-12 but not equal to 0.
             r.SetPeso(std::numeric_limits<double>::denorm_min());
             r.SetVolume(-123.456);
         }},
        {"dates with a time of day",
         [](TLogReportPlimRData& r) {
             // The fraction is the time of day: 0.75 is 18:00 on the leap day.
             r.SetDataArrivo(platform::encodeDate(2024, 2, 29) + 0.75);
             r.SetDataDocumento(-1.25);  // 1899-12-29 06:00
             r.SetShippedDate(2.0 - 0.4 * kMillisecond);  // rounds into 1900-01-01
             // 0.99 of a day is 23:45:36, still on the last day of year 9999. This and the first
             // day of year 1 below are the ends of the range; the dates just outside belong to the
             // test of refused values.
             r.SetFileDate(platform::encodeDate(9999, 12, 31) + 0.99);
             r.SetDataOrdProv(platform::encodeDate(1, 1, 1));
         }},
        {"moments below the millisecond",
         [](TLogReportPlimRData& r) {
             const double day = platform::encodeDate(2026, 12, 16);
             // 0.4 of a millisecond rounds down to midnight of the same day, while the next line
             // rounds up across midnight.
             r.SetAnomLastUpdate(day + 0.4 * kMillisecond);
             r.SetLastUpdate(day + 1.0 - 0.4 * kMillisecond);  // rounds into the next day
         }},
        {"moments at the millisecond",
         [](TLogReportPlimRData& r) {
             r.SetAnomLastUpdate(platform::composeDateTime({2026, 12, 16, 23, 59, 59, 999}));
             // One millisecond after the zero moment, the nearest whole millisecond that is still
             // distinct from 0.
             r.SetLastUpdate(platform::composeDateTime({1899, 12, 30, 0, 0, 0, 1}));
         }},
        {"integers at their limits",
         [](TLogReportPlimRData& r) {
             r.SetNCartoni(std::numeric_limits<std::int32_t>::min());
             r.SetTotArrived(std::numeric_limits<std::int32_t>::max());
             r.SetY(-1);
             r.SetSospeso(std::numeric_limits<std::int16_t>::min());
             r.SetCancelled(std::numeric_limits<std::int16_t>::max());
         }},
    };
    return cases;
}

// Takes each row along two paths: through the table and back, and through ToStoredForm in memory.
// Both must end in the same 78 values.
TEST_F(StoredForm, IsWhatAWriteAndAReadBackGive) {
    std::int32_t runId = 0;
    for (const Case& c : nastyRows()) {
        SCOPED_TRACE(c.name);
        TLogReportPlimRData row;
        c.fill(row);
        store(row, ++runId);
        TLogReportPlimRData expected = readBack(runId);

        TLogReportPlimRData form = row;
        // store() put the key on its own copy, so the form needs the same run id and row number
        // before all values are compared.
        form.SetLogReportPlimT_Id(runId);
        form.SetNRiga(1);
        // A false here ends the whole test, not just this case, because there is then no stored
        // form to compare.
        ASSERT_TRUE(ToStoredForm(form));
        EXPECT_EQ(describe(form), describe(expected));

        // Written again, the stored form stores exactly what the row stored.
        store(form, runId + 1000);
        // The run id is left out of the raw values, so runs such as 1 and 1001 can be equal. With
        // false, LAST_UPDATE and LAST_SF_CHARGED are left out too. Raw values tell NULL from 0 and
        // '', which the read-back above cannot.
        EXPECT_EQ(storedrows::rawRows(connection, transaction, runId + 1000, false),
                  storedrows::rawRows(connection, transaction, runId, false));
    }
}

// Only the answer of ToStoredForm is tested; these rows are not stored.
TEST_F(StoredForm, CannotTellValuesTheDatabaseMayRefuseOrThatReadBackAsNone) {
    // Day 0 is 1899-12-30, so 0.5 has a date part of 0, and 0.3 of a millisecond rounds to 0. The
    // last two lie outside the years 1 to 9999: 9999-12-31 is day 2958465, below 3000000, and
    // 0001-01-01 is day -693593, above -700000.
    const std::vector<Case> cases{
        {"infinite double",
         [](TLogReportPlimRData& r) { r.SetCod(std::numeric_limits<double>::infinity()); }},
        {"date on 1899-12-30 with a time", [](TLogReportPlimRData& r) { r.SetShippedDate(0.5); }},
        {"moment within the first millisecond",
         [](TLogReportPlimRData& r) { r.SetAnomLastUpdate(0.3 * kMillisecond); }},
        {"year 10000", [](TLogReportPlimRData& r) { r.SetFileDate(3000000); }},
        {"before year 1", [](TLogReportPlimRData& r) { r.SetDataArrivo(-700000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLogReportPlimRData row;
        c.fill(row);
        EXPECT_FALSE(ToStoredForm(row));
    }
}

class HistoryTableDefinition : public testsupport::DatabaseTest {
protected:
    // Creates a database, applies the changes to it and only then opens the connection that checks
    // it, so the check sees the finished definition. An empty list checks the table just as
    // created.
    bool asCreated(const std::vector<std::string>& changes) {
        // The counter gives each call its own file, brevan1.fdb, brevan2.fdb and so on, so one
        // case's changes cannot carry over into the next.
        const std::string path = createDb("brevan", "brevan" + std::to_string(++files_) + ".fdb");
        testsupport::executeSql(path, changes);
        db::Connection& connection = connect(path);
        db::Transaction transaction(connection);
        transaction.start();
        const bool result = HistoryTableAsCreated(connection, transaction);
        transaction.rollback();
        return result;
    }

private:
    int files_ = 0;
};

TEST_F(HistoryTableDefinition, IsUsableOnlyAsThisProgramCreatesIt) {
    EXPECT_TRUE(asCreated({}));
    // Dropping and adding a column puts it at the end of the table, so this also shows that such a
    // move is accepted.
    EXPECT_TRUE(asCreated({"ALTER TABLE LOGREPORTPLIMR DROP CAUSALE",
                           "ALTER TABLE LOGREPORTPLIMR ADD CAUSALE VARCHAR(8)"}))
        << "a longer text column stores the same";

    // Each entry departs from the created table in one respect, and its statements run in the
    // order given. Some differences are slight: Firebird keeps NUMERIC(9, 0) in a 32-bit integer
    // just like INTEGER, and a wider SOSPESO could still hold every value of the narrower one.
    // They are refused all the same.
    const std::vector<std::pair<const char*, std::vector<std::string>>> refused{
        {"a trigger",
         {"CREATE TRIGGER LOGREPORTPLIMR_BI FOR LOGREPORTPLIMR BEFORE INSERT AS BEGIN END"}},
        {"an inactive trigger",
         {"CREATE TRIGGER LOGREPORTPLIMR_BI FOR LOGREPORTPLIMR INACTIVE BEFORE INSERT AS "
          "BEGIN END"}},
        {"a check", {"ALTER TABLE LOGREPORTPLIMR ADD CONSTRAINT C1 CHECK (PESO >= 0)"}},
        {"a unique constraint",
         {"ALTER TABLE LOGREPORTPLIMR ADD CONSTRAINT U1 UNIQUE (LOGREPORTPLIMT_ID, NRIGA)"}},
        {"a unique index", {"CREATE UNIQUE INDEX U2 ON LOGREPORTPLIMR (CODICE_A_BARRE, NRIGA)"}},
        {"an expression index",
         {"CREATE INDEX E1 ON LOGREPORTPLIMR COMPUTED BY (UPPER(COLOUR))"}},
        {"an extra column", {"ALTER TABLE LOGREPORTPLIMR ADD EXTRA INTEGER"}},
        {"a missing column", {"ALTER TABLE LOGREPORTPLIMR DROP RS"}},
        {"a shorter text",
         {"ALTER TABLE LOGREPORTPLIMR DROP CAUSALE",
          "ALTER TABLE LOGREPORTPLIMR ADD CAUSALE VARCHAR(3)"}},
        {"a fixed-length text",
         {"ALTER TABLE LOGREPORTPLIMR DROP CAUSALE",
          "ALTER TABLE LOGREPORTPLIMR ADD CAUSALE CHAR(4)"}},
        {"a text in another character set",
         {"ALTER TABLE LOGREPORTPLIMR DROP COLOUR",
          "ALTER TABLE LOGREPORTPLIMR ADD COLOUR VARCHAR(64) CHARACTER SET UTF8"}},
        {"a decimal number",
         {"ALTER TABLE LOGREPORTPLIMR DROP PESO",
          "ALTER TABLE LOGREPORTPLIMR ADD PESO NUMERIC(15, 2)"}},
        {"a decimal in an integer",
         {"ALTER TABLE LOGREPORTPLIMR DROP PKL",
          "ALTER TABLE LOGREPORTPLIMR ADD PKL NUMERIC(9, 0)"}},
        {"a wider small integer",
         {"ALTER TABLE LOGREPORTPLIMR DROP SOSPESO",
          "ALTER TABLE LOGREPORTPLIMR ADD SOSPESO INTEGER"}},
        {"a moment for a date",
         {"ALTER TABLE LOGREPORTPLIMR DROP DATA_ARRIVO",
          "ALTER TABLE LOGREPORTPLIMR ADD DATA_ARRIVO TIMESTAMP"}},
        {"a NOT NULL value",
         {"ALTER TABLE LOGREPORTPLIMR DROP CITY",
          "ALTER TABLE LOGREPORTPLIMR ADD CITY VARCHAR(64) DEFAULT 'x' NOT NULL"}},
        {"a domain's check",
         {"CREATE DOMAIN D_PALLET INTEGER CHECK (VALUE IS NULL OR VALUE < 0)",
          "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN PALLET TYPE D_PALLET"}},
        {"a default", {"ALTER TABLE LOGREPORTPLIMR ALTER COLUMN CITY SET DEFAULT 'x'"}},
        {"a computed column",
         {"ALTER TABLE LOGREPORTPLIMR DROP RS",
          "ALTER TABLE LOGREPORTPLIMR ADD RS COMPUTED BY (CAUSALE)"}},
        {"a view in its place",
         {"DROP TABLE LOGREPORTPLIMR",
          "CREATE TABLE LOGREPORTPLIMR_BASE (LOGREPORTPLIMT_ID INTEGER NOT NULL)",
          "CREATE VIEW LOGREPORTPLIMR AS SELECT * FROM LOGREPORTPLIMR_BASE"}},
    };
    for (const auto& [name, changes] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(asCreated(changes));
    }
}

// A stored run as other software may leave it: values this program never writes, which read back
// equal to the values it does write.
const std::vector<std::string>& foreignRows() {
    // All five belong to run 1. The first holds empty and blank texts, zeros and near-zeros where
    // a NULL could stand, and moments finer than a millisecond appear in rows 1 to 3.
    // 23:59:59.9996 in row 2 is nearer to the next midnight than to .999. Row 5 has a city only so
    // that a wrong copy of it would be noticed.
    static const std::vector<std::string> rows{
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, NR_DOCUMENTO, CAUSALE, COLOUR, "
        "N_CARTONI, SOSPESO, VALUE_PAIR, GOODS_VAL, DATA_ARRIVO, ANOM_LASTUPDATE, LAST_UPDATE, "
        "LAST_SF_CHARGED) VALUES (1, 1, '', '    ', 'Red  ', 0, 0, -0.0, 1e-13, "
        "'1899-12-30', '1899-12-30 00:00:00.0007', '2001-01-01 10:00:00', 'OLD')",
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, NR_DOCUMENTO, ANOM_LASTUPDATE, "
        "DATA_DOCUMENTO, PESO, VOLUME, PKL, ARTICLE) VALUES (1, 2, 'D1', "
        "'2026-12-16 23:59:59.9996', '0001-01-01', 2.5, -1e-300, -7, "
        "ASCII_CHAR(129) || ASCII_CHAR(157) || ASCII_CHAR(233))",
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, ANOM_LASTUPDATE, FILE_DATE, COD) "
        "VALUES (1, 3, '0100-03-01 12:34:56.0001', '9999-12-31', -0e0)",
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, ANOM_LASTUPDATE, SHIPPED_DATE) "
        "VALUES (1, 4, '1899-12-30 00:00:00', '1900-01-01')",
        "INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, CITY) VALUES (1, 5, 'not copied')",
    };
    return rows;
}

// Stores the same source rows twice, once by the copy statement on the server and once by reading
// and writing them here, then compares the raw results.
TEST_F(StoredForm, CopyStoresWhatTheProgramWritesOfTheRowsItReads) {
    for (const std::string& row : foreignRows()) {
        db::Statement statement(connection, transaction);
        statement.setSql(row);
        statement.execute();
    }
    const double lastUpdate = platform::composeDateTime({2026, 12, 16, 9, 30, 0, 123});

    // The second pass gives the run's two own values as 0 and empty, so the copy must treat them
    // as the program's own write does.
    for (const bool withRunValues : {true, false}) {
        SCOPED_TRACE(withRunValues ? "run values set" : "run values empty");
        // Separate run ids for each pass and path keep the four results apart in the one
        // transaction.
        const std::int32_t copied = withRunValues ? 10 : 11;
        const std::int32_t written = withRunValues ? 20 : 21;
        db::Statement copy(connection, transaction);
        copy.setSql(StoredRunCopySql());
        copy.param("STORED_ID").setInteger(1);
        // The third and the fifth rows stay behind.
        copy.param("RANGES").setText(EncodeRanges({{1, 2}, {4, 4}}, 0, 2));
        copy.param("RUN_ID").setInteger(copied);
        SetAsDateTimeOrNull(copy.param("LAST_UPDATE"), withRunValues ? lastUpdate : 0);
        SetAsStringOrNull(copy.param("LAST_SF_CHARGED"), withRunValues ? "PX-0042" : "");
        // The same limit as in the cases around 1e-12. The stored 1e-13 and -1e-300 lie within it,
        // 2.5 does not.
        copy.param("ZERO").setDouble(1e-12);
        copy.execute();

        // The reference: every row read and written by the program itself.
        db::Statement select(connection, transaction);
        // The row numbers must match the ranges given to the copy, {1, 2} and {4, 4}.
        select.setSql("SELECT * FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = 1 AND "
                      "NRIGA IN (1, 2, 4) ORDER BY NRIGA");
        std::vector<TLogReportPlimRData> rows;
        // emplace_back returns the new element, which is filled from the current row before next()
        // moves on.
        for (select.execute(); !select.eof(); select.next()) rows.emplace_back().Assign(select);
        select.close();
        for (TLogReportPlimRData& row : rows) {
            // The source rows hold values of their own here, such as 'OLD' in row 1; the copy
            // replaces them, so the reference must as well.
            row.SetLastUpdate(withRunValues ? lastUpdate : 0);
            row.SetLastSfCharged(withRunValues ? "PX-0042" : "");
            // Keeps the source's row number, so the written run has rows 1, 2 and 4 like the
            // copied one.
            store(row, written, row.NRiga());
        }

        // With true, the two run values are compared as well.
        const auto expected = storedrows::rawRows(connection, transaction, written, true);
        const auto actual = storedrows::rawRows(connection, transaction, copied, true);
        ASSERT_EQ(actual.size(), 3u);
        // The number in the message is the place in the result: "row 3" is the row whose NRIGA is
        // 4.
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
    }
}

TEST(CodePageBytes, OnlyCodePagesThatGiveBackEveryByteAllowTheComparisonBeforeTheWrites) {
    // The regional settings are shared by the whole program, so a copy is kept and put back at the
    // end for the tests that follow.
    const platform::RegionalSettings saved = platform::regional();
    // The first three give each byte a character of its own. UTF-8 and CP932 use sequences of
    // several bytes, and a stray byte that forms no valid sequence cannot be restored.
    const std::vector<std::pair<std::string, bool>> cases{
        {"CP1252", true}, {"ISO-8859-15", true}, {"CP1251", true},
        {"UTF-8", false}, {"CP932", false}};
    for (const auto& [codePage, keeps] : cases) {
        SCOPED_TRACE(codePage);
        platform::RegionalSettings settings = saved;
        settings.codePage = codePage;
        platform::setRegional(settings);
        EXPECT_EQ(CodePageKeepsBytes(), keeps);
    }
    // EXPECT lets the loop go on after a mismatch, so this line is still reached; an ASSERT in the
    // loop would skip it.
    platform::setRegional(saved);
}

// Uses a second user and a second connection to the fixture's database. The user may read the
// table but not insert into it.
TEST_F(StoredForm, CopyWithNothingToCopyIsRefusedWithoutTheRightToInsert) {
    // What the comparison relies on to find out, before it writes nothing, that a row insert
    // would have been refused: then every row goes the way that reports it.
    testsupport::executeSql(path, {"GRANT SELECT ON LOGREPORTPLIMR TO READER"});
    db::Credentials reader = testsupport::testCredentials();
    reader.userName = "READER";
    db::Connection readerConnection;
    readerConnection.open(path, reader);
    db::Transaction readerTransaction(readerConnection);
    readerTransaction.start();
    db::Statement copy(readerConnection, readerTransaction);
    // Setting the text and the parameters stands outside the try block, so the refusal is expected
    // from execute() and an earlier error fails the test.
    copy.setSql(StoredRunCopySql());
    for (const char* name : {"STORED_ID", "RUN_ID"}) copy.param(name).setInteger(1);
    copy.param("RANGES").setText("");
    copy.param("ZERO").setDouble(1e-12);
    try {
        copy.execute();
        ADD_FAILURE() << "the copy ran without the right to insert";
    } catch (const std::exception& e) {
        // Checks the text because other errors would also land here: only a missing INSERT right
        // counts.
        EXPECT_NE(std::string(e.what()).find("no permission for INSERT"), std::string::npos)
            << e.what();
    }
    readerTransaction.rollback();
}

}  // namespace
