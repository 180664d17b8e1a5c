// Looking back on stored runs with the real program: --history lists the depositor's latest runs
// and --export-run writes a stored run's CSV file again, with its first export's name and bytes.
// Both leave the databases, the outcome records and every other file exactly as they were.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Installation.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;
using testsupport::Installation;

namespace {

class PastRuns : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        return testsupport::runWithArguments(program, arguments, installation.programDir());
    }

    void addParcel(int n, const std::string& depositante = "DEP01") const {
        installation.brevan(
            {"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
             "VALUES (" + std::to_string(n) + ", '00" + std::to_string(n) + "', '" + depositante +
             "', 'P" + std::to_string(n) + "', 1)"});
    }

    // The one CSV file in the export directory.
    fs::path exportedFile() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(installation.exportDir()))
            if (entry.path().extension() == ".csv") files.push_back(entry.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? fs::path() : files[0];
    }

    std::int32_t lastRunId() const {
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement select(connection, transaction);
        select.setSql("SELECT MAX(ID) FROM LOGREPORTPLIMT");
        select.execute();
        const std::int32_t id = select.field(0u).asInteger();
        select.close();
        transaction.rollback();
        return id;
    }
};

// Two stored runs, their files removed: each comes back from its own stored rows, with the name and
// the bytes of its first export.
TEST_F(PastRuns, ReexportGivesEachStoredRunsOwnFileByteForByte) {
    addParcel(1);
    addParcel(2);
    ASSERT_EQ(run({}).exitCode, 0);
    const fs::path firstFile = exportedFile();
    const std::string firstBytes = testsupport::readFile(firstFile.string());
    const std::int32_t firstId = lastRunId();
    fs::remove(firstFile);

    addParcel(3);
    ASSERT_EQ(run({}).exitCode, 0);
    const fs::path secondFile = exportedFile();
    const std::string secondBytes = testsupport::readFile(secondFile.string());
    const std::int32_t secondId = lastRunId();
    fs::remove(secondFile);
    ASSERT_NE(firstBytes, secondBytes);

    // The listing names each run's file as its export did.
    const std::string listing = run({"--history"}).standardOutput;
    EXPECT_LT(listing.find(std::to_string(secondId) + "  "), listing.find(std::to_string(firstId) + "  "));
    for (const fs::path& file : {firstFile, secondFile})
        EXPECT_NE(listing.find("  " + file.filename().string() + "  "), std::string::npos) << listing;

    testsupport::countCommits(installation);
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    const std::int64_t commits = testsupport::commitsCounted(installation);

    const testsupport::ProgramOutput first = run({"--export-run", std::to_string(firstId)});
    EXPECT_EQ(first.exitCode, 0) << first.standardOutput;
    EXPECT_EQ(first.standardOutput, "File esportato: " + firstFile.string() + "\n");
    EXPECT_EQ(first.standardError, "");
    EXPECT_EQ(testsupport::readFile(firstFile.string()), firstBytes);
    fs::remove(firstFile);

    // Elsewhere with --to, under the same name, and nothing else left there.
    testsupport::TempDir elsewhere;
    const testsupport::ProgramOutput second =
        run({"--export-run", std::to_string(secondId), "--to", elsewhere.path()});
    EXPECT_EQ(second.exitCode, 0) << second.standardOutput;
    const fs::path copy = fs::path(elsewhere.path()) / secondFile.filename();
    EXPECT_EQ(second.standardOutput, "File esportato: " + copy.string() + "\n");
    EXPECT_EQ(testsupport::readFile(copy.string()), secondBytes);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) entries += entry.exists();
    EXPECT_EQ(entries, 1u);

    // Nothing else changed: no run id drawn, no TABX value, no history row, no summary, no commit.
    EXPECT_EQ(testsupport::stateOf(installation), before);
    EXPECT_EQ(testsupport::commitsCounted(installation), commits);
}

TEST_F(PastRuns, ReexportRefusesWhatIsNotTheDepositorsRunAndTakenNames) {
    addParcel(1);
    ASSERT_EQ(run({}).exitCode, 0);
    const fs::path file = exportedFile();
    const std::string bytes = testsupport::readFile(file.string());
    const std::int32_t id = lastRunId();
    // Another depositor's stored run.
    installation.brevan(
        {"INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
         "NUMERORECORDVARIAZ) VALUES (9000, '2024-01-31 14:05:00', 'DEP02', 1, 1)"});
    fs::create_directory(dir.file("taken"));
    testsupport::writeFile((fs::path(dir.file("taken")) / file.filename()).string(), "other");
    const testsupport::InstallationState before = testsupport::stateOf(installation);

    const struct {
        std::vector<std::string> arguments;
        std::string report;
    } cases[] = {
        {{"--export-run", "8999"},
         "Exception: Elaborazione 8999 non memorizzata per il depositante DEP01\r\n"},
        {{"--export-run", "9000"},
         "Exception: Elaborazione 9000 non memorizzata per il depositante DEP01\r\n"},
        {{"--export-run", std::to_string(id)},
         "Exception: File \"" + file.string() + "\" gi\xE0 presente: non viene sovrascritto\r\n"},
        {{"--export-run", std::to_string(id), "--to", dir.file("taken")},
         "Exception: File \"" + (fs::path(dir.file("taken")) / file.filename()).string() +
             "\" gi\xE0 presente: non viene sovrascritto\r\n"},
        {{"--export-run", std::to_string(id), "--to", dir.file("missing")},
         "Exception: Directory \"" + dir.file("missing") + "\" non trovata\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const testsupport::ProgramOutput out = run(c.arguments);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.standardOutput, c.report);
        EXPECT_EQ(testsupport::stateOf(installation), before);
    }
    EXPECT_EQ(testsupport::readFile(file.string()), bytes);
}

// The listing without the remarks at the ends of its lines (and the blanks before them), which
// go to remarks.
std::string withoutRemarks(const std::string& listing, std::vector<std::string>& remarks) {
    remarks.clear();
    std::string out;
    for (std::size_t start = 0; start < listing.size();) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (const std::size_t at = line.find("  conservata"); at != std::string::npos) {
            remarks.push_back(line.substr(at + 2));
            line.erase(at);
            while (!line.empty() && line.back() == ' ') line.pop_back();
        }
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

TEST_F(PastRuns, HistoryListsTheDepositorsLatestRunsNewestFirst) {
    EXPECT_EQ(run({"--history"}).standardOutput,
              "Nessuna elaborazione memorizzata per il depositante DEP01\n");

    const struct {
        int id;
        const char* moment;
        const char* depositante;
        int parcels, variations;
    } runs[] = {
        {3, "2024-01-30 09:00:00", "DEP01", 19000, 19000},
        {8, "2024-01-31 14:05:00", "DEP01", 19002, 2},
        {5, "2024-02-01 08:00:00", "DEP01", 19002, 0},  // stored by other software
        {9, "2024-02-01 10:00:00", "DEP02", 7, 7},
        {7, "2024-02-02 07:30:00", "DEP01", 19102, 120},
    };
    std::vector<std::string> inserts;
    for (const auto& r : runs)
        inserts.push_back("INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
                          "NUMERORECORDVARIAZ) VALUES (" + std::to_string(r.id) + ", '" +
                          r.moment + "', '" + r.depositante + "', " + std::to_string(r.parcels) +
                          ", " + std::to_string(r.variations) + ")");
    installation.brevan(inserts);
    testsupport::countCommits(installation);
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    const std::int64_t commits = testsupport::commitsCounted(installation);

    const std::string heading =
        "Elaborazioni memorizzate del depositante DEP01, dalla pi\xC3\xB9 recente:\n"
        "        id  data e ora            colli  variazioni  file\n";
    const std::string lines[] = {
        "         7  02/02/2024 07:30      19102         120  PLIM_20240202_07-30.csv  "
        "###############\n",
        "         5  01/02/2024 08:00      19002           0  PLIM_20240201_08-00.csv\n",
        "         8  31/01/2024 14:05      19002           2  PLIM_20240131_14-05.csv  ###\n",
        "         3  30/01/2024 09:00      19000       19000  PLIM_20240130_09-00.csv  "
        "##############################\n",
    };
    const testsupport::ProgramOutput all = run({"--history"});
    EXPECT_EQ(all.exitCode, 0);
    std::vector<std::string> remarks;
    EXPECT_EQ(withoutRemarks(all.standardOutput, remarks),
              heading + lines[0] + lines[1] + lines[2] + lines[3]);
    EXPECT_EQ(all.standardError, "");
    // What a purge keeps: the latest run always, the others from a number of days that depends
    // on today (its rule is tested with a fixed today in PurgeTest).
    ASSERT_EQ(remarks.size(), 4u);
    EXPECT_EQ(remarks[0],
              "conservata da ogni pulizia: la prossima elaborazione si confronta con questa");
    for (std::size_t i = 1; i < remarks.size(); ++i)
        EXPECT_TRUE(std::regex_match(remarks[i],
                                     std::regex("conservata da --purge-history [0-9]+ o pi\xC3\xB9")))
            << remarks[i];

    // The bar is scaled over the runs listed.
    const testsupport::ProgramOutput two = run({"--history", "2", "-v"});
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(withoutRemarks(two.standardOutput, remarks), heading +
                                      "         7  02/02/2024 07:30      19102         120  "
                                      "PLIM_20240202_07-30.csv  ##############################\n" +
                                      lines[1]);

    EXPECT_EQ(testsupport::stateOf(installation), before);
    EXPECT_EQ(testsupport::commitsCounted(installation), commits);
}

// A stop signal that is waiting when the program starts, as one sent while it connects: both stop
// as a run stops, with the interruption's error report, and leave no file behind.
TEST_F(PastRuns, AStopSignalEndsThemAsItEndsARun) {
    addParcel(1);
    ASSERT_EQ(run({}).exitCode, 0);
    const std::int32_t id = lastRunId();
    fs::remove(exportedFile());
    const testsupport::InstallationState before = testsupport::stateOf(installation);

    const struct {
        std::vector<std::string> arguments;
        int signal;
        const char* report;
    } cases[] = {
        {{"--history"}, SIGTERM,
         "Exception: Elaborazione interrotta dal segnale SIGTERM (richiesta di terminazione)\r\n"},
        {{"--export-run", std::to_string(id)}, SIGTERM,
         "Exception: Elaborazione interrotta dal segnale SIGTERM (richiesta di terminazione)\r\n"},
        {{"--history", "1"}, SIGINT,
         "Exception: Elaborazione interrotta dal segnale SIGINT (interruzione da tastiera)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testsupport::RunOptions options;
        options.arguments = c.arguments;
        options.workingDirectory = installation.programDir();
        // Blocked and sent to the process before exec: the program inherits it waiting.
        const int signal = c.signal;
        options.beforeExec = [signal] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, signal);
            if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return 1;
            return ::kill(::getpid(), signal);
        };
        const testsupport::ProgramOutput out = testsupport::runProgramWith(program, options);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.standardOutput, c.report);
        EXPECT_EQ(out.standardError, "");
        EXPECT_EQ(testsupport::stateOf(installation), before);
    }
}

// A fault of the installation is reported as a run would report it.
TEST_F(PastRuns, FaultsGiveTheErrorReportOfARun) {
    installation.removeTabX("ExpColliDepositante");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--history"}, {"--export-run", "1"}}) {
        const testsupport::ProgramOutput out = run(arguments);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.standardOutput,
                  "Exception: \"Depositante\" non settato nella finestra di export\r\n");
    }
}

}  // namespace
