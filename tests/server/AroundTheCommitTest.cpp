// What becomes of a run's CSV when something happens at its commit: the link cut after the
// server committed but before its answer came, the program killed then, a stop signal during
// the commit. The commit is held in the server (a commit trigger waiting for a row the test
// holds), so that each fault lands exactly there.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "csv/CsvFormat.h"
#include "ServerSupport.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace fs = std::filesystem;

namespace {

using servertest::Route;
using servertest::ServerInstallation;
using servertest::StoredRun;

// Holds back every commit of a transaction that inserted a run header, until release(): the
// commit trigger updates a row that this object's transaction has updated first.
class CommitHold {
public:
    explicit CommitHold(const std::string& brevan) : transaction_(connection_) {
        connection_.open(brevan, testsupport::testCredentials());
        transaction_.start();
        db::Statement hold(connection_, transaction_);
        hold.setSql("UPDATE TEST_COMMIT_HOLD SET N = N + 1");
        hold.execute();
    }
    // Rolled back: the held commit's update then succeeds (a committed change would make it
    // fail on the conflict).
    void release() {
        if (transaction_.isActive()) transaction_.rollback();
    }
    ~CommitHold() {
        try {
            release();
            connection_.close();
        } catch (...) {
        }
    }

private:
    db::Connection connection_;
    db::Transaction transaction_;
};

class AroundTheCommit : public ::testing::Test {
protected:
    servertest::Forwarder forwarder;
    testsupport::TempDir dir;
    ServerInstallation installation{dir.path(), Route::ConnectionString};

    void SetUp() override {
        installation.routeBrevanThrough(forwarder);
        installation.brevanSql(
            {"CREATE TABLE TEST_COMMIT_HOLD (N INTEGER)",
             "INSERT INTO TEST_COMMIT_HOLD VALUES (0)", "CREATE SEQUENCE TEST_COMMITS_HELD",
             "CREATE TRIGGER TEST_HOLD_RUN_COMMIT ON TRANSACTION COMMIT AS DECLARE X BIGINT; "
             "BEGIN IF (EXISTS (SELECT 1 FROM LOGREPORTPLIMT WHERE RDB$RECORD_VERSION = "
             "CURRENT_TRANSACTION)) THEN BEGIN X = GEN_ID(TEST_COMMITS_HELD, 1); "
             "UPDATE TEST_COMMIT_HOLD SET N = N + 1; END END"});
        installation.addParcels(1, 40);
        const testsupport::ProgramRun first = installation.run();
        ASSERT_EQ(first.exitCode, 0) << first.standardOutput;
        // The receiving side takes each file away, so that the next run's name, often of the
        // same minute, is free.
        takeTheFilesAway();
        installation.addParcels(41, 1);  // the run under test differs: it is stored
    }

    testsupport::TempDir received;

    void takeTheFilesAway() {
        for (const std::string& name : installation.exportFiles())
            if (name.front() != '.' && name.find(".csv") != std::string::npos)
                fs::rename(installation.exportDir() + "/" + name, received.path() + "/" + name);
    }

    // Polls until the condition holds, the run ended or a minute passed.
    template <class Condition>
    bool waitFor(servertest::BackgroundRun& run, Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (!run.running() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Commits of a run header that reached the trigger so far, held or not.
    long commitsSeen() const {
        return std::stol(servertest::query(installation.brevan(),
                                           "SELECT GEN_ID(TEST_COMMITS_HELD, 0) FROM RDB$DATABASE")
                             .at(0)
                             .at(0));
    }

    // Starts a run and waits until its commit has reached the server and waits in the trigger.
    bool commitHeld(servertest::BackgroundRun& run, long seenBefore) {
        return waitFor(run, [&] { return commitsSeen() > seenBefore; });
    }

    // Before the run starts: its commit will wait in the server.
    void holdTheCommit() {
        hold_.emplace(installation.brevan());
        seen_ = commitsSeen();
    }

    // The run's held commit let through once the link is frozen: the server has committed the
    // run, and its answer waits in the forwarder.
    bool committedWithoutTheAnswer(servertest::BackgroundRun& run) {
        if (!commitHeld(run, seen_)) return false;
        forwarder.freeze();
        hold_->release();
        return waitFor(run, [&] { return installation.storedRuns().size() == 2; });
    }

    std::optional<CommitHold> hold_;
    long seen_ = 0;

    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const std::string& name : installation.exportFiles())
            if (name.front() == '.') names.push_back(name);
        return names;
    }

    std::string csvName(const StoredRun& run) const {
        return testsupport::Installation::kFilePrefix + csv::fileTimestamp(run.moment) + ".csv";
    }

    // After the next run every stored run's CSV has reached the receiving side or is in the
    // export folder, the last one as exporting it again gives it, and no temporary file is left.
    void expectNextRunPutsEveryCsvInPlace() {
        const testsupport::ProgramOutput next = installation.runWith({});
        EXPECT_EQ(next.exitCode, 0) << next.standardOutput;
        EXPECT_EQ(next.standardOutput, "");
        const std::vector<StoredRun> runs = installation.storedRuns();
        ASSERT_EQ(runs.size(), 2u) << "the next run found nothing changed";
        EXPECT_TRUE(fs::exists(received.path() + "/" + csvName(runs[0])));
        EXPECT_TRUE(fs::exists(installation.exportDir() + "/" + csvName(runs[1])));
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
        EXPECT_NE(next.standardError.find(", rinominato in " + csvName(runs[1])),
                  std::string::npos)
            << next.standardError;

        testsupport::TempDir again;
        const testsupport::ProgramOutput exported =
            installation.runWith({"--export-run", std::to_string(runs[1].id), "--to", again.path()});
        ASSERT_EQ(exported.exitCode, 0) << exported.standardOutput;
        EXPECT_TRUE(testsupport::readFile(installation.exportDir() + "/" + csvName(runs[1])) ==
                    testsupport::readFile(again.path() + "/" + csvName(runs[1])))
            << "the CSV put in place is not the stored run's";
    }
};

TEST_F(AroundTheCommit, LinkCutAfterTheServerCommittedKeepsTheCsvForTheNextRun) {
    holdTheCommit();
    servertest::BackgroundRun run = installation.start();
    ASSERT_TRUE(committedWithoutTheAnswer(run));
    forwarder.cut();
    const testsupport::ProgramRun failed = run.wait();

    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.standardOutput.rfind("EIBInterBaseError: ", 0), 0u) << failed.standardOutput;
    EXPECT_TRUE(servertest::namesLostConnection(failed.standardOutput)) << failed.standardOutput;
    const std::vector<std::string> kept = temporaryFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(run.standardError().find("il file completo resta come " + installation.exportDir() +
                                       "/" + kept[0]),
              std::string::npos)
        << run.standardError();
    const std::vector<StoredRun> runs = installation.storedRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].whole());
    EXPECT_FALSE(fs::exists(installation.exportDir() + "/" + csvName(runs[1])));

    expectNextRunPutsEveryCsvInPlace();
}

TEST_F(AroundTheCommit, ProgramKilledAfterTheServerCommittedLeavesTheCsvForTheNextRun) {
    holdTheCommit();
    servertest::BackgroundRun run = installation.start();
    ASSERT_TRUE(committedWithoutTheAnswer(run));
    run.kill(SIGKILL);
    ASSERT_EQ(run.wait().exitCode, 128 + SIGKILL);
    forwarder.cut();

    EXPECT_EQ(temporaryFiles().size(), 1u);
    expectNextRunPutsEveryCsvInPlace();
}

// Whether the process has taken the signal: its waiting thread consumed it.
bool signalTaken(pid_t pid, int signal) {
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("ShdPnd:");
    if (at == std::string::npos) return true;
    return (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (signal - 1))) == 0;
}

TEST_F(AroundTheCommit, StopDuringTheCommitLeavesTheRunStoredExportedAndRecordedWhenPossible) {
    const struct {
        const char* what;
        bool outcomeLocked;
    } cases[] = {{"outcome recorded", false}, {"outcome parameter locked elsewhere", true}};
    int next = 42;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> outcomeBefore = installation.outcome();
        // Another program's pending change of one outcome parameter.
        std::unique_ptr<CommitHold> hold = std::make_unique<CommitHold>(installation.brevan());
        db::Connection other;
        std::unique_ptr<db::Transaction> pending;
        std::unique_ptr<db::Statement> update;
        if (c.outcomeLocked) {
            other.open(installation.brevan(), testsupport::testCredentials());
            pending = std::make_unique<db::Transaction>(other);
            pending->start();
            update = std::make_unique<db::Statement>(other, *pending);
            update->setSql("UPDATE TABX SET TESTO = 'held' WHERE NOME = "
                           "'ReportPlimAutoUltimoTot' AND UTENTE IS NULL");
            update->execute();
        }

        const std::size_t storedBefore = installation.storedRuns().size();
        const long seen = commitsSeen();
        servertest::BackgroundRun run = installation.start();
        ASSERT_TRUE(commitHeld(run, seen));
        run.kill(SIGTERM);
        ASSERT_TRUE(waitFor(run, [&] { return signalTaken(run.pid(), SIGTERM); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // recorded by its taker
        hold->release();
        const testsupport::ProgramRun ended = run.wait();
        if (update) {
            update->close();
            pending->rollback();
        }

        const std::vector<StoredRun> runs = installation.storedRuns();
        ASSERT_EQ(runs.size(), storedBefore + 1) << ended.standardOutput;
        const std::string csv = installation.exportDir() + "/" + csvName(runs.back());
        EXPECT_TRUE(fs::exists(csv));
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
        if (c.outcomeLocked) {
            EXPECT_EQ(ended.exitCode, 1);
            const std::string start = "Exception: Elaborazione memorizzata ed esportata nel file \"" +
                                      csv + "\", ma il suo esito non e' stato registrato\r\n";
            EXPECT_EQ(ended.standardOutput.rfind(start, 0), 0u) << ended.standardOutput;
            EXPECT_TRUE(ended.standardOutput.find("lock conflict") != std::string::npos ||
                        ended.standardOutput.find("update conflicts") != std::string::npos)
                << ended.standardOutput;
            EXPECT_EQ(installation.outcome(), outcomeBefore);
        } else {
            EXPECT_EQ(ended.exitCode, 0) << ended.standardOutput;
            EXPECT_EQ(ended.standardOutput, "");
            EXPECT_NE(run.standardError().find(
                          "Segnale SIGTERM (richiesta di terminazione) arrivato dopo che "
                          "l'elaborazione era stata memorizzata ed esportata"),
                      std::string::npos)
                << run.standardError();
            const StoredRun& stored = runs.back();
            EXPECT_EQ(installation.outcome(),
                      (std::vector<std::string>{stored.depositante, stored.dataOra,
                                                std::to_string(stored.tot),
                                                std::to_string(stored.variaz), "Si"}));
            EXPECT_EQ(testsupport::readFile(installation.summaryPath()),
                      servertest::summaryText(stored, true));
        }
        hold.reset();
        takeTheFilesAway();
        installation.addParcels(next++, 1);
    }
}

}  // namespace
