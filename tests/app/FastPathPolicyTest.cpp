// The ways a run takes, decided from the schema of a fresh installation changed one feature at a
// time, embedded, where the several-to-a-request ways are taken as through a nearby server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/FastPathPolicy.h"
#include "Installation.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Transaction.h"

namespace {

using testsupport::Installation;

// Takes the policy decision alone, without running the report: a test creates it, sets any
// switches, calls Initialize and then decide(). The members it reaches come from the base class,
// so the decision under test is made by the same code a run uses.
class Component : public TReportPlimComponent {
public:
    explicit Component(const std::string& programDirectory)
        : TReportPlimComponent(programDirectory) {}

    // The pointers outlive the local databases: taking a non-const address from a const object
    // compiles only because its members are references, so each pointer leads to a transaction
    // held elsewhere and not to a copy that dies on return.
    std::vector<db::Transaction*> transactions() {
        const RunDatabases databases = Databases();
        return {&databases.brevanTransaction, &databases.cormelTransaction,
                &databases.crmTransaction};
    }

    // The policy of a run starting now, in the run's own transactions.
    FastPathPolicy decide() {
        // All three transactions must be active before the decision, which is taken inside them as
        // in a run.
        for (db::Transaction* t : transactions())
            t->start();
        DecideFastPaths();
        // Kept as a value, so that the result stays usable after the rollbacks below and after the
        // component itself is gone, as decideWith needs.
        const FastPathPolicy policy = FastPaths();
        // Nothing is to be kept from the decision, so each transaction is ended here and none is
        // left open when the component is destroyed.
        for (db::Transaction* t : transactions())
            t->rollback();
        return policy;
    }
};

// A policy flattened into plain values, so that a case can state its whole expected outcome in one
// line and compare it at once. The order of the members matters: the expected values are written
// as positional lists.
struct Ways {
    // Only how many lookups go by windows, from 0 to kLookupCount. Which one dropped out does not
    // show here; the test of the reasons names it.
    int windowedLookups = 0;
    std::size_t windowSize = 0, rowsPerInsert = 0;
    bool compareBeforeWriting = false;
    bool csvFromBuiltRows = false;
    bool writesApart = false;
    // A member added later joins this comparison by itself, but has to be added to PrintTo by hand
    // to show in a failure.
    bool operator==(const Ways&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Ways;
// without it a failed comparison would print raw bytes. kOneAtATime reads "0 windowed lookups,
// window 1, 1 rows per insert, insert then compare, CSV read back, writes in the reads'
// transaction".
void PrintTo(const Ways& w, std::ostream* out) {
    *out << w.windowedLookups << " windowed lookups, window " << w.windowSize << ", "
         << w.rowsPerInsert << " rows per insert, "
         << (w.compareBeforeWriting ? "compare before writing" : "insert then compare") << ", "
         << (w.csvFromBuiltRows ? "CSV from the built rows" : "CSV read back") << ", "
         << (w.writesApart ? "writes apart" : "writes in the reads' transaction");
}

// In process (these tests take the fast ways embedded) the sizes are those of a nearby server.
constexpr std::size_t kWindow = kNearbySizes.windowSize, kRows = kNearbySizes.rowsPerInsert;
// The history's writes apart as through a server (switched on: embedded they are not).
const Ways kFast{static_cast<int>(kLookupCount), kWindow, kRows, true, true, true};
// What a doubtful schema gives. The window is 1 here too, unlike the ways turned off by switches,
// which leave the window at kWindow.
const Ways kOneAtATime{0, 1, 1, false, false, false};

// The policy of a run on a fresh installation whose Brevan database took these statements.
FastPathPolicy decideWith(const std::vector<std::string>& brevan) {
    // Declared first so that it is destroyed last: the component and the installation go before
    // the directory they work in.
    testsupport::TempDir dir;
    const Installation installation(dir.path());
    // The schema must be changed before the component is initialized and decides, since the
    // decision reads it as it then stands.
    installation.brevan(brevan);
    Component component(installation.programDir());
    component.Initialize();
    return component.decide();
}

// The key of DETTCOLL's lookup under a collation of its own.
const std::vector<std::string> kKeyWithACollation = {
    "CREATE DOMAIN D_BARCODE AS VARCHAR(50) CHARACTER SET WIN1252 COLLATE PXW_INTL",
    "ALTER TABLE DETTCOLL ALTER COLUMN CODICEABARRE TYPE D_BARCODE"};

// Every case gets its own installation, so changes never add up. The cases fall into groups: a
// doubt about the history or a lookup table turns everything off, a default on a history column or
// a trigger on the run header costs only the ways that depend on it, and a collation on a key
// takes away a single lookup.
TEST(FastPathPolicy, TheSchemaDecidesEachWay) {
    const struct {
        const char* what;
        std::vector<std::string> brevan;
        Ways ways;
    } cases[] = {
        {"the schema as created", {}, kFast},
        {"a trigger on the history",
         {"CREATE TRIGGER H_AI FOR LOGREPORTPLIMR AFTER INSERT AS BEGIN END"},
         kOneAtATime},
        {"a CHECK constraint on the history",
         {"ALTER TABLE LOGREPORTPLIMR ADD CONSTRAINT H_C CHECK (PESO >= 0)"},
         kOneAtATime},
        {"a domain's check on a history column",
         {"CREATE DOMAIN D_PALLET INTEGER CHECK (VALUE IS NULL OR VALUE > 0)",
          "ALTER TABLE LOGREPORTPLIMR ALTER COLUMN PALLET TYPE D_PALLET"},
         kOneAtATime},
        {"a computed column on a lookup table",
         {"ALTER TABLE PALLET ADD POS_NUM COMPUTED BY (CAST(POSIZIONE AS INTEGER))"},
         kOneAtATime},
        {"a view in place of a lookup table",
         {"CREATE TABLE PALLET_DATI (CODICE INTEGER, SEGNAPALLET VARCHAR(20), "
          "POSIZIONE VARCHAR(20))",
          "DROP TABLE PALLET",
          "CREATE VIEW PALLET AS SELECT * FROM PALLET_DATI"},
         kOneAtATime},
        {"a default on a history column (every insert names every column)",
         {"ALTER TABLE LOGREPORTPLIMR ALTER COLUMN CITY SET DEFAULT 'x'"},
         Ways{static_cast<int>(kLookupCount), kWindow, kRows, false, false, true}},
        {"a trigger on the run header (inserted after the assembly and the comparison, it may "
         "change the run's rows before they are read back)",
         {"CREATE TRIGGER T_AI FOR LOGREPORTPLIMT AFTER INSERT AS BEGIN END"},
         Ways{static_cast<int>(kLookupCount), kWindow, kRows, true, false, false}},
        {"a collation of its own on a lookup's key (that lookup alone by single keys)",
         kKeyWithACollation,
         Ways{static_cast<int>(kLookupCount) - 1, kWindow, kRows, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FastPathPolicy policy = decideWith(c.brevan);
        // The count starts at 0 and is filled by the loop below; the other values come straight
        // from the policy.
        Ways ways{0, policy.windowSize(), policy.rowsPerInsert(), policy.compareBeforeWriting(),
                  policy.csvSource() == CsvSource::BuiltRows, policy.writesApart()};
        // Relies on the LookupId values running from 0 to kLookupCount - 1 without gaps.
        for (std::size_t i = 0; i < kLookupCount; ++i)
            ways.windowedLookups += policy.windowed(static_cast<LookupId>(i)) ? 1 : 0;
        EXPECT_EQ(ways, c.ways);
        // Reasons are expected even when every fast way is taken, not only when one is refused.
        EXPECT_FALSE(policy.reasons().empty());
    }
}

// One installation serves all the calls, because its schema is never altered here: any difference
// between the results comes from the switches.
TEST(FastPathPolicy, InProcessTakesTheServersWaysAndTheSwitchesTurnWaysOff) {
    testsupport::TempDir dir;
    const Installation installation(dir.path());
    const auto waysOf = [&](auto set) {
        Component component(installation.programDir());
        set(component);
        // Comes after the switches are set, so that they are in place for both the initialization
        // and the decision.
        component.Initialize();
        const FastPathPolicy policy = component.decide();
        int windowed = 0;
        for (std::size_t i = 0; i < kLookupCount; ++i)
            windowed += policy.windowed(static_cast<LookupId>(i)) ? 1 : 0;
        return Ways{windowed,
                    policy.windowSize(),
                    policy.rowsPerInsert(),
                    policy.compareBeforeWriting(),
                    policy.csvSource() == CsvSource::BuiltRows,
                    policy.writesApart()};
    };
    EXPECT_EQ(waysOf([](Component&) {}),
              (Ways{static_cast<int>(kLookupCount), kWindow, kRows, true, true, true}))
        << "embedded as through a nearby server";
    EXPECT_EQ(waysOf([](Component& c) { c.Switches().oneAtATimeInProcess = true; }),
              (Ways{0, kWindow, 1, true, false, false}))
        << "in-process, one statement at a time";
    EXPECT_EQ(waysOf([](Component& c) { c.Switches().writesApart = false; }),
              (Ways{static_cast<int>(kLookupCount), kWindow, kRows, true, true, false}))
        << "the writes in the reads' transaction";
    // Only three switches are touched, yet the CSV from built rows and the separate writes are
    // expected to go as well: they depend on the other ways. The window size stays at kWindow
    // although no lookup goes by windows.
    EXPECT_EQ(waysOf([](Component& c) {
                  c.Switches().batchedLookups = false;
                  c.Switches().compareBeforeWriting = false;
                  c.Switches().rowsPerInsert = 1;
              }),
              (Ways{0, kWindow, 1, false, false, false}))
        << "the reference way";
    // The writes stay apart here, so reading the CSV back does not by itself bring them into the
    // reads' transaction.
    EXPECT_EQ(waysOf([](Component& c) { c.Switches().csvFromBuiltRows = false; }),
              (Ways{static_cast<int>(kLookupCount), kWindow, kRows, true, false, true}))
        << "the CSV's reference way";
}

// Each decision's reason, in the order the decisions are taken: the schema's doubt first, then the
// lookups in their order, the rows per insert, the comparison, the CSV and the writes.
TEST(FastPathPolicy, TheReasonsFollowTheDecisionsInTheirOrder) {
    const struct {
        const char* what;
        std::vector<std::string> brevan;
        // The complete text, one reason to a line. The trigger case has 16 lines: the doubt, 11
        // lookups and 4 further decisions; the collation case has no doubt and so 15. The sizes
        // 1000 and 16 are written out, so a change to the sizes in the policy's texts must be
        // followed here.
        const char* reasons;
    } cases[] = {
        {"a trigger on the history",
         {"CREATE TRIGGER H_AI FOR LOGREPORTPLIMR AFTER INSERT AS BEGIN END"},
         R"(tutto un'istruzione alla volta: LOGREPORTPLIMR, trigger
DETTCOLL: chiave singola (un'istruzione alla volta)
PALLET: chiave singola (un'istruzione alla volta)
INDOC: chiave singola (un'istruzione alla volta)
FORNITORI: chiave singola (un'istruzione alla volta)
CLIENTIDES: chiave singola (un'istruzione alla volta)
DOCSOL: chiave singola (un'istruzione alla volta)
MIRVOCOD: chiave singola (un'istruzione alla volta)
PRODCOL: chiave singola (un'istruzione alla volta)
ORDINI: chiave singola (un'istruzione alla volta)
PAXTO: chiave singola (un'istruzione alla volta)
PAXTO_COLLI: chiave singola (un'istruzione alla volta)
righe inserite una a una, ciascuna subito dopo la sua costruzione
inserire tutto e confrontare rileggendo (un'istruzione alla volta)
CSV dalle righe rilette (forma memorizzata delle righe non certa)
storico scritto nella transazione della lettura (righe una a una)
)"},
        {"a collation of its own on a lookup's key",
         kKeyWithACollation,
         R"(DETTCOLL: chiave singola (chiave con collazione propria)
PALLET: finestra di 1000 colli
INDOC: finestra di 1000 colli
FORNITORI: finestra di 1000 colli
CLIENTIDES: finestra di 1000 colli
DOCSOL: finestra di 1000 colli
MIRVOCOD: finestra di 1000 colli
PRODCOL: finestra di 1000 colli
ORDINI: finestra di 1000 colli
PAXTO: finestra di 1000 colli
PAXTO_COLLI: finestra di 1000 colli
righe inserite 16 per richiesta
confronto prima di scrivere, righe uguali copiate sul server
CSV dalle righe come costruite, senza rileggerle
storico scritto su una connessione propria, mentre la lettura prosegue
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FastPathPolicy policy = decideWith(c.brevan);
        std::string reasons;
        // Each reason ends with a line break, the last one too, to match the raw strings;
        // comparing the joined text catches a reason that is missing, added or out of order.
        for (const std::string& reason : policy.reasons()) reasons += reason + "\n";
        EXPECT_EQ(reasons, c.reasons);
    }
}

}  // namespace
