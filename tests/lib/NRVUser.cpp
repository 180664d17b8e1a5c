/*
 * Checks a user's record in UTENTI and the user's parameters in TABVELMO, both handled by
 * TNRVUser. Selecting a user loads the fields, and the loaded DITTA becomes the heading under
 * which parameters are read and written until SetDittaUtente changes it. Parameter writes are also
 * copied into the VELMO column as text with one bracketed block per heading. A batch postpones
 * that copy, not the rows themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NRVUser.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

// User 1 has its columns filled. User 2 has NULLs and an old VELMO text, so a test can tell a
// cleared mirror from one never written. SetUp connects but selects no user; tests that need one
// call SetCodiceUtente.
class NRVUserTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override
    {
        path = createDb("user", "user.fdb");
        testsupport::executeSql(path, {
            "INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA, INFO2, PROFILOSICUREZZA) "
            "VALUES (1, 'MARIO', 'DITTA1', 'note', 3)",
            "INSERT INTO UTENTI (CODICE, VELMO) VALUES (2, 'vecchio')",
        });
        user.ConnettiDB(path);
    }

    // One value of the database, read in a transaction of its own ("<NULL>" for NULL).
    std::string query(const std::string& sql)
    {
        // The second connection is opened on first use and kept for later calls; the assignment
        // yields the pointer that is then dereferenced.
        db::Connection& connection = observer ? *observer : *(observer = &connect(path));
        db::Transaction transaction(connection);
        db::Statement statement(connection, transaction);
        statement.setSql(sql);
        transaction.start();
        statement.execute();
        std::string value = statement.eof()              ? "<no row>"
                            : statement.field(0u).isNull() ? "<NULL>"
                                                           : statement.field(0u).asText();
        statement.close();
        transaction.rollback();
        return value;
    }
    std::string velmo(int codice)
    {
        return query("SELECT VELMO FROM UTENTI WHERE CODICE=" + std::to_string(codice));
    }

    std::string path;
    TNRVUser user;
    db::Connection* observer = nullptr;
};

// The second selection must replace the values of user 1: NULL texts become empty strings and a
// NULL profile becomes 0.
TEST_F(NRVUserTest, LoadsTheUser)
{
    user.SetCodiceUtente(1);
    EXPECT_EQ(user.CodiceUtente(), 1);
    EXPECT_EQ(user.NomeUtente(), "MARIO");
    EXPECT_EQ(user.DittaUtente(), "DITTA1");
    EXPECT_EQ(user.Info2(), "note");
    EXPECT_EQ(user.ProfiloSicurezza(), 3);

    user.SetCodiceUtente(2);  // NULL columns
    EXPECT_EQ(user.CodiceUtente(), 2);
    EXPECT_EQ(user.NomeUtente(), "");
    EXPECT_EQ(user.DittaUtente(), "");
    EXPECT_EQ(user.Info2(), "");
    EXPECT_EQ(user.ProfiloSicurezza(), 0);
}

// A code without a row raises the error before a field is changed, so the object still describes
// user 1 afterwards.
TEST_F(NRVUserTest, UnknownUserFailsAndKeepsTheFields)
{
    user.SetCodiceUtente(1);
    for (int codice : {99, -5}) {
        try {
            user.SetCodiceUtente(codice);
            ADD_FAILURE() << "no error for " << codice;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.className(), "Exception");
            EXPECT_EQ(e.message(), "Utente " + std::to_string(codice) + " non trovato");
        }
    }
    EXPECT_EQ(user.CodiceUtente(), 1);
    EXPECT_EQ(user.NomeUtente(), "MARIO");
    EXPECT_EQ(user.DittaUtente(), "DITTA1");
    EXPECT_EQ(user.Info2(), "note");
    EXPECT_EQ(user.ProfiloSicurezza(), 3);
}

// A parameter is found by user, heading and exact name together. A NULL value and a missing row
// both read as an empty string, and a heading without the parameter does not fall back to another
// one.
TEST_F(NRVUserTest, ParametersFollowTheHeading)
{
    testsupport::executeSql(path, {
        "INSERT INTO TABVELMO VALUES (1, 'DITTA1', 'Archivio', 'uno', 1)",
        "INSERT INTO TABVELMO VALUES (1, 'DITTA2', 'Archivio', 'due', 2)",
        "INSERT INTO TABVELMO VALUES (1, 'DITTA1', 'Nullo', NULL, 3)",
        "INSERT INTO TABVELMO VALUES (2, 'DITTA2', 'Altro', 'di 2', 1)",
        "INSERT INTO TABVELMO VALUES (0, '', 'Archivio', 'zero', 1)",
    });
    // Before any user: user 0 under the empty heading.
    EXPECT_EQ(user.GetParamVelmo("Archivio"), "zero");

    user.SetCodiceUtente(1);
    EXPECT_EQ(user.GetParamVelmo("Archivio"), "uno");
    EXPECT_EQ(user.GetParamVelmo("Nullo"), "");
    EXPECT_EQ(user.GetParamVelmo("Mancante"), "");
    EXPECT_EQ(user.GetParamVelmo("archivio"), "");  // no case folding
    EXPECT_EQ(user.GetParamVelmo("Altro"), "");     // another user's

    // Switches the heading without selecting the user again; the next read uses it.
    user.SetDittaUtente("DITTA2");
    EXPECT_EQ(user.GetParamVelmo("Archivio"), "due");
    user.SetDittaUtente("DITTA3");
    EXPECT_EQ(user.GetParamVelmo("Archivio"), "");
}

// Blocks are ordered by heading and lines by PROGRESSIVO: B is written first, yet [A] comes first.
// The three writes get 1, 2 and 3, because the 10 belongs to user 2.
TEST_F(NRVUserTest, VelmoMirrorsTheParameters)
{
    testsupport::executeSql(path, {"INSERT INTO TABVELMO VALUES (2, 'Z', 'altro', 'v', 10)"});
    user.SetCodiceUtente(1);
    user.SetDittaUtente("B");
    user.SetParamVelmo("x", "1");
    user.SetDittaUtente("A");
    user.SetParamVelmo("y", "2");
    user.SetParamVelmo("z", "3");
    EXPECT_EQ(velmo(1), "[A]\ny=2\nz=3\n[B]\nx=1\n");
    // Insertion order counts over the user's rows only.
    EXPECT_EQ(query("SELECT LIST(PROGRESSIVO, ',') FROM (SELECT PROGRESSIVO FROM TABVELMO "
                    "WHERE UTENTE=1 ORDER BY PROGRESSIVO)"),
              "1,2,3");

    // Rewriting keeps the place; NULL values and NULL headings as stored by others.
    user.SetParamVelmo("y", "nuovo");
    testsupport::executeSql(path, {
        "INSERT INTO TABVELMO VALUES (1, 'A', 'n', NULL, 4)",
        "INSERT INTO TABVELMO VALUES (1, NULL, 'senza', 'x', 5)",
    });
    // A batch without writes still rebuilds the mirror, which brings in the rows added directly.
    // The NULL value appears as "n=", and the row with the NULL heading is left out.
    user.BeginUpdate();
    user.EndUpdate();
    EXPECT_EQ(velmo(1), "[A]\ny=nuovo\nz=3\nn=\n[B]\nx=1\n");
}

// VELMO starts as 'vecchio'. Rebuilding it without parameter rows stores NULL, neither the old
// text nor an empty one.
TEST_F(NRVUserTest, UserWithoutRowsGetsNull)
{
    user.SetCodiceUtente(2);
    user.SetDittaUtente("Z");
    user.BeginUpdate();
    user.EndUpdate();
    EXPECT_EQ(velmo(2), "<NULL>");
}

TEST_F(NRVUserTest, BatchDefersOnlyTheMirror)
{
    user.SetCodiceUtente(1);
    user.SetParamVelmo("a", "1");
    // Fixes the starting text, so the same text seen later inside the batch proves that the mirror
    // was not touched.
    ASSERT_EQ(velmo(1), "[DITTA1]\na=1\n");

    user.BeginUpdate();
    user.SetParamVelmo("a", "2");
    user.SetParamVelmo("b", "3");
    EXPECT_EQ(user.GetParamVelmo("a"), "2");
    // Each row is committed at once; only VELMO waits.
    EXPECT_EQ(query("SELECT VALORE FROM TABVELMO WHERE UTENTE=1 AND PARAMETRO='b'"), "3");
    EXPECT_EQ(velmo(1), "[DITTA1]\na=1\n");
    user.EndUpdate();
    EXPECT_EQ(velmo(1), "[DITTA1]\na=2\nb=3\n");
}

// The quote must arrive unchanged in three places: the getter, the VALORE column and the mirror.
TEST_F(NRVUserTest, QuoteRoundTripsUnchanged)
{
    user.SetCodiceUtente(1);
    user.SetParamVelmo("nome", "O'Neil");
    EXPECT_EQ(user.GetParamVelmo("nome"), "O'Neil");
    EXPECT_EQ(query("SELECT VALORE FROM TABVELMO WHERE UTENTE=1"), "O'Neil");
    EXPECT_EQ(velmo(1), "[DITTA1]\nnome=O'Neil\n");
}

TEST_F(NRVUserTest, ConnectOverloads)
{
    // Through a descriptor.
    TNRVUser byInfo;
    TDBConnectionInfo info;
    info.FileName = path;
    byInfo.ConnettiDB(info);
    ASSERT_TRUE(byInfo.DBUser().isOpen());
    byInfo.SetCodiceUtente(1);
    EXPECT_EQ(byInfo.NomeUtente(), "MARIO");

    // Without argument: "user/user.fdb" below the program's folder.
    const std::string folder = platform::executableDirectory() + "user";
    // Checked before anything is created, because the guard below deletes the whole folder and
    // must not take one that was there before.
    if (std::filesystem::exists(folder)) GTEST_SKIP() << "a user folder beside the program exists";
    std::filesystem::create_directory(folder);
    // Removes the folder however the test ends, early returns and exceptions included. It is
    // declared before byDefault and so destroyed after it, which means the files go once that
    // object is gone.
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } remove{folder};
    testsupport::createDatabase("user", folder + "/user.fdb");
    testsupport::executeSql(folder + "/user.fdb",
                            {"INSERT INTO UTENTI (CODICE, NOMEUTENTE) VALUES (1, 'MARIO')"});
    TNRVUser byDefault;
    byDefault.ConnettiDB();
    EXPECT_EQ(byDefault.DBUser().databaseName(), folder + "/user.fdb");
    byDefault.SetCodiceUtente(1);
    EXPECT_EQ(byDefault.NomeUtente(), "MARIO");
}

}  // namespace
