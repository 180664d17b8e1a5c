// Connections and the server's errors against real embedded databases.

#include <cstdlib>

#include "TestDatabases.h"
#include "db/Error.h"

namespace {

class ConnectionTest : public testsupport::DatabaseTest {};

TEST_F(ConnectionTest, OpensAndClosesEmbedded) {
    const std::string path = createDb("user", "user.fdb");
    db::Connection connection;
    EXPECT_FALSE(connection.isOpen());
    connection.open(path, testsupport::testCredentials());
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connection.databaseName(), path);
    // The second open is refused as a client error, a different type from the errors the server
    // reports.
    EXPECT_THROW(connection.open(path, testsupport::testCredentials()), db::EIBClientError);
    connection.close();
    EXPECT_FALSE(connection.isOpen());
    // Closing a closed connection does nothing, so callers need not ask isOpen first.
    EXPECT_NO_THROW(connection.close());
    connection.open(path, testsupport::testCredentials());  // again after close
    EXPECT_TRUE(connection.isOpen());
}

TEST_F(ConnectionTest, AFailingOpenReportsTheServerAndNeverThePassword) {
    db::Credentials credentials = testsupport::testCredentials();
    credentials.password = "Segreta-4711";
    const std::string missing = dir.file("missing.fdb");
    db::Connection connection;
    try {
        connection.open(missing, credentials);
        FAIL() << "no error";
    } catch (const db::EIBInterBaseError& e) {
        EXPECT_NE(e.message().find("missing.fdb"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("Segreta-4711"), std::string::npos) << e.message();
        // Looks at the first line break only. The test for npos comes first, so the index before
        // the break is computed only when there is one.
        EXPECT_EQ(e.message().find('\n', 0) == std::string::npos ||
                      e.message()[e.message().find('\n') - 1] == '\r',
                  true)
            << "lines end with CR LF";
        EXPECT_NE(e.message().back(), '\n');
        EXPECT_EQ(e.sqlCode(), -902);
        EXPECT_NE(e.ibErrorCode(), 0);
    }
    // A failed open leaves the object closed, not half open.
    EXPECT_FALSE(connection.isOpen());
}

TEST_F(ConnectionTest, CredentialsComeFromTheEnvironment) {
    const char* savedUser = std::getenv("ISC_USER");
    const char* savedPassword = std::getenv("ISC_PASSWORD");
    // The texts are copied now because setenv and unsetenv may invalidate what getenv returned.
    // Later the two pointers serve only to tell a variable that was set from one that was not.
    const std::string user = savedUser ? savedUser : "";
    const std::string password = savedPassword ? savedPassword : "";

    unsetenv("ISC_USER");
    unsetenv("ISC_PASSWORD");
    // With neither variable set, the user falls back to SYSDBA and the password to the empty text.
    db::Credentials defaults = db::Credentials::fromEnvironment();
    EXPECT_EQ(defaults.userName, "SYSDBA");
    EXPECT_EQ(defaults.password, "");

    setenv("ISC_USER", "OPERATORE", 1);
    setenv("ISC_PASSWORD", "pw", 1);
    db::Credentials set = db::Credentials::fromEnvironment();
    EXPECT_EQ(set.userName, "OPERATORE");
    EXPECT_EQ(set.password, "pw");

    // A variable that was absent is removed again instead of being left as an empty text, which
    // later tests in this process would see as set. The checks above are EXPECTs, so a failing one
    // still reaches this point.
    if (savedUser)
        setenv("ISC_USER", user.c_str(), 1);
    else
        unsetenv("ISC_USER");
    if (savedPassword)
        setenv("ISC_PASSWORD", password.c_str(), 1);
    else
        unsetenv("ISC_PASSWORD");
}

TEST_F(ConnectionTest, AMessageLongerThanOneKilobyteArrivesWhole) {
    const std::string path = createDb("user", "user.fdb");
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement query(connection, transaction);
    // A literal after the table name is a syntax error, and the server quotes the unknown token in
    // its answer. 3000 characters therefore push the message far past one kilobyte, and a cut
    // anywhere in the token makes the search below fail.
    const std::string token = "'" + std::string(3000, 'x') + "'";
    query.setSql("SELECT 1 FROM RDB$DATABASE " + token);
    try {
        query.execute();
        FAIL() << "no error";
    } catch (const db::EIBInterBaseError& e) {
        EXPECT_GT(e.message().size(), 3000u);
        EXPECT_NE(e.message().find(token), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("Token unknown"), std::string::npos) << e.message();
        EXPECT_EQ(e.sqlCode(), -104);
        // The statement travels in its own member of the error, so a handler can log it without
        // showing it to the user.
        EXPECT_EQ(e.sql(), query.sql());
        EXPECT_EQ(e.message().find("SELECT"), std::string::npos) << "the SQL stays out of the message";
    }
    // The syntax error comes up while preparing, so the statement must not count as prepared
    // afterwards.
    EXPECT_FALSE(query.isPrepared());
}

TEST_F(ConnectionTest, ServerErrorsKeepTheirLinesAndCodes) {
    const std::string path = createDb("user", "user.fdb");
    db::Connection& connection = connect(path);
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement query(connection, transaction);
    query.setSql("SELECT NO_SUCH_COLUMN FROM RDB$DATABASE");
    try {
        query.execute();
        FAIL() << "no error";
    } catch (const db::EIBInterBaseError& e) {
        // The whole text is compared: the server's lines are joined by CR LF, those after the
        // first start with a hyphen, and no break follows the last. Column 8 is right because
        // "SELECT " takes the first seven.
        EXPECT_EQ(e.message(),
                  "Dynamic SQL Error\r\n-SQL error code = -206\r\n-Column unknown\r\n-NO_SUCH_COLUMN\r\n"
                  "-At line 1, column 8");
        EXPECT_EQ(e.sqlCode(), -206);
        EXPECT_EQ(e.ibErrorCode(), 335544569L);  // isc_dsql_error
        EXPECT_EQ(e.sqlState(), "42S22");
        EXPECT_STREQ(e.className(), "EIBInterBaseError");
    }
}

}  // namespace

namespace {

// Which connection strings reach a server: the rule by which a run chooses several lookups and
// rows to a request.
TEST(ConnectionNames, RemoteOnlyWithAHostOrAProtocol) {
    // In these rows a name is remote when text stands on both sides of its first colon, which
    // covers host, host with port, and protocol. An empty host or nothing after the colon leaves
    // it local, as does a plain path or alias.
    const struct {
        const char* name;
        bool remote;
    } cases[] = {
        {"/data/brevan.fdb", false},
        {"brevan.fdb", false},
        {"ALIAS", false},
        {"localhost:/data/brevan.fdb", true},
        {"127.0.0.1/3051:/data/brevan.fdb", true},
        {"SERVER:ALIAS", true},
        {"SERVER:D:\\ARCHIVI\\BREVAN.FDB", true},
        {"inet://server/data/brevan.fdb", true},
        {":/data/brevan.fdb", false},
        {"brevan:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(db::Connection::isRemoteName(c.name), c.remote) << c.name;
}

}  // namespace
