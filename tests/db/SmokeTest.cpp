/*
 * Inserts one row through named parameters and reads it back within the same transaction, covering
 * integer, text, timestamp and floating point reads. Parameter and column names are given in mixed
 * case on purpose, since both lookups ignore it.
 */
#include "TestDatabases.h"

namespace {

class SmokeTest : public testsupport::DatabaseTest {};

TEST_F(SmokeTest, InsertAndSelect) {
    const std::string path = createDb("user", "user.fdb");
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement insert(connection, transaction);
    insert.setSql({"INSERT INTO UTENTI (CODICE, NOMEUTENTE) VALUES (:CODICE, :NOME)"});
    insert.param("CODICE").setInteger(7);
    insert.param("nome").setText("Mario");
    insert.execute();
    db::Statement select(connection, transaction);
    select.setSql({"SELECT CODICE, NOMEUTENTE, CAST('2024-01-02 03:04:05' AS TIMESTAMP) AS T, 1.5e0 AS D",
                   "FROM UTENTI WHERE CODICE = :CODICE"});
    select.param("CODICE").setInteger(7);
    select.execute();
    ASSERT_FALSE(select.eof());
    EXPECT_EQ(select.recordCount(), 1);
    EXPECT_EQ(select.field("codice").asInteger(), 7);
    EXPECT_EQ(select.field("NOMEUTENTE").asText(), "Mario");
    EXPECT_DOUBLE_EQ(select.field("D").asDouble(), 1.5);
    // Day 45293 is 2024-01-02, and the time is added as a fraction of 86400 seconds. The tolerance
    // of 1e-9 day is about 0.09 milliseconds.
    EXPECT_NEAR(select.field("T").asDateTime(), 45293 + (3 * 3600 + 4 * 60 + 5) / 86400.0, 1e-9);
    select.next();
    EXPECT_TRUE(select.eof());
    transaction.commit();
}

}  // namespace
