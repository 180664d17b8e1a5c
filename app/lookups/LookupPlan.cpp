/*
 * Walks the lookups that one row's assembly needs, in the order their keys become known: the
 * parcel by barcode, then the rows its pallet, document, product and order lead to. walk() asks
 * the visitor for a row with find() and reports it with found() under its assembly step, while
 * KeyColumn reads from it the keys of later lookups. Key texts and column positions live in
 * members reused from walk to walk, so a plan serves one walk at a time.
 */
#include "lookups/LookupPlan.h"

#include <cstdint>

#include "db/Error.h"
#include "db/Statement.h"

namespace {

// A key column, its position looked up by name once per statement (the statements select "*"
// or the block's fixed list, so positions stay put once prepared).
class KeyColumn {
public:
    explicit KeyColumn(const char* name) : name_(name) {}
    // Resolves the name only when the row comes from another statement than the last one. The
    // statement is remembered last, so an error while resolving leaves the earlier position and
    // statement paired. The row must have a statement.
    db::Column operator()(const LookupRow& row) {
        if (row.statement != statement_) {
            const int index = row.statement->fieldIndex(name_);
            if (index < 0) (void)row.statement->field(name_);  // the layer's own error
            index_ = static_cast<unsigned>(index);
            statement_ = row.statement;
        }
        return db::Column(*row.statement, index_, row.copy);
    }

private:
    const char* name_;
    const db::Statement* statement_ = nullptr;
    unsigned index_ = 0;
};

std::string decimal(std::int32_t value) { return std::to_string(value); }

}  // namespace

// Each entry is used on the rows of one lookup only, so its cached position is not thrown away by
// alternating between tables.
struct LookupPlan::Columns {
    KeyColumn clientedestinatario{"CLIENTEDESTINATARIO"};
    KeyColumn codiceabarre{"CODICEABARRE"};
    KeyColumn codiceclienteprovenienza{"CODICECLIENTEPROVENIENZA"};
    KeyColumn codicedocumentoingresso{"CODICEDOCUMENTOINGRESSO"};
    KeyColumn codicefornitoreprovenienza{"CODICEFORNITOREPROVENIENZA"};
    KeyColumn codiceordineimpegno{"CODICEORDINEIMPEGNO"};
    KeyColumn id{"ID"};
    KeyColumn numeroordinedep{"NUMEROORDINEDEP"};
    KeyColumn pallet{"PALLET"};
    KeyColumn prodcollo{"PRODCOLLO"};
    KeyColumn rifdocsol{"RIFDOCSOL"};
};

LookupPlan::LookupPlan(std::string depositante, bool flagExit)
    : depositante_(std::move(depositante)), flagExit_(flagExit),
      columns_(std::make_unique<Columns>()) {}

// Copies the settings only: the copy resolves its own column positions and starts with fresh key
// texts.
LookupPlan::LookupPlan(const LookupPlan& other)
    : depositante_(other.depositante_), flagExit_(other.flagExit_),
      columns_(std::make_unique<Columns>()) {}

// Defined here because unique_ptr needs the complete Columns to destroy it.
LookupPlan::~LookupPlan() = default;

void LookupPlan::walk(const std::string& filtro, const std::string& codiceABarre,
                      LookupVisitor& visitor) {
    // The parcel is read again by its barcode: its own columns come from that row, all NULL (''
    // and 0) when it finds none.
    const LookupRow parcel = visitor.find(LookupId::DettColl, codiceABarre, {});
    if (parcel.unknown) return;  // every other key comes from this row
    visitor.found(AssemblyStep::Parcel, parcel, {});
    std::int32_t pallet = 0, documento = 0, ordine = 0;
    // The members still hold the previous row's texts. Without a parcel the walk goes on with
    // empty texts and zeros, so the pallet is then asked with key "0".
    codiceABarre_.clear();
    prodCollo_.clear();
    if (parcel) {
        columns_->codiceabarre(parcel).asText(codiceABarre_);
        columns_->prodcollo(parcel).asText(prodCollo_);
        pallet = columns_->pallet(parcel).asInteger();
        documento = columns_->codicedocumentoingresso(parcel).asInteger();
        ordine = columns_->codiceordineimpegno(parcel).asInteger();
    }

    visitor.found(AssemblyStep::Pallet, visitor.find(LookupId::Pallet, decimal(pallet), {}), {});

    if (const LookupRow document = visitor.find(LookupId::InDoc, decimal(documento), {})) {
        visitor.found(AssemblyStep::InboundDocument, document, {});
        // Only NULL skips the supplier; an empty code is still looked up. The customer below
        // follows the same rule.
        if (const db::Column supplier = columns_->codicefornitoreprovenienza(document);
            !supplier.isNull()) {
            supplier.asText(code_);
            visitor.found(AssemblyStep::Supplier,
                          visitor.find(LookupId::Fornitori, depositante_, code_), code_);
        }
        if (const db::Column customer = columns_->codiceclienteprovenienza(document);
            !customer.isNull()) {
            // code_ is one shared buffer, so the supplier is looked up and reported before the
            // customer's code replaces it.
            customer.asText(code_);
            visitor.found(AssemblyStep::DocumentCustomer,
                          visitor.find(LookupId::ClientiDes, depositante_, code_), code_);
        }
        const std::int32_t docSol = columns_->rifdocsol(document).asInteger();
        visitor.found(AssemblyStep::CormelDocument,
                      visitor.find(LookupId::DocSol, decimal(docSol), {}), {});
    }

    visitor.found(AssemblyStep::Article, visitor.find(LookupId::MirvoCod, prodCollo_, {}), {});
    visitor.found(AssemblyStep::ProductParcel,
                  visitor.find(LookupId::ProdCol, depositante_, prodCollo_), {});

    // Only the field of the row's own situation is filled; two situations read the order.
    visitor.found(AssemblyStep::Situation, {}, filtro);
    if (filtro == "WAITING TO SHIP" || filtro == "SHIPPED") {
        const LookupRow order = visitor.find(LookupId::Ordini, decimal(ordine), {});
        if (order && filtro == "WAITING TO SHIP") {
            columns_->clientedestinatario(order).asText(code_);
            visitor.found(AssemblyStep::OrderCustomer,
                          visitor.find(LookupId::ClientiDes, depositante_, code_), code_);
        }
        // Reported even when no order was found, and after the order's customer, which only
        // WAITING TO SHIP asks for.
        visitor.found(AssemblyStep::SituationOrder, order, filtro);
    }

    // Shipment practice. With the exit checks on, only sellable rows take part, and the practice
    // parcel is found by barcode instead of product code.
    if (ordine == 0 || (flagExit_ && filtro != "SELLABLE")) return;
    // Asks with the same key as the situation branch above, whose row is out of scope here and was
    // read for two situations only.
    const LookupRow order = visitor.find(LookupId::Ordini, decimal(ordine), {});
    if (!order) return;
    visitor.found(AssemblyStep::PracticeOrder, order, {});
    const std::int32_t progNr = columns_->numeroordinedep(order).asInteger();
    const LookupRow practice = visitor.find(LookupId::Paxto, decimal(progNr), {});
    if (!practice) return;
    visitor.found(AssemblyStep::Practice, practice, {});
    // Two different numbers link the practice: the order's NUMEROORDINEDEP finds it by PROG_NR,
    // and its own ID then finds its parcels.
    const std::int32_t idPratica = columns_->id(practice).asInteger();
    // Both texts come from a parcel that was found: without one, ordine stayed 0 and the walk has
    // already returned.
    const std::string& codiceCollo = flagExit_ ? codiceABarre_ : prodCollo_;
    visitor.found(AssemblyStep::PracticeParcel,
                  visitor.find(LookupId::PaxtoColli, decimal(idPratica), codiceCollo), {});
}
