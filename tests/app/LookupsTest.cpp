// The lookups against a real installation, judged by the executions the access layer counts.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "Installation.h"
#include "lookups/RunLookups.h"
#include "run/ReportPlimComponent.h"
#include "TestDatabases.h"
#include "db/Statement.h"
#include "db/Transaction.h"

// Counts the allocations of the whole test program, to show that repeated lookups allocate nothing.
namespace {
// Atomic because operator new may run on any thread of the test program. The constant initial
// value means the counter is ready before constructors of other globals start allocating.
std::atomic<long> allocations{0};
}
// Takes its memory from malloc, since using new here would call itself again. A request for 0
// bytes asks for 1, because malloc(0) may return null and that would be reported as bad_alloc
// although memory is left. The default array form ends up here too, so it is counted as well.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Memory handed out by the operator new above comes from malloc, so both the plain and the sized
// delete must give it back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testsupport::Installation;
using testsupport::sqlText;

// Each test puts its rows into a fresh installation and then calls start(). The member order
// matters: the folder has to exist before inst is built in it, and the component, declared last,
// is destroyed before the installation and the folder it works on.
class Lookups : public ::testing::Test {
protected:
    Lookups() : inst(dir.path()) { testsupport::testCredentials(); }

    // The lookups as Prepare leaves them before the first parcel: connected, three transactions.
    RunLookups& start() {
        // Built here and not in the constructor, so that a test can fill the tables before the
        // component initializes. The reference returned below depends on this component, so a test
        // calls start() once and keeps the result.
        component = std::make_unique<TReportPlimComponent>(inst.programDir());
        component->Initialize();
        databases().brevanTransaction.start();
        databases().cormelTransaction.start();
        databases().crmTransaction.start();
        return component->Lookups();
    }
    // Needs start() first, as component is null until then. The result is a temporary, but its
    // members are references: their addresses, compared in the first test, are those of the real
    // connections and transactions.
    RunDatabases databases() const { return component->Databases(); }

    testsupport::TempDir dir;
    Installation inst;
    std::unique_ptr<TReportPlimComponent> component;
};

TEST_F(Lookups, StatementsHaveTheirTextsAndDatabasesAndAreMadeOnce) {
    RunLookups& c = start();
    using Accessor = db::Statement& (RunLookups::*)();
    // The expected text of the lookups with two keys, spread over eight lines. %T stands for the
    // table, %1 and %2 for the key columns, which also name their parameters.
    const std::string twoKeys = "SELECT\n  *\nFROM\n  %T\nWHERE\n  %1=:%1\n  AND\n  %2=:%2";
    const auto eightLines = [&](const std::string& table, const std::string& k1,
                                const std::string& k2) {
        std::string text = twoKeys;
        const auto put = [&](const std::string& mark, const std::string& value) {
            // Replaces every occurrence, since each column mark appears twice: with CODICEDEP,
            // "%1=:%1" becomes "CODICEDEP=:CODICEDEP". The search restarts at the beginning each
            // time, so a value containing its own mark would loop forever.
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        };
        put("%T", table);
        put("%1", k1);
        put("%2", k2);
        return text;
    };
    const struct {
        Accessor accessor;
        std::string sql;
        db::Connection* database;
        db::Transaction* transaction;
    } cases[] = {
        {&RunLookups::SQLClientiDep, "SELECT * FROM CLIENTIDEP WHERE CODICE=:CODICE", &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLInDoc, "SELECT * FROM INDOC WHERE ID=:ID", &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLFornitori, eightLines("FORNITORI", "CODICEDEPOSITANTE", "CODICE"),
         &databases().brevan, &databases().brevanTransaction},
        {&RunLookups::SQLClientiDes, eightLines("CLIENTIDES", "CODICEDEP", "CODICE"), &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLDocSol, "SELECT * FROM DOCSOL WHERE CODICE=:CODICE", &databases().cormel,
         &databases().cormelTransaction},
        {&RunLookups::SQLDettColl, "SELECT * FROM DETTCOLL WHERE CODICEABARRE=:CODICEABARRE",
         &databases().brevan, &databases().brevanTransaction},
        {&RunLookups::SQLMirvoCod, "SELECT * FROM MIRVOCOD WHERE BAR10=:BAR10", &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLProdCol, eightLines("PRODCOL", "CODICEDEPOSITANTE", "CODICEPRODCOLLO"),
         &databases().brevan, &databases().brevanTransaction},
        {&RunLookups::SQLPallet, "SELECT * FROM PALLET WHERE CODICE=:CODICE", &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLOrdini, "SELECT * FROM ORDINI WHERE CODICE=:CODICE", &databases().brevan,
         &databases().brevanTransaction},
        {&RunLookups::SQLPaxto, "SELECT * FROM PAXTO WHERE PROG_NR=:PROG_NR", &databases().crm,
         &databases().crmTransaction},
        {&RunLookups::SQLPaxtoColli, eightLines("PAXTO_COLLI", "ID_PRATICA", "CODICE10_MIRVO"),
         &databases().crm, &databases().crmTransaction},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.sql);
        db::Statement& statement = (c.*e.accessor)();
        EXPECT_EQ(statement.sql(), e.sql);
        EXPECT_EQ(&statement.connection(), e.database);
        EXPECT_EQ(&statement.transaction(), e.transaction);
        // The same address on a second call shows that the accessor returns the existing statement
        // and does not make another.
        EXPECT_EQ(&(c.*e.accessor)(), &statement);
        EXPECT_NO_THROW(statement.prepare());  // the text is valid for the installation's tables
    }
}

// Every keyed lookup remembers its own keys: calls interleaved with the other lookups execute
// once for a repeated key and again for a new one.
TEST_F(Lookups, EachLookupExecutesOnlyForNewKeys) {
    inst.crm({"INSERT INTO PAXTO (ID, PROG_NR) VALUES (100, 1)",
              "INSERT INTO PAXTO (ID, PROG_NR) VALUES (200, 2)"});
    RunLookups& c = start();
    // The parcel row lookup is left out because it executes on every call, which
    // ParcelRowIsReadOnEveryCall checks.
    const struct {
        const char* name;
        std::function<void(int)> call;  // the key by round: 0 and 1 the same, 2 a new one
        db::Statement& (RunLookups::*statement)();
    } lookups[] = {
        {"InDoc", [&](int k) { c.CercaInDoc(k < 2 ? 1 : 2); }, &RunLookups::SQLInDoc},
        {"Fornitore", [&](int k) { c.CercaFornitore(k < 2 ? "F1" : "F2"); },
         &RunLookups::SQLFornitori},
        {"ClienteDes", [&](int k) { c.CercaClienteDes(k < 2 ? "C1" : "C2"); },
         &RunLookups::SQLClientiDes},
        {"DocSol", [&](int k) { c.CercaDocSol(k < 2 ? 1 : 2); }, &RunLookups::SQLDocSol},
        {"MirvoCod", [&](int k) { c.CercaMirvoCod(k < 2 ? "M1" : "M2"); },
         &RunLookups::SQLMirvoCod},
        {"Pallet", [&](int k) { c.CercaPallet(k < 2 ? 1 : 2); }, &RunLookups::SQLPallet},
        {"ProdCol", [&](int k) { c.CercaProdCol(k < 2 ? "M1" : "M2"); }, &RunLookups::SQLProdCol},
        {"Ordine", [&](int k) { c.CercaOrdine(k < 2 ? 1 : 2); }, &RunLookups::SQLOrdini},
        {"Paxto", [&](int k) { c.CercaPaxto(k < 2 ? 1 : 2, "X"); }, &RunLookups::SQLPaxto},
    };
    // Executions expected after each round: the first key runs the statement, its repeat adds
    // nothing, the new key makes it two.
    const std::uint64_t expected[] = {1, 1, 2};
    for (int round = 0; round < 3; ++round) {
        // All nine lookups run before any count is checked, so eight others come between two calls
        // of the same one. Several use the same numbers 1 and 2; if they shared one remembered
        // key, some would skip their first execution and the count would be 0 in round 0.
        for (const auto& l : lookups) l.call(round);
        for (const auto& l : lookups)
            EXPECT_EQ((c.*l.statement)().executionCount(), expected[round])
                << l.name << " after round " << round;
    }
}

TEST_F(Lookups, RepeatedKeysShareOneExecutionFoundOrNot) {
    inst.brevan({"INSERT INTO INDOC (ID, NUMERODOC) VALUES (1, 'D1')",
                 "INSERT INTO PALLET (CODICE, SEGNAPALLET) VALUES (5, 'P5')"});
    RunLookups& c = start();

    c.CercaInDoc(1);
    c.CercaInDoc(1);
    EXPECT_EQ(c.SQLInDoc().executionCount(), 1u);
    EXPECT_EQ(c.SQLInDoc().field("NUMERODOC").asText(), "D1");

    c.CercaPallet(5);
    // Only the latest key is remembered, and 0 is a key like any other: it executes and finds no
    // row. Going 5, 0, 5 therefore takes three executions, and the last one must bring the row
    // back.
    c.CercaPallet(0);
    EXPECT_EQ(c.SQLPallet().recordCount(), 0);
    c.CercaPallet(5);
    EXPECT_EQ(c.SQLPallet().executionCount(), 3u);
    ASSERT_EQ(c.SQLPallet().recordCount(), 1);
    EXPECT_EQ(c.SQLPallet().field("SEGNAPALLET").asText(), "P5");

    // No order 7 exists. A miss is remembered like a hit, so the second call does not execute
    // again.
    c.CercaOrdine(7);
    c.CercaOrdine(7);
    EXPECT_EQ(c.SQLOrdini().executionCount(), 1u);
    EXPECT_EQ(c.SQLOrdini().recordCount(), 0);
}

TEST_F(Lookups, TextKeysCompareExactlyAndPairTheRunsDepositor) {
    inst.brevan({"INSERT INTO FORNITORI (CODICEDEPOSITANTE, CODICE, RAGIONESOCIALE) VALUES "
                 "('DEP01', 'F1', 'Uno')",
                 "INSERT INTO FORNITORI (CODICEDEPOSITANTE, CODICE, RAGIONESOCIALE) VALUES "
                 "('OTHER', 'F9', 'Altro')"});
    RunLookups& c = start();
    db::Statement& fornitori = c.SQLFornitori();

    // The caller passes only the supplier code; the depositor half of the key, DEP01 here, comes
    // from the run.
    c.CercaFornitore("F1");
    ASSERT_EQ(fornitori.recordCount(), 1);
    EXPECT_EQ(fornitori.field("RAGIONESOCIALE").asText(), "Uno");
    c.CercaFornitore("f1");  // no case folding
    c.CercaFornitore("F1 ");  // no trimming
    EXPECT_EQ(fornitori.executionCount(), 3u);
    // F9 does exist, but under OTHER, so a lookup by code alone would find it.
    c.CercaFornitore("F9");  // another depositor's supplier
    EXPECT_EQ(fornitori.recordCount(), 0);
}

TEST_F(Lookups, ParcelRowIsReadOnEveryCall) {
    inst.brevan({"INSERT INTO DETTCOLL (CODICECOLLO, CODICEABARRE, PALLET) VALUES (1, 'B1', 4)"});
    RunLookups& c = start();
    c.CercaDettColl("B1");
    c.CercaDettColl("B1");
    EXPECT_EQ(c.SQLDettColl().executionCount(), 2u);
    ASSERT_EQ(c.SQLDettColl().recordCount(), 1);
    EXPECT_EQ(c.SQLDettColl().field("PALLET").asInteger(), 4);
}

TEST_F(Lookups, ResultEndedWithItsTransactionIsFetchedAgain) {
    inst.brevan({"INSERT INTO INDOC (ID, NUMERODOC) VALUES (1, 'D1')"});
    RunLookups& c = start();
    c.CercaInDoc(1);
    // The rollback ends the result set while the key stays the same. Comparing keys alone would
    // skip the second execution and leave no row to read.
    databases().brevanTransaction.rollback();
    databases().brevanTransaction.start();
    c.CercaInDoc(1);
    EXPECT_EQ(c.SQLInDoc().executionCount(), 2u);
    ASSERT_EQ(c.SQLInDoc().recordCount(), 1);
    EXPECT_EQ(c.SQLInDoc().field("NUMERODOC").asText(), "D1");
}

TEST_F(Lookups, PracticeParcelIsLookedUpOnlyForAPracticeFound) {
    inst.crm({"INSERT INTO PAXTO (ID, PROG_NR) VALUES (100, 1)",
              "INSERT INTO PAXTO_COLLI (ID, ID_PRATICA, CODICE10_MIRVO, RIFORDINE_MIRVO) VALUES "
              "(1, 100, 'C1', 'R1')",
              "INSERT INTO PAXTO_COLLI (ID, ID_PRATICA, CODICE10_MIRVO, RIFORDINE_MIRVO) VALUES "
              "(2, 1, 'C1', 'WRONG')"});  // keyed by the practice's ID, not its number
    RunLookups& c = start();

    EXPECT_FALSE(c.CercaPaxto(9, "C1"));
    // Asked through HasStatement because calling SQLPaxtoColli() would itself hand out a
    // statement, whether or not the lookup had needed one.
    EXPECT_FALSE(c.HasStatement(LookupId::PaxtoColli));

    EXPECT_TRUE(c.CercaPaxto(1, "C1"));
    db::Statement& colli = c.SQLPaxtoColli();
    ASSERT_EQ(colli.recordCount(), 1);
    EXPECT_EQ(colli.field("RIFORDINE_MIRVO").asText(), "R1");

    EXPECT_TRUE(c.CercaPaxto(1, "C1"));
    // Two executions: one for practice 9, one for practice 1. The repeat of 1 adds none, and
    // neither does the parcel lookup with its unchanged pair of keys.
    EXPECT_EQ(c.SQLPaxto().executionCount(), 2u);
    EXPECT_EQ(colli.executionCount(), 1u);

    // A new parcel of the same practice executes only the parcel statement. The result is still
    // true although no parcel row is found: it tells whether the practice exists.
    EXPECT_TRUE(c.CercaPaxto(1, "C2"));
    EXPECT_EQ(c.SQLPaxto().executionCount(), 2u);
    EXPECT_EQ(colli.executionCount(), 2u);
    EXPECT_EQ(colli.recordCount(), 0);
}

TEST_F(Lookups, RepeatedLookupsAllocateNothing) {
    inst.brevan({"INSERT INTO PALLET (CODICE) VALUES (5)"});
    inst.crm({"INSERT INTO PAXTO (ID, PROG_NR) VALUES (100, 1)"});
    RunLookups& c = start();
    // Built once outside the rounds, so that the test's own string is not counted. At 18
    // characters it exceeds the 15 that libstdc++ stores in place, so a fresh copy made inside a
    // lookup would show up as an allocation.
    const std::string fornitore = "SUPPLIER-CODE-0001";  // beyond the short-string buffer
    const auto round = [&] {
        c.CercaPallet(5);
        c.CercaFornitore(fornitore);
        c.CercaProdCol(fornitore);
        c.CercaPaxto(1, fornitore);
    };
    // The first round may allocate: it makes the statements, executes them and stores the keys.
    // The count is taken only afterwards.
    round();
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) round();
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST_F(Lookups, FlagExitFollowsTheDepositorsStandard) {
    // "post2020" gives true whatever the exit flag holds, "pre2020" only with a flag of exactly 1,
    // and any other standard false even with 1. Case and trailing blanks count, so "POST2020" and
    // "post2020 " are other standards.
    const struct {
        std::optional<std::string> standard;
        std::optional<int> controlliExit;
        bool present;
        bool expected;
    } cases[] = {
        {"post2020", std::nullopt, true, true}, {"post2020", -1, true, true},
        {"pre2020", std::nullopt, true, false}, {"pre2020", 0, true, false},
        {"pre2020", -1, true, false},           {"pre2020", 1, true, true},
        {std::nullopt, std::nullopt, false, false},  // no row after a true result
        {"POST2020", 1, true, false},           {"", 1, true, false},
        {std::nullopt, 1, true, false},         {"post2020 ", 1, true, false},
    };
    RunLookups& c = start();
    // Ends the transaction opened by start(). Each case changes the table first and begins its own
    // transaction afterwards, so the read sees that case's row.
    databases().brevanTransaction.rollback();
    for (const auto& e : cases) {
        SCOPED_TRACE(e.standard.value_or("<null>") + " / " +
                     (e.controlliExit ? std::to_string(*e.controlliExit) : "<null>"));
        std::vector<std::string> sql = {"DELETE FROM CLIENTIDEP"};
        if (e.present)
            sql.push_back("INSERT INTO CLIENTIDEP (CODICE, STANDARDPAXTO, ABILITA_CONTROLLI_EXIT) "
                          "VALUES ('DEP01', " +
                          (e.standard ? sqlText(*e.standard) : "NULL") + ", " +
                          (e.controlliExit ? std::to_string(*e.controlliExit) : "NULL") + ")");
        inst.brevan(sql);
        databases().brevanTransaction.start();
        EXPECT_EQ(c.LeggiStandardPaxto(), e.expected);
        databases().brevanTransaction.rollback();
    }
    // One execution per case: the depositor's row is read anew on every call, although the key is
    // DEP01 throughout.
    EXPECT_EQ(c.SQLClientiDep().executionCount(), std::size(cases));
}

TEST_F(Lookups, NewestPracticeNameSkipsDeletedOnes) {
    // In the NULL case the newest row, 3, is deleted and 2 must win; a plain "not equal" condition
    // in SQL would drop it, as comparing with NULL is never true. In the last case the highest ID
    // is inserted first, so insertion order cannot pass for age.
    const struct {
        const char* name;
        std::vector<std::string> practices;  // "ID, 'NAME', STATUS"
        const char* expected;
    } cases[] = {
        {"none", {}, ""},
        {"all deleted", {"1, 'A', 'ELIMINATA'", "2, 'B', 'ELIMINATA'"}, ""},
        {"NULL status counts as not deleted",
         {"1, 'A', 'ELIMINATA'", "2, 'B', NULL", "3, 'C', 'ELIMINATA'"}, "B"},
        {"newest by ID", {"7, 'G', 'ATTIVA'", "3, 'C', NULL", "5, 'E', 'eliminata'"}, "G"},
    };
    RunLookups& c = start();
    databases().crmTransaction.rollback();
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        std::vector<std::string> sql = {"DELETE FROM PAXTO"};
        for (const std::string& p : e.practices)
            sql.push_back("INSERT INTO PAXTO (ID, PAXTO_NAME, STATUS_ELIMINAZ) VALUES (" + p + ")");
        inst.crm(sql);
        databases().crmTransaction.start();
        // Read after the rows are set up, so that only the call below is measured. The difference
        // of 1 shows that deleted practices are passed over within a single query, not by asking
        // again for each one.
        const std::uint64_t before = db::Statement::totalExecutions();
        EXPECT_EQ(c.UltimoNomePaxto(), e.expected);
        EXPECT_EQ(db::Statement::totalExecutions() - before, 1u);
        databases().crmTransaction.rollback();
    }
}

}  // namespace
