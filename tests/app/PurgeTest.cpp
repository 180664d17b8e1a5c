// Retention of the history: which runs a purge keeps, --purge-history on real installations (other
// depositors untouched, the last run kept whatever its age, the next run comparing with it as
// before) and its refused arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "Installation.h"
#include "cli/PastRuns.h"
#include "InstallationState.h"
#include "ProgramRunner.h"
#include "cli/Purge.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

using testsupport::Installation;

// Keeps the order it is given, so comparing its result with a list of ids also checks the order in
// which RunsKeptByPurge returns the runs.
std::vector<std::int32_t> ids(const std::vector<StoredRunMoment>& runs) {
    std::vector<std::int32_t> result;
    for (const StoredRunMoment& run : runs) result.push_back(run.id);
    return result;
}

TEST(RunsKeptByPurge, KeepsTheRecentTheLatestAndThoseWithoutAMoment) {
    const double now = 46000.5;  // noon
    // Run 1 has no moment and run 5 is the latest. With 30 days the limit is 45970.5: run 4 lies
    // exactly on it and stays, run 3, at 45970.49, falls before it and goes.
    const std::vector<StoredRunMoment> runs = {
        {1, std::nullopt}, {2, now - 40}, {3, now - 30.01}, {4, now - 30}, {5, now - 2}};
    const struct {
        int days;
        std::vector<StoredRunMoment> runs;
        std::vector<std::int32_t> kept;
    } cases[] = {
        {30, runs, {1, 4, 5}},  // exactly DAYS old is not more than DAYS old
        {0, runs, {1, 5}},      // all old: the last stays
        {1000, runs, {1, 2, 3, 4, 5}},
        {0, {{7, now - 9}, {8, now - 9}, {6, now - 50}}, {7, 8}},  // every run of the latest moment
        {0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(ids(RunsKeptByPurge(c.runs, c.days, now)), c.kept);
    }
}

// --history tells, run by run, the fewest days of --purge-history that keep it: exactly the
// purge's own rule.
TEST(RunsKeptByPurge, HistoryRemarksTellTheFewestDaysThatKeepEachRun) {
    const double now = 46000.5;
    std::vector<ElaborazioneMemorizzata> listed(5);
    // Ages of 0.25, 2.25, 3 and 10.0001 days, then 0, which in dataOra stands for no date. The
    // days to give are the age rounded up to a whole number: 2.25 gives 3, exactly 3 stays 3, and
    // 10.0001 already needs 11.
    const double moments[] = {now - 0.25, now - 2.25, now - 3, now - 10.0001, 0};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        listed[i].id = static_cast<std::int32_t>(i + 1);
        listed[i].dataOra = moments[i];
    }
    AnnotaConservazione(listed, now);
    // The latest run gets no number of days, since a purge keeps it even with 0.
    EXPECT_EQ(listed[0].nota,
              "conservata da ogni pulizia: la prossima elaborazione si confronta con questa");
    EXPECT_EQ(listed[1].nota, "conservata da --purge-history 3 o più");
    EXPECT_EQ(listed[2].nota, "conservata da --purge-history 3 o più");
    EXPECT_EQ(listed[3].nota, "conservata da --purge-history 11 o più");
    EXPECT_EQ(listed[4].nota, "conservata: senza data");

    // The purge itself agrees: kept with those days, removed with one day fewer.
    std::vector<StoredRunMoment> runs;
    // The fifth run is left out: StoredRunMoment expresses a missing date with an empty optional,
    // so its 0 would be taken here for a real, very old moment.
    for (std::size_t i = 0; i < 4; ++i) runs.push_back({listed[i].id, moments[i]});
    // Starts from the second run. The first is the latest and is kept with any number of days, so
    // the check with one day fewer could not hold for it.
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        // DaysKeeping must return the number quoted in the remarks above: 3, 3 and 11 for these
        // three runs.
        const int days = DaysKeeping(moments[i], now);
        // Purges the same list with d days and looks for the current run among those kept. Nothing
        // is stored, so it can be asked repeatedly with different days.
        const auto keptWith = [&](int d) {
            const auto kept = ids(RunsKeptByPurge(runs, d, now));
            return std::find(kept.begin(), kept.end(), listed[i].id) != kept.end();
        };
        EXPECT_TRUE(keptWith(days));
        EXPECT_FALSE(keptWith(days - 1));
    }
}

TEST(PurgeDays, WholeNumbersFromZero) {
    // Only digits are accepted: no sign, blank, decimal point or trailing letter. Leading zeros do
    // not matter, so "007" is 7. The range ends at 999999, and 1000000 is already refused.
    const struct {
        const char* text;
        bool valid;
        int days;
    } cases[] = {{"0", true, 0},   {"30", true, 30}, {"007", true, 7}, {"999999", true, 999999},
                 {"", false, 0},   {"-1", false, 0}, {"+3", false, 0}, {"1.5", false, 0},
                 {" 3", false, 0}, {"3d", false, 0}, {"1000000", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from a value that no valid text can give, so a parser that reports success
        // without writing its result is caught. After a refusal the content is not checked.
        int days = -1;
        EXPECT_EQ(ParsePurgeDays(c.text, days), c.valid);
        if (c.valid) {
            EXPECT_EQ(days, c.days);
        }
    }
}

TEST(PurgeCommandLine, TakesItsDaysAndNoOtherMode) {
    const auto parse = [](std::vector<const char*> arguments) {
        // Puts the program name in first place, as in a real argv; the parser receives it together
        // with the options. The vector is taken by value, so the insertion concerns this call
        // alone.
        arguments.insert(arguments.begin(), "ReportPlim");
        return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
    };
    const CommandLine line = parse({"-v", "--purge-history", "30"});
    EXPECT_EQ(line.mode, CommandMode::PurgeHistory);
    EXPECT_EQ(line.purgeDays, 30);
    EXPECT_TRUE(line.verbose);
    // Two modes exclude each other in either order, so both orders are tried. In the last case the
    // option that follows is taken as the missing number of days and is refused, not skipped.
    EXPECT_THROW(parse({"--purge-history", "30", "--check"}), UsageError);
    EXPECT_THROW(parse({"--check", "--purge-history", "30"}), UsageError);
    EXPECT_THROW(parse({"--purge-history", "--verbose"}), UsageError);
}

// Runs the real program against a database of its own for each test. storeRun and addParcel
// prepare the data, run or installation.runProgram changes it, and history reads the outcome back
// from the tables.
class PurgeOfTheHistory : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // The order of these members matters: the installation is built inside dir and the program is
    // copied into the installation. Destruction goes the other way, so dir goes last.
    Installation installation{dir.path()};
    std::string program = testsupport::programCopyIn(installation.programDir());

    testsupport::ProgramOutput run(const std::vector<std::string>& arguments) const {
        return testsupport::runWithArguments(program, arguments, installation.programDir());
    }

    // A stored run of the depositor, its moment days before now, with rows rows.
    void storeRun(int id, const std::string& depositante, int daysAgo, int rows) const {
        // One block inserts the header and then its rows, numbered from 1 to rows; with 0 rows the
        // loop inserts none. The age counts from the server's clock at insertion, so when the
        // purge runs it is slightly more than daysAgo. The tests therefore use ages well away from
        // the limit, such as 40 and 20 days against 30.
        installation.brevan(
            {"EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN "
             "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
             "NUMERORECORDVARIAZ) VALUES (" + std::to_string(id) + ", DATEADD(-" +
             std::to_string(daysAgo) + " DAY TO CURRENT_TIMESTAMP), '" + depositante + "', " +
             std::to_string(rows) + ", 1); WHILE (N <= " + std::to_string(rows) +
             ") DO BEGIN INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA) VALUES (" +
             std::to_string(id) + ", :N); N = N + 1; END END"});
    }

    // "id:rows" of every stored run, by id, and the rows without a run.
    std::vector<std::string> history() const {
        // A new connection and transaction at each call, so that the result shows what the program
        // has committed up to then.
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement select(connection, transaction);
        // The FULL JOIN keeps both sides: a header without rows appears as "id:0", because COUNT
        // skips the null NRIGA, and rows whose header is gone are gathered under "-1". A purge
        // that deleted headers but left their rows would thus show up in the comparison.
        select.setSql(
            "SELECT COALESCE(T.ID, -1), COUNT(R.NRIGA) FROM LOGREPORTPLIMR R FULL JOIN "
            "LOGREPORTPLIMT T ON T.ID = R.LOGREPORTPLIMT_ID GROUP BY 1 ORDER BY 1");
        std::vector<std::string> runs;
        for (select.execute(); !select.eof(); select.next())
            runs.push_back(select.field(0u).asText() + ":" + select.field(1u).asText());
        select.close();
        transaction.rollback();
        return runs;
    }

    void addParcel(int code) const {
        // The code makes the parcel, its barcode and its product distinct: 2 gives 'BC2' and 'P2'.
        // Each parcel becomes one row of the next run of DEP01.
        const std::string n = std::to_string(code);
        installation.brevan({"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, "
                             "PRODCOLLO, ENTRATO) VALUES (" + n + ", 'BC" + n + "', 'DEP01', 'P" +
                             n + "', 1)"});
    }
};

TEST_F(PurgeOfTheHistory, RemovesTheDepositorsOldRunsKeepsTheLastAndOthersRuns) {
    storeRun(1, "DEP01", 100, 3);
    storeRun(2, "DEP01", 40, 4);
    storeRun(3, "DEP01", 20, 5);
    storeRun(4, "DEP01", 10, 6);
    storeRun(5, "DEP02", 100, 7);

    // Runs 1 and 2 are older than 30 days and go with their 3 + 4 = 7 rows. Run 5 is as old as run
    // 1, but belongs to DEP02 and must stay.
    const testsupport::ProgramOutput purge = run({"--purge-history", "30", "--verbose"});
    EXPECT_EQ(purge.exitCode, 0) << purge.standardOutput;
    EXPECT_EQ(purge.standardOutput, "");
    EXPECT_EQ(history(), (std::vector<std::string>{"3:5", "4:6", "5:7"}));
    EXPECT_NE(purge.standardError.find("Fase: rimozione delle elaborazioni storiche\n"),
              std::string::npos);
    EXPECT_NE(purge.standardError.find("Rimossa elaborazione id 1 del "), std::string::npos);
    EXPECT_NE(purge.standardError.find(", righe 4\n"), std::string::npos);
    // The two escaped bytes are the UTF-8 form of the accented letter, which the program must
    // write unchanged to standard error.
    EXPECT_NE(purge.standardError.find("Fine pulizia: depositante DEP01, elaborazioni rimosse 2, "
                                       "righe rimosse 7, elaborazioni mantenute 2, la pi\xC3\xB9 "
                                       "vecchia del "),
              std::string::npos)
        << purge.standardError;

    // All of them old: the last one stays, the one the next run compares with.
    EXPECT_EQ(run({"--purge-history", "5"}).exitCode, 0);
    // Run 3, 20 days old, goes. Run 4 is also beyond the 5 days, but is the last of its depositor.
    EXPECT_EQ(history(), (std::vector<std::string>{"4:6", "5:7"}));
    // Nothing left to remove.
    const testsupport::ProgramOutput again = run({"--purge-history", "0", "-v"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.standardError.find("elaborazioni rimosse 0, righe rimosse 0, elaborazioni "
                                       "mantenute 1"),
              std::string::npos);
    EXPECT_EQ(history(), (std::vector<std::string>{"4:6", "5:7"}));
}

// The next run compares with the kept run exactly as it would have without the purge.
TEST_F(PurgeOfTheHistory, TheNextRunComparesWithTheKeptRun) {
    addParcel(1);
    ASSERT_EQ(installation.runProgram().exitCode, 0);
    addParcel(2);
    ASSERT_EQ(installation.runProgram().exitCode, 0);
    // Moves both runs back by the same 60 days. Both are now beyond the 30 days and their order is
    // unchanged, so only the second one, with two rows, survives as the latest.
    installation.brevan({"UPDATE LOGREPORTPLIMT SET DATAORA = DATAORA - 60"});
    ASSERT_EQ(run({"--purge-history", "30"}).exitCode, 0);
    const std::vector<std::string> kept = history();
    ASSERT_EQ(kept.size(), 1u);
    // Only the number of rows is compared, because the program chose the id.
    EXPECT_EQ(kept[0].substr(kept[0].find(':')), ":2");

    ASSERT_EQ(installation.runProgram().exitCode, 0);
    EXPECT_EQ(history(), kept) << "unchanged: nothing stored";
    EXPECT_EQ(installation.tabX("ReportPlimAutoUltimoTotVariaz").value_or(""), "0");

    addParcel(3);
    ASSERT_EQ(installation.runProgram().exitCode, 0);
    ASSERT_EQ(history().size(), 2u);
    // Of the three parcels only the new one differs from the two rows of the kept run.
    EXPECT_EQ(installation.tabX("ReportPlimAutoUltimoTotVariaz").value_or(""), "1");
}

TEST_F(PurgeOfTheHistory, AWrongNumberOfDaysIsRefusedAndChangesNothing) {
    storeRun(1, "DEP01", 100, 2);
    storeRun(2, "DEP01", 50, 2);
    // Taken after the two runs are stored, and both are old enough for a purge of 30 days to touch
    // the first. An argument wrongly accepted would therefore change the state.
    const testsupport::InstallationState before = testsupport::stateOf(installation);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--purge-history"},
         "ReportPlim: \"--purge-history\" vuole il numero di giorni da conservare (vedere "
         "ReportPlim --help)\n"},
        {{"--purge-history", "-1"},
         "ReportPlim: \"--purge-history -1\": i giorni sono un numero intero da 0 in su (vedere "
         "ReportPlim --help)\n"},
        {{"--purge-history", "1.5"},
         "ReportPlim: \"--purge-history 1.5\": i giorni sono un numero intero da 0 in su (vedere "
         "ReportPlim --help)\n"},
        {{"--purge-history", "trenta", "-v"},
         "ReportPlim: \"--purge-history trenta\": i giorni sono un numero intero da 0 in su "
         "(vedere ReportPlim --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const testsupport::ProgramOutput out = run(c.arguments);
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_EQ(out.standardOutput, "");
        // The whole of standard error is compared, so the last case also shows that -v adds
        // nothing to a refusal.
        EXPECT_EQ(out.standardError, c.message);
    }
    EXPECT_EQ(testsupport::stateOf(installation), before);
}

}  // namespace
