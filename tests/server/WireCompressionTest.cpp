// Wire compression of the connections through a server: asked for unless switched off, agreed
// only where the server can, and never a reason for a connection to fail.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerSupport.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

using servertest::Route;
using servertest::ServerInstallation;

// TRUE or FALSE through a server, NULL in-process.
const char* const kOwnAttachmentCompressed =
    "SELECT COALESCE(RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED'), 'NULL') FROM RDB$DATABASE";

// Whether the connection's own attachment is compressed, as the server reports it.
std::string ownAttachmentCompressed(db::Connection& connection) {
    db::Transaction transaction(connection);
    transaction.start();
    db::Statement statement(connection, transaction);
    statement.setParamCheck(false);
    statement.setSql(kOwnAttachmentCompressed);
    statement.execute();
    const std::string answer = statement.field(0u).asText();
    statement.close();
    transaction.commit();
    return answer;
}

// Firebird 3 servers follow the client whenever they have zlib (their own WireCompression is for
// the connections they make themselves); one without zlib drops a connection that asks.
struct ServerKind {
    const char* name;
    std::vector<std::string> environment;  // of scripts/fbserver.sh; none: the shared server
    const char* whenAsked;                 // what the server reports for a client that asks
};

const ServerKind kServers[] = {
    {"system default", {}, "TRUE"},
    {"WireCompression false", {"FBSERVER_WIRE_COMPRESSION=false"}, "TRUE"},
    {"WireCompression true", {"FBSERVER_WIRE_COMPRESSION=true"}, "TRUE"},
    {"without zlib", {"FBSERVER_WITHOUT_ZLIB=1"}, "FALSE"},
};

TEST(WireCompression, ConnectsWhateverBothSidesSayAndCompressesWhenTheyAgree) {
    const servertest::Server& shared = servertest::Server::get();  // sets the test credentials
    testsupport::TempDir dir;
    int number = 0;
    for (const ServerKind& kind : kServers) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<servertest::OtherServer> other;
        db::Credentials credentials = testsupport::testCredentials();
        const std::string path = dir.file("db" + std::to_string(++number) + ".fdb");
        testsupport::createDatabase("crm", path);
        std::string remote = shared.remote(path);
        if (!kind.environment.empty()) {
            other = std::make_unique<servertest::OtherServer>(kind.environment);
            remote = other->remote(path);
            credentials.password = other->password();
        }
        for (const bool asks : {true, false}) {
            SCOPED_TRACE(asks ? "client asks" : "client switched off");
            db::Connection connection;
            connection.setWireCompression(asks);
            connection.open(remote, credentials);
            EXPECT_EQ(ownAttachmentCompressed(connection), asks ? kind.whenAsked : "FALSE");
            connection.close();
        }
    }
}

TEST(WireCompression, InProcessOpensAreUntouched) {
    testsupport::TempDir dir;
    const std::string path = dir.file("local.fdb");
    testsupport::createDatabase("crm", path);
    db::Connection connection;
    ASSERT_TRUE(connection.wireCompression());
    connection.open(path, testsupport::testCredentials());
    EXPECT_EQ(ownAttachmentCompressed(connection), "NULL");
}

// Each of the program's attachments, as the server saw it when it connected: a database
// trigger records whether the attachment is compressed.
class ProgramWireCompression : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramWireCompression, FollowsTheSettingOnEveryAttachment) {
    const bool switchedOff = GetParam();
    servertest::InstallationRoot root(Route::ConnectionString);
    ServerInstallation installation(root.path(), Route::ConnectionString);
    installation.addParcels(1, 3);
    if (switchedOff) {
        std::string settings = testsupport::readFile(installation.local().settingsPath());
        settings.insert(settings.find("[CONFIG]\r\n") + 10, "CompressioneRete=0\r\n");
        installation.local().writeSettings(settings);
    }
    const testsupport::Installation& local = installation.local();
    std::vector<std::string> databases;
    for (const std::string& path :
         {local.userDb(), local.brevanDb(), local.cormelDb(), local.crmDb()}) {
        databases.push_back(servertest::Server::get().remote(path));
        testsupport::executeSql(databases.back(),
                {"CREATE TABLE WIRE_SEEN (PROCESS VARCHAR(255), COMPRESSED VARCHAR(5))",
                 "CREATE TRIGGER WIRE_SEEN_ON_CONNECT ON CONNECT AS BEGIN "
                 "INSERT INTO WIRE_SEEN VALUES (RDB$GET_CONTEXT('SYSTEM', 'CLIENT_PROCESS'), "
                 "RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED')); END"});
    }

    const testsupport::ProgramRun run = installation.run();
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.exitCode, 0);
    const std::string expected = switchedOff ? "FALSE" : "TRUE";
    for (const std::string& database : databases) {
        SCOPED_TRACE(database);
        const servertest::Rows seen = servertest::query(
            database, "SELECT COMPRESSED FROM WIRE_SEEN WHERE PROCESS CONTAINING 'ReportPlim'");
        // Brevan three times: the run's reads, its writes (a connection of their own through a
        // server) and the connection that holds its guard.
        ASSERT_EQ(seen.size(), database == databases[1] ? 3u : 1u);
        for (const auto& attachment : seen) EXPECT_EQ(attachment[0], expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, ProgramWireCompression, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SwitchedOff" : "Default");
                         });

}  // namespace
