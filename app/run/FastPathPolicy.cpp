#include "run/FastPathPolicy.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "history/StoredForm.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {

// A table whose schema the policy reads: its name, database and key columns ("" for none).
struct LookupSource {
    const char* table;
    Archive archive;
    const char* key1;
    const char* key2;
};

constexpr LookupSource sourceOf(const LookupDefinition& lookup) {
    return {lookup.table, lookup.archive, lookup.keys[0].column,
            lookup.keys[1].column != nullptr ? lookup.keys[1].column : ""};
}

// The lookups' tables, in LookupId order, from the one catalog of lookups.
constexpr std::array<LookupSource, kLookupCount> kLookups = [] {
    std::array<LookupSource, kLookupCount> sources{};
    for (std::size_t i = 0; i < kLookupCount; ++i) sources[i] = sourceOf(kLookupDefinitions[i]);
    return sources;
}();

// What the system tables say of one table, as one row of the query below.
struct TableFacts {
    bool read = false;      // the row came back
    bool plain = false;     // a persistent table: not a view, not external, not temporary
    std::int64_t computed = 0;  // computed columns
    std::int64_t keyCollations = 0;  // key columns with a collation of their own
    std::int64_t triggers = 0;  // the installation's, and those of CHECK constraints
    std::int64_t checks = 0;    // columns under a domain's check
};

std::string quotedText(const std::string& text) { return "'" + text + "'"; }

// One row for each of the tables, numbered by its place (names and keys are the program's own).
std::string factsQuery(const std::vector<const LookupSource*>& tables) {
    std::string sql;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string name = quotedText(tables[i]->table);
        const std::string keys = quotedText(tables[i]->key1) + ", " + quotedText(tables[i]->key2);
        const std::string columns =
            " FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F"
            " ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = " + name;
        if (i > 0) sql += "\nUNION ALL\n";
        sql += "SELECT " + std::to_string(i) +
               ", (SELECT COUNT(*) FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = " + name +
               " AND R.RDB$VIEW_BLR IS NULL AND R.RDB$EXTERNAL_FILE IS NULL"
               " AND COALESCE(R.RDB$RELATION_TYPE, 0) = 0)"
               ", (SELECT COUNT(*)" + columns + " AND F.RDB$COMPUTED_BLR IS NOT NULL)"
               ", (SELECT COUNT(*)" + columns + " AND RF.RDB$FIELD_NAME IN (" + keys +
               ") AND COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) <> 0)"
               ", (SELECT COUNT(*) FROM RDB$TRIGGERS T WHERE T.RDB$RELATION_NAME = " + name + ")"
               ", (SELECT COUNT(*)" + columns + " AND F.RDB$VALIDATION_BLR IS NOT NULL)"
               " FROM RDB$DATABASE";
    }
    return sql;
}

// One request per database for all of its tables.
std::vector<TableFacts> readFacts(db::Connection& database, db::Transaction& transaction,
                                  const std::vector<const LookupSource*>& tables) {
    std::vector<TableFacts> facts(tables.size());
    if (!transaction.isActive()) {
        // Nothing is read in it (a test storing rows by themselves): nothing to doubt.
        for (TableFacts& f : facts) f.read = f.plain = true;
        return facts;
    }
    const std::string sql = factsQuery(tables);
    try {
        db::Statement statement(database, transaction);
        statement.setSql(sql);
        for (statement.execute(); !statement.eof(); statement.next()) {
            const auto at = static_cast<std::size_t>(statement.field(0u).asInt64());
            if (at >= facts.size()) continue;
            TableFacts& f = facts[at];
            f.read = true;
            f.plain = statement.field(1u).asInt64() == 1;
            f.computed = statement.field(2u).asInt64();
            f.keyCollations = statement.field(3u).asInt64();
            f.triggers = statement.field(4u).asInt64();
            f.checks = statement.field(5u).asInt64();
        }
        statement.close();
    } catch (const std::exception&) {
        for (TableFacts& f : facts) f.read = false;  // any doubt: the single-key way
    }
    return facts;
}

const LookupSource kHistory{"LOGREPORTPLIMR", Archive::Brevan, "", ""};
const LookupSource kHistoryHeader{"LOGREPORTPLIMT", Archive::Brevan, "", ""};

// What the system tables say of the history's two tables and of every lookup's, read in the
// run's own transactions so that it is the schema the run's statements see.
class Schema {
public:
    explicit Schema(const FastPathDatabases& databases) {
        read(databases.brevan, databases.brevanTransaction, Archive::Brevan,
             {&kHistory, &kHistoryHeader}, {&history_, &header_});
        read(databases.cormel, databases.cormelTransaction, Archive::Cormel, {}, {});
        read(databases.crm, databases.crmTransaction, Archive::Crm, {}, {});
    }
    const TableFacts& history() const noexcept { return history_; }
    const TableFacts& header() const noexcept { return header_; }
    const TableFacts& lookup(std::size_t at) const noexcept { return lookups_[at]; }

private:
    // The tables given, then the archive's lookups in their order, in one request.
    void read(db::Connection& database, db::Transaction& transaction, Archive archive,
              std::vector<const LookupSource*> tables, std::vector<TableFacts*> into) {
        for (std::size_t i = 0; i < kLookupCount; ++i) {
            if (kLookups[i].archive != archive) continue;
            tables.push_back(&kLookups[i]);
            into.push_back(&lookups_[i]);
        }
        const std::vector<TableFacts> facts = readFacts(database, transaction, tables);
        for (std::size_t i = 0; i < facts.size(); ++i) *into[i] = facts[i];
    }

    TableFacts history_, header_;
    TableFacts lookups_[kLookupCount];
};

// Why a lookup could read more than its table's stored columns ("" when it cannot): a view or a
// computed column is evaluated by "SELECT *" (and may fail) while the block names only the
// columns the assembly reads, and either may read the history the run is inserting.
std::string lookupDoubt(const TableFacts& facts) {
    if (!facts.read) return "struttura non leggibile";
    if (!facts.plain) return "non è una tabella semplice (vista, esterna o temporanea)";
    if (facts.computed != 0) return "colonne calcolate, valutate da SELECT *";
    return {};
}

// Why an insert into the history table could act beyond its own row ("" when it cannot): a
// trigger (the installation's own, or a CHECK constraint's, which may call a function) may write
// tables the lookups read, step a generator or act outside the transaction; so may a domain's
// check, and a view's own triggers. Such an insert must come right after its row, before any
// later lookup reads, and never twice (a refused block would be sent again row by row).
std::string historyInsertActs(const TableFacts& facts) {
    if (!facts.read) return "struttura non leggibile";
    if (!facts.plain) return "non è una tabella semplice";
    if (facts.triggers != 0) return "trigger";
    if (facts.checks != 0) return "controlli di dominio";
    return {};
}

// A way taken and why; a decision that has nothing to say leaves the reason empty.
template <typename T>
struct Decision {
    T way;
    std::string reason;
};

// What every decision may look at.
struct Inputs {
    const FastPathSwitches& switches;
    const FastPathDatabases& databases;
    const Schema& schema;

    // Whether the several-to-a-request ways may be taken on the database: in-process too, where
    // they save the engine's work per statement rather than round trips.
    bool severalToARequest(const db::Connection& database) const {
        return !switches.oneAtATimeInProcess || database.isRemote();
    }
    const db::Connection& databaseOf(const LookupSource& lookup) const {
        return lookup.archive == Archive::Brevan   ? databases.brevan
               : lookup.archive == Archive::Cormel ? databases.cormel
                                                   : databases.crm;
    }
};

// Each way of a run, in the order decided.
namespace ways {

// Anything that lets an insert of the run act beyond its row, or a lookup read more than its
// table's stored columns (a view, a computed column: either may read the history or call a
// function), ties the lookups to the inserts' order: then every part of the run goes one
// statement at a time, each row inserted right after it is built, before the next lookup.
Decision<bool> oneStatementAtATime(const Schema& schema) {
    std::string found;
    if (const std::string acts = historyInsertActs(schema.history()); !acts.empty())
        found = "LOGREPORTPLIMR, " + acts;
    for (std::size_t i = 0; i < kLookupCount && found.empty(); ++i)
        if (const std::string doubt = lookupDoubt(schema.lookup(i)); !doubt.empty())
            found = std::string(kLookups[i].table) + ", " + doubt;
    if (found.empty()) return {false, {}};
    return {true, "tutto un'istruzione alla volta: " + found};
}

// The sizes of the requests by the link to the Brevan server, measured only where a size is left
// to it; a server that cannot be pinged counts as distant (its failure, if the connection is
// lost, comes with the run's next request).
Decision<RequestSizes> linkSizes(const Inputs& in) {
    db::Connection& brevan = in.databases.brevan;
    if (!brevan.isRemote() || (in.switches.windowSize && in.switches.rowsPerInsert))
        return {kNearbySizes, {}};
    RequestSizes sizes = kNearbySizes;
    std::string link;
    try {
        const std::chrono::microseconds roundTrip = brevan.roundTrip();
        if (roundTrip >= in.switches.farRoundTrip)
            sizes = kFarSizes;
        else if (roundTrip >= in.switches.distantRoundTrip)
            sizes = kDistantSizes;
        link = "giro di rete di " + std::to_string(roundTrip.count()) + " µs";
    } catch (const platform::Exception&) {
        sizes = kDistantSizes;
        link = "giro di rete non misurato";
    }
    const char* const server = sizes.rowsPerInsert == kFarSizes.rowsPerInsert ? "molto lontano"
                               : sizes.rowsPerInsert == kDistantSizes.rowsPerInsert ? "lontano"
                                                                                    : "vicino";
    return {sizes, link + ": richieste per un server " + server};
}

// Parcels read ahead: one at a time where the lookups follow the inserts.
std::size_t windowSize(const Inputs& in, bool oneAtATime, const RequestSizes& sizes) {
    const std::size_t wanted = in.switches.windowSize.value_or(sizes.windowSize);
    return oneAtATime || wanted == 0 ? 1 : wanted;
}

Decision<bool> windowedLookup(const Inputs& in, std::size_t at, bool oneAtATime,
                              std::size_t window) {
    const LookupSource& lookup = kLookups[at];
    const std::string name = lookup.table;
    if (!in.switches.batchedLookups)
        return {false, name + ": chiave singola (ricerche a finestra spente)"};
    if (!in.severalToARequest(in.databaseOf(lookup)))
        return {false, name + ": chiave singola (database nel processo, nessun giro di rete)"};
    if (oneAtATime) return {false, name + ": chiave singola (un'istruzione alla volta)"};
    // The block compares through a variable of the column's type: whether that takes the
    // column's own collation is left in doubt.
    if (in.schema.lookup(at).keyCollations != 0)
        return {false, name + ": chiave singola (chiave con collazione propria)"};
    return {true, name + ": finestra di " + std::to_string(window) + " colli"};
}

Decision<std::size_t> rowsPerInsert(const Inputs& in, bool oneAtATime, const RequestSizes& sizes) {
    const std::size_t wanted = in.switches.rowsPerInsert.value_or(sizes.rowsPerInsert);
    if (wanted <= 1) return {1, "righe inserite una a una (una riga per richiesta impostata)"};
    if (!in.severalToARequest(in.databases.brevan))
        return {1, "righe inserite una a una (database nel processo)"};
    if (oneAtATime) return {1, "righe inserite una a una, ciascuna subito dopo la sua costruzione"};
    return {wanted, "righe inserite " + std::to_string(wanted) + " per richiesta"};
}

// The comparison before the writes: only where the stored form of a row is exactly what the
// table keeps and no insert can refuse, change or act (HistoryTableAsCreated), the code page
// gives back every byte, and no insert acts beyond its row.
Decision<bool> compareBeforeWriting(const Inputs& in, bool oneAtATime) {
    if (!in.switches.compareBeforeWriting)
        return {false, "inserire tutto e confrontare rileggendo (confronto prima spento)"};
    if (oneAtATime)
        return {false, "inserire tutto e confrontare rileggendo (un'istruzione alla volta)"};
    if (!HistoryTableAsCreated(in.databases.brevan, in.databases.brevanTransaction))
        return {false, "inserire tutto e confrontare rileggendo (LOGREPORTPLIMR non come creata)"};
    if (!CodePageKeepsBytes())
        return {false,
                "inserire tutto e confrontare rileggendo (la code page non rende ogni byte)"};
    return {true, "confronto prima di scrivere, righe uguali copiate sul server"};
}

// The CSV from the rows as built where each row's stored form is known (the comparison before
// the writes' premise) and nothing else can change the run's rows before the read-back would read
// them: no trigger or check on the header's table, whose insert comes after the rows. In-process
// too: reading the run back costs the engine more than an unchanged run's lines formatted for
// nothing.
Decision<CsvSource> csvSource(const Inputs& in, bool comparesBeforeWriting) {
    if (!in.switches.csvFromBuiltRows)
        return {CsvSource::ReadBack, "CSV dalle righe rilette (righe costruite spente)"};
    if (!comparesBeforeWriting)
        return {CsvSource::ReadBack,
                "CSV dalle righe rilette (forma memorizzata delle righe non certa)"};
    if (!in.severalToARequest(in.databases.brevan))
        return {CsvSource::ReadBack, "CSV dalle righe rilette (database nel processo)"};
    if (const std::string acts = historyInsertActs(in.schema.header()); !acts.empty())
        return {CsvSource::ReadBack, "CSV dalle righe rilette (LOGREPORTPLIMT, " + acts + ")"};
    return {CsvSource::BuiltRows, "CSV dalle righe come costruite, senza rileggerle"};
}

// The history's writes apart: only where the rows go several to a request (no insert acts beyond
// its row, so no read of the run can see what an insert did) and nothing acts on the header's
// insert, which goes there too. Its transaction starts after the run's, both once the guard is
// held: no other run of the depositor writes the history in between, and the writes read nothing
// but the history.
Decision<bool> writesApart(const Inputs& in, std::size_t rowsPerInsert) {
    if (rowsPerInsert <= 1)
        return {false, "storico scritto nella transazione della lettura (righe una a una)"};
    if (!in.switches.writesApart)
        return {false, "storico scritto nella transazione della lettura (scritture a parte spente)"};
    if (const std::string acts = historyInsertActs(in.schema.header()); !acts.empty())
        return {false,
                "storico scritto nella transazione della lettura (LOGREPORTPLIMT, " + acts + ")"};
    return {true, "storico scritto su una connessione propria, mentre la lettura prosegue"};
}

// The parcels of the next window read while a window is assembled: worth a thread where a fetch
// waits for the link (near the server it cost a first run a few percent).
Decision<bool> readsParcelsAhead(const Inputs& in, bool writesApart, const RequestSizes& sizes) {
    if (!writesApart || !in.switches.readParcelsAhead.value_or(sizes != kNearbySizes))
        return {false, {}};
    return {true, "colli della finestra seguente letti durante la composizione"};
}

}  // namespace ways

}  // namespace

FastPathPolicy::FastPathPolicy() = default;

bool FastPathPolicy::windowed(LookupId lookup) const noexcept {
    return windowed_[static_cast<std::size_t>(lookup)];
}

FastPathPolicy FastPathPolicy::decide(const FastPathSwitches& switches,
                                      const FastPathDatabases& databases) {
    FastPathPolicy policy;
    const auto take = [&policy](auto decision) {
        if (!decision.reason.empty()) policy.reasons_.push_back(std::move(decision.reason));
        return decision.way;
    };
    const Schema schema(databases);
    const Inputs in{switches, databases, schema};
    const bool oneAtATime = take(ways::oneStatementAtATime(schema));
    const RequestSizes sizes = take(ways::linkSizes(in));
    policy.windowSize_ = ways::windowSize(in, oneAtATime, sizes);
    for (std::size_t i = 0; i < kLookupCount; ++i)
        policy.windowed_[i] = take(ways::windowedLookup(in, i, oneAtATime, policy.windowSize_));
    policy.rowsPerInsert_ = take(ways::rowsPerInsert(in, oneAtATime, sizes));
    policy.compareBeforeWriting_ = take(ways::compareBeforeWriting(in, oneAtATime));
    policy.csvSource_ = take(ways::csvSource(in, policy.compareBeforeWriting_));
    policy.writesApart_ = take(ways::writesApart(in, policy.rowsPerInsert_));
    policy.readsParcelsAhead_ = take(ways::readsParcelsAhead(in, policy.writesApart_, sizes));
    return policy;
}
