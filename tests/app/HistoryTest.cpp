// Change detection and history storage, run after run on a real installation: what each run
// counts against the depositor's last stored run and what it leaves in the history tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportHarness.h"
#include "platform/Errors.h"

namespace {

using harness::committedNumber;
using harness::committedNumbers;
using testsupport::Installation;

// Gives each test its own installation. A test edits the Brevan data with plain SQL, makes a run
// through the harness, then checks both the counts the run reports and the rows found in the
// history tables. Runs within a test build on each other, since each is compared with the last one
// stored.
class History : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this one
    // needs the folder's path.
    Installation installation{dir.path()};

    // Sellable parcels "BC<n>" of product "P<n>", each with its article.
    void addParcels(int first, int last) {
        std::vector<std::string> statements;
        for (int n = first; n <= last; ++n) {
            const std::string number = std::to_string(n);
            // Numbers below 10 are padded in the bar code, giving BC01 to BC09 and then BC10, so
            // text order matches number order up to 99. The product code is not padded and must
            // equal the article's BAR10 below.
            statements.push_back(
                "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO) "
                "VALUES (" + number + ", 'BC" + (n < 10 ? "0" : "") + number + "', '" +
                Installation::kDepositante + "', 'P" + number + "', 1)");
            statements.push_back("INSERT INTO MIRVOCOD (BAR10, COLOUR) VALUES ('P" + number +
                                 "', 'Red')");
        }
        installation.brevan(statements);
    }
    void removeParcels(int first, int last) {
        // The parcels stay in DETTCOLL: clearing ENTRATO is enough for the next run to leave them
        // out. Both bounds are included, and the articles are not touched.
        installation.brevan({"UPDATE DETTCOLL SET ENTRATO = 0 WHERE CODICECOLLO BETWEEN " +
                             std::to_string(first) + " AND " + std::to_string(last)});
    }

    std::int64_t count(const std::string& sql) const {
        return committedNumber(installation.brevanDb(), sql);
    }
    // Counts the headers of all depositors, as rows() does for the detail rows.
    std::int64_t headers() const { return count("SELECT COUNT(*) FROM LOGREPORTPLIMT"); }
    std::int64_t rows() const { return count("SELECT COUNT(*) FROM LOGREPORTPLIMR"); }
    std::int64_t rowsOf(std::int32_t id) const {
        return count("SELECT COUNT(*) FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " +
                     std::to_string(id));
    }
    // NUMERORECORDTOT and NUMERORECORDVARIAZ of a stored header (-1 for NULL).
    std::vector<std::int64_t> storedHeader(std::int32_t id) const {
        return committedNumbers(installation.brevanDb(),
                                "SELECT NUMERORECORDTOT, NUMERORECORDVARIAZ FROM LOGREPORTPLIMT "
                                "WHERE ID = " + std::to_string(id));
    }
    std::int64_t generator() const {
        // A step of 0 reads the generator without advancing it, and RDB$DATABASE is used because
        // it holds exactly one row.
        return count("SELECT GEN_ID(LOGREPORTPLIMT_ID, 0) FROM RDB$DATABASE");
    }
};

TEST_F(History, EachRunCountsItsDifferencesFromTheLastStoredRun) {
    addParcels(1, 5);

    const auto first = harness::prepare(installation);
    EXPECT_EQ(first.NumeroRecordTot(), 5);
    EXPECT_EQ(first.NumeroRecordVariaz(), 5) << "every row of a first run is new";
    EXPECT_EQ(storedHeader(first.Id()), (std::vector<std::int64_t>{5, 5}));
    EXPECT_EQ(rowsOf(first.Id()), 5);
    // Stored rows are numbered from 1 without gaps.
    EXPECT_EQ(committedNumbers(installation.brevanDb(),
                               "SELECT NRIGA FROM LOGREPORTPLIMR ORDER BY NRIGA"),
              (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    const auto same = harness::prepare(installation);
    EXPECT_EQ(same.NumeroRecordVariaz(), 0) << "new run id and moment are not differences";
    // The run drew an id although it found no difference and stored nothing, so ids can have gaps
    // in the history.
    EXPECT_EQ(same.Id(), first.Id() + 1);
    EXPECT_EQ(generator(), same.Id()) << "the id stays used up";
    EXPECT_EQ(headers(), 1);
    EXPECT_EQ(rows(), 5);

    installation.brevan({"UPDATE MIRVOCOD SET COLOUR = 'RED' WHERE BAR10 = 'P3'"});
    const auto recoloured = harness::prepare(installation);
    EXPECT_EQ(recoloured.NumeroRecordVariaz(), 1) << "letter case is a difference";
    // One row differs, yet the whole report of five rows is stored, ready to be the next run's
    // reference.
    EXPECT_EQ(storedHeader(recoloured.Id()), (std::vector<std::int64_t>{5, 1}));
    EXPECT_EQ(rowsOf(recoloured.Id()), 5);

    // BC02 leaves, BC06 arrives: same count, and every row from position 2 on has moved up.
    removeParcels(2, 2);
    addParcels(6, 6);
    const auto shifted = harness::prepare(installation);
    // Positions held 01, 02, 03, 04, 05 and now hold 01, 03, 04, 05, 06. Only position 1 still
    // matches, which leaves four differences although a single parcel was exchanged.
    EXPECT_EQ(shifted.NumeroRecordVariaz(), 4) << "rows are paired by position, not by parcel";
    EXPECT_EQ(headers(), 3);
    // Three stored runs of five rows each; the run without differences added none.
    EXPECT_EQ(rows(), 15);
}

TEST_F(History, DifferentRowCountsCountTheirDifferenceOnly) {
    addParcels(1, 10);
    const auto ten = harness::prepare(installation);
    EXPECT_EQ(ten.NumeroRecordVariaz(), 10);

    addParcels(11, 12);
    // Recolours every article, so a comparison by content would report far more than the expected
    // 12 - 10 = 2.
    installation.brevan({"UPDATE MIRVOCOD SET COLOUR = 'Blue'"});
    const auto twelve = harness::prepare(installation);
    EXPECT_EQ(twelve.NumeroRecordVariaz(), 2) << "contents are not compared when counts differ";

    removeParcels(5, 12);
    const auto four = harness::prepare(installation);
    // Measured against the run of twelve, the last one stored: 12 - 4 = 8. A shrinking report
    // counts as a positive number too.
    EXPECT_EQ(four.NumeroRecordVariaz(), 8);

    removeParcels(1, 4);
    const auto none = harness::prepare(installation);
    EXPECT_EQ(none.NumeroRecordTot(), 0);
    // All four rows of the previous run are gone, so the empty report still counts as a change and
    // is stored.
    EXPECT_EQ(none.NumeroRecordVariaz(), 4);
    EXPECT_EQ(storedHeader(none.Id()), (std::vector<std::int64_t>{-1, 4}))
        << "a run without rows is stored with NUMERORECORDTOT NULL";
    EXPECT_EQ(rowsOf(none.Id()), 0);

    const auto noneAgain = harness::prepare(installation);
    EXPECT_EQ(noneAgain.NumeroRecordVariaz(), 0) << "the empty run is the reference now";
    EXPECT_EQ(headers(), 4);
    // The empty run adds a header but no rows, and the repeated empty run adds neither.
    EXPECT_EQ(rows(), 10 + 12 + 4);
}

TEST_F(History, LastRunIsTheDepositorsWithTheLatestMoment) {
    // A first run without parcels has nothing to report and stores nothing.
    const auto empty = harness::prepare(installation);
    EXPECT_EQ(empty.NumeroRecordTot(), 0);
    EXPECT_EQ(empty.NumeroRecordVariaz(), 0);
    EXPECT_EQ(headers(), 0);
    // The id was drawn from the generator even though nothing was stored.
    EXPECT_EQ(generator(), empty.Id());

    // The depositor's runs 100 (oldest, highest id) and 50 (latest), another depositor's 300
    // (latest of all), with 1, 3 and 6 rows.
    const std::string dep = testsupport::sqlText(Installation::kDepositante);
    std::vector<std::string> statements{
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE) VALUES "
        "(100, '2024-01-01 10:00:00', " + dep + ")",
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE) VALUES "
        "(50, '2024-06-01 10:00:00', " + dep + ")",
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE) VALUES "
        "(300, '2025-01-01 10:00:00', 'DEP02')"};
    // The row counts differ so that the final figure tells which run was taken as reference: 1
    // would mean the highest id of the depositor, 6 the latest moment of any depositor, 3 the
    // right one. The list's type is spelled out because nested braces alone cannot be deduced in a
    // range-for.
    for (const auto& [run, count] :
         std::initializer_list<std::pair<int, int>>{{100, 1}, {50, 3}, {300, 6}})
        for (int n = 1; n <= count; ++n)
            statements.push_back("INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA) VALUES (" +
                                 std::to_string(run) + ", " + std::to_string(n) + ")");
    installation.brevan(statements);

    {
        // Drives the component step by step to look at the search alone. Transactions are started
        // before the search and rolled back after it, and the block ends the component before the
        // full run below.
        harness::Component component(installation.programDir());
        component.Initialize();
        component.startTransactions();
        std::int32_t id = 0;
        EXPECT_TRUE(component.FindLastLogT(id));
        EXPECT_EQ(id, 50);
        EXPECT_FALSE(component.History().SQLLogTFind().isOpen()) << "closed after reading";
        EXPECT_TRUE(component.FindLastLogT(id)) << "and ready to run again";
        component.rollBackTransactions();
    }

    const auto run = harness::prepare(installation);
    EXPECT_EQ(run.NumeroRecordVariaz(), 3) << "no rows against run 50's three";
}

TEST_F(History, StorageFailuresLeaveTheLastStoredRunAsItWas) {
    addParcels(1, 5);
    const auto first = harness::prepare(installation);
    ASSERT_EQ(first.NumeroRecordVariaz(), 5);
    // Leaves one difference pending, which the failed runs must not use up and the last run must
    // still find.
    installation.brevan({"UPDATE MIRVOCOD SET COLOUR = 'Green' WHERE BAR10 = 'P4'"});

    // One refusal to provoke: arrange plants a constraint, undo drops it so that the next case and
    // the final run meet the table as it was, and prefix is the expected start of the error
    // message.
    struct Case {
        const char* what;
        std::vector<std::string> arrange, undo;
        std::string prefix;
    };
    // The first run already holds a row with NRIGA 3; the constraint can still be added because
    // Firebird does not check existing rows against a new CHECK. In the second case every id drawn
    // is positive, so ID < 0 refuses any header.
    const Case cases[] = {
        {"third row refused",
         {"ALTER TABLE LOGREPORTPLIMR ADD CONSTRAINT TEST_NO_THIRD CHECK (NRIGA <> 3)"},
         {"ALTER TABLE LOGREPORTPLIMR DROP CONSTRAINT TEST_NO_THIRD"},
         "Errore durante la storicizzazione del record detail\r\n"},
        {"header refused",
         {"ALTER TABLE LOGREPORTPLIMT ADD CONSTRAINT TEST_NO_HEADER CHECK (ID < 0)"},
         {"ALTER TABLE LOGREPORTPLIMT DROP CONSTRAINT TEST_NO_HEADER"},
         "Errore durante la storicizzazione del record master\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installation.brevan(c.arrange);
        // Used directly instead of through harness::prepare, so that the component is still there
        // to be examined after the failure.
        harness::Component component(installation.programDir());
        component.Initialize();
        try {
            component.Prepare();
            ADD_FAILURE() << "Prepare succeeded";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.className(), "Exception");
            EXPECT_EQ(e.message().substr(0, c.prefix.size()), c.prefix) << e.message();
            EXPECT_GT(e.message().size(), c.prefix.size()) << "the database's message follows";
        }
        // The test rolls nothing back itself, so Prepare must have ended its transactions before
        // the exception got out.
        EXPECT_FALSE(component.anyTransactionActive());
        EXPECT_EQ(headers(), 1);
        // Still the first run's five rows: nothing written before the refusal may remain.
        EXPECT_EQ(rows(), 5);
        installation.brevan(c.undo);
    }

    const auto after = harness::prepare(installation);
    EXPECT_EQ(after.NumeroRecordVariaz(), 1) << "still compared with the first run";
    // Each of the two failed runs drew an id, the refused header included: if the first run had id
    // 1, they took 2 and 3, and this one gets 4.
    EXPECT_EQ(after.Id(), first.Id() + 3) << "the failed runs' ids stay used up";
}

}  // namespace
