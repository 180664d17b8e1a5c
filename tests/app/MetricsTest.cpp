// The metrics file for monitoring: what it tells after a successful run, a failed one, a purge;
// the figures a failed run does not know carried over from the file before; and a file that
// cannot be written, which leaves the run's own outcome exactly as it would be.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Installation.h"
#include "InstallationState.h"
#include "run/Metrics.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

// Every sample line's family has its HELP and TYPE lines before it.
void expectTextFormat(const std::string& text) {
    std::vector<std::string> described;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line ends with LF";
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("# HELP ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_NE(text.find("# TYPE " + name + " gauge\n"), std::string::npos) << name;
            described.push_back(name);
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) continue;
        const std::string name = line.substr(0, line.find('{'));
        EXPECT_EQ(name.rfind("reportplim_", 0), 0u) << line;
        EXPECT_FALSE(described.empty() || described.back() != name) << "no HELP before " << line;
    }
}

TEST(MetricsFile, ReadsBackWhatItWrites) {
    metrics::State state;
    state.depositante = "D\"E\\P\n1";  // what the text format must escape
    state.runStart = 1765872000;
    state.runEnd = 1765872031;
    state.runSucceeded = false;
    state.lastSuccess = 1765868400;
    state.rows = 19322;
    state.variations = 5;
    state.exported = true;
    state.failedPhase = "registrazione";
    state.historyRuns = 31;
    state.historyRows = 598210;
    state.purgeEnd = 1765860000;
    state.purgeSucceeded = true;
    const std::string text = metrics::Format(state);
    expectTextFormat(text);
    EXPECT_NE(text.find("reportplim_last_run_failed_phase{depositante=\"D\\\"E\\\\P\\n1\","
                        "fase=\"registrazione\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(metrics::Parse(text), state);

    metrics::State succeeded = state;
    succeeded.failedPhase = "";
    succeeded.runSucceeded = true;
    EXPECT_EQ(metrics::Parse(metrics::Format(succeeded)), succeeded);
}

// What carries over into the file after a run that failed: the last success and the history,
// of the same depositor only.
TEST(MetricsFile, AFailedRunKeepsTheFiguresItDoesNotKnow) {
    metrics::State previous;
    previous.depositante = "DEP01";
    previous.lastSuccess = 1000;
    previous.historyRuns = 3;
    previous.historyRows = 30;
    previous.rows = 10;
    const struct {
        const char* depositante;  // as the failed run knew it
        const char* label;
        std::int64_t lastSuccess;
        bool historyKept;
    } cases[] = {
        {"DEP01", "DEP01", 1000, true},
        {"", "DEP01", 1000, true},  // failed before it read the depositor
        {"DEP02", "DEP02", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depositante);
        metrics::RunOutcome run;
        run.depositante = c.depositante;
        run.start = 2000;
        run.end = 2010;
        run.phase = RunPhase::Connecting;
        const metrics::State next = metrics::AfterRun(previous, run);
        EXPECT_EQ(next.depositante, c.label);
        EXPECT_EQ(next.lastSuccess, c.lastSuccess);
        EXPECT_EQ(next.historyRuns.has_value(), c.historyKept);
        EXPECT_EQ(next.rows, std::nullopt) << "the last run's counts are its own";
        EXPECT_EQ(next.failedPhase, "connessione");
        EXPECT_EQ(next.runSucceeded, false);
    }
}

class Metrics : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    void SetUp() override {
        addParcel(1);
    }

    void addParcel(int n) const {
        installation.brevan(
            {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
             "VALUES (" + std::to_string(n) + ", 'BC" + std::to_string(n) + "', 'DEP01', 'P" +
             std::to_string(n) + "', 1)"});
    }

    void nameMetricsFile(const std::string& path) const {
        installation.writeSettings(installation.defaultSettings() + "FileMetriche=" + path +
                                   "\r\n");
    }

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments = {}) const {
        return testsupport::runWithArguments(program, arguments, installation.programDir());
    }

    std::string summaryPath() const {
        return installation.exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT";
    }
};

TEST_F(Metrics, TheFileFollowsRunsFailedRunsAndPurges) {
    // Relative: from the program's folder, beside the settings file.
    nameMetricsFile("metriche/reportplim.prom");
    fs::create_directory(installation.programDir() + "metriche");
    const std::string path = installation.programDir() + "metriche/reportplim.prom";

    const std::int64_t before = std::time(nullptr);
    ASSERT_EQ(run().exitCode, 0);
    const std::int64_t after = std::time(nullptr);
    const std::string text = testsupport::readFile(path);
    expectTextFormat(text);
    EXPECT_NE(text.find("# TYPE reportplim_last_run_success gauge\n"
                        "reportplim_last_run_success{depositante=\"DEP01\"} 1\n"),
              std::string::npos)
        << text;
    const metrics::State first = metrics::Parse(text);
    EXPECT_EQ(first.depositante, "DEP01");
    ASSERT_TRUE(first.runStart && first.runEnd);
    EXPECT_LE(before, *first.runStart);
    EXPECT_LE(*first.runStart, *first.runEnd);
    EXPECT_LE(*first.runEnd, after);
    EXPECT_EQ(first.runSucceeded, true);
    EXPECT_EQ(first.lastSuccess, *first.runEnd);
    EXPECT_EQ(first.rows, 1);
    EXPECT_EQ(first.variations, 1);
    EXPECT_EQ(first.exported, true);
    EXPECT_EQ(first.failedPhase, "");
    EXPECT_EQ(first.historyRuns, 1);
    EXPECT_EQ(first.historyRows, 1);

    // A changed run that fails once its file is written: the summary file cannot be replaced.
    addParcel(2);
    fs::create_directory(summaryPath() + ".blocked");
    fs::rename(summaryPath(), summaryPath() + ".kept");
    fs::rename(summaryPath() + ".blocked", summaryPath());
    ASSERT_EQ(run().exitCode, 1);
    const metrics::State failed = metrics::Parse(testsupport::readFile(path));
    EXPECT_EQ(failed.runSucceeded, false);
    EXPECT_EQ(failed.lastSuccess, first.lastSuccess);
    EXPECT_EQ(failed.failedPhase, "registrazione");
    EXPECT_EQ(failed.rows, 2);
    EXPECT_EQ(failed.variations, 1);
    EXPECT_EQ(failed.exported, true);
    EXPECT_EQ(failed.historyRuns, first.historyRuns) << "only a success reads the history";
    fs::remove(summaryPath());
    fs::rename(summaryPath() + ".kept", summaryPath());

    // A run that fails before it knows the depositor: the label stays the installation's.
    installation.setVelmo("Archivio", dir.file("missing.fdb"));
    ASSERT_EQ(run().exitCode, 1);
    const metrics::State early = metrics::Parse(testsupport::readFile(path));
    EXPECT_EQ(early.depositante, "DEP01");
    EXPECT_EQ(early.runSucceeded, false);
    EXPECT_EQ(early.lastSuccess, first.lastSuccess);
    EXPECT_EQ(early.failedPhase, "connessione");
    EXPECT_EQ(early.rows, std::nullopt);
    EXPECT_EQ(early.exported, false);

    // A purge: its own outcome and the history as it left it; the last run's figures stay.
    installation.setVelmo("Archivio", installation.brevanDb());
    ASSERT_EQ(run({"--purge-history", "0"}).exitCode, 0);
    const metrics::State purged = metrics::Parse(testsupport::readFile(path));
    EXPECT_EQ(purged.purgeSucceeded, true);
    ASSERT_TRUE(purged.purgeEnd);
    EXPECT_GE(*purged.purgeEnd, *early.runEnd);
    EXPECT_EQ(purged.historyRuns, 1);
    EXPECT_EQ(purged.historyRows, 2);
    metrics::State runPart = purged;
    runPart.purgeEnd = early.purgeEnd;
    runPart.purgeSucceeded = early.purgeSucceeded;
    runPart.historyRuns = early.historyRuns;
    runPart.historyRows = early.historyRows;
    EXPECT_EQ(runPart, early);
}

// A metrics file that cannot be written is a warning on standard error; the run's exit code,
// error report, outcome parameters and summary file are what they would be without it.
TEST_F(Metrics, AFileThatCannotBeWrittenLeavesTheRunsOutcomeAlone) {
    const std::string path = dir.file("no-such-folder/reportplim.prom");
    nameMetricsFile(path);
    const std::string warning = "ReportPlim: file delle metriche non scritto (Cannot create file \"" +
                                path + "\". No such file or directory)\n";

    const testsupport::ProgramOutput succeeded = run();
    EXPECT_EQ(succeeded.exitCode, 0);
    EXPECT_EQ(succeeded.standardOutput, "");
    EXPECT_EQ(succeeded.standardError, warning);
    EXPECT_EQ(installation.tabX("ReportPlimAutoUltimoTot"), "1");
    EXPECT_EQ(installation.tabX("ReportPlimAutoUltimoEsitoExpAvvenuto"), "Si");
    EXPECT_NE(testsupport::readFile(summaryPath()).find("TOTALE COLLI: 1\r\n"), std::string::npos);

    addParcel(2);
    installation.setTabX("ReportPlimAutoExpDir", dir.file("missing-export"));
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    const testsupport::ProgramOutput failed = run();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.standardOutput, "Exception: Directory export files \"" +
                                         dir.file("missing-export") +
                                         "\" export PLIM automatico non trovata\r\n");
    EXPECT_EQ(failed.standardError, warning);
    EXPECT_EQ(testsupport::stateOf(installation), before);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
