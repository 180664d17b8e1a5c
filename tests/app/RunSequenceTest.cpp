// The phases of a run on a real installation: what each phase leaves committed or rolled back,
// and that a failure inside a phase ends with the component released and no second error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "history/RunHistory.h"
#include "platform/CleanUp.h"
#include "Installation.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// The component with its members in view.
class RunComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;

    // Transactions start only in Prepare, once all three databases are connected. The history's
    // writes may have a transaction of their own.
    bool anyTransactionActive() {
        // Databases() throws a platform exception while a database is still unconnected, and the
        // handler turns that into the answer false. So the question can also be asked after an
        // Initialize that failed halfway. An exception of another type still reaches the test.
        try {
            const RunDatabases d = Databases();
            // The first three entries are addresses of existing transactions; only
            // WritesTransaction() may give a null pointer, when the history's writes have no
            // transaction of their own.
            for (db::Transaction* t : {&d.brevanTransaction, &d.cormelTransaction,
                                       &d.crmTransaction, History().WritesTransaction()})
                if (t != nullptr && t->isActive()) return true;
        } catch (const platform::Exception&) {  // not all connected
        }
        return false;
    }
};

// GoogleTest builds a new fixture for each test, so every test here starts with its own directory
// and its own installation.
class RunSequence : public ::testing::Test {
protected:
    // Must stay declared before the installation: members are built in this order and destroyed in
    // reverse, so the directory exists when its path is handed over and outlives the installation.
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};

    // Components made by successive calls share the installation but no memory, so a second run
    // knows of the first only what it left in the databases and on disk.
    std::unique_ptr<RunComponent> newComponent() {
        return std::make_unique<RunComponent>(installation.programDir());
    }

    // Inserts parcels numbered first to first + count - 1 for the configured depositor:
    // addParcels(1, 2) gives BC1 with product P1 and BC2 with product P2.
    void addParcels(int first, int count) {
        std::vector<std::string> statements;
        for (int n = first; n < first + count; ++n)
            statements.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', '" +
                testsupport::Installation::kDepositante + "', 'P" + std::to_string(n) + "', 1)");
        installation.brevan(statements);
    }

    // What another connection sees of the history: committed headers and rows.
    int committed(const char* table) const {
        // A connection of its own is what makes the count meaningful: rows that the component has
        // inserted but not committed are invisible here and count as 0. The table name goes into
        // the SQL text as it is, so pass only a literal.
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement count(connection, transaction);
        count.setSql(std::string("SELECT COUNT(*) FROM ") + table);
        count.execute();
        const int result = count.field(0u).asInteger();
        count.close();
        transaction.rollback();
        return result;
    }

    // The iterator also returns names that begin with a dot, so a temporary file left behind would
    // raise the count. An expected 1 therefore means the CSV file and nothing beside it.
    std::size_t exportedFiles() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installation.exportDir()))
            ++n;
        return n;
    }
};

// Each run has its own block, so the first component is destroyed before the second starts. The
// second run finds the same two parcels already stored, counts 0 changes, and the totals stay at 1
// header and 2 rows.
TEST_F(RunSequence, RunThatDiffersIsStoredAndExportedThenAnEqualRunLeavesNothing) {
    addParcels(1, 2);
    {
        auto component = newComponent();
        component->Initialize();
        component->Prepare();
        // No run is stored yet, so both parcels count as changes.
        EXPECT_EQ(component->LogT()->NumeroRecordVariaz(), 2);
        // The run waits, uncommitted, for its file; the databases only read are done with.
        EXPECT_TRUE(component->History().RunTransaction().isActive());
        EXPECT_FALSE(component->Databases().cormelTransaction.isActive());
        EXPECT_FALSE(component->Databases().crmTransaction.isActive());
        // Prepare has inserted the header and the rows by now, but in a transaction still open, so
        // the other connection counts none.
        EXPECT_EQ(committed("LOGREPORTPLIMT"), 0);
        EXPECT_EQ(committed("LOGREPORTPLIMR"), 0);

        component->Exec();
        EXPECT_TRUE(component->EsitoExpAvvenuto());
        EXPECT_FALSE(component->anyTransactionActive());
        EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
        EXPECT_EQ(committed("LOGREPORTPLIMR"), 2);
        EXPECT_EQ(exportedFiles(), 1u) << "the CSV file";
    }
    {
        auto component = newComponent();
        component->Initialize();
        component->Prepare();
        // With no change to export, Prepare ends its own transactions. Exec is not called, and the
        // export outcome stays false.
        EXPECT_EQ(component->LogT()->NumeroRecordVariaz(), 0);
        EXPECT_FALSE(component->anyTransactionActive());
        EXPECT_FALSE(component->EsitoExpAvvenuto());
    }
    EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
    EXPECT_EQ(committed("LOGREPORTPLIMR"), 2);
}

// Initialize is made to fail at three depths: before any database is open, with Brevan open, and
// with all of them open. Whatever was open at that point must go with the component.
TEST_F(RunSequence, FailureInInitializeReleasesWhatWasOpened) {
    struct Case {
        const char* what;
        std::function<void(testsupport::Installation&)> arrange;
        std::string messageStart;
    };
    // Only the beginning of each message is compared, because a path or the database's own text
    // follows it. The second case captures the fixture to name a file in its directory that nobody
    // creates.
    const Case cases[] = {
        {"settings file missing", [](auto& i) { i.removeSettings(); }, "File \""},
        {"Cormel not reachable, Brevan already open",
         [this](auto& i) { i.setVelmo("Archiviosol", dir.file("db/missing.fdb")); },
         "Impossibile connettersi al DB Cormel\r\n"},
        {"export directory missing, every database open",
         [](auto& i) { fs::remove_all(i.exportDir()); }, "Directory export files \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case breaks an installation of its own, so the damage cannot reach the next case.
        testsupport::TempDir root;
        testsupport::Installation local(root.path());
        c.arrange(local);
        auto component = std::make_unique<RunComponent>(local.programDir());
        try {
            component->Initialize();
            // Records the failure without throwing, so the handler below does not catch it and the
            // remaining checks still run.
            ADD_FAILURE() << "Initialize succeeded";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.message().substr(0, c.messageStart.size()), c.messageStart)
                << e.message();
        }
        EXPECT_FALSE(component->anyTransactionActive());
        // The component goes first, so that anything its destructor might leave in the export
        // directory is seen by the check that follows.
        component.reset();
        // The last case has removed the directory, and is_empty throws on a path that does not
        // exist.
        if (fs::exists(local.exportDir())) {
            EXPECT_TRUE(fs::is_empty(local.exportDir()));
        }
    }
}

// Prepare is stopped at different points, from the start of the transactions to the third row. In
// every case the exception must reach the caller, no transaction may stay active and both history
// tables must be empty.
TEST_F(RunSequence, FailureInsidePrepareLeavesNothingOfTheRun) {
    struct Case {
        const char* what;
        std::function<void(testsupport::Installation&)> arrange;  // before the run
        std::function<void(RunComponent&)> afterInit;  // between Initialize and Prepare
        std::string messageStart;                      // empty: any message
    };
    // An empty messageStart accepts any message: substr(0, 0) gives an empty string, which equals
    // it. The first case uses this because the text there comes from the database layer.
    const Case cases[] = {
        {"a transaction that cannot start",
         {},
         [](RunComponent& c) { c.Databases().cormel.close(); },
         ""},
        {"parcel query not configured",
         [](auto& i) { i.setTabX("ExpColliFiltriMirvo", "0"); },
         {},
         "Check \"Filtri per export Mirvo\" non settato nella finestra di export"},
        {"third row refused",
         [](auto& i) {
             // The trigger refuses only the row whose NRIGA is 3, so the insert fails with other
             // rows of the same run already in the transaction. The count of 0 at the end shows
             // that these were rolled back too.
             i.brevan({"CREATE EXCEPTION E_TEST_REFUSED 'refused by the test'",
                       "CREATE TRIGGER T_TEST_REFUSE_ROW FOR LOGREPORTPLIMR BEFORE INSERT AS "
                       "BEGIN IF (NEW.NRIGA = 3) THEN EXCEPTION E_TEST_REFUSED; END"});
         },
         {},
         "Errore durante la storicizzazione del record detail\r\n"},
        {"header refused",
         [](auto& i) {
             // This trigger has no condition: no header can be inserted at all, and the message
             // must name the master record instead of the detail.
             i.brevan({"CREATE EXCEPTION E_TEST_REFUSED 'refused by the test'",
                       "CREATE TRIGGER T_TEST_REFUSE_HEADER FOR LOGREPORTPLIMT BEFORE INSERT AS "
                       "BEGIN EXCEPTION E_TEST_REFUSED; END"});
         },
         {},
         "Errore durante la storicizzazione del record master\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        testsupport::Installation local(root.path());
        // Four parcels, so that a row with NRIGA 3 exists for the trigger to refuse.
        std::vector<std::string> parcels;
        for (int n = 1; n <= 4; ++n)
            parcels.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', '" +
                testsupport::Installation::kDepositante + "', 'P', 1)");
        local.brevan(parcels);
        // Both steps are optional, and calling an empty std::function throws
        // std::bad_function_call, hence the test before each call.
        if (c.arrange) c.arrange(local);

        auto component = std::make_unique<RunComponent>(local.programDir());
        component->Initialize();
        // Runs after Initialize because that call opens the databases: a connection closed here is
        // one that Prepare expects to find open.
        if (c.afterInit) c.afterInit(*component);
        try {
            component->Prepare();
            ADD_FAILURE() << "Prepare succeeded";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.message().substr(0, c.messageStart.size()), c.messageStart)
                << e.message();
        }
        EXPECT_FALSE(component->anyTransactionActive());
        component.reset();

        // Counted on a new connection after the component is gone, so the result is what was
        // committed and not what a transaction still held.
        db::Connection connection;
        connection.open(local.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        for (const char* table : {"LOGREPORTPLIMT", "LOGREPORTPLIMR"}) {
            db::Statement count(connection, transaction);
            count.setSql(std::string("SELECT COUNT(*) FROM ") + table);
            count.execute();
            EXPECT_EQ(count.field(0u).asInteger(), 0) << table;
        }
        transaction.rollback();
    }
}

// An export that fails takes its run with it: the next run compares with the same stored run and
// exports the changes that the failed one could not.
TEST_F(RunSequence, FailureInsideExecStoresNothingAndTheRepairedRunExports) {
    using Act = std::function<void(testsupport::Installation&)>;
    // beforeRun acts before Initialize, beforeExec between Prepare and Exec, and repair once the
    // failed component is gone.
    struct Case {
        const char* what;
        Act beforeRun, beforeExec, repair;
        const char* className;
        std::string message;  // "<csv>" stands for the file's path
        bool wholeMessage;    // or a part of it
    };
    // Serves as a beforeExec step and not as a beforeRun one: Initialize already refuses a missing
    // export folder, so the run would never reach Exec.
    const auto folderGone = [](auto& i) { fs::remove_all(i.exportDir()); };
    // Removing first covers both uses: with the folder gone it does nothing, and where a file has
    // taken the folder's place it deletes that file, without which the folder could not be
    // created.
    const auto folderBack = [](auto& i) {
        fs::remove_all(i.exportDir());
        fs::create_directory(i.exportDir());
    };
    const Case cases[] = {
        {"export folder removed", {}, folderGone, folderBack, "EFCreateError",
         "Cannot create file \"<csv>\". " + platform::systemErrorText(ENOENT), true},
        {"export folder replaced by a file",
         {},
         [](auto& i) {
             // A regular file where a folder is expected changes the system error: opening a path
             // below it gives ENOTDIR, while the missing folder of the case above gives ENOENT.
             fs::remove_all(i.exportDir());
             testsupport::writeFile(i.exportDir(), "x");
         },
         folderBack, "EFCreateError",
         "Cannot create file \"<csv>\". " + platform::systemErrorText(ENOTDIR), true},
        {"a row that cannot be read back, after lines were written",
         [](auto& i) {
             // SOSPESO becomes a text column so that the trigger can put 'x' in row 3. The insert
             // in Prepare succeeds, and the conversion fails only when Exec reads the row back.
             // The repair drops just the trigger, since numbers kept as text still convert.
             i.brevan({"ALTER TABLE LOGREPORTPLIMR DROP SOSPESO",
                       "ALTER TABLE LOGREPORTPLIMR ADD SOSPESO VARCHAR(10)",
                       "CREATE TRIGGER T_TEST_SPOIL_ROW FOR LOGREPORTPLIMR BEFORE INSERT AS "
                       "BEGIN IF (NEW.NRIGA = 3) THEN NEW.SOSPESO = 'x'; END"});
         },
         {}, [](auto& i) { i.brevan({"DROP TRIGGER T_TEST_SPOIL_ROW"}); }, "EConvertError",
         "'x' is not a valid integer value", true},
        {"the commit refused",
         [](auto& i) {
             // A trigger on commit fires for every transaction of the database, so the condition
             // limits it to those that see a stored header. With the failed run rolled back the
             // table is empty again, and the repair itself can be committed.
             i.brevan({"CREATE EXCEPTION E_TEST_REFUSED 'commit refused by the test'",
                       "CREATE TRIGGER T_TEST_REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                       "IF (EXISTS (SELECT 1 FROM LOGREPORTPLIMT)) THEN EXCEPTION E_TEST_REFUSED; "
                       "END"});
         },
         {}, [](auto& i) { i.brevan({"DROP TRIGGER T_TEST_REFUSE_COMMIT"}); },
         "EIBInterBaseError", "commit refused by the test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        testsupport::Installation local(root.path());
        std::vector<std::string> parcels;
        for (int n = 1; n <= 4; ++n)
            parcels.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', '" +
                testsupport::Installation::kDepositante + "', 'P', 1)");
        local.brevan(parcels);
        if (c.beforeRun) c.beforeRun(local);
        // Does the work of the fixture's committed(), but on this case's own installation. It
        // opens a new connection at each call, so the later calls see what was committed in the
        // meantime.
        const auto committedOf = [&](const char* table) {
            db::Connection connection;
            connection.open(local.brevanDb(), testsupport::testCredentials());
            db::Transaction transaction(connection);
            transaction.start();
            db::Statement count(connection, transaction);
            count.setSql(std::string("SELECT COUNT(*) FROM ") + table);
            count.execute();
            return count.field(0u).asInteger();
        };

        auto component = std::make_unique<RunComponent>(local.programDir());
        component->Initialize();
        component->Prepare();
        // Being an ASSERT, this ends the whole test and not just the case: without four prepared
        // changes the steps below would prove nothing.
        ASSERT_EQ(component->LogT()->NumeroRecordVariaz(), 4);
        if (c.beforeExec) c.beforeExec(local);
        const std::string csv = component->NomeFileCSV();
        try {
            component->Exec();
            ADD_FAILURE() << "Exec succeeded";
        } catch (const platform::Exception& e) {
            // The handler catches the common base class, so the name is what tells the exact
            // exception type.
            EXPECT_STREQ(e.className(), c.className);
            std::string expected = c.message;
            // The 5 is the length of the placeholder. A message without it, such as the one about
            // 'x', is compared unchanged.
            if (const auto at = expected.find("<csv>"); at != std::string::npos)
                expected.replace(at, 5, csv);
            if (c.wholeMessage)
                EXPECT_EQ(e.message(), expected);
            else
                EXPECT_NE(e.message().find(expected), std::string::npos) << e.message();
        }
        EXPECT_FALSE(component->EsitoExpAvvenuto());
        EXPECT_FALSE(component->anyTransactionActive());
        component.reset();
        EXPECT_EQ(committedOf("LOGREPORTPLIMT"), 0);
        EXPECT_EQ(committedOf("LOGREPORTPLIMR"), 0);
        // The first two cases have no folder left at this point, so the check applies to the
        // spoiled row and to the refused commit, where a file may already have been begun.
        if (fs::is_directory(local.exportDir())) {
            EXPECT_TRUE(fs::is_empty(local.exportDir())) << "no file, no temporary file";
        }

        // Called without a test for empty because every case supplies a repair; a new case must do
        // the same.
        c.repair(local);
        auto repaired = std::make_unique<RunComponent>(local.programDir());
        repaired->Initialize();
        repaired->Prepare();
        // Had the failed run been stored, the same four parcels would now equal it and the count
        // would be 0.
        EXPECT_EQ(repaired->LogT()->NumeroRecordVariaz(), 4) << "compared with no stored run";
        repaired->Exec();
        repaired->RegistraOperazione();
        EXPECT_TRUE(repaired->EsitoExpAvvenuto());
        const std::string exported = testsupport::readFile(repaired->NomeFileCSV());
        EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 5) << "heading and 4 rows";
        repaired.reset();
        EXPECT_EQ(committedOf("LOGREPORTPLIMT"), 1);
        EXPECT_EQ(committedOf("LOGREPORTPLIMR"), 4);
    }
}

// The one step after the commit: a refused rename leaves the run stored and its whole file under
// the temporary name, the same bytes that the export of that stored run writes.
TEST_F(RunSequence, RenameRefusedAfterTheCommitKeepsTheRunAndItsWholeFile) {
    addParcels(1, 3);
    auto component = newComponent();
    component->Initialize();
    component->Prepare();
    const std::string target = component->NomeFileCSV();
    // A folder under the file's final name lets the writing and the commit succeed and makes only
    // the rename fail, with EISDIR because a file cannot replace a folder.
    fs::create_directory(target);
    testsupport::writeFile(target + "/inside", "x");  // a non-empty folder is not replaced

    try {
        component->Exec();
        ADD_FAILURE() << "Exec succeeded";
    } catch (const platform::EFCreateError& e) {
        EXPECT_EQ(e.message(),
                  "Cannot create file \"" + target + "\". " + platform::systemErrorText(EISDIR));
    }
    EXPECT_FALSE(component->EsitoExpAvvenuto());
    EXPECT_FALSE(component->anyTransactionActive());
    // Unlike the failures before the commit, this one comes too late to undo the run: the header
    // and all 3 rows stay stored although Exec threw.
    EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
    EXPECT_EQ(committed("LOGREPORTPLIMR"), 3);
    // The temporary file lies in the export folder itself, under a dot, the final name, the
    // process number and .tmp: for X.csv in process 1234 that is .X.csv.1234.tmp. The component
    // runs inside the test, so getpid() gives the same number.
    const std::string kept = installation.exportDir() + "/." +
                             fs::path(target).filename().string() + "." +
                             std::to_string(getpid()) + ".tmp";
    // Read before the second export, which has the same target in the same process and so the same
    // temporary name.
    const std::string report = testsupport::readFile(kept);

    fs::remove_all(target);
    auto again = newComponent();
    again->Initialize();
    // This component skips Prepare. Given the Id and the DataOra of the stored run, its Exec
    // writes the file from the stored rows under the same name. The first component must still be
    // alive here, as both values come from it.
    again->LogT()->SetId(component->LogT()->Id());
    again->LogT()->SetDataOra(component->LogT()->DataOra());
    again->Exec();
    EXPECT_EQ(testsupport::readFile(target), report);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << "heading and 3 rows";
}

// Runs the four combinations of work and clean-up succeeding or failing. The clean-up must run
// exactly once in each, and its own error may come out only when the work raised none.
TEST(CleanUp, NeverHidesTheErrorThatMadeItRun) {
    struct Case {
        const char* what;
        bool workFails;
        bool cleanUpFails;
        const char* raised;  // nullptr: nothing
    };
    const Case cases[] = {
        {"both succeed", false, false, nullptr},
        {"work fails", true, false, "work"},
        {"both fail: the work's error goes on", true, true, "work"},
        {"only the clean-up fails", false, true, "clean-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int cleanUps = 0;
        std::string raised;
        try {
            platform::RunWithCleanUp(
                [&] {
                    // The two steps throw different types with different texts. Both are caught as
                    // std::exception, and the text shows which error came through.
                    if (c.workFails) throw std::runtime_error("work");
                },
                [&] {
                    ++cleanUps;
                    if (c.cleanUpFails) throw platform::Exception("clean-up");
                });
        } catch (const std::exception& e) {
            raised = e.what();
        }
        EXPECT_EQ(cleanUps, 1);
        // The null pointer is turned into an empty string first, because a std::string must not be
        // compared with a null const char pointer.
        EXPECT_EQ(raised, c.raised ? c.raised : "");
    }
}

class CleanUpOfTransactions : public testsupport::DatabaseTest {};

// The list holds one entry of each kind: active, null, never started and already committed. Only
// the first has anything to roll back, and the others must cause no error.
TEST_F(CleanUpOfTransactions, RollsBackWhatIsStillActiveAndSkipsTheRest) {
    db::Connection& connection = connect(createDb("cormel", "cormel.fdb"));
    db::Transaction active(connection), idle(connection), committed(connection);
    active.start();
    committed.start();
    {
        // The block destroys the statement before its transaction is committed.
        db::Statement insert(connection, committed);
        insert.setSql("INSERT INTO DOCSOL (CODICE) VALUES (1)");
        insert.execute();
    }
    committed.commit();
    {
        db::Statement insert(connection, active);
        insert.setSql("INSERT INTO DOCSOL (CODICE) VALUES (2)");
        insert.execute();
    }

    EXPECT_NO_THROW(db::RollBackActive({&active, nullptr, &idle, &committed}));
    EXPECT_FALSE(active.isActive());
    EXPECT_FALSE(idle.isActive());

    db::Transaction check(connection);
    check.start();
    db::Statement count(connection, check);
    count.setSql("SELECT COUNT(*) FROM DOCSOL");
    count.execute();
    // Row 1 was committed before the call and stays; row 2 belonged to the active transaction and
    // is gone. A count of 2 would mean that the active transaction had been committed.
    EXPECT_EQ(count.field(0u).asInteger(), 1);
}

}  // namespace
