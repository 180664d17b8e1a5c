// A run stopped by SIGTERM or SIGINT, as systemctl stop, a shutdown or Ctrl-C stop it, in its row
// assembly and in its export: it rolls back, removes its temporary file, reports the signal and
// exits 1 by itself. And the temporary files that killed runs leave, as --check and a run see
// them.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "csv/CsvFormat.h"
#include "ServerSupport.h"

namespace fs = std::filesystem;

namespace {

using servertest::Route;
using servertest::ServerInstallation;
using servertest::StoredRun;

class StopAndLeftovers : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ServerInstallation installation{dir.path(), Route::ConnectionString};

    // Waits until the run writes its CSV and holds it there (the CSV read back, see
    // exportByReadingBack, for an export that lasts).
    bool heldInExport(servertest::BackgroundRun& run) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!installation.writingCsv(run) && run.running() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        run.kill(SIGSTOP);
        if (installation.writingCsv(run)) return true;
        run.kill(SIGCONT);
        return false;
    }
};

// Whether every thread of the process but one blocks both signals: then no handler runs, the
// client library's included, and only the program's own waiting thread takes them (the system
// shows the signals unblocked for a thread while it waits for them).
bool onlyOneThreadTakesTheStopSignals(pid_t pid) {
    const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    int threads = 0, taking = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const std::string status = testsupport::readFile(task.path().string() + "/status");
        const std::size_t at = status.find("SigBlk:");
        if (at == std::string::npos) return false;
        if ((std::stoull(status.substr(at + 7), nullptr, 16) & both) != both) ++taking;
        ++threads;
    }
    return threads > 2 && taking <= 1;
}

TEST_F(StopAndLeftovers, ASignalStopsTheRunCleanlyInItsAssemblyAndItsExport) {
    installation.exportByReadingBack();
    // A first run: every row is written as built, so the assembly shows in the server's counts.
    installation.addParcels(1, servertest::kLargeRun);
    const servertest::Aftermath before = servertest::aftermathOf(installation);
    const struct {
        int signal;
        bool inExport;
        const char* report;
    } cases[] = {
        {SIGTERM, false, "Exception: Elaborazione interrotta dal segnale SIGTERM (richiesta di "
                         "terminazione)\r\n"},
        {SIGINT, false, "Exception: Elaborazione interrotta dal segnale SIGINT (interruzione da "
                        "tastiera)\r\n"},
        {SIGTERM, true, "Exception: Elaborazione interrotta dal segnale SIGTERM (richiesta di "
                        "terminazione)\r\n"},
        {SIGINT, true, "Exception: Elaborazione interrotta dal segnale SIGINT (interruzione da "
                       "tastiera)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.inExport ? " in the export" : ""));
        servertest::BackgroundRun run = installation.start();
        if (c.inExport) {
            ASSERT_TRUE(heldInExport(run)) << "the run was not caught writing its CSV";
            run.kill(c.signal);
            run.kill(SIGCONT);
        } else {
            ASSERT_GT(servertest::waitForAssembly(installation, run, servertest::kLargeRun / 20,
                                                  servertest::kLargeRun / 2),
                      0)
                << "the run was not caught in its assembly";
            EXPECT_TRUE(onlyOneThreadTakesTheStopSignals(run.pid()));
            run.kill(c.signal);
        }
        const auto stopping = std::chrono::steady_clock::now();
        const testsupport::ProgramRun stopped = run.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
        EXPECT_EQ(stopped.exitCode, 1) << "not 128 + a signal: no abort, no core";
        EXPECT_EQ(stopped.standardOutput, c.report);
        // No run, outcome, summary or file, not even the temporary one.
        EXPECT_EQ(servertest::aftermathOf(installation), before);
        EXPECT_EQ(installation.orphanRows(), 0);
    }

    const testsupport::ProgramRun next = installation.run();
    EXPECT_EQ(next.standardOutput, "");
    EXPECT_EQ(next.exitCode, 0);
}

// --export-run stopped while it writes a stored run's file: the unfinished file goes with it.
TEST_F(StopAndLeftovers, ASignalStopsTheExportOfAStoredRunAndLeavesNoFile) {
    installation.addParcels(1, servertest::kLargeRun);
    ASSERT_EQ(installation.run().exitCode, 0);
    const StoredRun stored = installation.storedRuns().at(0);
    fs::remove(installation.exportDir() + "/" + testsupport::Installation::kFilePrefix +
               csv::fileTimestamp(stored.moment) + ".csv");
    const servertest::Aftermath before = servertest::aftermathOf(installation);

    servertest::BackgroundRun run = installation.start({"--export-run", std::to_string(stored.id)});
    ASSERT_TRUE(heldInExport(run)) << "the export was not caught writing its file";
    run.kill(SIGTERM);
    run.kill(SIGCONT);
    const testsupport::ProgramRun stopped = run.wait();
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(stopped.standardOutput,
              "Exception: Elaborazione interrotta dal segnale SIGTERM (richiesta di terminazione)\r\n");
    EXPECT_EQ(servertest::aftermathOf(installation), before);
}

// A process id that no process has any more.
long deadProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

// --check tells a stored run's complete report (kept when the rename after the commit failed)
// from the remains of a run never stored; a run with progress says the same, puts the report in
// place and removes the remains. Files of running processes and other prefixes are none of
// theirs.
TEST_F(StopAndLeftovers, LeftoverTemporaryFilesAreShownAndOnlyRemainsRemoved) {
    installation.addParcels(1, 40);
    ASSERT_EQ(installation.run().exitCode, 0);
    const StoredRun stored = installation.storedRuns().at(0);
    const std::string prefix = testsupport::Installation::kFilePrefix;
    const std::string reportName = prefix + csv::fileTimestamp(stored.moment) + ".csv";
    const std::string folder = installation.exportDir() + "/";
    const std::string dead = std::to_string(deadProcessId());

    const std::string report = "." + reportName + "." + dead + ".tmp";
    fs::rename(folder + reportName, folder + report);
    // Killed while writing: the heading and part of the rows, in another minute.
    const std::string remains = "." + prefix + "20200101_00-00.csv." + dead + ".tmp";
    testsupport::writeFile(folder + remains, "heading\r\nrow 1\r\n");
    // The same minute as the stored run, but not all of its lines: no report either.
    const std::string partial = "." + reportName + "." + std::to_string(deadProcessId()) + ".tmp";
    testsupport::writeFile(folder + partial, testsupport::readFile(folder + report).substr(0, 100));
    const std::string running = "." + prefix + "20200101_00-01.csv." +
                                std::to_string(getpid()) + ".tmp";
    testsupport::writeFile(folder + running, "");
    const std::string otherPrefix = ".ALTRO_20200101_00-00.csv." + dead + ".tmp";
    testsupport::writeFile(folder + otherPrefix, "");

    const std::string reportLine =
        "File temporaneo " + report + ": relazione completa dell'elaborazione memorizzata con id " +
        std::to_string(stored.id) + ", da rinominare in " + reportName;
    const auto remainsLine = [](const std::string& name) {
        return "File temporaneo " + name +
               ": resto di un'elaborazione non memorizzata, non e' una relazione e si puo' "
               "eliminare";
    };

    const std::vector<std::string> files = installation.exportFiles();
    const testsupport::ProgramOutput check = installation.runWith({"--check"});
    EXPECT_EQ(check.exitCode, 0) << check.standardOutput;
    const std::string listed = check.standardOutput.substr(
        check.standardOutput.find("Storico: elaborazioni 1, righe 40, dal "));
    std::vector<std::string> expected = {reportLine, remainsLine(remains), remainsLine(partial)};
    std::sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return a.substr(16, a.find(':') - 16) < b.substr(16, b.find(':') - 16);
    });
    std::string lines;
    for (const std::string& line : expected) lines += line + "\n";
    EXPECT_EQ(listed.substr(listed.find('\n') + 1), lines);
    EXPECT_EQ(installation.exportFiles(), files) << "--check changes no file";

    installation.addParcels(41, 1);
    const testsupport::ProgramOutput run = installation.runWith({"--verbose"});
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
    const std::string placedLine =
        "File temporaneo " + report + ": relazione completa dell'elaborazione memorizzata con id " +
        std::to_string(stored.id) + ", rinominato in " + reportName;
    for (const std::string& line :
         {placedLine + "\n", remainsLine(remains) + " (eliminato)\n",
          remainsLine(partial) + " (eliminato)\n"})
        EXPECT_NE(run.standardError.find(line), std::string::npos) << line << run.standardError;
    // The stored run's report is put in place before the run's own work.
    EXPECT_FALSE(fs::exists(folder + report));
    EXPECT_TRUE(fs::exists(folder + reportName));
    EXPECT_TRUE(fs::exists(folder + running));
    EXPECT_TRUE(fs::exists(folder + otherPrefix));
    EXPECT_FALSE(fs::exists(folder + remains));
    EXPECT_FALSE(fs::exists(folder + partial));
}

}  // namespace
