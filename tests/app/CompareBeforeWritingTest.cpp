// The comparison before the writes against the reference way (every row inserted, both runs read
// back): two installations with the same data go through the same runs, one each way, and must
// count and store exactly the same; an unchanged run inserts nothing at all.

#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Installation.h"
#include "run/ReportPlimComponent.h"
#include "StoredRows.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

using testsupport::Installation;

// Deriving from the component lets historyInserts use FDBBrevan, the connection the component
// itself works on. That is essential, because the server keeps these counters per connection and
// the query asks for its own.
class Component : public TReportPlimComponent {
public:
    // The history written in the reads' transaction, where historyInserts counts.
    template <class... Args>
    explicit Component(Args&&... args) : TReportPlimComponent(std::forward<Args>(args)...) {
        // Set in the constructor, so it holds before Initialize and the first write, whichever
        // other switches a test goes on to change.
        Switches().writesApart = false;
    }

    // Rows this component's connection inserted into the history tables, undone ones included.
    std::int64_t historyInserts() {
        // The monitoring tables show a snapshot that stays fixed for the length of a transaction,
        // so each count needs a fresh one to see the latest inserts. It only reads, hence the
        // rollback at the end.
        db::Transaction transaction(*FDBBrevan);
        transaction.start();
        db::Statement statement(*FDBBrevan, transaction);
        // The path goes from this attachment to its statistics per table and from there to the
        // record counters. SUM gives NULL when the connection has touched neither table, and
        // COALESCE turns that into 0. Both tables are added up, so a stored run of 40 rows counts
        // as 41 with its header.
        statement.setSql(
            "SELECT COALESCE(SUM(R.MON$RECORD_INSERTS), 0) FROM MON$ATTACHMENTS A "
            "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
            "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
            "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
            "AND T.MON$TABLE_NAME IN ('LOGREPORTPLIMR', 'LOGREPORTPLIMT')");
        statement.execute();
        const std::int64_t inserts = statement.field(0u).asInt64();
        statement.close();
        transaction.rollback();
        return inserts;
    }
};

struct Outcome {
    std::int32_t id = 0, total = 0, variations = 0;
    std::int64_t inserts = 0;
    bool exported = false;
};

// Each call builds a new component and with it a new connection, so the insert count starts from
// zero and covers this run alone. The switches are set before Initialize and Prepare. Prepare has
// already counted the variations by the time it returns.
Outcome run(const Installation& installation, bool compareBeforeWriting,
            std::size_t rowsPerInsert = 32) {
    Component component(installation.programDir());
    component.Switches().compareBeforeWriting = compareBeforeWriting;
    component.Switches().rowsPerInsert = rowsPerInsert;
    component.Initialize();
    component.Prepare();
    // With no variations Exec is not called and nothing is exported, which runBoth relies on when
    // it compares exported with the variation count.
    if (component.LogT()->NumeroRecordVariaz() > 0) component.Exec();
    // The values follow the order of Outcome's fields. Id, total and variations share one type, so
    // swapping two of them would still compile.
    return {component.LogT()->Id(), component.LogT()->NumeroRecordTot(),
            component.LogT()->NumeroRecordVariaz(), component.historyInserts(),
            component.EsitoExpAvvenuto()};
}

// Everything stored, as another connection sees it: the headers without their moment, every row
// of every run, and whether each row carries its own run's moment.
std::vector<std::string> history(const Installation& installation) {
    // A connection of its own sees committed data only, so rows that a run inserted and then undid
    // cannot slip into the comparison.
    db::Connection connection;
    connection.open(installation.brevanDb(), testsupport::testCredentials());
    db::Transaction transaction(connection);
    transaction.start();
    std::vector<std::string> lines;
    std::vector<std::int32_t> ids;
    {
        db::Statement headers(connection, transaction);
        // DATAORA itself is left out because the two installations run at different moments.
        // Instead each header counts its rows whose LAST_UPDATE is not that moment. IS DISTINCT
        // FROM also counts a NULL on one side, which <> would pass over.
        headers.setSql("SELECT ID, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ, "
                       "(SELECT COUNT(*) FROM LOGREPORTPLIMR R WHERE R.LOGREPORTPLIMT_ID = T.ID "
                       "AND R.LAST_UPDATE IS DISTINCT FROM T.DATAORA) FROM LOGREPORTPLIMT T "
                       "ORDER BY ID");
        for (headers.execute(); !headers.eof(); headers.next()) {
            ids.push_back(headers.field(0u).asInteger());
            lines.push_back("run " + headers.field(0u).asText() + " " +
                            headers.field(1u).asText() + " " + headers.field(2u).asText() + "/" +
                            headers.field(3u).asText() + ", rows not of its moment: " +
                            headers.field(4u).asText());
        }
    }
    // The run id is part of each line, so the two installations match only if they drew the same
    // ids as well as stored the same rows.
    for (const std::int32_t id : ids)
        for (const std::string& row : storedrows::rawRows(connection, transaction, id, false))
            lines.push_back(std::to_string(id) + ": " + row);
    db::Statement sfCharged(connection, transaction);
    sfCharged.setSql("SELECT COUNT(*) FROM LOGREPORTPLIMR WHERE LAST_SF_CHARGED IS NOT NULL");
    sfCharged.execute();
    lines.push_back("rows with LAST_SF_CHARGED: " + sfCharged.field(0u).asText());
    sfCharged.close();
    transaction.rollback();
    return lines;
}

// Sellable parcels "BC<n>" of product "P<n>" with an article of the given colour.
std::vector<std::string> parcels(int first, int last, const std::string& colour = "Red") {
    // Each parcel takes three rows, linked by PRODCOLLO to BAR10 and by PALLET to CODICE. For n =
    // 7 that is barcode BC07, product P7, value 7.25 and pallet 7.
    std::vector<std::string> statements;
    for (int n = first; n <= last; ++n) {
        const std::string number = std::to_string(n);
        // The zero added below 10 makes the barcodes sort as text in the order of n, BC09 before
        // BC10. This holds up to 99, and the tests here go no further than 40.
        statements.push_back(
            "INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, DEPOSITANTE, PRODCOLLO, ENTRATO, "
            "PALLET) VALUES (" + number + ", 'BC" + (n < 10 ? "0" : "") + number + "', '" +
            Installation::kDepositante + "', 'P" + number + "', 1, " + number + ")");
        statements.push_back("INSERT INTO MIRVOCOD (BAR10, COLOUR, VALUEPAIR, Y) VALUES ('P" +
                             number + "', '" + colour + "', " + number + ".25, " + number + ")");
        // The blanks after the pallet mark and the empty position are deliberate data: both ways
        // of counting must treat trailing spaces and '' alike, or an unchanged run would show
        // variations.
        statements.push_back("INSERT INTO PALLET (CODICE, SEGNAPALLET, POSIZIONE) VALUES (" +
                             number + ", 'S" + number + "  ', '')");
    }
    return statements;
}
// Each parcel has a product of its own, so recolouring P<n> changes exactly one row of the next
// run.
std::string recolour(int n, const std::string& colour) {
    return "UPDATE MIRVOCOD SET COLOUR = '" + colour + "' WHERE BAR10 = 'P" + std::to_string(n) +
           "'";
}
// Nothing is deleted: ENTRATO = 0 takes the parcels out of the run, and setting it back to 1
// brings them in again.
std::string removed(int first, int last) {
    return "UPDATE DETTCOLL SET ENTRATO = 0 WHERE CODICECOLLO BETWEEN " + std::to_string(first) +
           " AND " + std::to_string(last);
}

// The depositor's last stored run written again by other software as run id, now: the same values
// read back, written the ways this program never writes them ('' and 0 for NULL, -0.0,
// 1899-12-30 and a moment within its first millisecond, rows in reverse order).
std::vector<std::string> foreignCopyOfTheLastRun(int id) {
    std::string names, values;
    // The statement is built from the program's own column list, so it copies each column listed
    // there. A text column such as CITY becomes COALESCE(CITY, '').
    for (const auto& column : TLogReportPlimRData::Columns()) {
        const std::string name = column.column;
        names += (names.empty() ? "" : ", ") + name;
        std::string value;
        // The two names are tested before the kinds: the run id has to be the new one and the row
        // number has to stay as it was, whatever their column kind.
        if (name == "LOGREPORTPLIMT_ID") value = std::to_string(id);
        else if (name == "NRIGA") value = name;
        else if (column.kind == ColumnKind::Text) value = "COALESCE(" + name + ", '')";
        else if (column.kind == ColumnKind::Double) value = "COALESCE(" + name + ", -0e0)";
        else if (column.kind == ColumnKind::Date)
            value = "COALESCE(" + name + ", CAST('1899-12-30' AS DATE))";
        else if (column.kind == ColumnKind::DateTime)
            value = "COALESCE(" + name + ", CAST('1899-12-30 00:00:00.0007' AS TIMESTAMP))";
        else value = "COALESCE(" + name + ", 0)";
        values += (values.empty() ? "" : ", ") + value;
    }
    // The last run is the one with the latest DATAORA, not the highest id, so a copy numbered 900
    // is followed by runs with lower ids without confusion.
    const std::string last = "(SELECT FIRST 1 ID FROM LOGREPORTPLIMT ORDER BY DATAORA DESC)";
    // The rows must go in before the header. Once the new header is there with the current time,
    // the subquery would pick the new run itself and copy nothing. The header states 0 rows and 0
    // variations, yet the next run must find its rows unchanged, so the count cannot rest on the
    // header's figures.
    return {"INSERT INTO LOGREPORTPLIMR (" + names + ") SELECT " + values +
                " FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " + last + " ORDER BY NRIGA DESC",
            "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
            "NUMERORECORDVARIAZ) VALUES (" + std::to_string(id) + ", CURRENT_TIMESTAMP, '" +
                std::string(Installation::kDepositante) + "', 0, 0)"};
}

class CompareBeforeWriting : public ::testing::Test {
protected:
    testsupport::TempDir dirCompared, dirReference;
    // The directories are declared first because the installations are built inside them and must
    // be destroyed before them.
    Installation compared{dirCompared.path()};
    Installation reference{dirReference.path()};

    void both(const std::vector<std::string>& statements) {
        compared.brevan(statements);
        reference.brevan(statements);
    }
    // One run each way; both must count the same. The compared run's outcome.
    Outcome runBoth(const std::string& step, std::size_t rowsPerInsert = 32,
                    bool insertsNothingUnchanged = true) {
        SCOPED_TRACE(step);
        // The two runs work on separate databases, so neither sees what the other stored. The
        // insert count is not compared between them, as it is precisely where the two ways differ.
        const Outcome a = run(compared, true, rowsPerInsert);
        const Outcome b = run(reference, false, rowsPerInsert);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.total, b.total);
        EXPECT_EQ(a.variations, b.variations);
        EXPECT_EQ(history(compared), history(reference));
        // Callers pass false where the rows are expected to be inserted and undone even on the
        // compared side: with a trigger on the table, or with a reference run not numbered one by
        // one.
        if (a.variations == 0 && insertsNothingUnchanged) {
            EXPECT_EQ(a.inserts, 0) << "an unchanged run inserts nothing";
        }
        EXPECT_EQ(a.exported, a.variations > 0);
        return a;
    }
};

TEST_F(CompareBeforeWriting, StoresWhatInsertingEveryRowStores) {
    both(parcels(1, 6));
    EXPECT_EQ(runBoth("no stored run").variations, 6);
    EXPECT_EQ(runBoth("unchanged").variations, 0);

    both({recolour(1, "Blue")});
    EXPECT_EQ(runBoth("change at the first position").variations, 1);
    both({recolour(3, "Blue"), recolour(4, "Blue")});
    // One row per insert instead of 32, so the result is also checked when each statement carries
    // a single row.
    EXPECT_EQ(runBoth("changes in the middle", 1).variations, 2);
    both({recolour(6, "Blue")});
    EXPECT_EQ(runBoth("change at the last position").variations, 1);

    both(parcels(7, 8));
    EXPECT_EQ(runBoth("longer").variations, 2);
    // Seven rows now stand against eight stored. The result is 1, the difference in size; the
    // recoloured row 2 adds nothing to it.
    both({removed(8, 8), recolour(2, "Green")});
    EXPECT_EQ(runBoth("shorter and changed").variations, 1) << "counts differ: sizes only";
    both({removed(7, 7)});
    EXPECT_EQ(runBoth("shorter, equal otherwise").variations, 1);
    // The stored run holds parcels 1 to 6 and the new one 1, 3, 4, 5, 6 and 9. Rows are paired by
    // position, so everything from the second on differs: 5 variations, though only one parcel was
    // exchanged.
    both({removed(2, 2)});
    both(parcels(9, 9));
    EXPECT_EQ(runBoth("a parcel leaves, another arrives").variations, 5);
    both({removed(1, 9)});
    EXPECT_EQ(runBoth("no rows").variations, 6);
    EXPECT_EQ(runBoth("no rows again").variations, 0);
    both({"UPDATE DETTCOLL SET ENTRATO = 1 WHERE CODICECOLLO IN (1, 3)"});
    EXPECT_EQ(runBoth("rows again").variations, 2);
}

TEST_F(CompareBeforeWriting, CopiesAReferenceRunWrittenByOtherSoftwareAsThisProgramWould) {
    both(parcels(1, 5));
    runBoth("first run");
    both(foreignCopyOfTheLastRun(900));
    // The reversed insert order must not matter: rows are taken in NRIGA order.
    EXPECT_EQ(runBoth("unchanged against the foreign run").variations, 0);
    // Row 4 of 5 is the first to differ, so the rows before it are those whose stored values came
    // from the other software. The history check in runBoth then shows whether they end up in this
    // program's own form.
    both({recolour(4, "Blue")});
    EXPECT_EQ(runBoth("rows 1 to 3 copied from the foreign run").variations, 1);
    // By now the last run is the one just stored, so this copy carries its values, with parcel 4
    // in blue.
    both(foreignCopyOfTheLastRun(901));
    both({removed(5, 5)});
    EXPECT_EQ(runBoth("rows 1 to 4 copied, the run shorter").variations, 1);
}

TEST_F(CompareBeforeWriting, ReferenceRunsNotNumberedOneByOneAreComparedByReadingBack) {
    both(parcels(1, 3));
    runBoth("first run");
    // Other software numbered its rows 10, 20, 30: the pairing is by position all the same.
    both({"UPDATE LOGREPORTPLIMR SET NRIGA = NRIGA * 10"});
    EXPECT_EQ(runBoth("unchanged, by position", 32, false).variations, 0);
    // The unchanged run was undone, so this one still meets the reference numbered 10, 20, 30.
    both({recolour(2, "Blue")});
    EXPECT_EQ(runBoth("changed").variations, 1);
}

// Rows handed to the history one by one, each way: the count and the rows the run's transaction
// then holds.
struct Stored {
    std::int32_t variations = 0;
    std::vector<std::string> rows;
};
// This drives the component by hand instead of through Prepare, so that a test can hand over rows
// no query would give. The transaction is started first, and id and total are set before the first
// row. Id 100 has to match the one the tests put into their rows. CheckVariazioni comes after the
// last row.
Stored storeRows(const Installation& installation, bool compareBeforeWriting,
                 const std::vector<TLogReportPlimRData>& rows) {
    Component component(installation.programDir());
    component.Switches().compareBeforeWriting = compareBeforeWriting;
    component.Initialize();
    component.Databases().brevanTransaction.start();
    component.LogT()->SetId(100);
    component.LogT()->SetNumeroRecordTot(static_cast<std::int32_t>(rows.size()));
    for (const auto& row : rows) component.StoreLogR(row);
    component.CheckVariazioni();
    // The rows were never committed, so they can be read only in the component's own transaction.
    Stored stored{component.LogT()->NumeroRecordVariaz(),
                  storedrows::rawRows(component.Databases().brevan, component.Databases().brevanTransaction, 100,
                                      true)};
    // Undoing the rows leaves the same stored run as the reference for the next case.
    component.Databases().brevanTransaction.rollback();
    return stored;
}

TEST_F(CompareBeforeWriting, RowsWhoseStoredFormIsUnknownAreCountedByReadingBack) {
    // The stored run: four rows, told apart by their city.
    std::vector<std::string> storedRun{
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
        "NUMERORECORDVARIAZ) VALUES (1, '2024-01-01 10:00:00', '" +
        std::string(Installation::kDepositante) + "', 4, 4)"};
    for (int n = 1; n <= 4; ++n)
        storedRun.push_back("INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, CITY) VALUES "
                            "(1, " + std::to_string(n) + ", 'C" + std::to_string(n) + "')");
    both(storedRun);

    // The stored rows have neither LAST_UPDATE nor LAST_SF_CHARGED, while these set both. The case
    // "equal" still expects 0, so these two columns must stay out of the comparison.
    const auto rowsLike = [](int count) {
        std::vector<TLogReportPlimRData> rows(static_cast<std::size_t>(count));
        for (int n = 1; n <= count; ++n) {
            TLogReportPlimRData& row = rows[static_cast<std::size_t>(n - 1)];
            row.SetLogReportPlimT_Id(100);
            row.SetNRiga(n);
            row.SetLastUpdate(45000.5);
            row.SetLastSfCharged("PX");
            row.SetCity("C" + std::to_string(n));
        }
        return rows;
    };
    struct Case {
        const char* what;
        std::vector<TLogReportPlimRData> rows;
        std::int32_t variations;
    };
    // Two rows against four stored give 2 variations, one for each row that is missing.
    std::vector<Case> cases{{"equal", rowsLike(4), 0}, {"shorter", rowsLike(2), 2}};
    cases.push_back({"a date on 1899-12-30 with a time, read back as none", rowsLike(4), 0});
    // 0.5 is noon on day zero, 1899-12-30. The day is what remains of it when read back, and that
    // stands for no date.
    cases.back().rows[1].SetShippedDate(0.5);
    cases.push_back({"a moment within the first millisecond", rowsLike(4), 0});
    // The unit is a day, so 1e-9 is about 0.09 milliseconds.
    cases.back().rows[2].SetAnomLastUpdate(1e-9);
    cases.push_back({"a row of another moment", rowsLike(4), 0});
    cases.back().rows[1].SetLastUpdate(45001);
    // Read back in NRIGA order, its rows 3 and 4 swap places.
    cases.push_back({"a row numbered out of turn", rowsLike(4), 2});
    // With the numbers 1, 2, 7 and 4 the rows are read back as C1, C2, C4, C3, so the last two
    // positions differ from the stored run.
    cases.back().rows[2].SetNRiga(7);
    cases.push_back({"an unknown row that differs, and a changed one", rowsLike(4), 2});
    // The odd date alone would read back as none and count for nothing. The changed city makes row
    // 2 a variation, and row 4 is the second one.
    cases.back().rows[1].SetShippedDate(0.25);
    cases.back().rows[1].SetCity("X");
    cases.back().rows[3].SetCity("C9");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stored comparedRun = storeRows(compared, true, c.rows);
        const Stored referenceRun = storeRows(reference, false, c.rows);
        EXPECT_EQ(comparedRun.variations, c.variations);
        EXPECT_EQ(comparedRun.variations, referenceRun.variations);
        // An unchanged run is undone: only a run that is kept must hold the same rows.
        if (c.variations > 0) {
            EXPECT_EQ(comparedRun.rows, referenceRun.rows);
        }
    }
}

TEST_F(CompareBeforeWriting, HistoryTableWithATriggerSeesEveryInsertAsBefore) {
    // An installation's own trigger counting the history's inserts: what it sees must not change.
    both({"CREATE GENERATOR HISTORY_INSERTS",
          "CREATE TRIGGER COUNT_HISTORY_INSERTS FOR LOGREPORTPLIMR AFTER INSERT AS "
          "DECLARE N BIGINT; BEGIN N = GEN_ID(HISTORY_INSERTS, 1); END"});
    // A step of 0 reads the generator without moving it. Generators stand outside transactions, so
    // inserts that were rolled back remain in the count.
    const auto counted = [](const Installation& installation) {
        db::Connection connection;
        connection.open(installation.brevanDb(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement statement(connection, transaction);
        statement.setSql("SELECT GEN_ID(HISTORY_INSERTS, 0) FROM RDB$DATABASE");
        statement.execute();
        const std::int64_t value = statement.field(0u).asInt64();
        statement.close();
        transaction.rollback();
        return value;
    };
    both(parcels(1, 4));
    runBoth("first run", 32, false);
    EXPECT_EQ(runBoth("unchanged", 32, false).variations, 0);
    // 4 inserts from the first run and 4 from the unchanged one.
    EXPECT_EQ(counted(compared), 8) << "the unchanged run's rows inserted and undone, as before";
    both({recolour(2, "Blue")});
    EXPECT_EQ(runBoth("changed", 32, false).variations, 1);
    EXPECT_EQ(counted(compared), counted(reference));
}

TEST_F(CompareBeforeWriting, UnchangedRunsInsertNothingAndTheStoredRunStaysTheReference) {
    both(parcels(1, 40));
    const Outcome first = runBoth("first run");
    EXPECT_EQ(first.inserts, 41) << "40 rows and the header";
    // From here on only one installation is used. Each run draws a new id even though nothing is
    // stored, so the ids go up by one each time and leave gaps in the history.
    for (int i = 0; i < 3; ++i) {
        const Outcome same = run(compared, true);
        EXPECT_EQ(same.variations, 0);
        EXPECT_EQ(same.inserts, 0) << "no history row inserted, so none undone";
        EXPECT_EQ(same.id, first.id + 1 + i) << "the run id is drawn all the same";
    }
    // Here the header is not written for an unchanged run, so the count is 40 and not 41.
    const Outcome insertedAndUndone = run(compared, false);
    EXPECT_EQ(insertedAndUndone.variations, 0);
    EXPECT_EQ(insertedAndUndone.inserts, 40) << "the reference way inserts and undoes";

    compared.brevan({recolour(40, "Blue")});
    // The first run is still the last one stored, since the four runs in between left nothing
    // behind. Inserts made by a copy on the server count like any others: 39 + 1 + 1 = 41.
    const Outcome changed = run(compared, true);
    EXPECT_EQ(changed.variations, 1) << "still compared with the first run";
    EXPECT_EQ(changed.inserts, 41) << "39 rows copied on the server, the changed one, the header";
    EXPECT_TRUE(changed.exported);
}

// Stored doubles and new ones that differ by less than any tolerance one might write: each way of
// counting must see every such difference, at 1 and at 1e15 alike. A NaN, stored as none, differs
// from a number. (Values within 1e-12 of 0 are stored as none too, so they are not among them.)
TEST_F(CompareBeforeWriting, DoublesThatDifferByTheSmallestAmountAreVariations) {
    const double stored[] = {1.0, 0.5, 1e15, 3.0};
    std::vector<std::string> storedRun{
        "INSERT INTO LOGREPORTPLIMT (ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, "
        "NUMERORECORDVARIAZ) VALUES (1, '2024-01-01 10:00:00', '" +
        std::string(Installation::kDepositante) + "', 4, 4)"};
    // Each value exact in binary, so that the literal stores what the rows below hold.
    const char* literals[] = {"1e0", "5e-1", "1e15", "3e0"};
    for (int n = 1; n <= 4; ++n)
        storedRun.push_back("INSERT INTO LOGREPORTPLIMR (LOGREPORTPLIMT_ID, NRIGA, CITY, PESO) "
                            "VALUES (1, " + std::to_string(n) + ", 'C', " + literals[n - 1] + ")");
    both(storedRun);

    // changed is a row number starting at 1, and 0 leaves the rows as stored. With 3 and a value
    // x, PESO becomes 1, 0.5, x, 3.
    const auto rowsWith = [&](int changed, double value) {
        std::vector<TLogReportPlimRData> rows(std::size(stored));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].SetLogReportPlimT_Id(100);
            rows[i].SetNRiga(static_cast<std::int32_t>(i + 1));
            rows[i].SetLastUpdate(45000.5);
            rows[i].SetCity("C");
            rows[i].SetPeso(static_cast<int>(i + 1) == changed ? value : stored[i]);
        }
        return rows;
    };
    // Neighbouring doubles lie about 2.2e-16 apart just above 1 and 0.125 apart just below 1e15.
    // The same single step is thus far below 1e-12 in one row and far above it in another, and a
    // fixed tolerance of that size would miss the first.
    const struct Case {
        const char* what;
        int row;
        double value;
        std::int32_t variations;
    } cases[] = {
        {"equal", 0, 0, 0},
        {"5e-13 above 1", 1, 1.0 + 5e-13, 1},
        {"5e-13 below 0.5", 2, 0.5 - 5e-13, 1},
        {"one unit in the last place above 1", 1, std::nextafter(1.0, 2.0), 1},
        {"one unit in the last place below 1e15", 3, std::nextafter(1e15, 0.0), 1},
        {"not a number against 3", 4, std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ways get the same rows, and each is checked against the expected count rather than
        // against the other, so an error they share would still show.
        const auto rows = rowsWith(c.row, c.value);
        const Stored comparedRun = storeRows(compared, true, rows);
        const Stored referenceRun = storeRows(reference, false, rows);
        EXPECT_EQ(comparedRun.variations, c.variations) << "compared before writing";
        EXPECT_EQ(referenceRun.variations, c.variations) << "read back";
    }
}

}  // namespace
