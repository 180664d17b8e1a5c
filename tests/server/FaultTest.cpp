// Runs through the server that something breaks in the middle of: the process killed, the
// server stopped, an outcome parameter locked by another connection, the export folder gone, a
// write of the CSV refused. Each leaves whole runs only, and the outcome records of the last run
// that completed.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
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

// What the installation holds after a run, to compare after a failed one.
using State = servertest::Aftermath;

class Faults : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ServerInstallation installation{dir.path(), Route::ConnectionString};

    State state() const { return servertest::aftermathOf(installation); }

    // Every stored run is whole, and no row is stored without its run.
    void expectWholeRuns() const {
        for (const StoredRun& run : installation.storedRuns())
            EXPECT_TRUE(run.whole()) << "run " << run.id << ": " << run.rows << " rows, "
                                     << run.distinctRows << " distinct, header says " << run.tot;
        EXPECT_EQ(installation.orphanRows(), 0);
    }

    void expectCompletes() const {
        const testsupport::ProgramRun run = installation.run();
        ASSERT_EQ(run.standardOutput, "");
        ASSERT_EQ(run.exitCode, 0);
    }

    // The last stored run is recorded as the outcome of a run that exported.
    void expectOutcomeOf(const StoredRun& run) const {
        EXPECT_EQ(installation.outcome(),
                  (std::vector<std::string>{run.depositante, run.dataOra, std::to_string(run.tot),
                                            std::to_string(run.variaz), "Si"}));
        EXPECT_EQ(testsupport::readFile(installation.summaryPath()),
                  servertest::summaryText(run, true));
    }

    std::string csvPath(const StoredRun& run) const {
        return installation.exportDir() + "/" + testsupport::Installation::kFilePrefix +
               csv::fileTimestamp(run.moment) + ".csv";
    }

    // The run after a failed one compares with the same stored run as the failed one did, and is
    // stored, exported whole and recorded.
    void expectRepairedRunExports(const State& before) const {
        expectCompletes();
        const std::vector<StoredRun> runs = installation.storedRuns();
        ASSERT_EQ(runs.size(), before.runIds.size() + 1);
        ASSERT_GE(runs.size(), 2u);
        EXPECT_EQ(runs[runs.size() - 2].id, before.runIds.back());
        // Only parcels were added since the stored run: the runs differ by their sizes.
        EXPECT_EQ(runs.back().variaz, runs.back().tot - runs[runs.size() - 2].tot);
        const std::string csv = testsupport::readFile(csvPath(runs.back()));
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), runs.back().tot + 1)
            << "the heading and a line per parcel";
        expectWholeRuns();
        expectOutcomeOf(runs.back());
    }

    // Starts a run and calls act once it is inside its row assembly (between 5% and 50% of the
    // rows inserted). A run that slips past the window is let finish, more parcels are added,
    // and the next attempt starts; prepare() is called before each attempt.
    template <class Prepare, class Act>
    testsupport::ProgramRun actDuringAssembly(int parcels, Prepare prepare, Act act) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            prepare();
            servertest::BackgroundRun run = installation.start();
            const std::int64_t inserted =
                servertest::waitForAssembly(installation, run, parcels / 20, parcels / 2);
            if (inserted > 0) {
                act(run);
                return run.wait();
            }
            run.wait();
            installation.addParcels(parcels + 1, parcels);
            parcels *= 2;
        }
        ADD_FAILURE() << "never caught the run in its row assembly";
        return {};
    }
};

TEST_F(Faults, KilledDuringTheAssemblyLeavesThePreviousRunAndTheNextRunWorks) {
    int parcels = servertest::kLargeRun;
    installation.addParcels(1, parcels);
    expectCompletes();

    State before;
    int next = 1000000;
    const testsupport::ProgramRun killed = actDuringAssembly(
        parcels,
        [&] {
            // A new parcel: the run differs from the stored one, so it would be stored.
            installation.addParcels(next++, 1);
            before = state();
        },
        [](servertest::BackgroundRun& run) { run.kill(SIGKILL); });
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL);

    EXPECT_EQ(state(), before);  // no header, outcome, summary or file of the killed run
    expectWholeRuns();

    expectCompletes();
    const std::vector<StoredRun> runs = installation.storedRuns();
    ASSERT_EQ(runs.size(), before.runIds.size() + 1);
    // Only parcels were added since the stored run: the runs differ by their sizes.
    EXPECT_EQ(runs.back().variaz, runs.back().tot - runs[runs.size() - 2].tot);
    expectWholeRuns();
    expectOutcomeOf(runs.back());
}

TEST_F(Faults, ServerStoppedDuringTheRunStoresNothing) {
    installation.addParcels(1, servertest::kLargeRun);
    State before;
    int next = 1000000;
    testsupport::ProgramRun run;
    {
        std::unique_ptr<servertest::ServerStopped> stopped;
        run = actDuringAssembly(
            servertest::kLargeRun,
            [&] {
                installation.addParcels(next++, 1);
                before = state();
            },
            [&](servertest::BackgroundRun&) {
                stopped = std::make_unique<servertest::ServerStopped>();
            });
    }  // the server starts again
    EXPECT_EQ(run.exitCode, 1);
    // The server's error itself, behind the class name or behind a step's own line.
    EXPECT_TRUE(run.standardOutput.rfind("EIBInterBaseError: ", 0) == 0 ||
                (run.standardOutput.rfind("Exception: ", 0) == 0 &&
                 run.standardOutput.find("\r\n") < run.standardOutput.size() - 2))
        << run.standardOutput;
    // A server going down while a lookup reopens its cursor answers first with its stale cursor
    // state (-502) rather than with the lost connection; either is the server's own error.
    EXPECT_TRUE(servertest::namesLostConnection(run.standardOutput) ||
                run.standardOutput.find("Attempt to reopen an open cursor") != std::string::npos)
        << run.standardOutput;

    // A stop that took the commit's answer leaves the run's complete CSV under its temporary
    // name: the run cannot tell whether the server committed. The server never did here, so the
    // next run removes it.
    State after = state();
    const auto temporary = std::erase_if(
        after.exportFiles, [](const std::string& name) { return name.front() == '.'; });
    EXPECT_LE(temporary, 1u);
    EXPECT_EQ(after, before);
    expectWholeRuns();

    expectCompletes();
    EXPECT_EQ(installation.storedRuns().size(), before.runIds.size() + 1);
    expectWholeRuns();
    for (const std::string& name : installation.exportFiles())
        EXPECT_NE(name.front(), '.') << name;
}

TEST_F(Faults, OutcomeParameterLockedElsewhereFailsAtOnceAndChangesNoOutcome) {
    installation.addParcels(1, 2);
    expectCompletes();
    installation.addParcels(3, 1);
    const State before = state();

    // Another program's change of one outcome parameter, not yet committed.
    db::Connection other;
    other.open(installation.brevan(), testsupport::testCredentials());
    db::Transaction pending(other);
    pending.start();
    db::Statement update(other, pending);
    update.setSql("UPDATE TABX SET TESTO = 'held' WHERE NOME = 'ReportPlimAutoUltimoTot' "
                  "AND UTENTE IS NULL");
    update.execute();

    servertest::BackgroundRun background = installation.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (background.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool waited = background.running();
    if (waited) background.kill(SIGKILL);
    const testsupport::ProgramRun run = background.wait();
    update.close();
    pending.rollback();
    ASSERT_FALSE(waited) << "the run waits for the other connection's lock";

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput.rfind("EIBInterBaseError: ", 0), 0u) << run.standardOutput;
    // A no-wait transaction meeting the other's pending change.
    EXPECT_TRUE(run.standardOutput.find("update conflicts with concurrent update") !=
                    std::string::npos ||
                run.standardOutput.find("lock conflict") != std::string::npos)
        << run.standardOutput;

    const State after = state();
    EXPECT_EQ(after.outcome, before.outcome);
    EXPECT_EQ(after.summary, before.summary);
    // The run itself was stored and exported before its bookkeeping.
    const std::vector<StoredRun> runs = installation.storedRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back().variaz, 1);
    EXPECT_TRUE(fs::exists(csvPath(runs.back())));
    expectWholeRuns();
}

struct ExportDirFault {
    const char* name;
    bool replacedByFile;
    const char* systemText;
};

// The run is committed only once its file is complete: an export folder that went away takes the
// run with it, and the run after the repair exports the change.
TEST_F(Faults, ExportFolderGoneBeforeTheExportStoresNothingAndTheRepairedRunExports) {
    const ExportDirFault faults[] = {{"removed", false, "No such file or directory"},
                                     {"replaced by a file", true, "Not a directory"}};
    installation.addParcels(1, servertest::kLargeRun);
    expectCompletes();
    int next = 1000000;
    for (const ExportDirFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        State before;
        const testsupport::ProgramRun run = actDuringAssembly(
            servertest::kLargeRun,
            [&] {
                fs::remove_all(installation.exportDir());
                fs::create_directories(installation.exportDir());
                installation.addParcels(next++, 1);
                before = state();
            },
            [&](servertest::BackgroundRun&) {
                fs::remove_all(installation.exportDir());
                if (fault.replacedByFile) testsupport::writeFile(installation.exportDir(), "x");
            });

        EXPECT_EQ(run.exitCode, 1);
        // The name carries the run's minute, which no stored run tells any more.
        const std::string start = "EFCreateError: Cannot create file \"" +
                                  installation.exportDir() + "/" +
                                  testsupport::Installation::kFilePrefix;
        const std::string end = std::string(".csv\". ") + fault.systemText + "\r\n";
        EXPECT_EQ(run.standardOutput.rfind(start, 0), 0u) << run.standardOutput;
        const std::size_t minute = std::string("yyyymmdd_hh-nn").size();
        EXPECT_EQ(run.standardOutput.size(), start.size() + minute + end.size())
            << run.standardOutput;
        EXPECT_EQ(run.standardOutput.substr(run.standardOutput.size() - end.size()), end);
        EXPECT_EQ(state(), before);
        expectWholeRuns();
        if (fault.replacedByFile)
            EXPECT_EQ(testsupport::readFile(installation.exportDir()), "x");
        else
            EXPECT_FALSE(fs::exists(installation.exportDir()));

        fs::remove_all(installation.exportDir());
        fs::create_directories(installation.exportDir());
        expectRepairedRunExports(before);
    }
}

// A write that fails (a file-size limit standing in for a full disk), as late as the flush before
// the close: nothing of the run is stored and no file is left.
TEST_F(Faults, WriteThatFailsStoresNothingAndTheRepairedRunExports) {
    struct Case {
        const char* what;
        int parcelsAdded;
        long long fileSizeLimit;
    };
    const Case cases[] = {
        {"a small file, refused only at the flush", 1, 1000},
        {"a large file, refused at a write among its rows", 400, 16 * 1024},
    };
    installation.addParcels(1, 2);
    expectCompletes();
    int next = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installation.addParcels(next, c.parcelsAdded);
        next += c.parcelsAdded;
        const State before = state();

        const testsupport::ProgramRun run = installation.start(c.fileSizeLimit).wait();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardOutput, "EInOutError: File too large\r\n");
        EXPECT_EQ(state(), before) << "no temporary file either";
        expectWholeRuns();

        expectRepairedRunExports(before);
    }
}

// A run stopped while it writes its CSV has committed nothing yet; killed there, it leaves its
// partial temporary file and no run, and the next run exports the change.
TEST_F(Faults, KilledWhileWritingItsCsvStoresNothingAndTheNextRunExports) {
    installation.exportByReadingBack();
    installation.addParcels(1, servertest::kLargeRun);
    expectCompletes();
    installation.addParcels(servertest::kLargeRun + 1, 1);
    const State before = state();

    servertest::BackgroundRun run = installation.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!installation.writingCsv(run) && run.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    run.kill(SIGSTOP);
    const bool caught = installation.writingCsv(run);
    if (!caught) run.kill(SIGCONT);
    ASSERT_TRUE(caught) << "the run was not caught writing its CSV";
    EXPECT_EQ(installation.storedRuns().size(), before.runIds.size())
        << "committed before its file";
    run.kill(SIGKILL);
    ASSERT_EQ(run.wait().exitCode, 128 + SIGKILL);

    State after = state();
    std::vector<std::string> leftovers;
    std::erase_if(after.exportFiles, [&](const std::string& name) {
        if (name.front() != '.') return false;
        leftovers.push_back(name);
        return true;
    });
    EXPECT_EQ(after, before);
    EXPECT_EQ(leftovers.size(), 1u) << "the killed run's temporary file";
    expectWholeRuns();

    expectRepairedRunExports(before);
}

}  // namespace
