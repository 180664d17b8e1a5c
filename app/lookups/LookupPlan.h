#pragma once
// The lookups one parcel needs and their keys, in the order the row assembly makes them, each key
// derived from the rows the earlier lookups found. The one place that says so: the assembly walks
// it to fill its row, the window walks it ahead of the assembly to collect the keys to fetch, so
// the two cannot drift apart.

#include <memory>
#include <string>
#include <string_view>

#include "lookups/LookupCatalog.h"
#include "lookups/LookupWindow.h"

// The steps of one parcel's row, each named after what it fills.
enum class AssemblyStep {
    Parcel,            // DETTCOLL by barcode: the parcel's own columns (none found: all NULL)
    Pallet,            // PALLET of the parcel
    InboundDocument,   // INDOC of the parcel
    Supplier,          // FORNITORI of the document's supplier code (only when it is not NULL)
    DocumentCustomer,  // CLIENTIDES of the document's customer code (only when it is not NULL)
    CormelDocument,    // DOCSOL of the document (Cormel)
    Article,           // MIRVOCOD of the product code
    ProductParcel,     // PRODCOL of the depositor and product code
    Situation,         // the field of the row's own situation (no lookup)
    OrderCustomer,     // CLIENTIDES of the order's recipient (waiting to ship)
    SituationOrder,    // ORDINI of the parcel (waiting to ship, shipped)
    PracticeOrder,     // ORDINI of the parcel, for its shipment practice
    Practice,          // PAXTO of the order's number
    PracticeParcel,    // PAXTO_COLLI of the practice and the parcel code: the practice's fields
};

// What walking the plan asks of its caller.
class LookupVisitor {
public:
    virtual ~LookupVisitor() = default;
    // The row of the lookup for the key; none when there is none (or, read ahead, none known yet:
    // what depends on it is then left for a later walk).
    virtual LookupRow find(LookupId lookup, std::string_view key1, std::string_view key2) = 0;
    // The step's row (or none) as soon as it is found; key is the code the step was asked for
    // (a supplier's or customer's code, the row's situation). A step without its lookup made
    // (its condition false) is not called.
    virtual void found(AssemblyStep step, const LookupRow& row, std::string_view key) = 0;
};

class LookupPlan {
public:
    LookupPlan(std::string depositante, bool flagExit);
    LookupPlan(const LookupPlan& other);  // the same plan, walked on its own
    LookupPlan& operator=(const LookupPlan&) = delete;
    ~LookupPlan();

    // Walks one parcel of the parcel query (its situation label and barcode). Rows that do not
    // convert throw the access layer's error, at the column where the assembly reads it.
    void walk(const std::string& filtro, const std::string& codiceABarre,
              LookupVisitor& visitor);

private:
    std::string depositante_;
    bool flagExit_;
    // Per walk, reused: the keys as the assembly derives them.
    std::string codiceABarre_, prodCollo_, code_;
    struct Columns;
    std::unique_ptr<Columns> columns_;
};
