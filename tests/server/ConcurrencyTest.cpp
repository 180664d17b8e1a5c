// Two runs of the same depositor started together through the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ServerSupport.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace {

using servertest::Route;
using servertest::ServerInstallation;
using servertest::StoredRun;

// A run that did not succeed may only have lost a race with the other run on a lock.
bool lostALockRace(const testsupport::ProgramRun& run) {
    const std::string& out = run.standardOutput;
    return run.exitCode == 1 && out.rfind("EIBInterBaseError: ", 0) == 0 &&
           (out.find("lock conflict") != std::string::npos ||
            out.find("update conflicts with concurrent update") != std::string::npos ||
            out.find("deadlock") != std::string::npos);
}

// "dd/mm/yyyy hh:nn" of every minute from one moment to another.
std::vector<std::string> minutesBetween(double from, double to) {
    const platform::RegionalSettings defaults;
    std::vector<std::string> minutes;
    for (double moment = from; moment < to + 1.0 / 1440; moment += 1.0 / 1440) {
        const std::string text =
            platform::formatDateTime(std::min(moment, to), defaults.dateSeparator,
                                     defaults.timeSeparator);
        if (minutes.empty() || minutes.back() != text) minutes.push_back(text);
    }
    return minutes;
}

// The summary file that goes with the five outcome values.
std::string summaryText(const std::vector<std::string>& outcome) {
    return "Riepilogo ultima elaborazione report PLIM:\r\nDEPOSITANTE: " + outcome[0] +
           "\r\nDATA ORA: " + outcome[1] + "\r\nTOTALE COLLI: " + outcome[2] +
           "\r\nTOTALE VARIAZIONI: " + outcome[3] + "\r\nAVVENUTO EXPORT: " + outcome[4] +
           "\r\n";
}

// Rounds of two runs started together, each round after a change of the parcels, so that both
// runs of a round differ from the stored run and reach the export and the bookkeeping together.
TEST(ConcurrentRuns, LeaveWholeRunsCompleteFilesAndTheOutcomeOfASuccessfulOne) {
    constexpr int kParcels = 1000;
    constexpr int kRounds = 3;
    testsupport::TempDir dir;
    ServerInstallation installation(dir.path(), Route::ConnectionString);
    installation.addParcels(1, kParcels);
    const testsupport::ProgramRun first = installation.run();
    ASSERT_EQ(first.standardOutput, "");
    ASSERT_EQ(first.exitCode, 0);

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t storedBefore = installation.storedRuns().size();
        const std::vector<std::string> previousOutcome = installation.outcome();
        const std::string previousSummary = testsupport::readFile(installation.summaryPath());
        for (const std::string& name : installation.exportFiles())
            if (name.find(".csv") != std::string::npos)
                std::filesystem::remove(installation.exportDir() + "/" + name);
        const int parcels = kParcels + round;
        installation.addParcels(parcels, 1);

        const double roundStart = platform::nowLocal();
        servertest::BackgroundRun one = installation.start();
        servertest::BackgroundRun two = installation.start();
        const testsupport::ProgramRun results[] = {one.wait(), two.wait()};
        const double roundEnd = platform::nowLocal();

        int succeeded = 0;
        for (const testsupport::ProgramRun& run : results) {
            if (run.exitCode == 0 && run.standardOutput.empty())
                ++succeeded;
            else
                EXPECT_TRUE(lostALockRace(run)) << run.exitCode << " " << run.standardOutput;
        }

        // Whole runs only: each new one holds every parcel once, no row is left without a run.
        const std::vector<StoredRun> runs = installation.storedRuns();
        ASSERT_GE(runs.size(), storedBefore + succeeded);
        ASSERT_LE(runs.size(), storedBefore + 2);
        const std::vector<StoredRun> added(runs.begin() + static_cast<long>(storedBefore),
                                           runs.end());
        for (const StoredRun& run : added) {
            SCOPED_TRACE("run " + std::to_string(run.id));
            EXPECT_TRUE(run.whole());
            EXPECT_EQ(run.tot, parcels);
            EXPECT_EQ(run.variaz, 1);
        }
        EXPECT_EQ(installation.orphanRows(), 0);

        // No temporary or partial file: every CSV holds the heading and one line per parcel.
        for (const std::string& name : installation.exportFiles()) {
            SCOPED_TRACE(name);
            EXPECT_NE(name.front(), '.') << "a temporary file remains";
            if (name == "ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT") continue;
            const std::string csv = testsupport::readFile(installation.exportDir() + "/" + name);
            EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), parcels + 1);
            EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
        }

        // The outcome records describe one of the successful runs, or the previous run. A run
        // that started after the other had committed found nothing new: it stored nothing and
        // recorded no variation.
        std::vector<std::vector<std::string>> successful;
        for (const StoredRun& run : added)
            successful.push_back({run.depositante, run.dataOra, std::to_string(run.tot),
                                  std::to_string(run.variaz), "Si"});
        if (added.size() < static_cast<std::size_t>(succeeded)) {
            for (const std::string& moment : minutesBetween(roundStart, roundEnd))
                successful.push_back(
                    {testsupport::Installation::kDepositante, moment, std::to_string(parcels), "0", "No"});
        }
        const std::vector<std::string> outcome = installation.outcome();
        const std::string summary = testsupport::readFile(installation.summaryPath());
        if (succeeded == 0) {
            EXPECT_EQ(outcome, previousOutcome);
            EXPECT_EQ(summary, previousSummary);
        } else {
            EXPECT_NE(std::find(successful.begin(), successful.end(), outcome), successful.end())
                << outcome[1] << " " << outcome[2] << " " << outcome[3] << " " << outcome[4];
            EXPECT_EQ(summary, summaryText(outcome));
        }
    }
}

}  // namespace
