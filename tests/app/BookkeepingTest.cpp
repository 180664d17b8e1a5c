// The outcome of a run in TABX and in the summary file, and what a failure leaves of them.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "Installation.h"
#include "NRVTabX.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Regional.h"

namespace fs = std::filesystem;

namespace {

// This order is shared: parameters() reads in it and the expected lists are written in it, so a
// name moved here shifts every expected vector in the tests.
const char* const kNames[] = {"ReportPlimAutoUltimoDep", "ReportPlimAutoUltimaDataOra",
                              "ReportPlimAutoUltimoTot", "ReportPlimAutoUltimoTotVariaz",
                              "ReportPlimAutoUltimoEsitoExpAvvenuto"};

class BookkeepingComponent : public TReportPlimComponent {
public:
    using TReportPlimComponent::TReportPlimComponent;
};

// Each test gets its own fixture object, so its own temporary folder and installation. The folder
// is declared first because the installation is built from its path and is destroyed before it.
class Bookkeeping : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Installation installation{dir.path()};

    // The regional settings belong to the process, not to a component. Without this reset the "."
    // and "h" separators of one case would reach the next test, even after a failed check.
    void TearDown() override { platform::setRegional(platform::RegionalSettings()); }

    std::string summaryPath() const {
        return installation.exportDir() + "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT";
    }

    // Fills the log's fields by hand in place of a real run, so that RegistraOperazione() can be
    // tested alone with known numbers.
    std::unique_ptr<BookkeepingComponent> component(const std::string& depositante, int tot,
                                                    int variaz, bool exported) {
        auto c = std::make_unique<BookkeepingComponent>(installation.programDir());
        c->Initialize();
        c->LogT()->SetDepositante(depositante);
        // The 30 seconds are there to be dropped: the expected text is 14:05, neither 14:05:30 nor
        // a rounded 14:06.
        c->LogT()->SetDataOra(platform::composeDateTime({2024, 1, 31, 14, 5, 30, 0}));
        c->LogT()->SetNumeroRecordTot(tot);
        c->LogT()->SetNumeroRecordVariaz(variaz);
        c->SetEsitoExpAvvenuto(exported);
        return c;
    }

    std::vector<std::string> parameters() const {
        std::vector<std::string> values;
        for (const char* name : kNames) values.push_back(installation.tabX(name).value_or("<none>"));
        return values;
    }

    // Marks the parameters and the summary with values no run writes, so that a test can tell what
    // was kept from what was rewritten.
    void setPreviousOutcome() const {
        for (const char* name : kNames) installation.setTabX(name, "old");
        testsupport::writeFile(summaryPath(), "previous summary\r\n");
    }
};

TEST_F(Bookkeeping, FiveParametersAndSixLines) {
    platform::RegionalSettings dotted;
    dotted.dateSeparator = ".";
    dotted.timeSeparator = "h";
    struct Case {
        const char* what;
        platform::RegionalSettings regional;
        std::string depositante;
        int tot, variaz;
        bool exported;
        std::vector<std::string> parameters;
        std::string summary;
    };
    // In the second case the depositor is UTF-8 in memory and when read back from TABX (C3 A8),
    // but a single code page byte (E8) in the summary.
    const Case cases[] = {
        {"exported run", platform::RegionalSettings(), "DEP01", 5, 3, true,
         {"DEP01", "31/01/2024 14:05", "5", "3", "Si"},
         "Riepilogo ultima elaborazione report PLIM:\r\nDEPOSITANTE: DEP01\r\n"
         "DATA ORA: 31/01/2024 14:05\r\nTOTALE COLLI: 5\r\nTOTALE VARIAZIONI: 3\r\n"
         "AVVENUTO EXPORT: Si\r\n"},
        {"run without changes, other separators, a depositor in the code page", dotted,
         "D\xC3\xA8P", 0, 0, false,
         {"D\xC3\xA8P", "31.01.2024 14h05", "0", "0", "No"},
         "Riepilogo ultima elaborazione report PLIM:\r\nDEPOSITANTE: D\xE8P\r\n"
         "DATA ORA: 31.01.2024 14h05\r\nTOTALE COLLI: 0\r\nTOTALE VARIAZIONI: 0\r\n"
         "AVVENUTO EXPORT: No\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An older summary longer than the new one: nothing of it may remain.
        testsupport::writeFile(summaryPath(), std::string(4096, 'x'));
        platform::setRegional(c.regional);
        auto component = this->component(c.depositante, c.tot, c.variaz, c.exported);
        component->RegistraOperazione();
        EXPECT_FALSE(component->NRVTabX()->OnUpdating());
        EXPECT_EQ(parameters(), c.parameters);
        EXPECT_EQ(testsupport::readFile(summaryPath()), c.summary);
        // Both cases write the same file name into the same folder, so one entry is right after
        // the second case too.
        EXPECT_EQ(std::distance(fs::directory_iterator(installation.exportDir()),
                                fs::directory_iterator()),
                  1)
            << "no temporary file left";
    }
}

TEST_F(Bookkeeping, SummaryThatCannotBeCreatedFailsAfterTheParametersAreCommitted) {
    setPreviousOutcome();
    fs::remove(summaryPath());
    // A folder of that name makes the creation fail for root as well, which permission bits would
    // not.
    fs::create_directory(summaryPath());  // the name is taken by a folder
    auto c = component("DEP01", 2, 2, true);
    try {
        c->RegistraOperazione();
        FAIL() << "no error";
    } catch (const platform::EFCreateError& e) {
        // rfind() with position 0 only matches at the start, so this is a test of the prefix; the
        // system's reason after it is left open.
        EXPECT_EQ(e.message().rfind("Cannot create file \"" + summaryPath() + "\". ", 0), 0u)
            << e.message();
        // 23 is the fixed text around the path: 20 characters up to the opening quote and 3 for
        // the closing quote, full stop and space. Anything longer carries a reason.
        EXPECT_GT(e.message().size(), summaryPath().size() + 23);
    }
    EXPECT_EQ(parameters(),
              (std::vector<std::string>{"DEP01", "31/01/2024 14:05", "2", "2", "Si"}));

    // The same component is used again after its failure. A missing folder gives a known error,
    // ENOENT, so here the whole message can be compared.
    c->SetExpDir(dir.file("missing"));
    try {
        c->RegistraOperazione();
        FAIL() << "no error";
    } catch (const platform::EFCreateError& e) {
        EXPECT_EQ(e.message(), "Cannot create file \"" + dir.file("missing") +
                                   "/ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT\". " +
                                   platform::systemErrorText(ENOENT));
    }
}

// Another program holds the third parameter's row with an uncommitted change: the write fails at
// once (no wait), and the two written before it are rolled back with the batch.
TEST_F(Bookkeeping, FailingWriteKeepsAllFivePreviousValues) {
    setPreviousOutcome();
    db::Connection other;
    other.open(installation.brevanDb(), testsupport::testCredentials());
    db::Transaction holder(other);
    holder.start();
    db::Statement update(other, holder);
    // Left uncommitted, this change keeps the row locked until the rollback further down.
    update.setSql("UPDATE TABX SET TESTO = 'held' WHERE NOME = 'ReportPlimAutoUltimoTot' "
                  "AND UTENTE IS NULL");
    update.execute();

    auto c = component("DEP01", 2, 2, true);
    EXPECT_THROW(c->RegistraOperazione(), db::EIBInterBaseError);
    EXPECT_FALSE(c->NRVTabX()->OnUpdating());
    c.reset();  // releasing the parameter table commits nothing more
    holder.rollback();

    // "held" was rolled back and is not seen either. The untouched summary shows that the file is
    // not written when the parameters fail.
    EXPECT_EQ(parameters(), std::vector<std::string>(5, "old"));
    EXPECT_EQ(testsupport::readFile(summaryPath()), "previous summary\r\n");
}

}  // namespace
