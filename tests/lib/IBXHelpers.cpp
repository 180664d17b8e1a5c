/*
 * Checks helpers that turn empty values into SQL nulls, read null dates as zero and draw generator
 * values, all against a database. The setter tests share one route: a value is bound to a
 * parameter cast to a chosen SQL type and read back from the result, so they judge what the server
 * received. The generator tests compare successive draws, and afterwards count the transactions of
 * the attachment to show that none was left open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "IBXHelpers.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

namespace {

// The generator tests need LOGREPORTPLIMT_ID to exist in the database that createDb makes.
class IBXHelpersTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override
    {
        path = createDb("brevan", "brevan.fdb");
        connection = &connect(path);
    }

    // What the server receives when the accessor binds a parameter of the given SQL type.
    struct Received {
        bool isNull;
        std::string text;
        // Days since 1899-12-30 for DATE and TIMESTAMP, 0 for VARCHAR, and the plain value for
        // other types.
        double number;
    };
    Received bind(const std::string& sqlType, const std::function<void(db::Param&)>& set)
    {
        db::Transaction transaction(*connection);
        db::Statement statement(*connection, transaction);
        // The cast decides the type of the parameter and of the result, and sqlType enters the
        // text as it is. RDB$DATABASE has one row, so one execution gives one value.
        statement.setSql("SELECT CAST(:P AS " + sqlType + ") AS V FROM RDB$DATABASE");
        set(statement.param("P"));
        // The parameter is already filled by now; only the execution needs the active transaction.
        transaction.start();
        statement.execute();
        const db::Column v = statement.field("V");
        const bool isText = sqlType.starts_with("VARCHAR");
        const bool isDate = sqlType == "DATE" || sqlType == "TIMESTAMP";
        // Taken before close, while the cursor still stands on the row. Text is never asked for a
        // number, since "abc" has none.
        Received received{v.isNull(), v.asText(),
                          isText ? 0 : isDate ? v.asDateTime() : v.asDouble()};
        statement.close();
        transaction.rollback();
        return received;
    }

    // Transactions of this attachment, the one asking included.
    int activeTransactions()
    {
        db::Transaction transaction(*connection);
        db::Statement statement(*connection, transaction);
        statement.setSql(
            "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        transaction.start();
        statement.execute();
        // The count has no alias, so it is read by position.
        const int count = statement.field(0u).asInteger();
        statement.close();
        transaction.rollback();
        return count;
    }

    std::string path;
    db::Connection* connection = nullptr;
};

TEST_F(IBXHelpersTest, SetAsStringOrNull)
{
    // Only the empty string becomes null; a single blank is kept and not trimmed.
    EXPECT_TRUE(bind("VARCHAR(10)", [](db::Param& p) { SetAsStringOrNull(p, ""); }).isNull);
    const auto blank = bind("VARCHAR(10)", [](db::Param& p) { SetAsStringOrNull(p, " "); });
    EXPECT_FALSE(blank.isNull);
    EXPECT_EQ(blank.text, " ");
    EXPECT_EQ(bind("VARCHAR(10)", [](db::Param& p) { SetAsStringOrNull(p, "abc"); }).text, "abc");
}

TEST_F(IBXHelpersTest, SetAsIntegerOrNull)
{
    struct Case {
        std::int32_t value;
        bool zeroIsNull;
        bool isNull;
    };
    // Zero becomes null only when zeroIsNull is set. Negative values, down to the smallest one,
    // are stored, so the helper may not test for "greater than zero".
    const Case cases[] = {{0, true, true}, {0, false, false}, {5, true, false},
                          {-1, true, false}, {std::numeric_limits<std::int32_t>::min(), true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.zeroIsNull ? " zeroIsNull" : ""));
        const auto r = bind("INTEGER", [&](db::Param& p) { SetAsIntegerOrNull(p, c.value, c.zeroIsNull); });
        EXPECT_EQ(r.isNull, c.isNull);
        if (!c.isNull) {
            EXPECT_EQ(r.number, c.value);
        }
    }
}

TEST_F(IBXHelpersTest, SetAsDoubleOrNull)
{
    struct Case {
        double value;
        bool zeroIsNull;
        bool isNull;
    };
    // With zeroIsNull the tolerance includes its bound: 1e-12 and -1e-12 become null, 1.1e-12 does
    // not. NaN becomes null too. Without the flag even 1e-12 is stored unchanged.
    const Case cases[] = {
        {0, true, true},           {1e-12, true, true},     {-1e-12, true, true},
        {1.1e-12, true, false},    {-1.1e-12, true, false}, {std::nan(""), true, true},
        {2.5, true, false},        {0, false, false},       {1e-12, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value) + (c.zeroIsNull ? " zeroIsNull" : ""));
        const auto r = bind("DOUBLE PRECISION",
                            [&](db::Param& p) { SetAsDoubleOrNull(p, c.value, c.zeroIsNull); });
        EXPECT_EQ(r.isNull, c.isNull);
        if (!c.isNull) {
            EXPECT_EQ(r.number, c.value);
        }
    }
}

TEST_F(IBXHelpersTest, SetAsDateOrNullBindsTheDayOnly)
{
    const double day = platform::encodeDate(2024, 3, 15);
    struct Case {
        double value;
        bool isNull;
        double stored;
    };
    // Null is decided before the time is cut off, so 1e-9 is not null and binds day 0. The cut
    // goes towards zero: -1.25 means day -1 at 06:00 and is stored as -1, where rounding down
    // would give -2.
    const Case cases[] = {
        {0, true, 0},
        {0.5, false, 0},         // noon of 1899-12-30
        {1e-9, false, 0},        // however small
        {day + 0.75, false, day},
        {-1.25, false, -1},      // 1899-12-29 06:00
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        const auto r = bind("DATE", [&](db::Param& p) { SetAsDateOrNull(p, c.value); });
        EXPECT_EQ(r.isNull, c.isNull);
        // Checked for the null case as well: a null date reads back as 0.
        EXPECT_EQ(r.number, c.stored);
    }
}

TEST_F(IBXHelpersTest, SetAsDateTimeOrNullKeepsTheTime)
{
    EXPECT_TRUE(bind("TIMESTAMP", [](db::Param& p) { SetAsDateTimeOrNull(p, 0); }).isNull);
    const double value = platform::encodeDate(2024, 3, 15) + 0.75;
    const auto r = bind("TIMESTAMP", [&](db::Param& p) { SetAsDateTimeOrNull(p, value); });
    EXPECT_FALSE(r.isNull);
    // The server keeps a TIMESTAMP in ten-thousandths of a second, so an exact match cannot be
    // expected. The tolerance of 1e-9 days is about 0.09 milliseconds.
    EXPECT_NEAR(r.number, value, 1e-9);
    const auto noon = bind("TIMESTAMP", [](db::Param& p) { SetAsDateTimeOrNull(p, 0.5); });
    EXPECT_FALSE(noon.isNull);
    EXPECT_NEAR(noon.number, 0.5, 1e-9);
}

TEST_F(IBXHelpersTest, GetAsDateOrZero)
{
    db::Transaction transaction(*connection);
    db::Statement statement(*connection, transaction);
    statement.setSql(
        "SELECT CAST(NULL AS DATE) AS ND, CAST(NULL AS TIMESTAMP) AS NT, "
        "CAST('2024-03-15' AS DATE) AS D, CAST('2024-03-15 18:00:00' AS TIMESTAMP) AS T "
        "FROM RDB$DATABASE");
    transaction.start();
    statement.execute();
    const double day = platform::encodeDate(2024, 3, 15);
    // Both getters must agree on every column. Even the date getter keeps the 18:00 of T, which is
    // 0.75 of a day.
    for (auto get : {&GetAsDateOrZero, &GetAsDateTimeOrZero}) {
        EXPECT_EQ(get(statement.field("ND")), 0);
        EXPECT_EQ(get(statement.field("NT")), 0);
        EXPECT_EQ(get(statement.field("D")), day);
        EXPECT_NEAR(get(statement.field("T")), day + 0.75, 1e-9);
    }
    statement.close();
    transaction.rollback();
}

TEST_F(IBXHelpersTest, GeneratorAdvancesAndIncrementZeroReads)
{
    // The generator may stand anywhere at the start, so the expectations are relative to this
    // first draw.
    const std::int32_t first = GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 1);
    EXPECT_EQ(GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 1), first + 1);
    EXPECT_EQ(GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 0), first + 1);
    EXPECT_EQ(GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 0), first + 1);

    // Another attachment draws in between: never the same value twice.
    db::Connection& other = connect(path);
    EXPECT_EQ(GetGeneratorValue(other, "LOGREPORTPLIMT_ID", 1), first + 2);
    // The draw of the other attachment counts: from first + 2, a step of 5 gives first + 7.
    EXPECT_EQ(GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 5), first + 7);
    // The 1 is the asking transaction itself, so each draw on this connection ended its own.
    EXPECT_EQ(activeTransactions(), 1);
}

TEST_F(IBXHelpersTest, GeneratorOutsideThe32BitRangeFails)
{
    // One below the largest 32-bit value: the next draw gives 2147483647 and is still returned,
    // the one after would be 2147483648 and must fail.
    testsupport::executeSql(path, {"SET GENERATOR LOGREPORTPLIMT_ID TO 2147483646"});
    EXPECT_EQ(GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 1), 2147483647);
    try {
        GetGeneratorValue(*connection, "LOGREPORTPLIMT_ID", 1);
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        // The class name tells this range error from a database error, which the server would have
        // raised.
        EXPECT_STREQ(e.className(), "Exception");
        EXPECT_EQ(e.message(), "Valore del generatore \"LOGREPORTPLIMT_ID\" fuori intervallo");
    }
    // The transaction must also be ended when the value is refused.
    EXPECT_EQ(activeTransactions(), 1);
}

TEST_F(IBXHelpersTest, GeneratorErrorLeavesNoTransaction)
{
    // Here the server reports the error during the draw, and the helper must still end its
    // transaction before the exception reaches the caller.
    EXPECT_THROW(GetGeneratorValue(*connection, "NO_SUCH_GENERATOR", 1), db::EIBInterBaseError);
    EXPECT_EQ(activeTransactions(), 1);
}

}  // namespace
