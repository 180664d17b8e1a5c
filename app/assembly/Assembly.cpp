// Row assembly: one report row per result row of the parcel query, filled from the parcel and
// its related tables and stored at once.
//
// The per-parcel path runs once per parcel of the installation, so it keeps one row record, one
// set of text buffers and the column positions of every lookup for the whole run instead of
// allocating or searching by name for each parcel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IBXHelpers.h"
#include "run/Interruption.h"
#include "assembly/InterrogaColli.h"
#include "lookups/LookupPlan.h"
#include "lookups/LookupWindow.h"
#include "run/ReportPlimComponent.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

namespace {

// Positions of the columns read from one statement, looked up by name once per run on the first
// row read (the statements select "*", so the positions stay put once prepared).
template <std::size_t N>
class Fields {
public:
    explicit Fields(const std::array<const char*, N>& names) : names_(names) {}

    void bind(const LookupRow& row) {
        bind(*row.statement);
        copy_ = row.copy;
    }

    void bind(const db::Statement& statement) {
        copy_ = nullptr;
        if (statement_ == &statement) return;
        for (std::size_t i = 0; i < N; ++i) {
            const int index = statement.fieldIndex(names_[i]);
            if (index < 0) {
                (void)statement.field(names_[i]);  // the layer's own error for a missing column
                throw platform::Exception(std::string("Colonna \"") + names_[i] + "\" assente");
            }
            indexes_[i] = static_cast<unsigned>(index);
        }
        statement_ = &statement;
    }

    db::Column operator[](std::size_t i) const {
        return db::Column(*statement_, indexes_[i], copy_);
    }

    std::vector<std::string> names() const { return {names_.begin(), names_.end()}; }

private:
    std::array<const char*, N> names_;
    std::array<unsigned, N> indexes_{};
    const db::Statement* statement_ = nullptr;
    const unsigned char* copy_ = nullptr;
};

template <std::size_t N>
Fields(const std::array<const char*, N>&) -> Fields<N>;

// A lookup found a row when its statement stands on one.
bool found(const db::Statement* statement) { return statement && !statement->eof(); }
const db::Statement* foundRow(const db::Statement* statement) {
    return found(statement) ? statement : nullptr;
}

std::int32_t keyNumber(std::string_view text) { return std::stoi(std::string(text)); }

// The document's reason text to its short code. Exact comparison; anything else is "F".
std::string_view codiceCausale(const std::string& causale) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table{{
        {"Ordine annullato D", "D"},
        {"Rientro merce da Cliente C", "C"},
        {"Arrivo da giacenza G", "G"},
        {"Ricondizionamento merce R", "R"},
        {"Trasferimento fra magazzini TM", "TM"},
        {"Merce non identificata N", "N"},
        {"Trasferimento fra mag. prot. TM_P", "TM_P"},
    }};
    for (const auto& [description, code] : table)
        if (causale == description) return code;
    return "F";
}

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

// The row of one parcel, filled step by step as the lookup plan finds the rows, in the order of
// the plan: one function per step, named after what it fills.
class RowAssembly final : public LookupVisitor {
public:
    RowAssembly(TLogReportPlimTData& header, std::string ultimoNomePaxto, bool flagExit)
        : header_(header), ultimoNomePaxto_(std::move(ultimoNomePaxto)), flagExit_(flagExit) {}

    // The lookups the rows are asked of (built with the column lists below).
    void use(const LookupTables& tables) { tables_ = &tables; }

    // The row of the next parcel, numbered nRiga, is started by its first step.
    void begin(std::int32_t nRiga) { nRiga_ = nRiga; }
    const TLogReportPlimRData& row() const noexcept { return row_; }

    LookupRow find(LookupId lookup, std::string_view key1, std::string_view key2) override {
        return (*tables_)[static_cast<std::size_t>(lookup)]->find(key1, key2);
    }

    void found(AssemblyStep step, const LookupRow& row, std::string_view key) override {
        switch (step) {
        case AssemblyStep::Parcel: fillParcel(row); break;
        case AssemblyStep::Pallet: fillPallet(row); break;
        case AssemblyStep::InboundDocument: fillInboundDocument(row); break;
        case AssemblyStep::Supplier: fillSupplier(row, key); break;
        case AssemblyStep::DocumentCustomer: fillDocumentCustomer(row, key); break;
        case AssemblyStep::CormelDocument: fillCormelDocument(row); break;
        case AssemblyStep::Article: fillArticle(row); break;
        case AssemblyStep::ProductParcel: fillProductParcel(row); break;
        case AssemblyStep::Situation: fillSituation(key); break;
        case AssemblyStep::OrderCustomer: fillOrderCustomer(row); break;
        case AssemblyStep::SituationOrder: fillSituationOrder(row, key); break;
        case AssemblyStep::PracticeOrder: ordini_.bind(row); break;
        case AssemblyStep::Practice: paxto_.bind(row); break;
        case AssemblyStep::PracticeParcel: fillPractice(row); break;
        }
    }

private:
    // The parcel's own columns, from its re-read DETTCOLL row, then the row's start: the run's
    // values and the parcel's.
    void fillParcel(const LookupRow& found) {
        if (found) {
            dettColl_.bind(found);
            dettColl_[pCodiceABarre].asText(parcel_.codiceABarre);
            dettColl_[pCodiceABarreDep].asText(parcel_.codiceABarreDep);
            dettColl_[pProdCollo].asText(parcel_.prodCollo);
            dettColl_[pRiferimentoSpedizione1].asText(parcel_.riferimentoSpedizione1);
            parcel_.pallet = dettColl_[pPallet].asInteger();
            parcel_.codiceDocumentoIngresso = dettColl_[pCodiceDocumentoIngresso].asInteger();
            parcel_.codiceOrdineImpegno = dettColl_[pCodiceOrdineImpegno].asInteger();
            parcel_.sospeso = static_cast<std::int16_t>(dettColl_[pSospeso].asInteger());
            parcel_.appartaggio =
                static_cast<std::int16_t>(dettColl_[pStatusAppartaggio].asInteger());
            parcel_.dataSpedizioneNull = dettColl_[pDataSpedizione].isNull();
            parcel_.dataSpedizione = dettColl_[pDataSpedizione].asDateTime();
        } else {
            parcel_.clear();
        }

        header_.SetNumeroRecordTot(header_.NumeroRecordTot() + 1);

        row_.Clear();  // a fresh row, without giving back the buffers of the last one
        row_.SetLogReportPlimT_Id(header_.Id());
        row_.SetNRiga(nRiga_);
        row_.SetLastUpdate(header_.DataOra());
        row_.SetLastSfCharged(ultimoNomePaxto_);

        row_.SetCodiceABarre(parcel_.codiceABarre);
        row_.SetPallet(parcel_.pallet);
        row_.SetSospeso(parcel_.sospeso);
        row_.SetAppartaggio(parcel_.appartaggio);
        row_.SetCodiceABarreDep(parcel_.codiceABarreDep);
    }

    void fillPallet(const LookupRow& found) {
        if (!found) return;
        pallet_.bind(found);
        pallet_[paSegnaPallet].asText(text_);
        row_.SetSegnaPallet(text_);
        pallet_[paPosizione].asText(text_);
        row_.SetPosizione(text_);
    }

    void fillInboundDocument(const LookupRow& found) {
        inDoc_.bind(found);
        inDoc_[dNumeroDoc].asText(text_);
        row_.SetNrDocumento(text_);
        row_.SetDataArrivo(inDoc_[dDataArrivoMerce].isNull()
                               ? inDoc_[dDataCreazione].asDateTime()
                               : inDoc_[dDataArrivoMerce].asDateTime());
        row_.SetDataDocumento(inDoc_[dDataDoc].asDateTime());
        inDoc_[dCausale].asText(text_);
        row_.SetCausale(codiceCausale(text_));

        row_.SetDataOrdProv(inDoc_[dDataOrdine].asDateTime());
        inDoc_[dNumeroOrdine].asText(text_);
        row_.SetNumOrdProv(text_);
    }

    void fillSupplier(const LookupRow& found, std::string_view code) {
        row_.SetCodForProv(std::string(code));
        if (!found) return;
        fornitori_.bind(found);
        fornitori_[0].asText(text_);
        row_.SetRagSocFornitore(text_);
    }

    void fillDocumentCustomer(const LookupRow& found, std::string_view code) {
        row_.SetCodCliProv(std::string(code));
        if (!found) return;
        clientiDes_.bind(found);
        clientiDes_[0].asText(text_);
        row_.SetRagSocCliente(text_);
    }

    void fillCormelDocument(const LookupRow& found) {
        if (!found) return;
        docSol_.bind(found);
        docSol_[sTruck1].asText(text_);
        row_.SetRefTruck1(text_);
        docSol_[sTruck2].asText(text_);
        row_.SetRefTruck2(text_);
        docSol_[sTruck3].asText(text_);
        row_.SetRefTruck3(text_);
        docSol_[sCmr1].asText(text_);
        row_.SetCRMRefFile1(text_);
        docSol_[sCmr2].asText(text_);
        row_.SetCRMRefFile2(text_);
        docSol_[sCmr3].asText(text_);
        row_.SetCRMRefFile3(text_);
        row_.SetNCartoni(docSol_[sCartoni].asInteger());
        row_.SetTotArrived(docSol_[sArrivati].asInteger());
    }

    void fillArticle(const LookupRow& found) {
        if (!found) return;
        mirvoCod_.bind(found);
        mirvoCod_[mBar10].asText(text_);
        row_.SetBar10(text_);
        mirvoCod_[mArticle].asText(text_);
        row_.SetArticle(text_);
        mirvoCod_[mDescription].asText(text_);
        row_.SetDescription(text_);
        mirvoCod_[mProdCode].asText(text_);
        row_.SetProdCode(text_);
        mirvoCod_[mColour].asText(text_);
        row_.SetColour(text_);
        mirvoCod_[mSizerUnc].asText(text_);
        row_.SetSizerUnc(text_);
        row_.SetY(mirvoCod_[mY].asInteger());
        mirvoCod_[mSizerUnd].asText(text_);
        row_.SetSizerUnd(text_);
        row_.SetPairScrt(mirvoCod_[mPairScrt].asInteger());
        mirvoCod_[mX].asText(text_);
        row_.SetX(text_);
        row_.SetValuePair(mirvoCod_[mValuePair].asDouble());
        row_.SetGoodsVal(mirvoCod_[mGoodsVal].asDouble());
        mirvoCod_[mArticleCodeSap].asText(text_);
        row_.SetArticleCodeSap(text_);
    }

    void fillProductParcel(const LookupRow& found) {
        if (!found) return;
        prodCol_.bind(found);
        row_.SetPeso(prodCol_[pcPeso].asDouble());
        row_.SetVolume(prodCol_[pcVolume].asDouble());
    }

    // Only the field of the row's own situation is filled.
    void fillSituation(std::string_view filtro) {
        if (filtro == "SELLABLE") {
            row_.SetSellable(parcel_.prodCollo);
        } else if (filtro == "UNSELLABLE") {
            row_.SetUnsellable(parcel_.prodCollo);
        } else if (filtro == "RS A STOCK") {
            row_.SetRsAStock(parcel_.prodCollo);
            row_.SetOrderRs(parcel_.riferimentoSpedizione1);
        } else if (filtro == "UNIDENTIFIED") {
            row_.SetUnidentified(parcel_.prodCollo);
        } else if (filtro == "WAITING TO SHIP") {
            row_.SetWaitingToShip(parcel_.prodCollo);
        } else if (filtro == "SHIPPED") {
            row_.SetShipped(parcel_.prodCollo);
        }
    }

    // The customer of a parcel waiting to ship.
    void fillOrderCustomer(const LookupRow& found) {
        if (!found) return;
        clientiDes_.bind(found);
        clientiDes_[0].asText(text_);
        row_.SetWsCustomerName(text_);
    }

    // The order of a parcel waiting to ship or shipped.
    void fillSituationOrder(const LookupRow& found, std::string_view filtro) {
        if (!found) return;
        ordini_.bind(found);
        ordini_[oNumeroOrdineDep].asText(text_);
        row_.SetWsCustomerOrder(text_);
        if (filtro == "WAITING TO SHIP") {
            row_.SetPkl(ordini_[oPacking].asInteger());
            return;
        }
        if (!parcel_.dataSpedizioneNull)
            row_.SetShippedDate(parcel_.dataSpedizione);
        else if (!ordini_[oDataAcquisito].isNull())
            row_.SetShippedDate(ordini_[oDataAcquisito].asDateTime());
        row_.SetCancelled(static_cast<std::int16_t>(ordini_[oAnnullato].asInteger()));
    }

    // The shipment practice (bound at its step), and its practice parcel when that was found.
    void fillPractice(const LookupRow& practiceParcel) {
        const bool colloFound = static_cast<bool>(practiceParcel);
        if (colloFound) paxtoColli_.bind(practiceParcel);

        paxto_[xCustomer].asText(text_);
        row_.SetShippedCustName(text_);
        paxto_[xDeliveryName].asText(text_);
        row_.SetShippedDeliveryName(text_);
        paxto_[xAddress].asText(text_);
        row_.SetDeliveryAddress(text_);
        paxto_[xPostalCode].asText(text_);
        row_.SetPostCode(text_);
        paxto_[xCity].asText(text_);
        row_.SetCity(text_);
        paxto_[xCountry].asText(text_);
        row_.SetCountry(text_);
        paxto_[xPhone].asText(text_);
        row_.SetTel(text_);
        paxto_[xEMail].asText(text_);
        row_.SetEMail(text_);
        row_.SetShipmentNr(paxto_[xProgNr].asInteger());
        row_.SetCod(paxto_[xCod].asDouble());
        paxto_[xName].asText(text_);
        row_.SetFileNr(text_);
        if (colloFound) {
            paxtoColli_[cRifOrdine].asText(text_);
            row_.SetRifOrder(text_);
        }
        // The practice's delivery date is the date of its file: a practice without a file name
        // has no file to date.
        if (!paxto_[xName].isNull()) row_.SetFileDate(paxto_[xDelivery].asDateTime());

        if (flagExit_) {
            row_.SetSpedPallet(paxto_[xCrtOnPlt].asInteger());
            paxto_[xSender].asText(text_);
            row_.SetSender(text_);
            if (colloFound) {
                paxtoColli_[cAnomaly].asText(text_);
                row_.SetAnomaly(text_);
            }
            row_.SetAnomLastUpdate(paxto_[xLastUpdate].asDateTime());
        }
    }

public:
    // Column positions of every statement read, resolved once per run.
    enum {
        pCodiceABarre, pCodiceABarreDep, pProdCollo, pRiferimentoSpedizione1, pPallet,
        pCodiceDocumentoIngresso, pCodiceOrdineImpegno, pSospeso, pStatusAppartaggio,
        pDataSpedizione
    };
    Fields<10> dettColl_{{"CODICEABARRE", "CODICEABARREDEP", "PRODCOLLO", "RIFERMENTOSPEDIZIONE1",
                          "PALLET", "CODICEDOCUMENTOINGRESSO", "CODICEORDINEIMPEGNO", "SOSPESO",
                          "STATUSAPPARTAGGIO", "DATASPEDIZIONE"}};
    enum { paSegnaPallet, paPosizione };
    Fields<2> pallet_{{"SEGNAPALLET", "POSIZIONE"}};
    enum {
        dNumeroDoc, dDataArrivoMerce, dDataCreazione, dDataDoc, dCausale, dDataOrdine,
        dNumeroOrdine, dFornitore, dCliente, dRifDocSol
    };
    Fields<10> inDoc_{{"NUMERODOC", "DATAARRIVOMERCE", "DATACREAZIONEDOCENTRATA", "DATADOC",
                       "CAUSALE", "DATAORDINEPROVENIENZA", "NUMEROORDINEPROVENIENZA",
                       "CODICEFORNITOREPROVENIENZA", "CODICECLIENTEPROVENIENZA", "RIFDOCSOL"}};
    Fields<1> fornitori_{{"RAGIONESOCIALE"}};
    Fields<1> clientiDes_{{"RAGSOC"}};
    enum { sTruck1, sTruck2, sTruck3, sCmr1, sCmr2, sCmr3, sCartoni, sArrivati };
    Fields<8> docSol_{{"REF_TRUCK1", "REF_TRUCK2", "REF_TRUCK3", "CMR_REF_FILE_1",
                       "CMR_REF_FILE_2", "CMR_REF_FILE_3", "NUMEROCARTONI",
                       "NUMEROCARTONIARRIVATI"}};
    enum {
        mBar10, mArticle, mDescription, mProdCode, mColour, mSizerUnc, mY, mSizerUnd, mPairScrt,
        mX, mValuePair, mGoodsVal, mArticleCodeSap
    };
    Fields<13> mirvoCod_{{"BAR10", "ARTICLE", "DESCRIPTION", "PRODCODE", "COLOUR", "SIZERUNC", "Y",
                          "SIZERUND", "PAIRSCRT", "X", "VALUEPAIR", "GOODSVAL",
                          "ARTICLE_CODE_SAP"}};
    enum { pcPeso, pcVolume };
    Fields<2> prodCol_{{"PESO", "VOLUMEMCB"}};
    enum { oCliente, oNumeroOrdineDep, oPacking, oAnnullato, oDataAcquisito };
    Fields<5> ordini_{{"CLIENTEDESTINATARIO", "NUMEROORDINEDEP", "PACKINGCOLLEGATO", "ANNULLATO",
                       "DATAACQUISITOFERRUX"}};
    enum {
        xId, xCustomer, xDeliveryName, xAddress, xPostalCode, xCity, xCountry, xPhone, xEMail,
        xProgNr, xCod, xName, xDelivery, xCrtOnPlt, xSender, xLastUpdate
    };
    Fields<16> paxto_{{"ID", "CUSTOMER_NAME", "NAME_OF_DELIVERY_ADDRESS", "ADDRESS", "POSTAL_CODE",
                       "CITY", "COUNTRY", "PHONE", "E_MAIL", "PROG_NR", "COD", "PAXTO_NAME",
                       "DELIVERY_TO_KALMORA", "CRT_ON_PLT", "SENDER", "LAST_UPDATE"}};
    enum { cRifOrdine, cAnomaly };
    Fields<2> paxtoColli_{{"RIFORDINE_MIRVO", "ANOMALY_OR_OK"}};

private:
    const LookupTables* tables_ = nullptr;
    TLogReportPlimTData& header_;
    std::string ultimoNomePaxto_;
    bool flagExit_;
    std::int32_t nRiga_ = 0;
    Parcel parcel_;
    TLogReportPlimRData row_;
    std::string text_;
};

}  // namespace

void TReportPlimComponent::CreaRighe() {
    // The ways of this run, from its own snapshot of the schema, before its first row.
    DecideFastPaths();
    const FastPathPolicy& ways = FastPaths();

    // Start of the run. The generator value is used up even when the run stores nothing.
    FLogT->SetId(GetGeneratorValue(*FDBBrevan, "LOGREPORTPLIMT_ID", 1));
    const std::string ultimoNomePaxto = UltimoNomePaxto();
    FLogT->SetDataOra(platform::nowLocal());
    LeggiStandardPaxto();
    const std::string depositante = FLogT->Depositante();

    // The single-key way of each lookup: its Cerca routine and the statement it leaves on the
    // row; what a table that does not answer a window at a time, or a refused request, uses.
    using Member = db::Statement* TReportPlimComponent::*;
    const auto byNumber = [this](void (TReportPlimComponent::*cerca)(std::int32_t), Member row) {
        return [this, cerca, row](std::string_view key, std::string_view) {
            (this->*cerca)(keyNumber(key));
            return foundRow(this->*row);
        };
    };
    // A text key; the two-key lookups take the run's depositor first and this text second.
    const auto byText = [this](void (TReportPlimComponent::*cerca)(const std::string&), Member row,
                               bool afterDepositor = false) {
        return [this, cerca, row, afterDepositor](std::string_view first, std::string_view second) {
            (this->*cerca)(std::string(afterDepositor ? second : first));
            return foundRow(this->*row);
        };
    };
    using T = TReportPlimComponent;
    // Each table's block returns the columns the assembly reads of it.
    RowAssembly assembly(*FLogT, ultimoNomePaxto, FFlagExit);
    const RowAssembly& columns = assembly;
    LookupTable tDettColl("DETTCOLL", {"CODICEABARRE"}, columns.dettColl_.names(),
                          byText(&T::CercaDettColl, &T::FSQLDettColl));
    LookupTable tPallet("PALLET", {"CODICE"}, columns.pallet_.names(),
                        byNumber(&T::CercaPallet, &T::FSQLPallet));
    LookupTable tInDoc("INDOC", {"ID"}, columns.inDoc_.names(),
                       byNumber(&T::CercaInDoc, &T::FSQLInDoc));
    LookupTable tFornitori("FORNITORI", {"CODICEDEPOSITANTE", "CODICE"},
                           columns.fornitori_.names(),
                           byText(&T::CercaFornitore, &T::FSQLFornitori, true));
    LookupTable tClientiDes("CLIENTIDES", {"CODICEDEP", "CODICE"}, columns.clientiDes_.names(),
                            byText(&T::CercaClienteDes, &T::FSQLClientiDes, true));
    LookupTable tDocSol("DOCSOL", {"CODICE"}, columns.docSol_.names(),
                        byNumber(&T::CercaDocSol, &T::FSQLDocSol));
    LookupTable tMirvoCod("MIRVOCOD", {"BAR10"}, columns.mirvoCod_.names(),
                          byText(&T::CercaMirvoCod, &T::FSQLMirvoCod));
    LookupTable tProdCol("PRODCOL", {"CODICEDEPOSITANTE", "CODICEPRODCOLLO"},
                         columns.prodCol_.names(),
                         byText(&T::CercaProdCol, &T::FSQLProdCol, true));
    LookupTable tOrdini("ORDINI", {"CODICE"}, columns.ordini_.names(),
                        byNumber(&T::CercaOrdine, &T::FSQLOrdini));
    LookupTable tPaxto("PAXTO", {"PROG_NR"}, columns.paxto_.names(),
                       byNumber(&T::CercaPaxtoPratica, &T::FSQLPaxto));
    LookupTable tPaxtoColli("PAXTO_COLLI", {"ID_PRATICA", "CODICE10_MIRVO"},
                            columns.paxtoColli_.names(),
                            [this](std::string_view id, std::string_view collo) {
                                CercaPaxtoCollo(keyNumber(id), std::string(collo));
                                return foundRow(FSQLPaxtoColli);
                            });
    // In LookupId order.
    const LookupTables tables{&tDettColl, &tPallet, &tInDoc, &tFornitori, &tClientiDes, &tDocSol,
                              &tMirvoCod, &tProdCol, &tOrdini, &tPaxto, &tPaxtoColli};

    // Which tables answer a window at a time: the run's policy says.
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const auto lookup = static_cast<LookupId>(i);
        if (!ways.windowed(lookup)) continue;
        if (lookup == LookupId::DocSol)
            tables[i]->open(*FDBCormel, *FTransactionCormel);
        else if (lookup == LookupId::Paxto || lookup == LookupId::PaxtoColli)
            tables[i]->open(*FDBCRM, *FTransactionCRM);
        else
            tables[i]->open(*FDBBrevan, *FTransactionBrevan);
    }

    LookupPlan plan(depositante, FFlagExit);
    LookupWindow window(tables, plan, ways.windowSize(), ways.readsParcelsAhead());
    assembly.use(tables);
    std::int32_t nRiga = 1;
    while (window.fill(*FInterrogaColli)) {
        for (std::size_t w = 0; w < window.count(); ++w) {
            const WindowParcel& parcel = window.parcels()[w];
            try {
                assembly.begin(nRiga);
                plan.walk(parcel.filtro, parcel.codiceABarre, assembly);
                StoreLogR(assembly.row());
                countParcel(FProgress);
                interruption::check();
            } catch (const db::EIBInterBaseError& error) {
                // Rows built before this parcel are stored before its error is reported, as they
                // were when every row went to the database at once: a refused row comes first. A
                // lost connection ends the run at once: nothing could be stored any more.
                if (!error.connectionLost()) FlushLogR();
                throw;
            } catch (...) {
                FlushLogR();
                throw;
            }
            ++nRiga;
        }
    }
    FlushLogR();  // every row of the run is in the database when the assembly ends
    FUnforeseenKeys = 0;
    for (const LookupTable* table : tables) FUnforeseenKeys += table->unforeseen();
}
