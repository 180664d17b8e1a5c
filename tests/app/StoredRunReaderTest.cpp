// The stored run read ahead from a thread of its own must hand the comparison what reading the
// statement in turn gives: the same rows in order, the end, and a failure at the same row.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/LogReportPlimData.h"
#include "platform/ReadAhead.h"
#include "history/StoredRunReader.h"
#include "TestDatabases.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

constexpr int kRows = 25;

class StoredRunReaderTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        const std::string path = createDb("brevan", "brevan.fdb");
        testsupport::executeSql(
            path, {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " +
                       std::to_string(kRows) +
                       ") DO BEGIN INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, "
                       "NR_DOCUMENTO) VALUES (7, :I, 'DOC ' || :I); I = I + 1; END END"});
        connection = &connect(path);
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
    }

    // The run's rows; from `failing` on, each fetch fails (a division by zero).
    std::unique_ptr<db::Statement> stored(int failing = 0) {
        auto statement = std::make_unique<db::Statement>(*connection, *transaction);
        statement->setSql(
            "SELECT R.*, 1 / (R.NRIGA - " + std::to_string(failing) +
            ") AS BOOM FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = 7 ORDER BY R.NRIGA");
        statement->execute();
        return statement;
    }

    // "NRIGA|NR_DOCUMENTO" of each row taken, "end" for false, "error" for a throw; calls
    // take() up to `calls` times.
    static std::vector<std::string> trace(const std::function<bool(TLogReportPlimRData&)>& take,
                                          int calls) {
        std::vector<std::string> seen;
        TLogReportPlimRData row;
        for (int i = 0; i < calls; ++i) {
            try {
                seen.push_back(take(row) ? std::to_string(row.NRiga()) + "|" + row.NrDocumento()
                                         : "end");
            } catch (const std::exception&) {
                seen.push_back("error");
                break;
            }
        }
        return seen;
    }

    // The same statement read in turn, as the comparison reads it without the reader.
    std::vector<std::string> inTurn(int failing, int calls) {
        std::unique_ptr<db::Statement> statement = stored(failing);
        auto seen = trace(
            [&](TLogReportPlimRData& row) {
                if (statement->eof()) return false;
                row.Assign(*statement);
                statement->next();
                return true;
            },
            calls);
        statement.reset();
        return seen;
    }

    std::vector<std::string> readAhead(int failing, int calls, std::size_t ahead) {
        StoredRunReader reader(stored(failing), ahead);
        return trace([&](TLogReportPlimRData& row) { return reader.take(row); }, calls);
    }

    db::Connection* connection = nullptr;
    std::unique_ptr<db::Transaction> transaction;
};

TEST_F(StoredRunReaderTest, GivesWhatReadingInTurnGives) {
    const struct {
        const char* what;
        int failing;  // 0: none (NRIGA starts at 1)
        int calls;
        std::size_t ahead;
    } cases[] = {
        {"every row, then the end twice", 0, kRows + 2, 4},
        {"fewer rows ahead than one", 0, kRows + 1, 1},
        {"the fetch of row 9 fails", 9, kRows, 4},
        {"the fetch of the second row fails", 2, kRows, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = inTurn(c.failing, c.calls);
        EXPECT_EQ(readAhead(c.failing, c.calls, c.ahead), expected);
        EXPECT_EQ(expected.back(), c.failing == 0 ? "end" : "error");
    }
    transaction->commit();
}

// The comparison may stop before the stored run's end: the reader then stops, waiting for
// nothing, and leaves no cursor open in the transaction.
TEST_F(StoredRunReaderTest, StopsWhereverTheComparisonStops) {
    for (const int taken : {0, 3, kRows}) {
        SCOPED_TRACE(taken);
        StoredRunReader reader(stored(), 2);
        TLogReportPlimRData row;
        for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader.take(row));
    }
    transaction->commit();
}

// The window's parcels are read ahead only as far as the window allows: the connection is the
// lookups' while the window's keys are fetched. Each row's move to the next comes with it.
TEST_F(StoredRunReaderTest, ReadsNoFurtherThanAllowed) {
    std::unique_ptr<db::Statement> statement = stored();
    db::Statement& rows = *statement;
    std::vector<std::string> seen;
    std::atomic<int> moves{0};  // the statement is the reader's: counted as it moves
    rows.release();
    {
        ReadAhead<TLogReportPlimRData> ahead(
            ReadAhead<TLogReportPlimRData>::Source{
                [&] { return rows.eof(); }, [&](TLogReportPlimRData& row) { row.Assign(rows); },
                [&] {
                    rows.next();
                    ++moves;
                },
                [&] { rows.adopt(); }, [&] { rows.release(); }},
            3, false);
        const auto takeSome = [&](int count) {
            TLogReportPlimRData row;
            for (int i = 0; i < count; ++i)
                seen.push_back(ahead.take(row) ? std::to_string(row.NRiga()) : "end");
        };
        takeSome(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(moves.load(), 3) << "three rows read, and the move to the fourth";
        ahead.allow(kRows);
        takeSome(kRows - 2);  // the rest and the end
    }
    rows.adopt();
    std::vector<std::string> expected;
    for (int i = 1; i <= kRows; ++i) expected.push_back(std::to_string(i));
    expected.push_back("end");
    EXPECT_EQ(seen, expected);
    statement.reset();
    transaction->commit();
}

}  // namespace
