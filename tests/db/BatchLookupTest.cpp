// Many keys looked up in one request against a fresh database: every key must find the row the
// single-key statement "SELECT * FROM T WHERE K = ?" stands on first, or none, whatever bytes the
// key has and however the rows lie in the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "TestDatabases.h"
#include "db/BatchLookup.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace {

using Keys = std::vector<std::vector<std::string>>;  // each key: one text per key column

// Rows of three keys ('A', 'B', 'C') whose record numbers follow neither their IDs nor the order
// in which they were inserted: two rows deleted and collected leave a place that a row inserted
// last, with the highest ID, takes ('A' then finds 20, not 5 or 7).
std::vector<std::string> rowsOutOfOrder(const std::string& table, bool indexed) {
    std::vector<std::string> sql = {"CREATE TABLE " + table +
                                    " (ID INTEGER, K VARCHAR(10), PAYLOAD VARCHAR(20))"};
    if (indexed) sql.push_back("CREATE INDEX " + table + "_K ON " + table + " (K)");
    for (const char* row : {"(9, 'B', 'b9')", "(8, 'A', 'a8')", "(7, 'A', 'a7')", "(6, 'B', 'b6')",
                            "(5, 'A', 'a5')", "(4, 'C', 'c4')"})
        sql.push_back("INSERT INTO " + table + " VALUES " + row);
    sql.push_back("DELETE FROM " + table + " WHERE ID IN (9, 8)");
    sql.push_back("SELECT COUNT(*) FROM " + table);  // collects the deleted versions
    sql.push_back("INSERT INTO " + table + " VALUES (20, 'A', 'a20')");
    sql.push_back("INSERT INTO " + table + " VALUES (21, 'B', 'b21')");
    return sql;
}

struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> keyColumns;
    Keys keys;
    std::vector<int> ids;  // the ID each key finds, 0 for none
};

class BatchLookupTest : public testsupport::DatabaseTest {
protected:
    // Creates the database with the tables, then connects and starts the transaction.
    void open(const std::vector<std::string>& setup) {
        path = createDb("cormel", "lookup.fdb");
        testsupport::executeSql(path, setup);
        connection = &connect(path);
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
    }

    // Whole-number key columns are bound as numbers, as the program binds them.
    static bool numeric(const std::string& column) { return column == "N" || column == "P"; }

    // Each key's row as "ID|PAYLOAD" through the batch, "" for none.
    std::vector<std::string> batched(const std::string& table,
                                     const std::vector<std::string>& keyColumns, const Keys& keys,
                                     std::uint64_t* requests = nullptr,
                                     std::size_t* perRequest = nullptr) {
        db::BatchLookup lookup(*connection, *transaction, table, keyColumns, {"PAYLOAD", "ID"});
        std::vector<std::string> flat;
        for (const auto& key : keys) flat.insert(flat.end(), key.begin(), key.end());
        std::vector<std::string> rows(keys.size());
        std::set<std::size_t> answered;
        lookup.run(flat, [&](std::size_t key, std::span<const unsigned char> row) {
            EXPECT_TRUE(answered.insert(key).second) << "key " << key << " answered twice";
            rows.at(key) = idAndPayload(lookup, row);
        });
        if (requests) *requests = lookup.requests();
        if (perRequest) *perRequest = lookup.keysPerRequest();
        return rows;
    }

    static std::string idAndPayload(const db::BatchLookup& lookup,
                                    std::span<const unsigned char> row) {
        const db::Statement& statement = lookup.statement();
        const auto column = [&](const char* name) {
            return db::Column(statement, static_cast<unsigned>(statement.fieldIndex(name)),
                              row.data());
        };
        return column("ID").asText() + "|" + column("PAYLOAD").asText();
    }

    // The same through the single-key statement, one execution per key.
    std::vector<std::string> oneByOne(const std::string& table,
                                      const std::vector<std::string>& keyColumns,
                                      const Keys& keys) {
        std::string sql = "SELECT * FROM " + table + " WHERE ";
        for (std::size_t k = 0; k < keyColumns.size(); ++k)
            sql += (k ? " AND " : "") + keyColumns[k] + " = :" + keyColumns[k];
        db::Statement single(*connection, *transaction);
        single.setSql(sql);
        std::vector<std::string> rows;
        for (const auto& key : keys) {
            for (std::size_t k = 0; k < keyColumns.size(); ++k) {
                db::Param& param = single.param(keyColumns[k]);
                if (numeric(keyColumns[k]))
                    param.setInteger(std::stoll(key[k]));
                else
                    param.setText(key[k]);
            }
            single.execute();
            rows.push_back(single.eof() ? ""
                                        : single.field("ID").asText() + "|" +
                                              single.field("PAYLOAD").asText());
            single.close();
        }
        return rows;
    }

    static std::vector<int> idsOf(const std::vector<std::string>& rows) {
        std::vector<int> ids;
        for (const auto& row : rows) ids.push_back(row.empty() ? 0 : std::stoi(row));
        return ids;
    }

    std::string path;
    db::Connection* connection = nullptr;
    std::unique_ptr<db::Transaction> transaction;
};

TEST_F(BatchLookupTest, EveryKeyFindsTheRowOfTheSingleKeyStatement) {
    std::vector<std::string> setup = rowsOutOfOrder("DUP", false);
    const auto indexed = rowsOutOfOrder("DUP_IX", true);
    setup.insert(setup.end(), indexed.begin(), indexed.end());
    setup.insert(setup.end(), {
        "CREATE TABLE TXT (ID INTEGER, K VARCHAR(10), PAYLOAD VARCHAR(20))",
        "INSERT INTO TXT VALUES (1, 'A1', 'a1')",
        "INSERT INTO TXT VALUES (2, 'B2  ', 'b2 with blanks')",
        "INSERT INTO TXT VALUES (3, '', 'empty')",
        "INSERT INTO TXT VALUES (4, NULL, 'null')",
        "INSERT INTO TXT VALUES (5, 'caff' || ASCII_CHAR(232), 'non-ascii')",
        "CREATE TABLE FIX (ID INTEGER, K CHAR(6), PAYLOAD VARCHAR(20))",
        "INSERT INTO FIX VALUES (1, 'A1', 'char')",
        // Case- and accent-insensitive collations: different bytes, the same key.
        "CREATE TABLE PTBR (ID INTEGER, K VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR, "
        "PAYLOAD VARCHAR(20))",
        "INSERT INTO PTBR VALUES (1, 'Citt' || ASCII_CHAR(224), 'ptbr')",
        "INSERT INTO PTBR VALUES (2, 'ABC', 'abc')",
        "CREATE TABLE UCI (ID INTEGER, K VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI, "
        "PAYLOAD VARCHAR(20))",
        "CREATE INDEX UCI_K ON UCI (K)",
        "INSERT INTO UCI VALUES (1, 'Abc', 'uci')",
        "CREATE TABLE NUM (ID INTEGER, N INTEGER, PAYLOAD VARCHAR(20))",
        "INSERT INTO NUM VALUES (1, 0, 'zero')",
        "INSERT INTO NUM VALUES (2, 7, 'seven')",
        "INSERT INTO NUM VALUES (3, -3, 'minus three')",
        "INSERT INTO NUM VALUES (4, NULL, 'null')",
        "INSERT INTO NUM VALUES (5, 7, 'second seven')",
        "CREATE TABLE TWO (ID INTEGER, D VARCHAR(20), C VARCHAR(20), PAYLOAD VARCHAR(20))",
        "CREATE INDEX TWO_DC ON TWO (D, C)",
        "INSERT INTO TWO VALUES (6, 'DEP01', 'C1', 'first C1')",
        "INSERT INTO TWO VALUES (5, 'DEP02', 'C1', 'other depositor')",
        "INSERT INTO TWO VALUES (4, 'DEP01', '', 'empty code')",
        "INSERT INTO TWO VALUES (3, 'DEP01', 'C1', 'second C1')",
        "INSERT INTO TWO VALUES (2, 'DEP01', 'C2  ', 'blanks')",
        "CREATE TABLE TWO_NUM (ID INTEGER, P INTEGER, C VARCHAR(40), PAYLOAD VARCHAR(20))",
        "INSERT INTO TWO_NUM VALUES (1, 1, 'ART', 'art')",
        "INSERT INTO TWO_NUM VALUES (2, 0, '', 'zero and empty')",
    });
    open(setup);

    const Keys duplicateKeys = {{"A"}, {"B"}, {"C"}, {"A"}, {"D"}};
    const Case cases[] = {
        {"duplicates, no index", "DUP", {"K"}, duplicateKeys, {20, 6, 4, 20, 0}},
        {"duplicates, indexed", "DUP_IX", {"K"}, duplicateKeys, {20, 6, 4, 20, 0}},
        {"texts", "TXT", {"K"},
         {{"A1 "}, {"A1"}, {"B2"}, {"B2     "}, {""}, {"a1"}, {"caffè"}, {"A1" + std::string(12, ' ')},
          {"ZZ"}},
         {1, 1, 2, 2, 3, 0, 5, 1, 0}},
        {"char column", "FIX", {"K"}, {{"A1"}, {"A1    "}, {" A1"}}, {1, 1, 0}},
        {"accent- and case-insensitive", "PTBR", {"K"},
         {{"citta"}, {"CITTÀ"}, {"abc "}, {"abd"}}, {1, 1, 2, 0}},
        {"unicode case-insensitive", "UCI", {"K"}, {{"aBC"}, {"ABC  "}, {"AB"}}, {1, 1, 0}},
        {"numbers", "NUM", {"N"}, {{"0"}, {"7"}, {"-3"}, {"8"}}, {1, 2, 3, 0}},
        {"two keys", "TWO", {"D", "C"},
         {{"DEP01", "C1"}, {"DEP02", "C1"}, {"DEP01", ""}, {"DEP01", "C2"}, {"DEP01", "C1 "},
          {"DEP03", "C1"}, {"", ""}, {"DEP0", "1C1"}},
         {6, 5, 4, 2, 6, 0, 0, 0}},
        {"number and text", "TWO_NUM", {"P", "C"},
         {{"1", "ART"}, {"0", ""}, {"1", "ART "}, {"2", "ART"}}, {1, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto single = oneByOne(c.table, c.keyColumns, c.keys);
        EXPECT_EQ(idsOf(single), c.ids) << "the single-key statement itself";
        EXPECT_EQ(batched(c.table, c.keyColumns, c.keys), single);
    }
}

TEST_F(BatchLookupTest, KeysBeyondOneRequestGiveTheSameAnswers) {
    open({"CREATE TABLE BIG (ID INTEGER, K VARCHAR(30), PAYLOAD VARCHAR(20))",
          "CREATE INDEX BIG_K ON BIG (K)",
          // Every key twice, the higher ID first; every seventh key missing.
          "EXECUTE BLOCK AS DECLARE I INTEGER = 3000; BEGIN WHILE (I > 0) DO BEGIN "
          "IF (MOD(I, 7) <> 0) THEN INSERT INTO BIG VALUES (:I + 10000, "
          "'KEY-' || LPAD(:I, 6, '0') || '-' || ASCII_CHAR(232), 'late ' || :I); "
          "I = I - 1; END "
          "I = 3000; WHILE (I > 0) DO BEGIN IF (MOD(I, 7) <> 0) THEN INSERT INTO BIG VALUES "
          "(:I, 'KEY-' || LPAD(:I, 6, '0') || '-' || ASCII_CHAR(232), 'early ' || :I); "
          "I = I - 1; END END"});

    Keys keys;
    for (int i = 1; i <= 3000; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "KEY-%06d-è", i);
        keys.push_back({key});
        if (i % 11 == 0) keys.push_back({std::string(key) + "  "});
    }
    std::uint64_t requests = 0;
    std::size_t perRequest = 0;
    const auto rows = batched("BIG", {"K"}, keys, &requests, &perRequest);
    // Each request as full as its keys and bytes allow (a key is five digits and its bytes).
    std::uint64_t expected = 0;
    for (std::size_t at = 0; at < keys.size(); ++expected) {
        std::size_t count = 0, bytes = 0;
        for (; at < keys.size() && count < perRequest; ++at, ++count) {
            const std::size_t keyBytes = 5 + platform::activeCodePage().encode(keys[at][0]).size();
            if (bytes + keyBytes > db::BatchLookup::kRequestBytes) break;
            bytes += keyBytes;
        }
    }
    EXPECT_GT(expected, 1u);
    EXPECT_EQ(requests, expected) << "requests of as many keys as one carries";
    EXPECT_EQ(rows, oneByOne("BIG", {"K"}, keys));
    EXPECT_EQ(rows.front(), "10001|late 1");
    EXPECT_EQ(rows[6], "") << "no row for key 7";
}

// A wider parameter would silently find nothing. The server's message may differ from the
// single-key statement's (a block reports where in the block it failed): the assembly asks the
// keys of a refused request again by their single-key statements.
TEST_F(BatchLookupTest, AKeyLongerThanItsColumnIsTheServersTruncationError) {
    open({"CREATE TABLE TXT (ID INTEGER, K VARCHAR(10), PAYLOAD VARCHAR(20))",
          "INSERT INTO TXT VALUES (1, 'A1', 'a1')",
          "CREATE TABLE TWO (ID INTEGER, D VARCHAR(20), C VARCHAR(5), PAYLOAD VARCHAR(20))"});
    const struct {
        const char* what;
        std::string table;
        std::vector<std::string> keyColumns;
        Keys keys;
    } cases[] = {
        {"one character too many", "TXT", {"K"}, {{"12345678901"}}},
        {"among keys that fit", "TXT", {"K"}, {{"A1"}, {"LONGER THAN TEN"}, {"B2"}}},
        {"second key part", "TWO", {"D", "C"}, {{"DEP01", "C1"}, {"DEP01", "CODE-6"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(batch ? "batch" : "single-key statement");
            try {
                if (batch)
                    batched(c.table, c.keyColumns, c.keys);
                else
                    oneByOne(c.table, c.keyColumns, c.keys);
                ADD_FAILURE() << "no error";
            } catch (const db::EIBInterBaseError& e) {
                EXPECT_NE(e.message().find("string right truncation"), std::string::npos)
                    << e.message();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not the server's error: " << e.what();
            }
        }
    }
    // A key that cannot travel in a request at all is refused by the layer before anything is
    // sent; the caller asks the single-key statement, which gives the server's error.
    const Keys huge{{std::string(32000, 'x')}};
    EXPECT_THROW(batched("TXT", {"K"}, huge), db::EIBClientError);
    EXPECT_THROW(oneByOne("TXT", {"K"}, huge), db::EIBInterBaseError);
}

}  // namespace

// Four keys' rows travel side by side in one returned row: each key gets its own row's values,
// NULL where its row has NULL, a short text after a longer one, whichever place it had.
TEST_F(BatchLookupTest, EachKeyGetsItsOwnRowOfTheFourSentTogether) {
    open({"CREATE TABLE T (ID INTEGER, K INTEGER, PAYLOAD VARCHAR(20), N NUMERIC(9, 2))",
          "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 11) DO BEGIN "
          "INSERT INTO T VALUES (:I, :I, IIF(MOD(:I, 3) = 0, NULL, RPAD('', 12 - :I, 'x')), "
          "IIF(MOD(:I, 2) = 0, NULL, :I * 0.25)); I = I + 1; END END"});
    db::BatchLookup lookup(*connection, *transaction, "T", {"K"}, {"PAYLOAD", "N", "ID"});
    // Keys that find nothing shift the places of the others.
    const std::vector<std::string> keys{"1", "2", "40", "3", "4", "5", "6", "7", "50",
                                        "8", "9", "10", "11"};
    const db::Statement& statement = lookup.statement();
    std::vector<std::string> rows(keys.size());
    lookup.run(keys, [&](std::size_t key, std::span<const unsigned char> row) {
        std::string text;
        for (const char* name : {"ID", "PAYLOAD", "N"}) {
            const db::Column column(statement, static_cast<unsigned>(statement.fieldIndex(name)),
                                    row.data());
            text += column.isNull() ? "<null>|" : column.asText() + "|";
        }
        rows.at(key) = text;
    });
    std::vector<std::string> expected;
    for (const std::string& key : keys) {
        const int k = std::stoi(key);
        if (k > 11) {
            expected.push_back("");
            continue;
        }
        char n[16];
        std::snprintf(n, sizeof n, "%d,%02d", k / 4, k % 4 * 25);
        expected.push_back(key + "|" + (k % 3 == 0 ? "<null>" : std::string(12 - k, 'x')) + "|" +
                           (k % 2 == 0 ? "<null>" : n) + "|");
    }
    EXPECT_EQ(rows, expected);
}

TEST_F(BatchLookupTest, AFailureWhileRowsAreFetchedLeavesTheCursorClosed) {
    open(rowsOutOfOrder("T", true));
    db::BatchLookup lookup(*connection, *transaction, "T", {"K"}, {"PAYLOAD", "ID"});
    const std::vector<std::string> keys{"A", "B", "C"};
    struct Stop {};
    EXPECT_THROW(lookup.run(keys, [](std::size_t key, std::span<const unsigned char>) {
                     if (key == 1) throw Stop{};
                 }),
                 Stop);
    EXPECT_FALSE(lookup.statement().isOpen());
    // The same lookup answers again, and the transaction ends without a cursor left behind.
    std::vector<std::string> rows(keys.size());
    lookup.run(keys, [&](std::size_t key, std::span<const unsigned char> row) {
        rows.at(key) = idAndPayload(lookup, row);
    });
    EXPECT_EQ(rows, oneByOne("T", {"K"}, {{"A"}, {"B"}, {"C"}}));
    transaction->commit();
}

// The whole block for a table of one key and two columns returned: every name quoted, the keys
// parsed by byte length, four slots filled in turn and each key's first row only.
TEST_F(BatchLookupTest, TheBlockSentForOneKeyAndTwoColumns) {
    open({"CREATE TABLE T (ID INTEGER, K VARCHAR(10), PAYLOAD VARCHAR(20))"});
    db::BatchLookup lookup(*connection, *transaction, "T", {"K"}, {"PAYLOAD", "ID"});
    // The last slot's ELSE ends in a blank, kept apart so that it shows.
    EXPECT_EQ(lookup.sql(), R"(EXECUTE BLOCK (RP_KEYS VARCHAR(32000) CHARACTER SET NONE = :RP_KEYS)
RETURNS (
  RP_POS INTEGER,
  "PAYLOAD" TYPE OF COLUMN "T"."PAYLOAD",
  "ID" TYPE OF COLUMN "T"."ID",
  RP_POS2 INTEGER,
  "RP_2_1" TYPE OF COLUMN "T"."PAYLOAD",
  "RP_2_2" TYPE OF COLUMN "T"."ID",
  RP_POS3 INTEGER,
  "RP_3_1" TYPE OF COLUMN "T"."PAYLOAD",
  "RP_3_2" TYPE OF COLUMN "T"."ID",
  RP_POS4 INTEGER,
  "RP_4_1" TYPE OF COLUMN "T"."PAYLOAD",
  "RP_4_2" TYPE OF COLUMN "T"."ID")
AS
DECLARE VARIABLE RP_AT INTEGER = 1;
DECLARE VARIABLE RP_LENGTH INTEGER;
DECLARE VARIABLE RP_KEY INTEGER = 0;
DECLARE VARIABLE RP_FILLED INTEGER = 0;
DECLARE VARIABLE RP_KEY1 TYPE OF COLUMN "T"."K";
BEGIN
  RP_POS = 0; RP_POS2 = 0; RP_POS3 = 0; RP_POS4 = 0;
  WHILE (RP_AT <= CHAR_LENGTH(RP_KEYS)) DO
  BEGIN
    RP_KEY = RP_KEY + 1;
    RP_LENGTH = CAST(SUBSTRING(RP_KEYS FROM RP_AT FOR 5) AS INTEGER);
    RP_KEY1 = SUBSTRING(RP_KEYS FROM RP_AT + 5 FOR RP_LENGTH);
    RP_AT = RP_AT + 5 + RP_LENGTH;
    IF (RP_FILLED = 0) THEN
      FOR SELECT RP_T."PAYLOAD", RP_T."ID"
        FROM "T" RP_T
        WHERE RP_T."K" = :"RP_KEY1"
        INTO :"PAYLOAD", :"ID"
      DO
      BEGIN
        RP_POS = RP_KEY;
        RP_FILLED = 1;
        LEAVE;
      END
    ELSE IF (RP_FILLED = 1) THEN
      FOR SELECT RP_T."PAYLOAD", RP_T."ID"
        FROM "T" RP_T
        WHERE RP_T."K" = :"RP_KEY1"
        INTO :"RP_2_1", :"RP_2_2"
      DO
      BEGIN
        RP_POS2 = RP_KEY;
        RP_FILLED = 2;
        LEAVE;
      END
    ELSE IF (RP_FILLED = 2) THEN
      FOR SELECT RP_T."PAYLOAD", RP_T."ID"
        FROM "T" RP_T
        WHERE RP_T."K" = :"RP_KEY1"
        INTO :"RP_3_1", :"RP_3_2"
      DO
      BEGIN
        RP_POS3 = RP_KEY;
        RP_FILLED = 3;
        LEAVE;
      END
    ELSE)" " \n" R"(      FOR SELECT RP_T."PAYLOAD", RP_T."ID"
        FROM "T" RP_T
        WHERE RP_T."K" = :"RP_KEY1"
        INTO :"RP_4_1", :"RP_4_2"
      DO
      BEGIN
        RP_POS4 = RP_KEY;
        SUSPEND;
        RP_POS = 0; RP_POS2 = 0; RP_POS3 = 0; RP_POS4 = 0;
        RP_FILLED = 0;
        LEAVE;
      END
  END
  IF (RP_FILLED > 0) THEN
    SUSPEND;
END)");
    EXPECT_NO_THROW(lookup.prepare()) << "the server takes the block";
}
