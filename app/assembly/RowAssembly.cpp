/*
 * Turns the rows found by the lookups into one report row per parcel. Each lookup result arrives
 * at found with its step, which passes it to the fill method for that step. The parcel step must
 * come first: it reloads parcel_, clears row_ and starts the new row, and the later steps add
 * their columns to that row, some of them reading values kept in parcel_. Fields resolves column
 * names to indexes once per statement, so that reading a column needs no search by name. The fill
 * methods share text_ as a scratch string.
 */
#include "assembly/RowAssembly.h"

#include <array>
#include <utility>

#include "db/Statement.h"
#include "platform/Errors.h"

namespace assembly {

// The copy is set last because the other overload resets copy_ to null. In the opposite order the
// columns would be built without the row's copy.
void Fields::bind(const LookupRow& row) {
    bind(*row.statement);
    copy_ = row.copy;
}

void Fields::bind(const db::Statement& statement) {
    copy_ = nullptr;
    // The indexes stay valid as long as the same statement object is bound, so only a change of
    // address resolves the names again. copy_ is reset before this test, so a copy from an earlier
    // row is dropped even when the statement is the same.
    if (statement_ == &statement) return;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const int index = statement.fieldIndex(names_[i]);
        if (index < 0) {
            (void)statement.field(names_[i]);  // the layer's own error for a missing column
            // Reached only if the call above returns without throwing, so a negative index never
            // gets as far as the cast below.
            throw platform::Exception(std::string("Colonna \"") + names_[i] + "\" assente");
        }
        indexes_[i] = static_cast<unsigned>(index);
    }
    // Recorded only after every name has an index: if a bind to a new statement throws, the next
    // call with that statement resolves the names again instead of returning early.
    statement_ = &statement;
}

// The argument is a position in names_, not the column's position in the statement; indexes_
// translates between them. A bind must come first, since statement_ is dereferenced here.
db::Column Fields::operator[](std::size_t i) const {
    return db::Column(*statement_, indexes_[i], copy_);
}

}  // namespace assembly

namespace {

// The document's reason text to its short code. Exact comparison; anything else is "F".
std::string_view codiceCausale(const std::string& causale) {
    // The closing code is part of the text compared: "Ordine annullato D" gives "D", while "Ordine
    // annullato" and an empty reason give "F". The views refer to string literals, so the returned
    // code stays valid after the call.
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

}  // namespace

LookupRow RowAssembly::find(LookupId lookup, std::string_view key1, std::string_view key2) {
    // The enumerator's value is the index into tables_, so the order of LookupId and the order of
    // the tables must change together.
    return tables_[static_cast<std::size_t>(lookup)]->find(key1, key2);
}

// The meaning of key depends on the step: a code for the supplier and document customer, the
// situation label for the situation and its order. Several steps accept an empty row, but
// InboundDocument, PracticeOrder and Practice bind theirs without a test and so need a row that
// was found.
void RowAssembly::found(AssemblyStep step, const LookupRow& row, std::string_view key) {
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
    // Only binds: the practice's columns are read later by fillPractice, so this step must precede
    // PracticeParcel for the same parcel.
    case AssemblyStep::Practice: paxto_.bind(row); break;
    case AssemblyStep::PracticeParcel: fillPractice(row); break;
    }
}

// The parcel's own columns, from its re-read DETTCOLL row, then the row's start: the run's
// values and the parcel's.
void RowAssembly::fillParcel(const LookupRow& found) {
    if (found) {
        dettColl_.bind(found);
        dettColl_[lookupcolumns::dettcoll::CodiceABarre].asText(parcel_.codiceABarre);
        dettColl_[lookupcolumns::dettcoll::CodiceABarreDep].asText(parcel_.codiceABarreDep);
        dettColl_[lookupcolumns::dettcoll::ProdCollo].asText(parcel_.prodCollo);
        dettColl_[lookupcolumns::dettcoll::RiferimentoSpedizione1].asText(parcel_.riferimentoSpedizione1);
        parcel_.pallet = dettColl_[lookupcolumns::dettcoll::Pallet].asInteger();
        parcel_.codiceDocumentoIngresso = dettColl_[lookupcolumns::dettcoll::CodiceDocumentoIngresso].asInteger();
        parcel_.codiceOrdineImpegno = dettColl_[lookupcolumns::dettcoll::CodiceOrdineImpegno].asInteger();
        parcel_.sospeso = static_cast<std::int16_t>(dettColl_[lookupcolumns::dettcoll::Sospeso].asInteger());
        parcel_.appartaggio =
            static_cast<std::int16_t>(dettColl_[lookupcolumns::dettcoll::StatusAppartaggio].asInteger());
        // The null state is kept beside the date because fillSituationOrder uses it to choose
        // between the parcel's shipping date and the order's date.
        parcel_.dataSpedizioneNull = dettColl_[lookupcolumns::dettcoll::DataSpedizione].isNull();
        parcel_.dataSpedizione = dettColl_[lookupcolumns::dettcoll::DataSpedizione].asDateTime();
    } else {
        // Without this the row would be filled with the previous parcel's values. The row is still
        // started and counted below.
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

void RowAssembly::fillPallet(const LookupRow& found) {
    // With no pallet row both fields stay as Clear left them at the parcel step. The other fill
    // methods that return early rely on the same clearing.
    if (!found) return;
    pallet_.bind(found);
    // Every asText into text_ replaces what the last one left there, so each value has to be
    // handed to its setter before the next column is read.
    pallet_[lookupcolumns::pallet::SegnaPallet].asText(text_);
    row_.SetSegnaPallet(text_);
    pallet_[lookupcolumns::pallet::Posizione].asText(text_);
    row_.SetPosizione(text_);
}

// Expects a found row, unlike the fill methods that test theirs first.
void RowAssembly::fillInboundDocument(const LookupRow& found) {
    inDoc_.bind(found);
    inDoc_[lookupcolumns::indoc::NumeroDoc].asText(text_);
    row_.SetNrDocumento(text_);
    // The creation date stands in only when the goods' arrival date is null: no arrival date and a
    // creation date of 3 March give 3 March.
    row_.SetDataArrivo(inDoc_[lookupcolumns::indoc::DataArrivoMerce].isNull()
                           ? inDoc_[lookupcolumns::indoc::DataCreazione].asDateTime()
                           : inDoc_[lookupcolumns::indoc::DataArrivoMerce].asDateTime());
    row_.SetDataDocumento(inDoc_[lookupcolumns::indoc::DataDoc].asDateTime());
    inDoc_[lookupcolumns::indoc::Causale].asText(text_);
    row_.SetCausale(codiceCausale(text_));

    row_.SetDataOrdProv(inDoc_[lookupcolumns::indoc::DataOrdine].asDateTime());
    inDoc_[lookupcolumns::indoc::NumeroOrdine].asText(text_);
    row_.SetNumOrdProv(text_);
}

void RowAssembly::fillSupplier(const LookupRow& found, std::string_view code) {
    // The code is stored before the test, so a code without a matching supplier still appears in
    // the row, only without its name.
    row_.SetCodForProv(std::string(code));
    if (!found) return;
    fornitori_.bind(found);
    fornitori_[lookupcolumns::fornitori::RagioneSociale].asText(text_);
    row_.SetRagSocFornitore(text_);
}

void RowAssembly::fillDocumentCustomer(const LookupRow& found, std::string_view code) {
    row_.SetCodCliProv(std::string(code));
    if (!found) return;
    // fillOrderCustomer uses the same clientiDes_ for a different customer, so each of the two
    // binds its own row before reading.
    clientiDes_.bind(found);
    clientiDes_[lookupcolumns::clientides::RagSoc].asText(text_);
    row_.SetRagSocCliente(text_);
}

void RowAssembly::fillCormelDocument(const LookupRow& found) {
    if (!found) return;
    docSol_.bind(found);
    docSol_[lookupcolumns::docsol::Truck1].asText(text_);
    row_.SetRefTruck1(text_);
    docSol_[lookupcolumns::docsol::Truck2].asText(text_);
    row_.SetRefTruck2(text_);
    docSol_[lookupcolumns::docsol::Truck3].asText(text_);
    row_.SetRefTruck3(text_);
    docSol_[lookupcolumns::docsol::Cmr1].asText(text_);
    row_.SetCRMRefFile1(text_);
    docSol_[lookupcolumns::docsol::Cmr2].asText(text_);
    row_.SetCRMRefFile2(text_);
    docSol_[lookupcolumns::docsol::Cmr3].asText(text_);
    row_.SetCRMRefFile3(text_);
    row_.SetNCartoni(docSol_[lookupcolumns::docsol::Cartoni].asInteger());
    row_.SetTotArrived(docSol_[lookupcolumns::docsol::Arrivati].asInteger());
}

void RowAssembly::fillArticle(const LookupRow& found) {
    if (!found) return;
    mirvoCod_.bind(found);
    mirvoCod_[lookupcolumns::mirvocod::Bar10].asText(text_);
    row_.SetBar10(text_);
    mirvoCod_[lookupcolumns::mirvocod::Article].asText(text_);
    row_.SetArticle(text_);
    mirvoCod_[lookupcolumns::mirvocod::Description].asText(text_);
    row_.SetDescription(text_);
    mirvoCod_[lookupcolumns::mirvocod::ProdCode].asText(text_);
    row_.SetProdCode(text_);
    mirvoCod_[lookupcolumns::mirvocod::Colour].asText(text_);
    row_.SetColour(text_);
    mirvoCod_[lookupcolumns::mirvocod::SizerUnc].asText(text_);
    row_.SetSizerUnc(text_);
    // Y is read as a number, while X below is read as text.
    row_.SetY(mirvoCod_[lookupcolumns::mirvocod::Y].asInteger());
    mirvoCod_[lookupcolumns::mirvocod::SizerUnd].asText(text_);
    row_.SetSizerUnd(text_);
    row_.SetPairScrt(mirvoCod_[lookupcolumns::mirvocod::PairScrt].asInteger());
    mirvoCod_[lookupcolumns::mirvocod::X].asText(text_);
    row_.SetX(text_);
    row_.SetValuePair(mirvoCod_[lookupcolumns::mirvocod::ValuePair].asDouble());
    row_.SetGoodsVal(mirvoCod_[lookupcolumns::mirvocod::GoodsVal].asDouble());
    mirvoCod_[lookupcolumns::mirvocod::ArticleCodeSap].asText(text_);
    row_.SetArticleCodeSap(text_);
}

void RowAssembly::fillProductParcel(const LookupRow& found) {
    if (!found) return;
    prodCol_.bind(found);
    row_.SetPeso(prodCol_[lookupcolumns::prodcol::Peso].asDouble());
    row_.SetVolume(prodCol_[lookupcolumns::prodcol::Volume].asDouble());
}

// Only the field of the row's own situation is filled.
void RowAssembly::fillSituation(std::string_view filtro) {
    // The labels must match those the parcel query's union branches produce, character for
    // character; an unknown label sets nothing. With "SHIPPED" and product code "1234567890", only
    // the shipped field receives "1234567890".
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
void RowAssembly::fillOrderCustomer(const LookupRow& found) {
    if (!found) return;
    clientiDes_.bind(found);
    clientiDes_[lookupcolumns::clientides::RagSoc].asText(text_);
    row_.SetWsCustomerName(text_);
}

// The order of a parcel waiting to ship or shipped.
void RowAssembly::fillSituationOrder(const LookupRow& found, std::string_view filtro) {
    if (!found) return;
    ordini_.bind(found);
    ordini_[lookupcolumns::ordini::NumeroOrdineDep].asText(text_);
    row_.SetWsCustomerOrder(text_);
    // A waiting parcel takes the packing value and leaves here, so its shipped date and cancelled
    // flag are not set.
    if (filtro == "WAITING TO SHIP") {
        row_.SetPkl(ordini_[lookupcolumns::ordini::Packing].asInteger());
        return;
    }
    // The parcel's own date wins over the order's. Parcel 4 May and order 5 May give 4 May; a null
    // parcel date gives 5 May; if both are null the field is left unset.
    if (!parcel_.dataSpedizioneNull)
        row_.SetShippedDate(parcel_.dataSpedizione);
    else if (!ordini_[lookupcolumns::ordini::DataAcquisito].isNull())
        row_.SetShippedDate(ordini_[lookupcolumns::ordini::DataAcquisito].asDateTime());
    row_.SetCancelled(static_cast<std::int16_t>(ordini_[lookupcolumns::ordini::Annullato].asInteger()));
}

// The shipment practice (bound at its step), and its practice parcel when that was found.
void RowAssembly::fillPractice(const LookupRow& practiceParcel) {
    const bool colloFound = static_cast<bool>(practiceParcel);
    // When no practice parcel was found, paxtoColli_ may still be bound to an earlier one, so each
    // read of it below is guarded by colloFound.
    if (colloFound) paxtoColli_.bind(practiceParcel);

    paxto_[lookupcolumns::paxto::CustomerName].asText(text_);
    row_.SetShippedCustName(text_);
    paxto_[lookupcolumns::paxto::DeliveryName].asText(text_);
    row_.SetShippedDeliveryName(text_);
    paxto_[lookupcolumns::paxto::Address].asText(text_);
    row_.SetDeliveryAddress(text_);
    paxto_[lookupcolumns::paxto::PostalCode].asText(text_);
    row_.SetPostCode(text_);
    paxto_[lookupcolumns::paxto::City].asText(text_);
    row_.SetCity(text_);
    paxto_[lookupcolumns::paxto::Country].asText(text_);
    row_.SetCountry(text_);
    paxto_[lookupcolumns::paxto::Phone].asText(text_);
    row_.SetTel(text_);
    paxto_[lookupcolumns::paxto::EMail].asText(text_);
    row_.SetEMail(text_);
    row_.SetShipmentNr(paxto_[lookupcolumns::paxto::ProgNr].asInteger());
    row_.SetCod(paxto_[lookupcolumns::paxto::Cod].asDouble());
    paxto_[lookupcolumns::paxto::Name].asText(text_);
    row_.SetFileNr(text_);
    if (colloFound) {
        paxtoColli_[lookupcolumns::paxtocolli::RifOrdine].asText(text_);
        row_.SetRifOrder(text_);
    }
    // The practice's delivery date is the date of its file: a practice without a file name
    // has no file to date.
    if (!paxto_[lookupcolumns::paxto::Name].isNull()) row_.SetFileDate(paxto_[lookupcolumns::paxto::Delivery].asDateTime());

    // These columns are filled only when flagExit_ is set; otherwise they stay as the parcel step
    // cleared them.
    if (flagExit_) {
        row_.SetSpedPallet(paxto_[lookupcolumns::paxto::CrtOnPlt].asInteger());
        paxto_[lookupcolumns::paxto::Sender].asText(text_);
        row_.SetSender(text_);
        if (colloFound) {
            paxtoColli_[lookupcolumns::paxtocolli::Anomaly].asText(text_);
            row_.SetAnomaly(text_);
        }
        // Comes from the practice, not from its parcel, so it is set even when no practice parcel
        // was found.
        row_.SetAnomLastUpdate(paxto_[lookupcolumns::paxto::LastUpdate].asDateTime());
    }
}
