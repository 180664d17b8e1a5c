/*
 * Answers single-key and two-key lookups through prepared SELECT statements that stay alive as
 * long as the RunLookups object. Cerca is the centre: it takes the statement from Statement,
 * decides from the remembered keys whether to execute, and leaves the result open for the caller
 * to read. Find turns a window's text keys into a Cerca call, and the tables built by Tables reach
 * Find through a callback, so the RunLookups object must outlive them. LeggiStandardPaxto and
 * UltimoNomePaxto run queries of their own, outside that key memory.
 */
#include "lookups/RunLookups.h"

#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "history/HistorySql.h"
#include "run/FastPathPolicy.h"

namespace {

// "SELECT * FROM T WHERE K=:K" on one line for one key; for two, the eight lines the
// installation writes its two-key lookups in.
std::string singleKeySelect(const LookupDefinition& lookup) {
    // The parameter carries the column's own name, because Cerca binds by column name: a key
    // column ID gives ID=:ID.
    const auto condition = [](const LookupKey& key) {
        return std::string(key.column) + "=:" + key.column;
    };
    if (lookup.keyCount() == 1)
        return std::string("SELECT * FROM ") + lookup.table + " WHERE " + condition(lookup.keys[0]);
    return JoinSqlLines({"SELECT", "  *", "FROM", std::string("  ") + lookup.table, "WHERE",
                         "  " + condition(lookup.keys[0]), "  AND",
                         "  " + condition(lookup.keys[1])});
}

bool holdsRow(const db::Statement& statement) { return statement.recordCount() > 0; }

// std::stoi takes no string_view, hence the copy. It throws when the text does not start with a
// number or the number does not fit an int.
std::int32_t keyNumber(std::string_view text) { return std::stoi(std::string(text)); }

}  // namespace

RunLookups::RunLookups(const RunDatabases& databases, std::string depositante)
    : databases_(databases), depositante_(std::move(depositante)) {}

// Defined here because the header only forward-declares db::Statement, and destroying the
// unique_ptr members needs the complete type.
RunLookups::~RunLookups() = default;

db::Statement& RunLookups::Statement(LookupId lookup) {
    // A reference to the array slot, so the assignment below is what later calls find.
    std::unique_ptr<db::Statement>& statement = statements_[static_cast<std::size_t>(lookup)];
    if (!statement) {
        const LookupDefinition& definition = Definition(lookup);
        statement = std::make_unique<db::Statement>(databases_.connection(definition.archive),
                                                    databases_.transaction(definition.archive));
        statement->setSql(singleKeySelect(definition));
    }
    return *statement;
}

db::Statement& RunLookups::SQLClientiDep() {
    if (!FSQLClientiDep) {
        FSQLClientiDep =
            std::make_unique<db::Statement>(databases_.brevan, databases_.brevanTransaction);
        FSQLClientiDep->setSql("SELECT * FROM CLIENTIDEP WHERE CODICE=:CODICE");
    }
    return *FSQLClientiDep;
}

// The re-execution rule: a statement still open on the result for the same keys is not executed
// again, whether or not that result held a row; the parcel's own row is read anew every time.
void RunLookups::Cerca(LookupId lookup, std::int64_t number, std::string_view text1,
                       std::string_view text2) {
    const LookupDefinition& definition = Definition(lookup);
    db::Statement& statement = Statement(lookup);
    // The text keys in key order, the depositor's among them.
    std::string_view texts[2];
    std::size_t textCount = 0;
    const std::string_view given[2] = {text1, text2};
    std::size_t nextGiven = 0;
    // An Integer key takes no slot in texts, and only a Text key uses up a given text. With the
    // keys Depositor then Text, texts becomes {depositante_, text1}; with Integer then Text it
    // becomes {text1, empty}.
    for (std::size_t k = 0; k < definition.keyCount(); ++k) {
        const KeyKind kind = definition.keys[k].kind;
        if (kind == KeyKind::Depositor) texts[textCount++] = depositante_;
        if (kind == KeyKind::Text) texts[textCount++] = given[nextGiven++];
    }
    LastKeys& keys = lastKeys_[static_cast<std::size_t>(lookup)];
    // Slots the lookup does not use are empty on both sides and so compare equal. A statement that
    // was closed elsewhere fails isOpen and is executed again even for the same keys.
    if (!definition.alwaysExecuted && keys.executed && statement.isOpen() &&
        keys.number == number && keys.text1 == texts[0] && keys.text2 == texts[1])
        return;
    statement.close();
    // This walk must visit the keys in the same order as the one above, since texts holds no
    // column names, only positions.
    std::size_t text = 0;
    for (std::size_t k = 0; k < definition.keyCount(); ++k) {
        db::Param& param = statement.param(definition.keys[k].column);
        if (definition.keys[k].kind == KeyKind::Integer)
            param.setInteger(number);
        else
            param.setText(texts[text++]);
    }
    // Cleared before executing so that, if execute throws, the earlier keys are not taken for
    // those of the current result; they are recorded only after success.
    keys.executed = false;
    statement.execute();
    keys.executed = true;
    keys.number = number;
    keys.text1.assign(texts[0]);  // assign keeps the capacity: no allocation per parcel
    keys.text2.assign(texts[1]);
}

bool RunLookups::CercaPaxto(std::int32_t progNr, const std::string& codiceCollo) {
    CercaPaxtoPratica(progNr);
    // On this return the parcel's statement is left as it was, possibly still on an earlier
    // parcel, so callers must check the result before reading SQLPaxtoColli. A true result speaks
    // for the practice only, not for the parcel.
    if (!holdsRow(SQLPaxto())) return false;
    CercaPaxtoCollo(SQLPaxto().field("ID").asInteger(), codiceCollo);
    return true;
}

const db::Statement* RunLookups::Find(LookupId lookup, std::string_view key1,
                                      std::string_view key2) {
    const LookupDefinition& definition = Definition(lookup);
    const std::string_view keys[2] = {key1, key2};
    std::int64_t number = 0;
    std::string_view texts[2];
    std::size_t textCount = 0;
    // Keys arrive by position in the definition, unlike Cerca's texts, which skip numbers. For
    // Integer then Text, "42" and "AB" become number 42 and texts[0] "AB". A Depositor position is
    // passed over, because Cerca supplies that value itself.
    for (std::size_t k = 0; k < definition.keyCount(); ++k) {
        if (definition.keys[k].kind == KeyKind::Integer) number = keyNumber(keys[k]);
        if (definition.keys[k].kind == KeyKind::Text) texts[textCount++] = keys[k];
    }
    Cerca(lookup, number, texts[0], texts[1]);
    const db::Statement& statement = Statement(lookup);
    // The pointer refers to the lookup's shared statement, which this object owns; the next search
    // of the same lookup with other keys replaces the row behind it.
    return statement.eof() ? nullptr : &statement;
}

bool RunLookups::LeggiStandardPaxto() {
    db::Statement& statement = SQLClientiDep();
    statement.close();
    statement.param("CODICE").setText(depositante_);
    statement.execute();
    if (!holdsRow(statement)) return false;
    const std::string standard = statement.field("STANDARDPAXTO").asText();
    const std::int32_t controlliExit = statement.field("ABILITA_CONTROLLI_EXIT").asInteger();
    // "post2020" is enough alone; "pre2020" also needs a flag above 0, so "pre2020" with 0 gives
    // false, as does another standard or a depositor without a row.
    return standard == "post2020" || (standard == "pre2020" && controlliExit > 0);
}

std::string RunLookups::UltimoNomePaxto() {
    // Once per run: a statement of its own, released at the end of the call.
    db::Statement statement(databases_.crm, databases_.crmTransaction);
    // IS DISTINCT FROM keeps the rows whose status is NULL, which a plain <> would drop. Newest
    // means the highest ID.
    statement.setSql(std::vector<std::string>{
        "SELECT FIRST 1", "  PAXTO_NAME", "FROM", "  PAXTO", "WHERE",
        "  STATUS_ELIMINAZ IS DISTINCT FROM 'ELIMINATA'", "ORDER BY", "  ID DESC"});
    statement.execute();
    std::string name = holdsRow(statement) ? statement.field(0u).asText() : std::string();
    statement.close();
    return name;
}

// ---- The tables of the window

RunLookups::Tables::Tables(RunLookups& lookups) {
    for (const LookupDefinition& definition : kLookupDefinitions) {
        std::vector<std::string> keyColumns;
        for (std::size_t k = 0; k < definition.keyCount(); ++k)
            keyColumns.emplace_back(definition.keys[k].column);
        // Stored under the lookup's id rather than its place in the catalog, so both pointers and
        // OpenTables can index by id.
        tables_[static_cast<std::size_t>(definition.id)] = std::make_unique<LookupTable>(
            definition.table, std::move(keyColumns),
            std::vector<std::string>(definition.columns.begin(), definition.columns.end()),
            [&lookups, id = definition.id](std::string_view key1, std::string_view key2) {
                // The callback holds the RunLookups by reference but its own copy of the id, since
                // the loop's definition is not what it should depend on.
                return lookups.Find(id, key1, key2);
            });
    }
}

LookupTables RunLookups::Tables::pointers() noexcept {
    LookupTables pointers{};
    // Borrowed pointers: they are valid only while this Tables object lives.
    for (std::size_t i = 0; i < kLookupCount; ++i) pointers[i] = tables_[i].get();
    return pointers;
}

std::uint64_t RunLookups::Tables::unforeseen() const noexcept {
    std::uint64_t keys = 0;
    // Dereferences every slot, so the catalog must define each lookup id.
    for (const auto& table : tables_) keys += table->unforeseen();
    return keys;
}

std::unique_ptr<RunLookups::Tables> RunLookups::OpenTables(const FastPathPolicy& ways) {
    auto tables = std::make_unique<Tables>(*this);
    // Which tables answer a window at a time: the run's policy says.
    for (const LookupDefinition& definition : kLookupDefinitions)
        if (ways.windowed(definition.id))
            tables->tables_[static_cast<std::size_t>(definition.id)]->open(
                databases_.connection(definition.archive),
                databases_.transaction(definition.archive));
    return tables;
}
