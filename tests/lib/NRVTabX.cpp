/*
 * Checks named parameters kept in TABX through TNRVTabX, each with a short text and a memo, for
 * the installation or for one user. The component works on one connection while the checks read
 * over a second, which sees committed data only. Outside a batch a write is committed at once;
 * after BeginUpdate the writes stay private until EndUpdate or destruction commits them, or
 * CancelUpdate discards them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NRVTabX.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {

// Opens the same file twice, so that what the component has not yet committed stays hidden from
// seen().
class NRVTabXTest : public testsupport::DatabaseTest {
protected:
    void SetUp() override
    {
        path = createDb("brevan", "brevan.fdb");
        database = &connect(path);
        other = &connect(path);
        tabx = std::make_unique<TNRVTabX>();
        tabx->SetDatabase(database);
    }
    // Destroying the component commits a batch still open, so it has to happen while the
    // connection is still usable.
    void TearDown() override { tabx.reset(); }

    // One value as another connection sees it now ("<NULL>", "<no row>").
    std::string seen(const std::string& sql)
    {
        // A new transaction for each call, so the answer includes what was committed since the
        // previous one.
        db::Transaction transaction(*other);
        db::Statement statement(*other, transaction);
        statement.setSql(sql);
        transaction.start();
        statement.execute();
        // The end of the result is tested before a field is touched, and NULL before the text is
        // read. The markers keep a missing row, a NULL and an empty text apart, which the
        // component's getters all report as an empty string.
        std::string value = statement.eof()              ? "<no row>"
                            : statement.field(0u).isNull() ? "<NULL>"
                                                           : statement.field(0u).asText();
        statement.close();
        transaction.rollback();
        return value;
    }

    std::string path;
    db::Connection* database = nullptr;
    db::Connection* other = nullptr;
    std::unique_ptr<TNRVTabX> tabx;
};

// User 0 means the installation, and its row is stored with a NULL UTENTE. Three writes leave two
// rows, because the second write for user 5 updates the row it finds.
TEST_F(NRVTabXTest, InstallationAndUserRowsNeverMix)
{
    tabx->SetParametroTesto("P", "tutti", 0);
    tabx->SetParametroTesto("P", "di 5", 5);
    EXPECT_EQ(tabx->GetParametroTesto("P", 0), "tutti");
    EXPECT_EQ(tabx->GetParametroTesto("P", 5), "di 5");
    EXPECT_EQ(tabx->GetParametroTesto("P", 6), "");  // no fallback to the installation's row
    tabx->SetParametroTesto("P", "di 5 bis", 5);
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='P' AND UTENTE IS NULL"), "tutti");
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='P' AND UTENTE=5"), "di 5 bis");
    EXPECT_EQ(seen("SELECT COUNT(*) FROM TABX"), "2");
}

// Writing one of the two values creates the row with the other column NULL, and the getter reads
// that NULL as an empty string, just as it does a missing row.
TEST_F(NRVTabXTest, TestoAndMemoLiveInOneRow)
{
    EXPECT_EQ(tabx->GetParametroTesto("Mancante", 0), "");
    EXPECT_EQ(tabx->GetParametroMemo("Mancante", 0), "");

    const std::string memo(1000, 'm');  // longer than TESTO could hold
    tabx->SetParametroMemo("M", memo, 0);
    tabx->SetParametroTesto("T", "t", 0);
    EXPECT_EQ(tabx->GetParametroTesto("M", 0), "");
    EXPECT_EQ(tabx->GetParametroMemo("M", 0), memo);
    EXPECT_EQ(tabx->GetParametroMemo("T", 0), "");
    EXPECT_EQ(tabx->GetParametroTesto("T", 0), "t");
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='M'"), "<NULL>");
    EXPECT_EQ(seen("SELECT MEMO FROM TABX WHERE NOME='T'"), "<NULL>");

    // Writing one value leaves the other.
    tabx->SetParametroTesto("M", "t2", 0);
    EXPECT_EQ(tabx->GetParametroMemo("M", 0), memo);
    EXPECT_EQ(tabx->GetParametroTesto("M", 0), "t2");
}

TEST_F(NRVTabXTest, ValuesRoundTripUnchanged)
{
    tabx->SetParametroTesto("Q", "O'Neil", 0);
    // The pair of quotes at the end must come back as two; doubling or folding quotes on the way
    // would show here.
    tabx->SetParametroMemo("Q", "l'a\r\nb''", 0);
    EXPECT_EQ(tabx->GetParametroTesto("Q", 0), "O'Neil");
    EXPECT_EQ(tabx->GetParametroMemo("Q", 0), "l'a\r\nb''");
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='Q'"), "O'Neil");

    tabx->SetParametroTesto("Q", "", 0);  // the empty text, not NULL
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='Q'"), "");
}

// The generator starts at 100, so the insert of A takes 101. The two updates of A draw nothing and
// B gets 102; if each write drew a number, B would have 104.
TEST_F(NRVTabXTest, CodiceComesFromTheGeneratorOnInsertOnly)
{
    testsupport::executeSql(path, {"SET GENERATOR CODICETABXCOUNTER TO 100"});
    tabx->SetParametroTesto("A", "1", 0);
    tabx->SetParametroMemo("A", "memo", 0);
    tabx->SetParametroTesto("A", "2", 0);
    tabx->SetParametroMemo("B", "1", 7);
    EXPECT_EQ(seen("SELECT CODICE FROM TABX WHERE NOME='A'"), "101");
    EXPECT_EQ(seen("SELECT MEMO FROM TABX WHERE NOME='A'"), "memo");
    EXPECT_EQ(seen("SELECT CODICE FROM TABX WHERE NOME='B'"), "102");
}

// Inside the batch the component reads its own pending value, while the other connection still
// finds the old text for A and no row for B.
TEST_F(NRVTabXTest, BatchIsSeenByOthersAtEndUpdate)
{
    tabx->SetParametroTesto("A", "prima", 0);
    tabx->BeginUpdate();
    EXPECT_TRUE(tabx->OnUpdating());
    tabx->SetParametroTesto("A", "dopo", 0);
    tabx->SetParametroMemo("B", "nuovo", 0);
    EXPECT_EQ(tabx->GetParametroTesto("A", 0), "dopo");
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='A'"), "prima");
    EXPECT_EQ(seen("SELECT MEMO FROM TABX WHERE NOME='B'"), "<no row>");
    tabx->EndUpdate();
    EXPECT_FALSE(tabx->OnUpdating());
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='A'"), "dopo");
    EXPECT_EQ(seen("SELECT MEMO FROM TABX WHERE NOME='B'"), "nuovo");
}

// Batches do not nest. The refused second BeginUpdate leaves the first batch as it was, so a
// single EndUpdate commits the write.
TEST_F(NRVTabXTest, BatchMisuseFails)
{
    EXPECT_THROW(tabx->EndUpdate(), platform::Exception);
    tabx->BeginUpdate();
    EXPECT_THROW(tabx->BeginUpdate(), platform::Exception);
    tabx->SetParametroTesto("A", "1", 0);
    tabx->EndUpdate();  // the first batch is still the open one
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='A'"), "1");
}

TEST_F(NRVTabXTest, DestroyCommitsAnOpenBatch)
{
    tabx->BeginUpdate();
    tabx->SetParametroTesto("A", "1", 0);
    // Runs the destructor with the batch open. The reset in TearDown then finds an empty pointer
    // and does nothing.
    tabx.reset();
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='A'"), "1");
}

TEST_F(NRVTabXTest, CancelUpdateRollsBack)
{
    tabx->CancelUpdate();  // nothing open: nothing happens
    tabx->BeginUpdate();
    tabx->SetParametroTesto("A", "1", 0);
    tabx->CancelUpdate();
    EXPECT_FALSE(tabx->OnUpdating());
    EXPECT_EQ(seen("SELECT COUNT(*) FROM TABX"), "0");
    EXPECT_EQ(tabx->GetParametroTesto("A", 0), "");
    tabx->SetParametroTesto("A", "2", 0);  // idle again: the write commits at once
    EXPECT_EQ(seen("SELECT TESTO FROM TABX WHERE NOME='A'"), "2");
}

// The holder keeps an uncommitted update on the row. Its rollback comes later in this same thread,
// so a write that waited for the lock would never return; it has to fail instead.
TEST_F(NRVTabXTest, LockConflictFailsAtOnce)
{
    tabx->SetParametroTesto("A", "1", 0);
    db::Transaction holder(*other, db::TransactionKind::SnapshotNoWait);
    db::Statement update(*other, holder);
    update.setSql("UPDATE TABX SET TESTO='altro' WHERE NOME='A'");
    holder.start();
    update.execute();

    EXPECT_THROW(tabx->SetParametroTesto("A", "2", 0), db::EIBInterBaseError);
    // Releases the row, so the next write meets no conflict.
    holder.rollback();
    tabx->SetParametroTesto("A", "3", 0);  // the failed write left the component idle
    EXPECT_EQ(tabx->GetParametroTesto("A", 0), "3");
}

// Sixty-four characters fit and sixty-five are refused by the database, for both kinds of write
// and for reading.
TEST_F(NRVTabXTest, NameOfSixtyFiveCharactersFails)
{
    const std::string name64(64, 'n');
    tabx->SetParametroTesto(name64, "ok", 0);
    EXPECT_EQ(tabx->GetParametroTesto(name64, 0), "ok");

    const std::string name65(65, 'n');
    EXPECT_THROW(tabx->SetParametroTesto(name65, "x", 0), db::EIBInterBaseError);
    EXPECT_THROW(tabx->SetParametroMemo(name65, "x", 0), db::EIBInterBaseError);
    // A failed read outside a batch does not leave the transaction active either.
    EXPECT_THROW(tabx->GetParametroTesto(name65, 0), db::EIBInterBaseError);
    tabx->SetParametroTesto("A", "1", 0);
    EXPECT_EQ(tabx->GetParametroTesto("A", 0), "1");
    // The two rows are the 64-character name and A; the refused writes left nothing behind.
    EXPECT_EQ(seen("SELECT COUNT(*) FROM TABX"), "2");
}

}  // namespace
