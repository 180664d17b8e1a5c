#pragma once
// The lookups of the row assembly on the run's databases, one key at a time: a statement per
// lookup of the catalog (LookupCatalog.h), created on first use and executed again only when its
// keys change, plus the run's two reads of its own: the depositor's shipment-practice standard
// and the newest practice's name. The lookups a window at a time fall back on these statements
// (lookupTables), so a key is answered by the same statement whichever way the run takes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lookups/LookupCatalog.h"
#include "lookups/LookupWindow.h"
#include "run/RunDatabases.h"

namespace db {
class Statement;
}
class FastPathPolicy;

class RunLookups {
public:
    // depositante: the run's, bound to the depositor keys.
    RunLookups(const RunDatabases& databases, std::string depositante);
    ~RunLookups();
    RunLookups(const RunLookups&) = delete;
    RunLookups& operator=(const RunLookups&) = delete;

    // The lookup's statement, created on first use, on its database's transaction.
    db::Statement& Statement(LookupId lookup);
    bool HasStatement(LookupId lookup) const noexcept {
        return statements_[static_cast<std::size_t>(lookup)] != nullptr;
    }
    db::Statement& SQLClientiDep();
    db::Statement& SQLDettColl() { return Statement(LookupId::DettColl); }
    db::Statement& SQLInDoc() { return Statement(LookupId::InDoc); }
    db::Statement& SQLFornitori() { return Statement(LookupId::Fornitori); }
    db::Statement& SQLClientiDes() { return Statement(LookupId::ClientiDes); }
    db::Statement& SQLDocSol() { return Statement(LookupId::DocSol); }
    db::Statement& SQLMirvoCod() { return Statement(LookupId::MirvoCod); }
    db::Statement& SQLProdCol() { return Statement(LookupId::ProdCol); }
    db::Statement& SQLPallet() { return Statement(LookupId::Pallet); }
    db::Statement& SQLOrdini() { return Statement(LookupId::Ordini); }
    db::Statement& SQLPaxto() { return Statement(LookupId::Paxto); }
    db::Statement& SQLPaxtoColli() { return Statement(LookupId::PaxtoColli); }

    // Positions the lookup's statement on its result for the keys, the text keys as given (a
    // depositor key is the run's whatever is given).
    void Cerca(LookupId lookup, std::int64_t number, std::string_view text1 = {},
               std::string_view text2 = {});
    void CercaDettColl(const std::string& codiceABarre) { Cerca(LookupId::DettColl, 0, codiceABarre); }
    void CercaInDoc(std::int32_t id) { Cerca(LookupId::InDoc, id); }
    void CercaFornitore(const std::string& codice) { Cerca(LookupId::Fornitori, 0, codice); }
    void CercaClienteDes(const std::string& codice) { Cerca(LookupId::ClientiDes, 0, codice); }
    void CercaDocSol(std::int32_t codice) { Cerca(LookupId::DocSol, codice); }
    void CercaMirvoCod(const std::string& prodCollo) { Cerca(LookupId::MirvoCod, 0, prodCollo); }
    void CercaPallet(std::int32_t codice) { Cerca(LookupId::Pallet, codice); }
    void CercaProdCol(const std::string& prodCollo) { Cerca(LookupId::ProdCol, 0, prodCollo); }
    void CercaOrdine(std::int32_t codice) { Cerca(LookupId::Ordini, codice); }
    // The practice, then its parcel when the practice was found; returns whether it was.
    bool CercaPaxto(std::int32_t progNr, const std::string& codiceCollo);
    void CercaPaxtoPratica(std::int32_t progNr) { Cerca(LookupId::Paxto, progNr); }
    void CercaPaxtoCollo(std::int32_t idPratica, const std::string& codiceCollo) {
        Cerca(LookupId::PaxtoColli, idPratica, codiceCollo);
    }

    // The lookup's row for its keys as the window passes them (a whole number as its decimal
    // text), by its statement; null when there is none.
    const db::Statement* Find(LookupId lookup, std::string_view key1, std::string_view key2);

    // Whether the depositor's shipment-practice standard asks for the exit checks.
    bool LeggiStandardPaxto();
    std::string UltimoNomePaxto();

    // One LookupTable per lookup, in LookupId order, each answering a window at a time where the
    // policy says so and otherwise through Find.
    class Tables;
    std::unique_ptr<Tables> OpenTables(const FastPathPolicy& ways);

private:
    // Keys of a lookup's last execution: a lookup is not executed again for the same keys while
    // its result is open, whether or not that found a row.
    struct LastKeys {
        bool executed = false;
        std::int64_t number = 0;
        std::string text1;
        std::string text2;
    };

    RunDatabases databases_;
    std::string depositante_;
    std::unique_ptr<db::Statement> FSQLClientiDep;
    std::array<std::unique_ptr<db::Statement>, kLookupCount> statements_;
    std::array<LastKeys, kLookupCount> lastKeys_;
};

class RunLookups::Tables {
public:
    explicit Tables(RunLookups& lookups);
    LookupTables pointers() noexcept;
    // Keys the windows did not foresee (each cost a request of its own).
    std::uint64_t unforeseen() const noexcept;

private:
    friend class RunLookups;
    std::array<std::unique_ptr<LookupTable>, kLookupCount> tables_;
};
