// A day's run compares every row with the stored row at its position, copies the equal ones on
// the server and sends only those that differ. Generated installations go through the same days
// of changes each way; every run must export the same CSV bytes, count the same variations and
// store the same history rows as the plain way, which inserts every row and compares the runs by
// reading both back.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CsvText.h"
#include "DayChanges.h"
#include "Generator.h"
#include "HistoryRows.h"
#include "ReportHarness.h"
#include "TestDatabases.h"

namespace fs = std::filesystem;

namespace {

// Several windows of the smaller size.
constexpr int kParcels = 1200;
constexpr std::size_t kSmallWindow = 250;

struct Way {
    const char* name;
    bool plain = false;  // every row inserted, the runs compared by reading back
    std::size_t window = 0;
    std::size_t rowsPerInsert = 1;
    bool writesApart = false;  // the history on a connection and a thread of its own
};

class Installation {
public:
    Installation(const std::string& root, Way way) : root_(root), way_(way) {
        EXPECT_EQ(testsupport::runGenerator(
                      {"--dir", root_, "--parcels", std::to_string(kParcels), "--seed", "21"}),
                  0);
    }

    std::string brevan() const { return root_ + "/data/brevan.fdb"; }

    daychanges::Outcome run() {
        daychanges::Outcome outcome;
        {
            harness::Component component(root_ + "/");
            FastPathSwitches& switches = component.Switches();
            switches.compareBeforeWriting = !way_.plain;
            switches.windowSize = way_.window;
            switches.rowsPerInsert = way_.rowsPerInsert;
            switches.writesApart = way_.writesApart;
            switches.readParcelsAhead = way_.writesApart;
            component.Initialize();
            component.Prepare();
            if (component.LogT()->NumeroRecordVariaz() > 0) component.Exec();
            EXPECT_FALSE(component.anyTransactionActive());
            outcome.total = component.LogT()->NumeroRecordTot();
            outcome.variations = component.LogT()->NumeroRecordVariaz();
        }
        for (const auto& entry : fs::directory_iterator(root_ + "/export")) {
            if (entry.path().extension() != ".csv") continue;
            EXPECT_TRUE(outcome.csv.empty()) << "more than one file";
            outcome.csv = testsupport::withoutRunTime(testsupport::readFile(entry.path().string()));
            fs::remove(entry.path());
        }
        return outcome;
    }

    void sql(const std::vector<std::string>& statements) const {
        testsupport::executeSql(brevan(), statements);
    }

    // The barcode at each position of the last stored run, position 1 first.
    std::vector<std::string> barcodes() const {
        db::Connection connection;
        connection.open(brevan(), testsupport::testCredentials());
        db::Transaction transaction(connection);
        transaction.start();
        db::Statement select(connection, transaction);
        select.setSql(
            "SELECT CODICE_A_BARRE FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = "
            "(SELECT MAX(ID) FROM LOGREPORTPLIMT) ORDER BY NRIGA");
        std::vector<std::string> barcodes;
        for (select.execute(); !select.eof(); select.next())
            barcodes.push_back(select.field(0u).asText());
        select.close();
        transaction.rollback();
        return barcodes;
    }

    std::vector<std::string> history() const { return historyrows::everyRun(brevan()); }
    const char* name() const { return way_.name; }

private:
    std::string root_;
    Way way_;
};

TEST(DayRunDifferential, EveryDayTheSameFilesCountsAndHistoryAsInsertingEveryRow) {
    testsupport::TempDir dir;
    const Way ways[] = {
        {"plain", true, kSmallWindow, 1},
        {"several windows, near sizes", false, kSmallWindow, kNearbySizes.rowsPerInsert},
        {"several windows, far sizes, written apart", false, kSmallWindow,
         kFarSizes.rowsPerInsert, true},
        {"one window, far sizes, written apart", false, kFarSizes.windowSize,
         kFarSizes.rowsPerInsert, true},
    };
    std::vector<std::unique_ptr<Installation>> installations;
    for (const Way& way : ways)
        installations.push_back(
            std::make_unique<Installation>(dir.path() + "/" + std::to_string(installations.size()),
                                           way));
    ASSERT_FALSE(HasFailure());
    Installation& reference = *installations.front();

    const daychanges::Outcome first = reference.run();
    ASSERT_GT(first.total, static_cast<std::int32_t>(2 * kSmallWindow));
    for (std::size_t i = 1; i < installations.size(); ++i)
        EXPECT_EQ(installations[i]->run(), first) << installations[i]->name();

    for (const daychanges::Day& day : daychanges::kDays) {
        SCOPED_TRACE(day.what);
        const std::vector<std::string> changes = day.changes(reference.barcodes());
        for (const auto& installation : installations) installation->sql(changes);
        const daychanges::Outcome expected = reference.run();
        EXPECT_EQ(expected.csv.empty(), changes.empty());
        for (std::size_t i = 1; i < installations.size(); ++i)
            EXPECT_EQ(installations[i]->run(), expected) << installations[i]->name();
    }

    const std::vector<std::string> history = reference.history();
    for (std::size_t i = 1; i < installations.size(); ++i)
        EXPECT_TRUE(installations[i]->history() == history)
            << installations[i]->name() << ": the stored runs differ";
}

}  // namespace
