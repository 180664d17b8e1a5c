#include "run/FastPathPolicy.h"

#include <cstdint>
#include <exception>
#include <string>

#include "history/StoredForm.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {


struct LookupSource {
    const char* table;
    Archive archive;
    const char* key1;
    const char* key2;  // "" for one key
};

constexpr LookupSource kLookups[kLookupCount] = {
    {"DETTCOLL", Archive::Brevan, "CODICEABARRE", ""},
    {"PALLET", Archive::Brevan, "CODICE", ""},
    {"INDOC", Archive::Brevan, "ID", ""},
    {"FORNITORI", Archive::Brevan, "CODICEDEPOSITANTE", "CODICE"},
    {"CLIENTIDES", Archive::Brevan, "CODICEDEP", "CODICE"},
    {"DOCSOL", Archive::Cormel, "CODICE", ""},
    {"MIRVOCOD", Archive::Brevan, "BAR10", ""},
    {"PRODCOL", Archive::Brevan, "CODICEDEPOSITANTE", "CODICEPRODCOLLO"},
    {"ORDINI", Archive::Brevan, "CODICE", ""},
    {"PAXTO", Archive::Crm, "PROG_NR", ""},
    {"PAXTO_COLLI", Archive::Crm, "ID_PRATICA", "CODICE10_MIRVO"},
};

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

// One request per database for all of its tables (names and keys are the program's own).
std::vector<TableFacts> readFacts(db::Connection& database, db::Transaction& transaction,
                                  const std::vector<const LookupSource*>& tables) {
    std::vector<TableFacts> facts(tables.size());
    if (!transaction.isActive()) {
        // Nothing is read in it (a test storing rows by themselves): nothing to doubt.
        for (TableFacts& f : facts) f.read = f.plain = true;
        return facts;
    }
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

const LookupSource kHistory{"LOGREPORTPLIMR", Archive::Brevan, "", ""};
const LookupSource kHistoryHeader{"LOGREPORTPLIMT", Archive::Brevan, "", ""};

}  // namespace

FastPathPolicy::FastPathPolicy() = default;

bool FastPathPolicy::windowed(LookupId lookup) const noexcept {
    return windowed_[static_cast<std::size_t>(lookup)];
}

FastPathPolicy FastPathPolicy::decide(const FastPathSwitches& switches,
                                      const FastPathDatabases& databases) {
    FastPathPolicy policy;
    std::vector<std::string>& why = policy.reasons_;
    const auto throughServer = [&](const db::Connection& database) {
        return !switches.batchOnlyThroughServer || database.isRemote();
    };

    // What the system tables say, one request per database.
    std::vector<const LookupSource*> brevanTables{&kHistory, &kHistoryHeader}, cormelTables,
        crmTables;
    for (const LookupSource& lookup : kLookups)
        (lookup.archive == Archive::Brevan   ? brevanTables
         : lookup.archive == Archive::Cormel ? cormelTables
                                             : crmTables).push_back(&lookup);
    const std::vector<TableFacts> brevanFacts =
        readFacts(databases.brevan, databases.brevanTransaction, brevanTables);
    const std::vector<TableFacts> cormelFacts =
        readFacts(databases.cormel, databases.cormelTransaction, cormelTables);
    const std::vector<TableFacts> crmFacts =
        readFacts(databases.crm, databases.crmTransaction, crmTables);
    const auto factsOf = [&](const LookupSource& lookup) -> const TableFacts& {
        const auto& tables = lookup.archive == Archive::Brevan   ? brevanTables
                             : lookup.archive == Archive::Cormel ? cormelTables
                                                                 : crmTables;
        const auto& facts = lookup.archive == Archive::Brevan   ? brevanFacts
                            : lookup.archive == Archive::Cormel ? cormelFacts
                                                                : crmFacts;
        std::size_t at = 0;
        while (tables[at] != &lookup) ++at;
        return facts[at];
    };

    // Anything that lets an insert of the run act beyond its row, or a lookup read more than its
    // table's stored columns (a view, a computed column: either may read the history or call a
    // function), ties the lookups to the inserts' order: then every part of the run goes one
    // statement at a time, each row inserted right after it is built, before the next lookup.
    std::string oneAtATime;
    if (const std::string acts = historyInsertActs(brevanFacts.front()); !acts.empty())
        oneAtATime = "LOGREPORTPLIMR, " + acts;
    for (const LookupSource& lookup : kLookups) {
        const std::string doubt = lookupDoubt(factsOf(lookup));
        if (oneAtATime.empty() && !doubt.empty())
            oneAtATime = std::string(lookup.table) + ", " + doubt;
    }
    const bool ordered = !oneAtATime.empty();
    if (ordered) why.push_back("tutto un'istruzione alla volta: " + oneAtATime);

    // The sizes of the requests by the link; a server that cannot be pinged counts as distant
    // (its failure, if the connection is lost, comes with the run's next request).
    RequestSizes sizes = kNearbySizes;
    if (databases.brevan.isRemote() && (!switches.windowSize || !switches.rowsPerInsert)) {
        std::string link;
        try {
            const std::chrono::microseconds roundTrip = databases.brevan.roundTrip();
            if (roundTrip >= switches.farRoundTrip)
                sizes = kFarSizes;
            else if (roundTrip >= switches.distantRoundTrip)
                sizes = kDistantSizes;
            link = "giro di rete di " + std::to_string(roundTrip.count()) + " µs";
        } catch (const platform::Exception&) {
            sizes = kDistantSizes;
            link = "giro di rete non misurato";
        }
        const char* const server = sizes.rowsPerInsert == kFarSizes.rowsPerInsert ? "molto lontano"
                                   : sizes.rowsPerInsert == kDistantSizes.rowsPerInsert ? "lontano"
                                                                                        : "vicino";
        why.push_back(link + ": richieste per un server " + server);
    }
    const std::size_t windowSize = switches.windowSize.value_or(sizes.windowSize);
    const std::size_t rowsPerInsert = switches.rowsPerInsert.value_or(sizes.rowsPerInsert);

    // Lookups.
    policy.windowSize_ = ordered ? 1 : (windowSize == 0 ? 1 : windowSize);
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const LookupSource& lookup = kLookups[i];
        const db::Connection& database = lookup.archive == Archive::Brevan   ? databases.brevan
                                         : lookup.archive == Archive::Cormel ? databases.cormel
                                                                             : databases.crm;
        const std::string name = lookup.table;
        if (!switches.batchedLookups) {
            why.push_back(name + ": chiave singola (ricerche a finestra spente)");
        } else if (!throughServer(database)) {
            why.push_back(name + ": chiave singola (database nel processo, nessun giro di rete)");
        } else if (ordered) {
            why.push_back(name + ": chiave singola (un'istruzione alla volta)");
        } else if (factsOf(lookup).keyCollations != 0) {
            why.push_back(name + ": chiave singola (chiave con collazione propria)");
        } else {
            policy.windowed_[i] = true;
            why.push_back(name + ": finestra di " + std::to_string(policy.windowSize_) + " colli");
        }
    }

    // Rows per insert request.
    if (rowsPerInsert <= 1) {
        why.push_back("righe inserite una a una (una riga per richiesta impostata)");
    } else if (!throughServer(databases.brevan)) {
        why.push_back("righe inserite una a una (database nel processo)");
    } else if (!ordered) {
        policy.rowsPerInsert_ = rowsPerInsert;
        why.push_back("righe inserite " + std::to_string(rowsPerInsert) + " per richiesta");
    } else {
        why.push_back("righe inserite una a una, ciascuna subito dopo la sua costruzione");
    }

    // The comparison before the writes: only where the stored form of a row is exactly what the
    // table keeps and no insert can refuse, change or act (HistoryTableAsCreated), the code page
    // gives back every byte, and no insert acts beyond its row.
    if (!switches.compareBeforeWriting) {
        why.push_back("inserire tutto e confrontare rileggendo (confronto prima spento)");
    } else if (ordered) {
        why.push_back("inserire tutto e confrontare rileggendo (un'istruzione alla volta)");
    } else if (!HistoryTableAsCreated(databases.brevan, databases.brevanTransaction)) {
        why.push_back("inserire tutto e confrontare rileggendo (LOGREPORTPLIMR non come creata)");
    } else if (!CodePageKeepsBytes()) {
        why.push_back("inserire tutto e confrontare rileggendo (la code page non rende ogni byte)");
    } else {
        policy.compareBeforeWriting_ = true;
        why.push_back("confronto prima di scrivere, righe uguali copiate sul server");
    }

    // The CSV: from the rows as built where each row's stored form is known (the comparison
    // before the writes' premise) and nothing else can change the run's rows before the read-back
    // would read them: no trigger or check on the header's table, whose insert comes after the
    // rows. Only through a server: in-process the read-back costs no round trip, while an
    // unchanged run would format its lines for nothing.
    const TableFacts& header = brevanFacts[1];
    if (!switches.csvFromBuiltRows) {
        why.push_back("CSV dalle righe rilette (righe costruite spente)");
    } else if (!policy.compareBeforeWriting_) {
        why.push_back("CSV dalle righe rilette (forma memorizzata delle righe non certa)");
    } else if (!throughServer(databases.brevan)) {
        why.push_back("CSV dalle righe rilette (database nel processo)");
    } else if (const std::string acts = historyInsertActs(header); !acts.empty()) {
        why.push_back("CSV dalle righe rilette (LOGREPORTPLIMT, " + acts + ")");
    } else {
        policy.csvSource_ = CsvSource::BuiltRows;
        why.push_back("CSV dalle righe come costruite, senza rileggerle");
    }

    // The history's writes apart: only where the rows go several to a request (no insert acts
    // beyond its row, so no read of the run can see what an insert did) and nothing acts on the
    // header's insert, which goes there too. Its transaction starts after the run's, both once
    // the guard is held: no other run of the depositor writes the history in between, and the
    // writes read nothing but the history.
    if (policy.rowsPerInsert_ <= 1) {
        why.push_back("storico scritto nella transazione della lettura (righe una a una)");
    } else if (!switches.writesApart.value_or(databases.brevan.isRemote())) {
        why.push_back("storico scritto nella transazione della lettura (database nel processo)");
    } else if (const std::string acts = historyInsertActs(header); !acts.empty()) {
        why.push_back("storico scritto nella transazione della lettura (LOGREPORTPLIMT, " + acts +
                      ")");
    } else {
        policy.writesApart_ = true;
        why.push_back("storico scritto su una connessione propria, mentre la lettura prosegue");
    }

    // The parcels of the next window read while a window is assembled: worth a thread where a
    // fetch waits for the link (near the server it cost a first run a few percent).
    if (policy.writesApart_ && switches.readParcelsAhead.value_or(sizes != kNearbySizes)) {
        policy.readsParcelsAhead_ = true;
        why.push_back("colli della finestra seguente letti durante la composizione");
    }
    return policy;
}
