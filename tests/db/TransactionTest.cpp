// Transactions against a real embedded database: their two kinds, the end of a transaction with a
// cursor still open, misuse.

#include <chrono>

#include "TestDatabases.h"
#include "db/Error.h"

namespace {

// The table starts with IDs 1 and 2, and the row counts and free IDs the tests expect are built on
// that.
class TransactionTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        path = createDb("user", "transactions.fdb");
        testsupport::executeSql(path, {"CREATE TABLE SAMPLE (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(10))",
                                       "INSERT INTO SAMPLE (ID, TXT) VALUES (1, 'one')",
                                       "INSERT INTO SAMPLE (ID, TXT) VALUES (2, 'two')"});
    }

    // Counts in a new transaction, so it does not see what another transaction has left
    // uncommitted. Nothing ends that transaction explicitly: the query is destroyed first, then
    // the transaction, which rolls back.
    static int countRows(db::Connection& connection) {
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement query(connection, transaction);
        query.setSql("SELECT COUNT(*) AS N FROM SAMPLE");
        query.execute();
        return query.field("N").asInteger();
    }

    std::string path;
};

TEST_F(TransactionTest, ACursorOpenAtCommitOrRollbackIsClosedByTheLayer) {
    db::Connection& connection = connect(path);
    // One object is started and ended four times, twice in each round, so ending it either way
    // must leave it ready for another start.
    db::Transaction transaction(connection);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        transaction.start();
        db::Statement query(connection, transaction);
        query.setSql("SELECT ID FROM SAMPLE ORDER BY ID");
        query.execute();
        ASSERT_TRUE(query.isOpen());
        if (commit)
            transaction.commit();
        else
            transaction.rollback();
        EXPECT_FALSE(transaction.isActive());
        EXPECT_FALSE(query.isOpen());
        // Without a cursor the statement reports eof instead of throwing, and closing it once more
        // is allowed.
        EXPECT_TRUE(query.eof());
        EXPECT_NO_THROW(query.close());
        EXPECT_THROW(query.execute(), db::EIBClientError);  // no active transaction

        transaction.start();
        // Runs again without a new setSql. The first row is current as soon as execute returns, so
        // next moves on to ID 2.
        query.execute();
        EXPECT_EQ(query.field("ID").asInteger(), 1);
        query.next();
        EXPECT_EQ(query.field("ID").asInteger(), 2);
        transaction.commit();
    }
}

TEST_F(TransactionTest, AStatementMayOutliveItsTransactionObject) {
    db::Connection& connection = connect(path);
    // Held by pointer so that it can be destroyed while the statement, declared after it, is still
    // alive.
    auto transaction = std::make_unique<db::Transaction>(connection);
    transaction->start();
    db::Statement query(connection, *transaction);
    query.setSql("SELECT ID FROM SAMPLE");
    query.execute();
    transaction.reset();  // rolls back and closes the cursor
    EXPECT_FALSE(query.isOpen());
    EXPECT_TRUE(query.eof());
}

TEST_F(TransactionTest, APreparedStatementOutlivesTheTransactionItWasPreparedIn) {
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    // Making the statement and giving it its text need no active transaction; prepare does.
    db::Statement query(connection, transaction);
    query.setSql("SELECT TXT FROM SAMPLE WHERE ID = :ID");
    EXPECT_THROW(query.prepare(), db::EIBClientError);  // the server prepares inside a transaction
    transaction.start();
    query.prepare();
    transaction.commit();
    // Both executions run in transactions other than the one the statement was prepared in.
    for (const int id : {1, 2}) {
        transaction.start();
        query.param("ID").setInteger(id);
        query.execute();
        EXPECT_EQ(query.field("TXT").asText(), id == 1 ? "one" : "two");
        transaction.commit();
    }
    // One execution for each ID; neither the failed nor the successful prepare is counted.
    EXPECT_EQ(query.executionCount(), 2u);
}

TEST_F(TransactionTest, TheDestructorRollsBack) {
    db::Connection& connection = connect(path);
    {
        // The scope ends with the transaction still active. The statement goes first, then the
        // transaction, and the row with ID 3 goes with it.
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement insert(connection, transaction);
        insert.setSql("INSERT INTO SAMPLE (ID) VALUES (3)");
        insert.execute();
    }
    EXPECT_EQ(countRows(connection), 2);
}

TEST_F(TransactionTest, MisuseIsAClientError) {
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    EXPECT_FALSE(transaction.isActive());
    EXPECT_THROW(transaction.commit(), db::EIBClientError);
    EXPECT_THROW(transaction.rollback(), db::EIBClientError);
    transaction.start();
    EXPECT_THROW(transaction.start(), db::EIBClientError);
    // Succeeds because the refused second start left the first one active.
    transaction.rollback();

    // Never opened. A transaction may be made on such a connection, and only its start fails.
    db::Connection closed;
    db::Transaction unconnected(closed);
    EXPECT_THROW(unconnected.start(), db::EIBClientError);
}

TEST_F(TransactionTest, SnapshotNoWaitFailsAtOnceOnALockConflict) {
    // Two connections used by one thread: holder cannot commit before the conflicting update
    // returns, so an update that waited for the lock would keep the test from ever releasing it.
    db::Connection& first = connect(path);
    db::Connection& second = connect(path);
    db::Transaction holder(first);  // server defaults: it would wait, so it takes the lock first
    holder.start();
    db::Statement update(first, holder);
    update.setSql("UPDATE SAMPLE SET TXT = 'first' WHERE ID = 1");
    update.execute();

    db::Transaction noWait(second, db::TransactionKind::SnapshotNoWait);
    EXPECT_EQ(noWait.kind(), db::TransactionKind::SnapshotNoWait);
    noWait.start();
    db::Statement conflicting(second, noWait);
    conflicting.setSql("UPDATE SAMPLE SET TXT = 'second' WHERE ID = 1");
    const auto started = std::chrono::steady_clock::now();
    try {
        conflicting.execute();
        FAIL() << "no lock conflict";
    } catch (const db::EIBInterBaseError& e) {
        // A generous bound, there only to tell an immediate failure from a wait.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_NE(e.message().find("update conflicts with concurrent update"), std::string::npos)
            << e.message();
        EXPECT_EQ(e.sqlCode(), -913);
        EXPECT_EQ(e.ibErrorCode(), 335544336L);  // isc_deadlock
        EXPECT_EQ(e.sqlState(), "40001");
        // The error carries the text of the statement that failed, not of the one holding the
        // lock.
        EXPECT_EQ(e.sql(), "UPDATE SAMPLE SET TXT = 'second' WHERE ID = 1");
    }
    noWait.rollback();
    holder.commit();
}

TEST_F(TransactionTest, SnapshotKeepsItsViewOfTheData) {
    db::Connection& reader = connect(path);
    db::Connection& writer = connect(path);
    for (const auto kind : {db::TransactionKind::ServerDefaults, db::TransactionKind::SnapshotNoWait}) {
        SCOPED_TRACE(kind == db::TransactionKind::ServerDefaults ? "defaults" : "no wait");
        db::Transaction snapshot(reader, kind);
        snapshot.start();
        db::Statement count(reader, snapshot);
        count.setSql("SELECT COUNT(*) AS N FROM SAMPLE");
        count.execute();
        // Read anew in each round because the inserted rows stay: the first round sees 2 and adds
        // ID 3, the second sees 3 and adds ID 4.
        const int before = count.field("N").asInteger();
        testsupport::executeSql(path, {"INSERT INTO SAMPLE (ID) VALUES (" + std::to_string(before + 1) + ")"});
        // A second execution in the same transaction must still give the old count, so the view
        // belongs to the transaction and not to one execution.
        count.execute();
        EXPECT_EQ(count.field("N").asInteger(), before);
        snapshot.commit();
        // A new transaction on the other connection sees the row, which proves that the insert was
        // committed and that the snapshot was hiding it.
        EXPECT_EQ(countRows(writer), before + 1);
    }
}

TEST_F(TransactionTest, ClosingTheConnectionEndsItsTransactions) {
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement query(connection, transaction);
    query.setSql("SELECT ID FROM SAMPLE");
    query.execute();
    // Closes with a transaction active and a cursor open. Both objects outlive this and must
    // report that they have ended.
    connection.close();
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(transaction.isActive());
    EXPECT_FALSE(query.isOpen());
}

}  // namespace

namespace {

// The read-only switch of the process: transactions of both kinds read, and the server refuses
// any write, until it is switched off again.
TEST_F(TransactionTest, ReadOnlyModeReadsAndTheServerRefusesEveryWrite) {
    db::Connection& connection = connect(path);
    for (const db::TransactionKind kind :
         {db::TransactionKind::ServerDefaults, db::TransactionKind::SnapshotNoWait}) {
        db::setReadOnlyTransactions(true);
        {
            db::Transaction transaction(connection, kind);
            transaction.start();
            db::Statement insert(connection, transaction);
            insert.setSql("INSERT INTO SAMPLE (ID, TXT) VALUES (3, 'three')");
            // The error type is that of the server; misuse caught by the layer itself would be an
            // EIBClientError.
            EXPECT_THROW(insert.execute(), db::EIBInterBaseError);
            // The refused insert fails alone: the transaction is still active and can be
            // committed.
            transaction.commit();
        }
        // Runs with the switch still on, so it also shows that reading works in this mode.
        EXPECT_EQ(countRows(connection), 2);
        // The switch holds for the whole process, so leaving it on would make the insert below
        // fail and would reach later tests.
        db::setReadOnlyTransactions(false);

        db::Transaction transaction(connection, kind);
        transaction.start();
        db::Statement insert(connection, transaction);
        insert.setSql("INSERT INTO SAMPLE (ID, TXT) VALUES (3, 'three')");
        EXPECT_NO_THROW(insert.execute());
        // Rolled back so that the next round again finds two rows and ID 3 unused.
        transaction.rollback();
    }
}

}  // namespace
