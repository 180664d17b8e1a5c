/*
 * Checks the way from a database descriptor to an open connection, and the counting of rows a
 * query returns. The string tests need no database: LoadFromIniFile fills a TDBConnectionInfo,
 * GetIBFileName turns one into a connection string, and ToClientConnectionString rewrites one form
 * of such strings. The connection tests build marked files and read the mark back, which shows the
 * file reached and not just the name reported. The counting tests share one started transaction
 * over fixed rows, so the expected numbers follow from the inserts in SetUp.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NRVDBUtility.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

namespace {

using testsupport::DatabaseTest;

// Compared in full, both when GetIBFileName is called directly and when the error comes out of
// ConnettiDBDaInfo, so a change of wording breaks two tests.
const char* const kIncomplete =
    "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")";

struct ConnectionStringCase {
    const char* what;
    TDBConnectionInfo info;  // FileName, NomeServer, LetteraDiscoServer, PercorsoDatabase, Alias
    std::string expected;
};

// With server and letter, a path on that same drive loses its drive, and a network path loses host
// and share: \\NAS\D\ARCHIVI\DB.FDB with SRV and E gives \\SRV\E:\ARCHIVI\DB.FDB. A path on
// another drive is appended whole, as in \\SRV\E:\F:\DATI\ARCHIVIO.FDB. The rows also pin the
// separators: a FileName in the root of the drive yields two backslashes after the colon, a
// PercorsoDatabase in the root yields one.
TEST(GetIBFileName, Rules)
{
    // Raw literals keep the backslashes as they are typed. The control character needs an ordinary
    // literal, since \x01 has no special meaning in a raw one; the escape ends before the S
    // because S is not a hex digit.
    const ConnectionStringCase cases[] = {
        // Server and alias: nothing else counts.
        {"alias", {R"(C:\X\A.FDB)", "SRV", "E", R"(D:\P\B.FDB)", "ARCH"}, "SRV:ARCH"},
        {"alias alone", {"", "SRV", "", "", "ARCH"}, "SRV:ARCH"},
        // Server, drive letter, path from FileName.
        {"drive path", {R"(D:\ARCHIVI\DB.FDB)", "SRV", "D", "", ""}, R"(\\SRV\D:\ARCHIVI\DB.FDB)"},
        {"network path", {R"(\\NAS\D\ARCHIVI\DB.FDB)", "SRV", "D", "", ""},
         R"(\\SRV\D:\ARCHIVI\DB.FDB)"},
        {"network path, other letter", {R"(\\NAS\D\ARCHIVI\DB.FDB)", "SRV", "E", "", ""},
         R"(\\SRV\E:\ARCHIVI\DB.FDB)"},
        {"letter case ignored", {R"(d:\ARCHIVI\SUB\DB.FDB)", "SRV", "D", "", ""},
         R"(\\SRV\D:\ARCHIVI\SUB\DB.FDB)"},
        {"root of the drive", {R"(E:\ARCHIVIO.FDB)", "SRV", "E", "", ""},
         R"(\\SRV\E:\\ARCHIVIO.FDB)"},
        {"other drive", {R"(F:\DATI\ARCHIVIO.FDB)", "SRV", "E", "", ""},
         R"(\\SRV\E:\F:\DATI\ARCHIVIO.FDB)"},
        // Server and PercorsoDatabase: the file named by PercorsoDatabase, FileName unused.
        {"percorso, its drive", {R"(X:\ALTRO\A.FDB)", "SRV", "", R"(D:\SOFT\USER\USER.FDB)", ""},
         R"(\\SRV\D:\SOFT\USER\USER.FDB)"},
        {"percorso and letter", {"", "SRV", "D", R"(D:\SOFT\USER\USER.FDB)", ""},
         R"(\\SRV\D:\SOFT\USER\USER.FDB)"},
        {"percorso, letter wins", {"", "SRV", "E", R"(D:\SOFT\USER.FDB)", ""},
         R"(\\SRV\E:\D:\SOFT\USER.FDB)"},
        {"percorso in the root", {"", "SRV", "D", R"(D:\USER.FDB)", ""}, R"(\\SRV\D:\USER.FDB)"},
        // No server: PercorsoDatabase, else FileName; only a network path is rewritten.
        {"local path", {R"(C:\DATI\ARCHIVIO.FDB)", "", "", "", ""}, R"(C:\DATI\ARCHIVIO.FDB)"},
        {"letter without server", {R"(C:\DATI\ARCHIVIO.FDB)", "", "E", "", ""},
         R"(C:\DATI\ARCHIVIO.FDB)"},
        {"posix path", {"/srv/dati/archivio.fdb", "", "", "", ""}, "/srv/dati/archivio.fdb"},
        {"nothing given", {"", "", "", "", ""}, ""},
        {"share as drive", {R"(\\SRV\E\DATI\ARCHIVIO.FDB)", "", "", "", ""},
         R"(\\SRV\E:\DATI\ARCHIVIO.FDB)"},
        {"share as drive, deeper", {R"(\\SRV\E\DATI\SUB\A.FDB)", "", "", "", ""},
         R"(\\SRV\E:\DATI\SUB\A.FDB)"},
        {"share with colon", {R"(\\SRV\E:\DATI\A.FDB)", "", "", "", ""}, R"(\\SRV\E:\DATI\A.FDB)"},
        {"share root", {R"(\\SRV\E\A.FDB)", "", "", "", ""}, R"(\\SRV\E:\\A.FDB)"},
        {"percorso before FileName", {R"(C:\X.FDB)", "", "", R"(\\SRV\E\DATI\A.FDB)", ""},
         R"(\\SRV\E:\DATI\A.FDB)"},
        {"local percorso", {R"(\\NAS\D\Z.FDB)", "", "", R"(D:\A.FDB)", ""}, R"(D:\A.FDB)"},
        // Not network paths: the third character is not allowed in file names, or too short.
        {"three backslashes", {R"(\\\SRV\E\A.FDB)", "", "", "", ""}, R"(\\\SRV\E\A.FDB)"},
        {"colon third", {R"(\\:SRV\E\A.FDB)", "", "", "", ""}, R"(\\:SRV\E\A.FDB)"},
        {"question mark third", {R"(\\?\C:\A.FDB)", "", "", "", ""}, R"(\\?\C:\A.FDB)"},
        {"control character third", {"\\\\\x01SRV\\E\\A.FDB", "", "", "", ""},
         "\\\\\x01SRV\\E\\A.FDB"},
        {"two backslashes only", {R"(\\)", "", "", "", ""}, R"(\\)"},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so the label is what tells which of them failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.info.GetIBFileName(), c.expected);
    }
}

// A server needs a drive letter, a PercorsoDatabase or an alias beside it. The second case shows
// that the D: inside FileName does not stand in for the letter, whereas the drive inside
// PercorsoDatabase does in the table above.
TEST(GetIBFileName, ServerWithoutDriveOrPathFails)
{
    const TDBConnectionInfo cases[] = {
        {"", "SRV", "", "", ""},
        {R"(D:\ARCHIVI\DB.FDB)", "SRV", "", "", ""},
    };
    for (const auto& info : cases) {
        // Caught by hand because EXPECT_THROW would check the type but not the class name and the
        // text.
        try {
            (void)info.GetIBFileName();
            // Records the failure without leaving the test, so the next descriptor is still tried.
            ADD_FAILURE() << "no error for " << info.FileName;
        } catch (const platform::Exception& e) {
            // The catch also accepts derived classes; the name check narrows it to the plain one.
            // EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare
            // pointers.
            EXPECT_STREQ(e.className(), "Exception");
            EXPECT_EQ(e.message(), kIncomplete);
        }
    }
}

// The two leading backslashes go and the backslash after the server becomes a colon; the rest is
// copied, doubled backslash included. \\SRV\D:\ARCHIVI\DB.FDB becomes SRV:D:\ARCHIVI\DB.FDB. An
// alias form, a local path, a server with nothing behind it and a name starting with three
// backslashes come back unchanged.
TEST(ToClientConnectionString, MapsTheNamedPipeFormOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\SRV\D:\ARCHIVI\DB.FDB)", R"(SRV:D:\ARCHIVI\DB.FDB)"},
        {R"(\\SRV\E:\\ARCHIVIO.FDB)", R"(SRV:E:\\ARCHIVIO.FDB)"},
        {"SRV:ARCH", "SRV:ARCH"},
        {R"(C:\DATI\A.FDB)", R"(C:\DATI\A.FDB)"},
        {"/srv/dati/a.fdb", "/srv/dati/a.fdb"},
        {"", ""},
        {R"(\\SRV)", R"(\\SRV)"},
        {R"(\\\SRV\A.FDB)", R"(\\\SRV\A.FDB)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ToClientConnectionString(in), out) << in;
}

// Section and key names match without regard to case. Loading replaces the four fields even when a
// key or the whole file is absent, and leaves FileName alone.
TEST(LoadFromIniFile, ReadsTheFourKeysOfTheSection)
{
    testsupport::TempDir dir;
    const std::string ini = dir.file("dati.ini");
    // The other section comes first and has the same key, so a search that ignored sections would
    // return NO.
    testsupport::writeFile(ini, "[altro]\r\nNome Server=NO\r\n"
                                "[config]\r\nnome server=SRV\r\nPercorsoDatabase=D:\\A\\B.FDB\r\n"
                                "Lettera Disco Server=D\r\nALIAS=ARCH\r\n");
    // The x values are there to be overwritten: a field the load skipped would still show one.
    TDBConnectionInfo info{"F.FDB", "x", "x", "x", "x"};
    info.LoadFromIniFile(ini, "CONFIG");
    EXPECT_EQ(info.FileName, "F.FDB");
    EXPECT_EQ(info.NomeServer, "SRV");
    EXPECT_EQ(info.PercorsoDatabase, "D:\\A\\B.FDB");
    EXPECT_EQ(info.LetteraDiscoServer, "D");
    EXPECT_EQ(info.Alias, "ARCH");

    // Three keys are absent now, and their fields must turn from x to empty instead of keeping the
    // old value.
    testsupport::writeFile(ini, "[CONFIG]\r\nAlias=ARCH\r\n");
    info = {"F.FDB", "x", "x", "x", "x"};
    info.LoadFromIniFile(ini, "CONFIG");
    EXPECT_EQ(info.NomeServer, "");
    EXPECT_EQ(info.PercorsoDatabase, "");
    EXPECT_EQ(info.LetteraDiscoServer, "");
    EXPECT_EQ(info.Alias, "ARCH");

    // A file that does not exist raises no error and acts like one without keys.
    info = {"F.FDB", "x", "x", "x", "x"};
    info.LoadFromIniFile(dir.file("missing.ini"), "CONFIG");
    EXPECT_EQ(info.FileName, "F.FDB");
    // The joined text is empty only if each of the four fields is.
    EXPECT_EQ(info.NomeServer + info.PercorsoDatabase + info.LetteraDiscoServer + info.Alias, "");
}

// --- Connecting -----------------------------------------------------------------------------

class ConnectTest : public DatabaseTest {
protected:
    // A database whose single UTENTI row tells which file a connection reached.
    std::string markedDatabase(const std::string& relativePath, const std::string& mark)
    {
        const std::string path = dir.file(relativePath);
        // The databases lie in subfolders such as a/ and b/, which must exist before the file is
        // created. Folders already there are no error.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::createDatabase("user", path);
        testsupport::executeSql(path, {"INSERT INTO UTENTI (CODICE, NOMEUTENTE) VALUES (1, '" +
                                       mark + "')"});
        return path;
    }

    // Reads the mark over the connection under test, in a transaction of its own, so the answer
    // depends on the file that connection is attached to.
    static std::string markOf(db::Connection& connection)
    {
        db::Transaction transaction(connection);
        // Declared after the transaction and therefore destroyed before it, also when an exception
        // cuts the function short.
        db::Statement statement(connection, transaction);
        statement.setSql("SELECT NOMEUTENTE FROM UTENTI WHERE CODICE=1");
        transaction.start();
        statement.execute();
        // Copied into a string while the row is still current, since the statement is closed
        // before the return.
        std::string mark = statement.field("NOMEUTENTE").asText();
        statement.close();
        transaction.rollback();
        return mark;
    }
};

TEST_F(ConnectTest, PathWithoutDatiIniIsUsedAsItIs)
{
    const std::string path = markedDatabase("a/user.fdb", "A");
    db::Connection connection;
    ConnettiDBDaFile(connection, path);
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connection.databaseName(), path);
    EXPECT_EQ(markOf(connection), "A");
}

// The ini file in folder a names a database in folder b. Both the reported name and the mark must
// change, which rules out a connection that reports one file and reads the other.
TEST_F(ConnectTest, DatiIniBesideTheFileIsHonoured)
{
    const std::string path = markedDatabase("a/user.fdb", "A");
    const std::string other = markedDatabase("b/altro.fdb", "B");
    testsupport::writeFile(dir.file("a/dati.ini"), "[CONFIG]\r\nPercorsoDatabase=" + other + "\r\n");
    db::Connection connection;
    ConnettiDBDaFile(connection, path);
    EXPECT_EQ(connection.databaseName(), other);
    EXPECT_EQ(markOf(connection), "B");
}

TEST_F(ConnectTest, DatiIniNameIsMatchedExactly)
{
    const std::string path = markedDatabase("a/user.fdb", "A");
    const std::string other = markedDatabase("b/altro.fdb", "B");
    // The content is a valid redirect to B, so only the case of the file name can explain that A
    // is reached.
    testsupport::writeFile(dir.file("a/DATI.INI"), "[CONFIG]\r\nPercorsoDatabase=" + other + "\r\n");
    db::Connection connection;
    ConnettiDBDaFile(connection, path);
    EXPECT_EQ(markOf(connection), "A");
}

// The same Connection object is used twice without a close in between; the second call has to drop
// the first attachment itself.
TEST_F(ConnectTest, ReconnectingClosesFirst)
{
    const std::string first = markedDatabase("a/user.fdb", "A");
    const std::string second = markedDatabase("b/user.fdb", "B");
    db::Connection connection;
    ConnettiDBDaFile(connection, first);
    ConnettiDBDaFile(connection, second);
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connection.databaseName(), second);
    EXPECT_EQ(markOf(connection), "B");
}

// The connection is open on a good file when the bad descriptor arrives. After the error it is
// closed, not still attached to the earlier database.
TEST_F(ConnectTest, IncompleteDescriptorLeavesTheConnectionClosed)
{
    const std::string path = markedDatabase("a/user.fdb", "A");
    db::Connection connection;
    ConnettiDBDaFile(connection, path);
    TDBConnectionInfo info;
    info.FileName = path;
    // The file exists, so the failure comes from the server named without letter, PercorsoDatabase
    // or alias.
    info.NomeServer = "SRV";
    try {
        ConnettiDBDaInfo(connection, info);
        // FAIL returns from the test, so the check after the catch runs only once an exception was
        // caught.
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.message(), kIncomplete);
    }
    EXPECT_FALSE(connection.isOpen());
}

TEST_F(ConnectTest, MissingFileFailsWithTheDatabaseError)
{
    db::Connection connection;
    EXPECT_THROW(ConnettiDBDaFile(connection, dir.file("missing.fdb")), db::EIBInterBaseError);
    EXPECT_FALSE(connection.isOpen());
}

// --- Row counts -----------------------------------------------------------------------------

class CountTest : public DatabaseTest {
protected:
    // TABX gets three rows with a NULL UTENTE and two with 7, which gives the counts 3 and 2
    // below. The rows go in before the shared transaction starts, so it can see them.
    void SetUp() override
    {
        path = createDb("brevan", "brevan.fdb");
        testsupport::executeSql(path, {
            "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (1, 'A', 'x', NULL)",
            "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (2, 'B', 'x', NULL)",
            "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (3, 'C', 'x', NULL)",
            "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (4, 'A', 'y', 7)",
            "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (5, 'B', 'y', 7)",
            "INSERT INTO LOGREPORTPLIMT VALUES (1, '2024-03-15 10:00:00', 'DEP', 10, 1)",
            "INSERT INTO LOGREPORTPLIMT VALUES (2, '2024-03-16 10:00:00', 'DEP', 20, 2)",
            "INSERT INTO LOGREPORTPLIMT VALUES (3, '2024-03-17 10:00:00', 'DEP', 30, 3)",
            "INSERT INTO LOGREPORTPLIMT VALUES (4, '2024-03-17 10:00:00', 'ALT', 30, 3)",
        });
        connection = &connect(path);
        transaction = std::make_unique<db::Transaction>(*connection);
        transaction->start();
    }
    // The transaction was built on the connection, so it is ended here, before the destructors of
    // the fixture run.
    void TearDown() override { transaction.reset(); }

    std::string path;
    db::Connection* connection = nullptr;
    std::unique_ptr<db::Transaction> transaction;
};

// IS NOT DISTINCT FROM treats two NULLs as equal, so a cleared parameter selects rows 1 to 3; a
// plain equals sign would select none. Counting must leave the statement open and on its current
// row.
TEST_F(CountTest, NullParameterCountsWhatTheStatementReturns)
{
    db::Statement statement(*connection, *transaction);
    statement.setSql(std::vector<std::string>{"SELECT NOME FROM TABX",
                                              "WHERE UTENTE IS NOT DISTINCT FROM :UTENTE",
                                              "ORDER BY NOME"});
    statement.param("UTENTE").clear();
    statement.execute();
    ASSERT_FALSE(statement.eof());
    EXPECT_EQ(statement.field("NOME").asText(), "A");

    EXPECT_EQ(CountRecords(statement), 3);

    // The open result goes on where it was.
    ASSERT_TRUE(statement.isOpen());
    // Starts with the current row before moving on. Had the count advanced the cursor, A would be
    // missing from the list.
    std::vector<std::string> names{statement.field("NOME").asText()};
    for (statement.next(); !statement.eof(); statement.next())
        names.push_back(statement.field("NOME").asText());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    statement.close();

    statement.param("UTENTE").setInteger(7);
    statement.execute();
    EXPECT_EQ(CountRecords(statement), 2);
    statement.close();
    // No row has UTENTE 8, and an empty result counts as 0 without an error.
    statement.param("UTENTE").setInteger(8);
    statement.execute();
    EXPECT_EQ(CountRecords(statement), 0);
    statement.close();
}

// Run 2 meets each condition: 16 March at 10:00 lies between the two bounds, 20 is over 15, and 2
// is under 2.5. Run 4 falls out by its depositor text. A count that lost the fraction of M would
// compare 2 with 2 and return 0.
TEST_F(CountTest, ParametersKeepTheirKind)
{
    db::Statement statement(*connection, *transaction);
    statement.setSql(std::vector<std::string>{
        "SELECT ID FROM LOGREPORTPLIMT",
        "WHERE DEPOSITANTE=:DEP AND DATAORA>=:DA AND DATAORA<:A AND NUMERORECORDTOT>:N",
        "AND NUMERORECORDVARIAZ<:M"});
    // In the date values below, the fraction is a part of the day: 0.5 is noon and 0.9 is 21:36.
    statement.param("DEP").setText("DEP");
    // Each bound as another kind would let another run through.
    statement.param("DA").setTimestamp(platform::encodeDate(2024, 3, 15) + 0.5);  // not run 1
    statement.param("A").setDate(platform::encodeDate(2024, 3, 17) + 0.9);  // midnight: not run 3
    statement.param("N").setInteger(15);
    statement.param("M").setDouble(2.5);  // not 2: run 2 stays
    statement.execute();
    EXPECT_EQ(CountRecords(statement), 1);  // run 2
    statement.close();
}

// The statement is neither prepared nor executed before the count. The 7 set here would give 2
// rows; the expected 3 are the rows with a NULL UTENTE.
TEST_F(CountTest, UnpreparedStatementIsCountedWithoutBinding)
{
    db::Statement statement(*connection, *transaction);
    statement.setSql("SELECT NOME FROM TABX WHERE UTENTE IS NOT DISTINCT FROM :UTENTE");
    statement.param("UTENTE").setInteger(7);
    EXPECT_EQ(CountRecords(statement), 3);  // UTENTE left NULL
}

// The sixth row is inserted but not committed. The fixture's transaction counts rows 4, 5 and 6,
// while another transaction on the same connection still counts two.
TEST_F(CountTest, CountsInsideTheGivenTransaction)
{
    db::Statement insert(*connection, *transaction);
    insert.setSql("INSERT INTO TABX (CODICE, NOME, UTENTE) VALUES (6, 'C', 7)");
    insert.execute();

    // The strings are the lines of one statement, not separate queries.
    EXPECT_EQ(CountSQLRecords({"SELECT *", "FROM TABX", "WHERE UTENTE = 7"}, *transaction), 3);
    EXPECT_EQ(CountSQLRecords({"SELECT * FROM TABX WHERE UTENTE = 8"}, *transaction), 0);

    db::Transaction other(*connection);
    other.start();
    EXPECT_EQ(CountSQLRecords({"SELECT * FROM TABX WHERE UTENTE = 7"}, other), 2);
    other.rollback();
}

}  // namespace
