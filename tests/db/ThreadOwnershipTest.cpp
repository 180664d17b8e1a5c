// Statements and transactions serve the one thread that owns them: the one that made them, or the
// one they were handed to (release, adopt). Where the check is compiled in (NDEBUG not defined),
// any other use ends the process at once: death tests against a real embedded database.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "TestDatabases.h"
#include "db/BatchInsert.h"
#include "db/BatchLookup.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

#ifdef NDEBUG
// With NDEBUG defined the death tests skip themselves, as no check would end the process. The
// hand-over test runs in either build, since it makes only permitted uses.
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

// Shared tail of the expected messages. A case puts "db::" and the operation in front, so
// "Statement::eof" becomes "db::Statement::eof: used by a thread that does not own it".
const char* const kNotOwner = ": used by a thread that does not own it";

// Each test gets a three-row SAMPLE table and one connection. The test's own thread and its helper
// threads both work through that connection; what changes owner is the statements, batches and
// transactions made on it.
class ThreadOwnershipTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        path = createDb("user", "owners.fdb");
        testsupport::executeSql(path, {"CREATE TABLE SAMPLE (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(10))",
                                       "INSERT INTO SAMPLE VALUES (1, 'one')",
                                       "INSERT INTO SAMPLE VALUES (2, 'two')",
                                       "INSERT INTO SAMPLE VALUES (3, 'three')"});
        connection = &connect(path);
    }

    // Joins before it returns, so the two threads never run at the same time: the caller sees
    // whatever work wrote through its captures, without a lock. An exception that left work would
    // end the process through std::terminate.
    static void onAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

    std::string path;
    // Borrowed from connect; nothing in this class deletes it.
    db::Connection* connection = nullptr;
};

TEST_F(ThreadOwnershipTest, UseByAThreadThatDoesNotOwnTheObjectEndsTheProcess) {
    if (!kChecked) GTEST_SKIP() << "checked only where NDEBUG is not defined";
    // Made, started and opened by a thread that has ended: never the test's own thread's.
    std::unique_ptr<db::Transaction> transaction;
    // Declared after the transaction, so the statement and the batches built on it are destroyed
    // before it.
    std::unique_ptr<db::Statement> query;
    std::unique_ptr<db::BatchLookup> lookup;
    std::unique_ptr<db::BatchInsert> insert;
    onAnotherThread([&] {
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
        query = std::make_unique<db::Statement>(*connection, *transaction);
        query->setSql("SELECT ID, TXT FROM SAMPLE ORDER BY ID");
        query->execute();
        lookup = std::make_unique<db::BatchLookup>(*connection, *transaction, "SAMPLE",
                                                   std::vector<std::string>{"ID"},
                                                   std::vector<std::string>{"TXT"});
        insert = std::make_unique<db::BatchInsert>(*connection, *transaction, "SAMPLE",
                                                   std::vector<std::string>{"ID", "TXT"}, 2);
    });
    struct Case {
        const char* operation;  // a pattern
        std::function<void()> use;
    };
    // EXPECT_DEATH takes a regular expression, hence the escaped parentheses and dot. The two
    // batch cases accept any Statement method name, because the message comes from a statement the
    // batch uses and not from the batch.
    const Case cases[] = {
        {"Statement::setSql", [&] { query->setSql("SELECT 1 FROM RDB$DATABASE"); }},
        {"Statement::execute", [&] { query->execute(); }},
        {"Statement::eof", [&] { (void)query->eof(); }},
        {"Statement::next", [&] { query->next(); }},
        {"Statement::field\\(\\)\\.asText", [&] { (void)query->field(1u).asText(); }},
        {"Statement::close", [&] { query->close(); }},
        {"Statement::[A-Za-z]+", [&] { lookup->run({"1"}, [](std::size_t, auto) {}); }},
        {"Statement::[A-Za-z]+", [&] { insert->execute(1); }},
        {"Transaction::isActive", [&] { (void)transaction->isActive(); }},
        {"Transaction::commit", [&] { transaction->commit(); }},
        {"Transaction::rollback", [&] { transaction->rollback(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // The use runs in a child process and only its error output is matched. The parent's
        // objects keep their state, so the cases after close, commit and rollback still start from
        // an open cursor and an active transaction.
        EXPECT_DEATH(c.use(), std::string("db::") + c.operation + kNotOwner);
    }
}

TEST_F(ThreadOwnershipTest, AReleasedObjectServesNoThreadAndOnlyAReleasedOneIsAdopted) {
    if (!kChecked) GTEST_SKIP() << "checked only where NDEBUG is not defined";
    db::Transaction transaction(*connection);
    transaction.start();
    db::Statement query(*connection, transaction);
    query.setSql("SELECT ID FROM SAMPLE");
    struct Case {
        const char* what;
        std::function<void()> steps;
        // The whole message, because adopting an owned object has a text of its own, while using
        // or releasing a released one gets the usual text about the owner.
        std::string message;
    };
    // A release or adopt made in the child of a death test never reaches the parent, so each list
    // of steps begins with objects this thread owns. In "adopted twice" the first adopt is
    // permitted and only the second one fails.
    const Case cases[] = {
        {"a statement adopted by its owner", [&] { query.adopt(); },
         "db::Statement::adopt: adopted without being released"},
        {"a transaction adopted by its owner", [&] { transaction.adopt(); },
         "db::Transaction::adopt: adopted without being released"},
        {"a statement adopted twice", [&] { query.release(); query.adopt(); query.adopt(); },
         "db::Statement::adopt: adopted without being released"},
        {"a statement used once released",
         [&] { query.release(); query.execute(); },
         std::string("db::Statement::execute") + kNotOwner},
        {"a statement released twice", [&] { query.release(); query.release(); },
         std::string("db::Statement::release") + kNotOwner},
        {"a transaction used once released", [&] { transaction.release(); transaction.commit(); },
         std::string("db::Transaction::commit") + kNotOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.steps(), c.message);
    }
}

// The way every reader of the program takes its statement: opened by the owner, read on and
// executed again by another thread, given back and closed by the owner's commit.
TEST_F(ThreadOwnershipTest, HandedOverObjectsServeTheThreadThatAdoptedThem) {
    db::Transaction transaction(*connection);
    transaction.start();
    db::Statement query(*connection, transaction);
    query.setSql("SELECT TXT FROM SAMPLE WHERE ID >= :FROM ORDER BY ID");
    query.param("FROM").setInteger(1);
    query.execute();
    ASSERT_EQ(query.field("TXT").asText(), "one");
    db::BatchLookup lookup(*connection, transaction, "SAMPLE", {"ID"}, {"TXT"});

    // The transaction is not released: the other thread works in it only through the statement and
    // the lookup, and its owner keeps it for the commit.
    query.release();
    lookup.release();
    std::vector<std::string> read;
    onAnotherThread([&] {
        query.adopt();
        lookup.adopt();
        // Starts with next because the owner has already read "one" from the current row. The loop
        // therefore collects "two" and "three".
        for (query.next(); !query.eof(); query.next()) read.push_back(query.field("TXT").asText());
        // The key is the position in the list given to run, not the ID: for {"3", "1"} the row of
        // ID 3 arrives with 0 and that of ID 1 with 1.
        lookup.run({"3", "1"}, [&](std::size_t key, std::span<const unsigned char> row) {
            const db::Statement& statement = lookup.statement();
            // The row comes as bare bytes, so the column index has to be taken from the same
            // statement that describes the row to db::Column.
            const auto txt = static_cast<unsigned>(statement.fieldIndex("TXT"));
            read.push_back(std::to_string(key) + ":" +
                           db::Column(statement, txt, row.data()).asText());
        });
        // The new execution starts at ID 2, so the owner later finds the cursor on "two" without
        // executing anything itself.
        query.param("FROM").setInteger(2);
        query.execute();  // left open for the owner
        query.release();
        lookup.release();
    });
    query.adopt();
    lookup.adopt();
    EXPECT_EQ(read, (std::vector<std::string>{"two", "three", "0:three", "1:one"}));
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.field("TXT").asText(), "two");
    // Permitted although the other thread opened the cursor, because the statement was adopted
    // back first.
    transaction.commit();
    EXPECT_FALSE(query.isOpen());

    // A transaction can be handed over while inactive, started by the other thread and still be
    // active when it comes back.
    transaction.release();
    onAnotherThread([&] {
        transaction.adopt();
        transaction.start();
        transaction.release();
    });
    transaction.adopt();
    EXPECT_TRUE(transaction.isActive());
}

TEST_F(ThreadOwnershipTest, EndingATransactionUnderAnotherThreadsCursorEndsTheProcess) {
    if (!kChecked) GTEST_SKIP() << "checked only where NDEBUG is not defined";
    db::Transaction transaction(*connection);
    transaction.start();
    // Another thread's statement with no cursor open stands in nobody's way.
    db::Statement closed(*connection, transaction);
    closed.setSql("SELECT ID FROM SAMPLE");
    closed.release();
    onAnotherThread([&] {
        closed.adopt();
        closed.execute();
        closed.close();
    });
    db::Statement mine(*connection, transaction);
    mine.setSql("SELECT ID FROM SAMPLE");
    mine.execute();
    // Passes with two statements attached: the open cursor of this thread's own statement is no
    // obstacle, and the other thread's statement has none open.
    transaction.commit();
    transaction.start();

    db::Statement reading(*connection, transaction);
    reading.setSql("SELECT ID FROM SAMPLE ORDER BY ID");
    reading.execute();
    reading.release();
    onAnotherThread([&] {
        // Not released again, so the ended thread stays the owner while the cursor is open, which
        // is the state commit and rollback must refuse.
        reading.adopt();
        reading.next();
    });
    mine.execute();
    // The commit dies in the child only, so the rollback below meets the same active transaction
    // and open cursors.
    EXPECT_DEATH(transaction.commit(),
                 "db::Transaction::commit: a cursor of a statement another thread owns is open");
    EXPECT_DEATH(transaction.rollback(),
                 "db::Transaction::rollback: a cursor of a statement another thread owns is open");
}

}  // namespace
