// The phases of a run on a real installation: what each phase leaves committed or rolled back,
// and that a failure inside a phase ends with the component released and no second error.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "CleanUp.h"
#include "Installation.h"
#include "ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace fs = std::filesystem;

namespace {

// The component with its members in view.
class RunComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;
    using TReportPlimComponent::FDBCormel;
    using TReportPlimComponent::FTransactionBrevan;
    using TReportPlimComponent::FTransactionCormel;
    using TReportPlimComponent::FTransactionCRM;

    bool anyTransactionActive() const {
        for (db::Transaction* t : {FTransactionBrevan, FTransactionCormel, FTransactionCRM})
            if (t != nullptr && t->isActive()) return true;
        return false;
    }
};

class RunSequence : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};

    std::unique_ptr<RunComponent> newComponent() {
        return std::make_unique<RunComponent>(installation.programDir());
    }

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

    std::size_t exportedFiles() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installation.exportDir()))
            ++n;
        return n;
    }
};

TEST_F(RunSequence, RunThatDiffersIsStoredAndExportedThenAnEqualRunLeavesNothing) {
    addParcels(1, 2);
    {
        auto component = newComponent();
        component->Initialize();
        component->Prepare();
        EXPECT_EQ(component->LogT()->NumeroRecordVariaz(), 2);
        EXPECT_FALSE(component->anyTransactionActive());
        EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
        EXPECT_EQ(committed("LOGREPORTPLIMR"), 2);

        component->Exec();
        EXPECT_TRUE(component->EsitoExpAvvenuto());
        EXPECT_FALSE(component->anyTransactionActive());
        EXPECT_EQ(exportedFiles(), 1u) << "the CSV file";
    }
    {
        auto component = newComponent();
        component->Initialize();
        component->Prepare();
        EXPECT_EQ(component->LogT()->NumeroRecordVariaz(), 0);
        EXPECT_FALSE(component->anyTransactionActive());
        EXPECT_FALSE(component->EsitoExpAvvenuto());
    }
    EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
    EXPECT_EQ(committed("LOGREPORTPLIMR"), 2);
}

TEST_F(RunSequence, FailureInInitializeReleasesWhatWasOpened) {
    struct Case {
        const char* what;
        std::function<void(testsupport::Installation&)> arrange;
        std::string messageStart;
    };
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
        testsupport::TempDir root;
        testsupport::Installation local(root.path());
        c.arrange(local);
        auto component = std::make_unique<RunComponent>(local.programDir());
        try {
            component->Initialize();
            ADD_FAILURE() << "Initialize succeeded";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.message().substr(0, c.messageStart.size()), c.messageStart)
                << e.message();
        }
        EXPECT_FALSE(component->anyTransactionActive());
        component.reset();
        if (fs::exists(local.exportDir())) {
            EXPECT_TRUE(fs::is_empty(local.exportDir()));
        }
    }
}

TEST_F(RunSequence, FailureInsidePrepareLeavesNothingOfTheRun) {
    struct Case {
        const char* what;
        std::function<void(testsupport::Installation&)> arrange;  // before the run
        std::function<void(RunComponent&)> afterInit;  // between Initialize and Prepare
        std::string messageStart;                      // empty: any message
    };
    const Case cases[] = {
        {"a transaction that cannot start",
         {},
         [](RunComponent& c) { c.FDBCormel->close(); },
         ""},
        {"parcel query not configured",
         [](auto& i) { i.setTabX("ExpColliFiltriMirvo", "0"); },
         {},
         "Check \"Filtri per export Mirvo\" non settato nella finestra di export"},
        {"third row refused",
         [](auto& i) {
             i.brevan({"CREATE EXCEPTION E_TEST_REFUSED 'refused by the test'",
                       "CREATE TRIGGER T_TEST_REFUSE_ROW FOR LOGREPORTPLIMR BEFORE INSERT AS "
                       "BEGIN IF (NEW.NRIGA = 3) THEN EXCEPTION E_TEST_REFUSED; END"});
         },
         {},
         "Errore durante la storicizzazione del record detail\r\n"},
        {"header refused",
         [](auto& i) {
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
        std::vector<std::string> parcels;
        for (int n = 1; n <= 4; ++n)
            parcels.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', '" +
                testsupport::Installation::kDepositante + "', 'P', 1)");
        local.brevan(parcels);
        if (c.arrange) c.arrange(local);

        auto component = std::make_unique<RunComponent>(local.programDir());
        component->Initialize();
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

TEST_F(RunSequence, FailureInsideExecKeepsTheStoredRun) {
    addParcels(1, 3);
    auto component = newComponent();
    component->Initialize();
    component->Prepare();
    ASSERT_EQ(component->LogT()->NumeroRecordVariaz(), 3);

    fs::remove_all(installation.exportDir());
    EXPECT_THROW(component->Exec(), platform::Exception);
    EXPECT_FALSE(component->EsitoExpAvvenuto());
    EXPECT_FALSE(component->anyTransactionActive());
    component.reset();

    EXPECT_EQ(committed("LOGREPORTPLIMT"), 1);
    EXPECT_EQ(committed("LOGREPORTPLIMR"), 3);
}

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
            RunWithCleanUp(
                [&] {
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
        EXPECT_EQ(raised, c.raised ? c.raised : "");
    }
}

class CleanUpOfTransactions : public testsupport::DatabaseTest {};

TEST_F(CleanUpOfTransactions, RollsBackWhatIsStillActiveAndSkipsTheRest) {
    db::Connection& connection = connect(createDb("cormel", "cormel.fdb"));
    db::Transaction active(connection), idle(connection), committed(connection);
    active.start();
    committed.start();
    {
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

    EXPECT_NO_THROW(RollBackActive({&active, nullptr, &idle, &committed}));
    EXPECT_FALSE(active.isActive());
    EXPECT_FALSE(idle.isActive());

    db::Transaction check(connection);
    check.start();
    db::Statement count(connection, check);
    count.setSql("SELECT COUNT(*) FROM DOCSOL");
    count.execute();
    EXPECT_EQ(count.field(0u).asInteger(), 1);
}

}  // namespace
