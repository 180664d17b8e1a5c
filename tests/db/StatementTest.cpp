// Statements against a real embedded database: named parameters, NULLs, every read conversion,
// blobs, dates, the code page, re-execution.

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "TestDatabases.h"
#include "db/Error.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

namespace {

// Gives each test its own SAMPLE table and a started transaction. Tests that write never commit;
// they read their rows back through the same transaction. The members here are destroyed before
// the base class's, so the transaction goes before anything the base holds.
class StatementTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override {
        path = createDb("user", "statements.fdb");
        // The table is made before the fixture's connection and transaction exist, so both start
        // with it in place. Only ID is required; the other columns accept NULL, which lets a test
        // fill just the ones it is about.
        testsupport::executeSql(path, {"CREATE TABLE SAMPLE (ID INTEGER NOT NULL PRIMARY KEY, "
                                       "TXT VARCHAR(10), FIX CHAR(5), SMALL SMALLINT, BIG BIGINT, "
                                       "NUM NUMERIC(9,2), DBL DOUBLE PRECISION, DT DATE, TS TIMESTAMP, "
                                       "MEMO BLOB SUB_TYPE TEXT, LONGTXT VARCHAR(2000))"});
        connection = &connect(path);
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
    }

    // Sets the text without executing it, so the caller can bind parameters first. The result
    // works on the fixture's connection and transaction and must not outlive them; as a local of a
    // test body it does not.
    std::unique_ptr<db::Statement> statement(const std::string& sql) {
        auto result = std::make_unique<db::Statement>(*connection, *transaction);
        result->setSql(sql);
        return result;
    }

    // A one-row query "SELECT <expression> AS V FROM RDB$DATABASE", on its row.
    std::unique_ptr<db::Statement> value(const std::string& expression) {
        auto result = statement("SELECT " + expression + " AS V FROM RDB$DATABASE");
        result->execute();
        return result;
    }

    // Every column but ID stays NULL. The statement is a temporary and is gone when the line ends.
    void insertSample(int id) {
        statement("INSERT INTO SAMPLE (ID) VALUES (" + std::to_string(id) + ")")->execute();
    }

    std::string path;
    // Not owned: it points at the connection that connect returned by reference, and nothing here
    // deletes it.
    db::Connection* connection = nullptr;
    std::unique_ptr<db::Transaction> transaction;
};

TEST_F(StatementTest, ARepeatedNameBindsEveryPlace) {
    auto query = statement("SELECT CAST(:X AS INTEGER) + CAST(:x AS INTEGER) AS S, CAST(:Y AS INTEGER) AS Y "
                           "FROM RDB$DATABASE WHERE CAST(:X AS INTEGER) > 0");
    // Four places but two parameters, because :X and :x are the same name.
    EXPECT_EQ(query->paramCount(), 2u);
    // One call fills three places: both summands and the WHERE condition. Were one summand left
    // unbound, S would be NULL; were the condition unbound, there would be no row at all.
    query->param("x").setInteger(20);
    query->param("Y").setInteger(1);
    query->execute();
    ASSERT_FALSE(query->eof());
    EXPECT_FALSE(query->field("S").isNull());
    EXPECT_EQ(query->field("S").asInteger(), 40);
}

TEST_F(StatementTest, AColonInALiteralAQuotedIdentifierOrACommentIsNoParameter) {
    // Each colon form that must be left alone appears once: literal, quoted identifier, block
    // comment and line comment. The line comment needs its \n, or it would swallow the FROM
    // clause.
    auto query = statement("SELECT ':NOT' AS \"A:B\" /* :C */, CAST(:V AS INTEGER) AS V -- :D\n"
                           "FROM RDB$DATABASE");
    EXPECT_EQ(query->paramCount(), 1u);
    EXPECT_FALSE(query->hasParam("NOT"));
    query->param("V").setInteger(3);
    query->execute();
    EXPECT_EQ(query->field("A:B").asText(), ":NOT");
    EXPECT_EQ(query->field("v").asInteger(), 3);
}

TEST_F(StatementTest, ParamCheckOffSendsExecuteBlockUnchanged) {
    auto block = std::make_unique<db::Statement>(*connection, *transaction);
    // Switched off before the text is set, so that :V reaches the server as the block's own
    // variable. Rewritten to "?" it would no longer name that variable.
    block->setParamCheck(false);
    block->setSql({"EXECUTE BLOCK RETURNS (N INTEGER) AS", "DECLARE VARIABLE V INTEGER = 5;", "BEGIN",
                   "  N = :V * 2; SUSPEND;", "  N = :V * 3; SUSPEND;", "END"});
    EXPECT_EQ(block->paramCount(), 0u);
    block->execute();
    // RETURNS with SUSPEND makes the block a row source with a cursor. Its two rows are 5 * 2 and
    // 5 * 3.
    EXPECT_TRUE(block->isOpen());
    EXPECT_EQ(block->field("N").asInteger(), 10);
    block->next();
    EXPECT_EQ(block->field("N").asInteger(), 15);
    block->next();
    EXPECT_TRUE(block->eof());

    auto procedural = std::make_unique<db::Statement>(*connection, *transaction);
    procedural->setParamCheck(false);
    procedural->setSql({"EXECUTE BLOCK AS", "DECLARE VARIABLE I INTEGER = 1;", "BEGIN",
                        "  WHILE (:I <= 3) DO BEGIN INSERT INTO SAMPLE (ID) VALUES (:I); I = :I + 1; END",
                        "END"});
    procedural->execute();
    // Without RETURNS there are no rows, hence no cursor, but the block has run: its loop inserted
    // the IDs 1 to 3, which the count below sees in the same transaction.
    EXPECT_FALSE(procedural->isOpen());
    EXPECT_EQ(value("(SELECT COUNT(*) FROM SAMPLE)")->field("V").asInteger(), 3);
}

TEST_F(StatementTest, UnknownNamesAreClientErrorsThatNameThem) {
    auto query = statement("SELECT 1 AS ONE FROM RDB$DATABASE WHERE 1 = :P");
    try {
        // The lookup itself throws, before anything is executed.
        query->param("Q");
        FAIL() << "no error";
    } catch (const db::EIBClientError& e) {
        EXPECT_EQ(e.message(), "Parameter \"Q\" not found");
    }
    // The failed lookup leaves the statement usable: it can still be bound and run.
    query->param("p").setInteger(1);
    query->execute();
    try {
        query->field("TWO");
        FAIL() << "no error";
    } catch (const db::EIBClientError& e) {
        EXPECT_EQ(e.message(), "Column \"TWO\" not found");
    }
    EXPECT_EQ(query->fieldIndex("one"), 0);
    // fieldIndex answers -1 for an unknown name where field throws, so it is the way to ask
    // whether a column exists.
    EXPECT_EQ(query->fieldIndex("TWO"), -1);
}

TEST_F(StatementTest, ColumnsAreFoundByAliasNotByField) {
    auto query = value("CAST(7 AS INTEGER)");
    EXPECT_EQ(query->field(0u).name(), "V");
    EXPECT_EQ(query->field("V").asInteger(), 7);
    // The server would call an unnamed CAST column "CAST"; once there is an alias, that name must
    // no longer find it.
    EXPECT_EQ(query->fieldIndex("CAST"), -1);
}

TEST_F(StatementTest, NullBindsAndReadsInEveryType) {
    // These names serve both as parameters of the insert and as columns of the query, so they must
    // match in the two texts.
    const std::array columns{"TXT", "FIX", "SMALL", "BIG", "NUM", "DBL", "DT", "TS", "MEMO"};
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT, FIX, SMALL, BIG, NUM, DBL, DT, TS, MEMO) "
                            "VALUES (:ID, :TXT, :FIX, :SMALL, :BIG, :NUM, :DBL, :DT, :TS, :MEMO)");
    insert->param("ID").setInteger(1);
    insert->execute();  // parameters never set are NULL
    // A value, then NULL again in the same place: the NULL keeps the previous type.
    insert->param("ID").setInteger(2);
    for (const char* name : columns)
        insert->param(name).setText("1");
    // The loop has just put the text "1" in every column, which is no date or timestamp, so these
    // two are replaced before executing.
    insert->param("DT").setDate(45000);
    insert->param("TS").setTimestamp(45000.5);
    insert->execute();
    insert->param("ID").setInteger(3);
    for (const char* name : columns)
        insert->param(name).clear();
    insert->execute();

    // Row 1 was never bound and row 3 was cleared after holding values; both must read alike. Row
    // 2 only gives the places a previous value and is left out.
    auto query = statement("SELECT * FROM SAMPLE WHERE ID IN (1, 3) ORDER BY ID");
    query->execute();
    for (int row = 0; row < 2; ++row) {
        ASSERT_FALSE(query->eof());
        for (const char* name : columns) {
            SCOPED_TRACE(std::string(name) + " of row " + std::to_string(row));
            const db::Column column = query->field(name);
            // Every read of a NULL gives the empty value of its type, even asInteger on a text
            // column, where an empty text would raise a conversion error. Only isNull tells a NULL
            // from a real 0 or "".
            EXPECT_TRUE(column.isNull());
            EXPECT_EQ(column.asText(), "");
            EXPECT_EQ(column.asInteger(), 0);
            EXPECT_EQ(column.asInt64(), 0);
            EXPECT_EQ(column.asDouble(), 0);
            EXPECT_EQ(column.asDateTime(), 0);
        }
        query->next();
    }
    EXPECT_TRUE(query->eof());
}

TEST_F(StatementTest, TheEmptyTextBindsTheEmptyTextNotNull) {
    // One parameter feeds a VARCHAR and a BLOB place, so the same empty text goes through both
    // ways of binding.
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT, MEMO) VALUES (1, :T, :T)");
    insert->param("T").setText("");
    insert->execute();
    auto query = statement("SELECT TXT, MEMO FROM SAMPLE");
    query->execute();
    // The isNull checks carry the test: asText returns "" for a NULL too.
    EXPECT_FALSE(query->field("TXT").isNull());
    EXPECT_FALSE(query->field("MEMO").isNull());
    EXPECT_EQ(query->field("TXT").asText(), "");
}

TEST_F(StatementTest, CharKeepsItsTrailingBlanks) {
    auto insert = statement("INSERT INTO SAMPLE (ID, FIX, TXT) VALUES (1, :F, :T)");
    insert->param("F").setText("ab");
    insert->param("T").setText("ab  ");
    insert->execute();
    auto query = statement("SELECT FIX, TXT FROM SAMPLE");
    query->execute();
    // CHAR(5) is padded to its full width, so "ab" comes back with three blanks. The VARCHAR
    // returns the two blanks it was given and no more, and the client trims neither.
    EXPECT_EQ(query->field("FIX").asText(), "ab   ");
    EXPECT_EQ(query->field("TXT").asText(), "ab  ");
}

TEST_F(StatementTest, TextBlobsBindAndReadWhole) {
    std::string longText;
    // Grows past 40000 bytes, more than a VARCHAR can hold, with an accented letter in every line
    // so that the code page conversion runs through the whole text.
    for (int i = 0; longText.size() < 40000; ++i)
        longText += "riga " + std::to_string(i) + " è\n";
    const std::array texts{std::string("breve è"), longText};
    auto insert = statement("INSERT INTO SAMPLE (ID, MEMO) VALUES (:ID, :MEMO)");
    auto query = statement("SELECT MEMO FROM SAMPLE WHERE ID = :ID");
    // Both statements are reused, short text first and long text second, so nothing sized for the
    // first may limit the next.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].size());
        insert->param("ID").setInteger(static_cast<std::int64_t>(i));
        insert->param("MEMO").setText(texts[i]);
        insert->execute();
        query->param("ID").setInteger(static_cast<std::int64_t>(i));
        query->execute();
        EXPECT_EQ(query->field("MEMO").asText(), texts[i]);
    }
    // Each "è" is one byte in the code page: the stored blob is shorter than the UTF-8 text.
    auto length = value("(SELECT OCTET_LENGTH(MEMO) FROM SAMPLE WHERE ID = 0)");
    // "breve è" has seven characters: eight bytes in UTF-8, seven as stored.
    EXPECT_EQ(length->field("V").asInteger(), 7);
}

TEST_F(StatementTest, TextIsStoredInTheCodePage) {
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT) VALUES (1, :T)");
    insert->param("T").setText("è");
    insert->execute();
    // Asks the server for length and code, because reading the text alone would also succeed if it
    // had been stored as UTF-8 and returned unchanged.
    auto query = statement("SELECT TXT, OCTET_LENGTH(TXT) AS BYTES, ASCII_VAL(TXT) AS CODE FROM SAMPLE");
    query->execute();
    EXPECT_EQ(query->field("BYTES").asInteger(), 1);
    EXPECT_EQ(query->field("CODE").asInteger(), 0xE8);
    EXPECT_EQ(query->field("TXT").asText(), "è");
}

TEST_F(StatementTest, TheServerReportsATooLongText) {
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT) VALUES (1, :T)");
    // Eleven characters for a VARCHAR(10). The client does not shorten or refuse the text; the
    // error comes from the server at execute.
    insert->param("T").setText("12345678901");
    try {
        insert->execute();
        FAIL() << "no error";
    } catch (const db::EIBInterBaseError& e) {
        EXPECT_NE(e.message().find("string right truncation"), std::string::npos) << e.message();
        // The error carries the text as the caller wrote it, with :T and not the "?" sent to the
        // server.
        EXPECT_EQ(e.sql(), "INSERT INTO SAMPLE (ID, TXT) VALUES (1, :T)");
        EXPECT_EQ(e.message().find("INSERT"), std::string::npos);
    }
    // Ten characters fit, "è" included: the limit counts the code page's bytes.
    insert->param("T").setText("123456789è");
    // The same statement runs again after its failure. In UTF-8 this text has eleven bytes, so a
    // limit applied before the conversion would reject it.
    EXPECT_NO_THROW(insert->execute());
}

TEST_F(StatementTest, AParameterChangesTypeAndLengthBetweenExecutions) {
    auto query = statement("SELECT CAST(:P AS VARCHAR(2000)) AS V FROM RDB$DATABASE");
    struct Step {
        // Takes the parameter itself, so each step can choose its own setter and thereby change
        // the bound type.
        std::function<void(db::Param&)> set;
        std::optional<std::string> expected;  // nullopt: NULL
    };
    const std::string longText(1500, 'x');
    // The order matters: each step follows one of another length or type. A short text after 1500
    // characters shows leftovers, a number after a text shows a stale type, and the empty text at
    // the end must not turn into NULL or keep the double.
    const std::array steps{
        Step{[](db::Param& p) { p.setText("a"); }, "a"},
        Step{[&](db::Param& p) { p.setText(longText); }, longText},
        Step{[](db::Param& p) { p.setText("b"); }, "b"},
        Step{[](db::Param& p) { p.setInteger(-42); }, "-42"},
        Step{[](db::Param& p) { p.clear(); }, std::nullopt},
        Step{[](db::Param& p) { p.setDouble(2.5); }, "2.500000000000000"},
        Step{[](db::Param& p) { p.setText(""); }, ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].set(query->param("P"));
        query->execute();
        // Checked apart from the text, since NULL and "" both read as "".
        EXPECT_EQ(query->field("V").isNull(), !steps[i].expected.has_value());
        if (steps[i].expected) {
            EXPECT_EQ(query->field("V").asText(), *steps[i].expected);
        }
    }
}

TEST_F(StatementTest, IntegerReads) {
    struct Case {
        const char* expression;
        std::int64_t expected;
        const char* error;  // the conversion error's message, or null
    };
    // Blanks around a number are accepted, but not within it, and a text without digits is an
    // error, unlike NULL. The result must fit in 32 bits: 2147483647 passes and 2147483648 fails,
    // also from a BIGINT column. Fractions round half away from zero, so 12.50 gives 13 and -12.50
    // gives -13, while a text "1.5" is refused. The error quotes the text as read, including the
    // padding of a CHAR.
    const std::array cases{
        Case{"CAST(NULL AS VARCHAR(10))", 0, nullptr},
        Case{"CAST(NULL AS INTEGER)", 0, nullptr},
        Case{"CAST('' AS VARCHAR(10))", 0, "'' is not a valid integer value"},
        Case{"CAST('   ' AS VARCHAR(10))", 0, "'   ' is not a valid integer value"},
        Case{"CAST('  42 ' AS VARCHAR(10))", 42, nullptr},
        Case{"CAST('-17' AS VARCHAR(10))", -17, nullptr},
        Case{"CAST('+5' AS VARCHAR(10))", 5, nullptr},
        Case{"CAST('- 5' AS VARCHAR(10))", 0, "'- 5' is not a valid integer value"},
        Case{"CAST('12a' AS VARCHAR(10))", 0, "'12a' is not a valid integer value"},
        Case{"CAST('12a' AS CHAR(5))", 0, "'12a  ' is not a valid integer value"},
        Case{"CAST(' 42' AS BLOB SUB_TYPE TEXT)", 42, nullptr},
        Case{"CAST('4x2' AS BLOB SUB_TYPE TEXT)", 0, "'4x2' is not a valid integer value"},
        Case{"CAST('1.5' AS VARCHAR(10))", 0, "'1.5' is not a valid integer value"},
        Case{"CAST('2147483647' AS VARCHAR(20))", 2147483647, nullptr},
        Case{"CAST('-2147483648' AS VARCHAR(20))", -2147483648LL, nullptr},
        Case{"CAST('2147483648' AS VARCHAR(20))", 0, "'2147483648' is not a valid integer value"},
        Case{"CAST('99999999999999999999' AS VARCHAR(30))", 0,
             "'99999999999999999999' is not a valid integer value"},
        Case{"CAST(32767 AS SMALLINT)", 32767, nullptr},
        Case{"CAST(-7 AS INTEGER)", -7, nullptr},
        Case{"CAST(2147483647 AS BIGINT)", 2147483647, nullptr},
        Case{"CAST(3000000000 AS BIGINT)", 0, "'3000000000' is not a valid integer value"},
        Case{"CAST(-3000000000 AS BIGINT)", 0, "'-3000000000' is not a valid integer value"},
        Case{"CAST(12.34 AS NUMERIC(9,2))", 12, nullptr},
        Case{"CAST(12.50 AS NUMERIC(9,2))", 13, nullptr},
        Case{"CAST(-12.50 AS NUMERIC(9,2))", -13, nullptr},
        Case{"CAST(-12.49 AS NUMERIC(9,2))", -12, nullptr},
        Case{"CAST(0.49 AS NUMERIC(18,2))", 0, nullptr},
        Case{"CAST(2.5 AS DOUBLE PRECISION)", 3, nullptr},
        Case{"CAST(-2.5 AS DOUBLE PRECISION)", -3, nullptr},
        Case{"CAST(1e10 AS DOUBLE PRECISION)", 0, "'10000000000' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Runs outside the try block: the expression must succeed on the server, and only the
        // client's conversion may fail.
        auto query = value(c.expression);
        if (c.error) {
            try {
                query->field("V").asInteger();
                // ADD_FAILURE lets the remaining cases run, where FAIL would leave the whole test.
                ADD_FAILURE() << "no error";
            } catch (const platform::EConvertError& e) {
                EXPECT_EQ(e.message(), c.error);
            }
        } else {
            EXPECT_EQ(query->field("V").asInteger(), c.expected);
        }
    }
}

TEST_F(StatementTest, Int64ReadsBeyond32Bits) {
    // The same value is an error for asInteger, so callers with large numbers must choose asInt64.
    EXPECT_EQ(value("CAST(3000000000 AS BIGINT)")->field("V").asInt64(), 3000000000LL);
    EXPECT_EQ(value("CAST('-9223372036854775808' AS VARCHAR(30))")->field("V").asInt64(),
              std::numeric_limits<std::int64_t>::min());
    // The lowest 64-bit value above is read exactly; this one is a single step past the highest,
    // 9223372036854775807, and must raise an error instead of wrapping round.
    EXPECT_THROW(value("CAST('9223372036854775808' AS VARCHAR(30))")->field("V").asInt64(),
                 platform::EConvertError);
}

TEST_F(StatementTest, DoubleReads) {
    struct Case {
        const char* expression;
        double expected;
        const char* error;
    };
    // Texts are read with a decimal point here, although asText writes numbers with a comma.
    // Blanks around the number are allowed; the empty text is an error while NULL gives 0.
    const std::array cases{
        Case{"CAST(NULL AS DOUBLE PRECISION)", 0, nullptr},
        Case{"CAST(1.25 AS DOUBLE PRECISION)", 1.25, nullptr},
        Case{"CAST(12.34 AS NUMERIC(9,2))", 12.34, nullptr},
        Case{"CAST(-7 AS SMALLINT)", -7, nullptr},
        Case{"CAST(' 1.5 ' AS VARCHAR(10))", 1.5, nullptr},
        Case{"CAST('abc' AS VARCHAR(10))", 0, "'abc' is not a valid floating point value"},
        Case{"CAST('' AS VARCHAR(10))", 0, "'' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        auto query = value(c.expression);
        if (c.error) {
            try {
                query->field("V").asDouble();
                ADD_FAILURE() << "no error";
            } catch (const platform::EConvertError& e) {
                EXPECT_EQ(e.message(), c.error);
            }
        } else {
            // Allows for the last bits, as a scaled column such as NUMERIC(9,2) holds 12.34 as a
            // decimal and the double is only its nearest value.
            EXPECT_DOUBLE_EQ(query->field("V").asDouble(), c.expected);
        }
    }
}

TEST_F(StatementTest, NumbersAndDatesReadAsText) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Numbers get a decimal comma and lose trailing zeros, so 12.50 reads "12,5" and 7.00 reads
    // "7". Dates are day first, and a timestamp at exactly midnight shows no time, which makes it
    // look the same as a date.
    const std::array cases{
        Case{"CAST(-42 AS INTEGER)", "-42"},
        Case{"CAST(3000000000 AS BIGINT)", "3000000000"},
        Case{"CAST(12.50 AS NUMERIC(9,2))", "12,5"},
        Case{"CAST(-0.05 AS NUMERIC(9,2))", "-0,05"},
        Case{"CAST(7.00 AS NUMERIC(9,2))", "7"},
        Case{"CAST(0.25 AS DOUBLE PRECISION)", "0,25"},
        Case{"CAST('2024-03-05' AS DATE)", "05/03/2024"},
        Case{"CAST('2024-03-05 14:05:09' AS TIMESTAMP)", "05/03/2024 14:05:09"},
        Case{"CAST('2024-03-05 00:00:00' AS TIMESTAMP)", "05/03/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(value(c.expression)->field("V").asText(), c.expected);
    }
}

TEST_F(StatementTest, DateGivesMidnightAndTimestampItsTime) {
    struct Case {
        const char* expression;
        double expected;
    };
    // The rows around 1899-12-30 pin the sign rule: 06:00 on the day before is -1.25, that day's
    // number with the time added to its size, and not -0.75.
    const std::array cases{
        Case{"CAST(CAST('2024-03-05 14:05:00' AS TIMESTAMP) AS DATE)", platform::encodeDate(2024, 3, 5)},
        Case{"CAST('2024-03-05 14:05:00' AS TIMESTAMP)", platform::encodeDate(2024, 3, 5) + (14 * 60 + 5) / 1440.0},
        Case{"CAST('1899-12-29' AS DATE)", -1},
        Case{"CAST('1899-12-29 06:00' AS TIMESTAMP)", -1.25},
        Case{"CAST('1899-12-30 00:00' AS TIMESTAMP)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // The tolerance of 1e-9 day is about 0.09 milliseconds, just under the server's tick of
        // 0.1, so a result one tick off fails.
        EXPECT_NEAR(value(c.expression)->field("V").asDateTime(), c.expected, 1e-9);
    }
}

TEST_F(StatementTest, DateParametersKeepTheDayAndTimestampsTheTime) {
    // Both parameters are cast to TIMESTAMP, so a time that setDate had let through would show up
    // in D.
    auto query = statement("SELECT CAST(:D AS TIMESTAMP) AS D, CAST(:T AS TIMESTAMP) AS T FROM RDB$DATABASE");
    struct Case {
        double value;
        double asDate;
    };
    const std::array cases{
        Case{platform::encodeDate(2024, 3, 5) + (14 * 60 + 5) / 1440.0, platform::encodeDate(2024, 3, 5)},
        Case{-1.25, -1},
        Case{0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The same value goes to both setters: -1.25 must come back as -1 from the date and
        // unchanged from the timestamp.
        query->param("D").setDate(c.value);
        query->param("T").setTimestamp(c.value);
        query->execute();
        EXPECT_NEAR(query->field("D").asDateTime(), c.asDate, 1e-9);
        EXPECT_NEAR(query->field("T").asDateTime(), c.value, 1e-9);
    }
}

TEST_F(StatementTest, PreparedOnceAndExecutedMany) {
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT, DBL) VALUES (:ID, :TXT, :DBL)");
    // The totals are shared by all statements, including those of the fixture and of earlier
    // tests, so only the differences from here on mean anything.
    const std::uint64_t before = db::Statement::totalExecutions();
    const std::uint64_t preparesBefore = db::Statement::totalPrepares();
    for (int i = 0; i < 200; ++i) {
        insert->param("ID").setInteger(i);
        // Lengths run from 0 to 9 and then fall back to 0; a changing text length must not cause a
        // new prepare.
        insert->param("TXT").setText(std::string(static_cast<std::size_t>(i % 10), 'x'));
        insert->param("DBL").setDouble(i / 4.0);
        insert->execute();
    }
    EXPECT_TRUE(insert->isPrepared());
    EXPECT_EQ(insert->executionCount(), 200u);
    EXPECT_EQ(db::Statement::totalExecutions() - before, 200u);
    // Read before the check query at the end, which needs a prepare of its own.
    EXPECT_EQ(db::Statement::totalPrepares() - preparesBefore, 1u);
    // Setting an equal text keeps the preparation, so callers may set the SQL before each run at
    // no cost. A different text drops it together with the old parameters.
    insert->setSql({"INSERT INTO SAMPLE (ID, TXT, DBL) VALUES (:ID, :TXT, :DBL)"});  // the same text
    EXPECT_TRUE(insert->isPrepared());
    insert->setSql("DELETE FROM SAMPLE WHERE ID = :ID");
    EXPECT_FALSE(insert->isPrepared());
    EXPECT_FALSE(insert->hasParam("TXT"));
    auto check = value("(SELECT SUM(CHAR_LENGTH(TXT)) FROM SAMPLE)");
    // Lengths 0 to 9 add up to 45, and 200 rows repeat them 20 times: 900 characters. A length
    // left over from the row before would change the sum.
    EXPECT_EQ(check->field("V").asInteger(), 20 * 45);
}

TEST_F(StatementTest, RecordCountCountsFetchedRows) {
    for (int id = 1; id <= 3; ++id)
        insertSample(id);
    auto query = statement("SELECT ID FROM SAMPLE WHERE ID >= :FROM ORDER BY ID");
    query->param("FROM").setInteger(1);
    query->execute();
    // execute already fetches the first row, so the count is 1 before any next and reaches the
    // full number only once all rows have been read. It cannot be used to size a result in
    // advance.
    EXPECT_EQ(query->recordCount(), 1);
    int seen = 0;
    while (!query->eof()) {
        EXPECT_EQ(query->field("ID").asInteger(), ++seen);
        query->next();
    }
    EXPECT_EQ(seen, 3);
    // The next that ran into the end added nothing.
    EXPECT_EQ(query->recordCount(), 3);
    query->next();  // past the end stays there
    EXPECT_TRUE(query->eof());

    // No ID reaches 4, so this run is empty: eof holds at once, and the count starts again from 0
    // instead of keeping the 3.
    query->param("FROM").setInteger(4);
    query->execute();  // still open: closed and opened again
    EXPECT_TRUE(query->eof());
    EXPECT_EQ(query->recordCount(), 0);
    // Without a current row a read is an error, not a NULL with its 0, so callers must test eof
    // first.
    EXPECT_THROW(query->field("ID").asInteger(), db::EIBClientError);
}

TEST_F(StatementTest, ReExecutesWhileOpenAndAfterClose) {
    for (int id = 1; id <= 2; ++id)
        insertSample(id);
    auto query = statement("SELECT ID FROM SAMPLE ORDER BY ID");
    query->execute();
    // Moves to the second row, so that the run below has to show it starts from the first again.
    query->next();
    EXPECT_EQ(query->field("ID").asInteger(), 2);
    query->execute();  // while open
    EXPECT_EQ(query->field("ID").asInteger(), 1);
    // The count restarts with each run and does not add up across them.
    EXPECT_EQ(query->recordCount(), 1);
    query->close();
    EXPECT_FALSE(query->isOpen());
    // A closed statement reports eof, so a loop over its rows simply does not run.
    EXPECT_TRUE(query->eof());
    EXPECT_NO_THROW(query->close());
    // close gives up the rows but not the statement: it runs again without setting the SQL anew.
    query->execute();  // after close
    EXPECT_TRUE(query->isOpen());
    EXPECT_EQ(query->field("ID").asInteger(), 1);
}

TEST_F(StatementTest, ASingletonResultHasOneRowWithoutACursor) {
    // RETURNING makes the insert give back a single row: 21 * 2 is 42.
    auto insert = statement("INSERT INTO SAMPLE (ID, TXT) VALUES (:ID, 'x') RETURNING ID * 2 AS DOUBLED");
    insert->param("ID").setInteger(21);
    insert->execute();
    // isOpen is false although a row is waiting, so it tells of a cursor, not of data. Code that
    // reads results must look at eof.
    EXPECT_FALSE(insert->isOpen());
    ASSERT_FALSE(insert->eof());
    EXPECT_EQ(insert->recordCount(), 1);
    EXPECT_EQ(insert->field("DOUBLED").asInteger(), 42);
    // Steps off the only row; with no cursor there is nothing more to fetch.
    insert->next();
    EXPECT_TRUE(insert->eof());
}

}  // namespace
