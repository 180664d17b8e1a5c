#pragma once
// The row assembly: one report row per parcel of the parcel query, filled step by step as the
// lookup plan finds each lookup's row. The per-parcel path runs once per parcel of the
// installation, so it keeps one row record, one set of text buffers and the column positions of
// every lookup for the whole run instead of allocating or searching by name for each parcel.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lookups/LookupCatalog.h"
#include "lookups/LookupPlan.h"
#include "lookups/LookupWindow.h"
#include "records/LogReportPlimData.h"

namespace db {
class Column;
class Statement;
}

namespace assembly {

// Positions of the columns read of one lookup's rows, looked up by name on the first row read
// (the statements select "*" or the block's fixed list, so the positions stay put once prepared).
class Fields {
public:
    explicit Fields(std::span<const char* const> names) : names_(names), indexes_(names.size()) {}
    void bind(const LookupRow& row);
    void bind(const db::Statement& statement);
    db::Column operator[](std::size_t i) const;

private:
    std::span<const char* const> names_;
    std::vector<unsigned> indexes_;
    const db::Statement* statement_ = nullptr;
    const unsigned char* copy_ = nullptr;
};

// The parcel's own columns, from its re-read DETTCOLL row; all NULL when the re-read finds none.
struct Parcel {
    std::string codiceABarre, codiceABarreDep, prodCollo, riferimentoSpedizione1;
    std::int32_t pallet = 0, codiceDocumentoIngresso = 0, codiceOrdineImpegno = 0;
    std::int16_t sospeso = 0, appartaggio = 0;
    double dataSpedizione = 0;
    bool dataSpedizioneNull = true;

    void clear() {
        codiceABarre.clear();
        codiceABarreDep.clear();
        prodCollo.clear();
        riferimentoSpedizione1.clear();
        pallet = codiceDocumentoIngresso = codiceOrdineImpegno = 0;
        sospeso = appartaggio = 0;
        dataSpedizione = 0;
        dataSpedizioneNull = true;
    }
};

}  // namespace assembly

// The row of one parcel, filled step by step as the lookup plan finds the rows, in the order of
// the plan: one function per step, named after what it fills.
class RowAssembly final : public LookupVisitor {
public:
    // tables: the lookups the rows are asked of, in LookupId order.
    RowAssembly(TLogReportPlimTData& header, std::string ultimoNomePaxto, bool flagExit,
                const LookupTables& tables)
        : tables_(tables), header_(header), ultimoNomePaxto_(std::move(ultimoNomePaxto)),
          flagExit_(flagExit) {}

    // The row of the next parcel, numbered nRiga, is started by its first step.
    void begin(std::int32_t nRiga) { nRiga_ = nRiga; }
    const TLogReportPlimRData& row() const noexcept { return row_; }

    LookupRow find(LookupId lookup, std::string_view key1, std::string_view key2) override;

    void found(AssemblyStep step, const LookupRow& row, std::string_view key) override;

private:
    // The parcel's own columns, from its re-read DETTCOLL row, then the row's start: the run's
    // values and the parcel's.
    void fillParcel(const LookupRow& found);

    void fillPallet(const LookupRow& found);

    void fillInboundDocument(const LookupRow& found);

    void fillSupplier(const LookupRow& found, std::string_view code);

    void fillDocumentCustomer(const LookupRow& found, std::string_view code);

    void fillCormelDocument(const LookupRow& found);

    void fillArticle(const LookupRow& found);

    void fillProductParcel(const LookupRow& found);

    // Only the field of the row's own situation is filled.
    void fillSituation(std::string_view filtro);

    // The customer of a parcel waiting to ship.
    void fillOrderCustomer(const LookupRow& found);

    // The order of a parcel waiting to ship or shipped.
    void fillSituationOrder(const LookupRow& found, std::string_view filtro);

    // The shipment practice (bound at its step), and its practice parcel when that was found.
    void fillPractice(const LookupRow& practiceParcel);

    // Column positions of every lookup's row, resolved once per run.
    assembly::Fields dettColl_{lookupcolumns::dettcoll::kColumns};
    assembly::Fields pallet_{lookupcolumns::pallet::kColumns};
    assembly::Fields inDoc_{lookupcolumns::indoc::kColumns};
    assembly::Fields fornitori_{lookupcolumns::fornitori::kColumns};
    assembly::Fields clientiDes_{lookupcolumns::clientides::kColumns};
    assembly::Fields docSol_{lookupcolumns::docsol::kColumns};
    assembly::Fields mirvoCod_{lookupcolumns::mirvocod::kColumns};
    assembly::Fields prodCol_{lookupcolumns::prodcol::kColumns};
    assembly::Fields ordini_{lookupcolumns::ordini::kColumns};
    assembly::Fields paxto_{lookupcolumns::paxto::kColumns};
    assembly::Fields paxtoColli_{lookupcolumns::paxtocolli::kColumns};

    LookupTables tables_;
    TLogReportPlimTData& header_;
    std::string ultimoNomePaxto_;
    bool flagExit_;
    std::int32_t nRiga_ = 0;
    assembly::Parcel parcel_;
    TLogReportPlimRData row_;
    std::string text_;
};
