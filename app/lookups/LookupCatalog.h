#pragma once
// The lookups of the row assembly, defined once: for each, the database and table it reads, its
// key columns and the columns the assembly and the lookup plan read of its row. The single-key
// statement, the window's request (the block names exactly these columns, in this order) and the
// fast-path policy's reading of the schema all come from this table. Adding a lookup is one entry
// here, with its columns' positions, plus the assembly's use of its values.

#include <array>
#include <cstddef>
#include <span>

// The lookups of the assembly, in the order of the table below.
enum class LookupId {
    DettColl, Pallet, InDoc, Fornitori, ClientiDes, DocSol, MirvoCod, ProdCol, Ordini, Paxto,
    PaxtoColli
};
inline constexpr std::size_t kLookupCount = 11;

// The run's three warehouse databases.
enum class Archive { Brevan, Cormel, Crm };

enum class KeyKind {
    Integer,    // bound as a whole number (the key's decimal text in the window)
    Text,       // bound as text
    Depositor,  // text: always the run's depositor
};

struct LookupKey {
    const char* column = nullptr;  // null: no such key
    KeyKind kind = KeyKind::Text;
};

struct LookupDefinition {
    LookupId id;
    Archive archive;
    const char* table;
    std::array<LookupKey, 2> keys;
    // Executed again for every row asked, even for the same key (the parcel's own row); the
    // others only for a new key while their last result is open.
    bool alwaysExecuted;
    std::span<const char* const> columns;
    std::size_t keyCount() const noexcept { return keys[1].column != nullptr ? 2 : 1; }
};

// The columns read of each table; their positions in the lists are named beside them.
namespace lookupcolumns {

namespace dettcoll {
enum Column : unsigned {
    CodiceABarre, CodiceABarreDep, ProdCollo, RiferimentoSpedizione1, Pallet,
    CodiceDocumentoIngresso, CodiceOrdineImpegno, Sospeso, StatusAppartaggio, DataSpedizione
};
inline constexpr const char* kColumns[] = {
    "CODICEABARRE", "CODICEABARREDEP", "PRODCOLLO", "RIFERMENTOSPEDIZIONE1", "PALLET",
    "CODICEDOCUMENTOINGRESSO", "CODICEORDINEIMPEGNO", "SOSPESO", "STATUSAPPARTAGGIO",
    "DATASPEDIZIONE"};
}  // namespace dettcoll

namespace pallet {
enum Column : unsigned { SegnaPallet, Posizione };
inline constexpr const char* kColumns[] = {"SEGNAPALLET", "POSIZIONE"};
}  // namespace pallet

namespace indoc {
enum Column : unsigned {
    NumeroDoc, DataArrivoMerce, DataCreazione, DataDoc, Causale, DataOrdine, NumeroOrdine,
    Fornitore, Cliente, RifDocSol
};
inline constexpr const char* kColumns[] = {
    "NUMERODOC", "DATAARRIVOMERCE", "DATACREAZIONEDOCENTRATA", "DATADOC", "CAUSALE",
    "DATAORDINEPROVENIENZA", "NUMEROORDINEPROVENIENZA", "CODICEFORNITOREPROVENIENZA",
    "CODICECLIENTEPROVENIENZA", "RIFDOCSOL"};
}  // namespace indoc

namespace fornitori {
enum Column : unsigned { RagioneSociale };
inline constexpr const char* kColumns[] = {"RAGIONESOCIALE"};
}  // namespace fornitori

namespace clientides {
enum Column : unsigned { RagSoc };
inline constexpr const char* kColumns[] = {"RAGSOC"};
}  // namespace clientides

namespace docsol {
enum Column : unsigned { Truck1, Truck2, Truck3, Cmr1, Cmr2, Cmr3, Cartoni, Arrivati };
inline constexpr const char* kColumns[] = {
    "REF_TRUCK1", "REF_TRUCK2", "REF_TRUCK3", "CMR_REF_FILE_1", "CMR_REF_FILE_2",
    "CMR_REF_FILE_3", "NUMEROCARTONI", "NUMEROCARTONIARRIVATI"};
}  // namespace docsol

namespace mirvocod {
enum Column : unsigned {
    Bar10, Article, Description, ProdCode, Colour, SizerUnc, Y, SizerUnd, PairScrt, X, ValuePair,
    GoodsVal, ArticleCodeSap
};
inline constexpr const char* kColumns[] = {
    "BAR10", "ARTICLE", "DESCRIPTION", "PRODCODE", "COLOUR", "SIZERUNC", "Y", "SIZERUND",
    "PAIRSCRT", "X", "VALUEPAIR", "GOODSVAL", "ARTICLE_CODE_SAP"};
}  // namespace mirvocod

namespace prodcol {
enum Column : unsigned { Peso, Volume };
inline constexpr const char* kColumns[] = {"PESO", "VOLUMEMCB"};
}  // namespace prodcol

namespace ordini {
enum Column : unsigned { ClienteDestinatario, NumeroOrdineDep, Packing, Annullato, DataAcquisito };
inline constexpr const char* kColumns[] = {"CLIENTEDESTINATARIO", "NUMEROORDINEDEP",
                                          "PACKINGCOLLEGATO", "ANNULLATO", "DATAACQUISITOFERRUX"};
}  // namespace ordini

namespace paxto {
enum Column : unsigned {
    Id, CustomerName, DeliveryName, Address, PostalCode, City, Country, Phone, EMail, ProgNr, Cod,
    Name, Delivery, CrtOnPlt, Sender, LastUpdate
};
inline constexpr const char* kColumns[] = {
    "ID", "CUSTOMER_NAME", "NAME_OF_DELIVERY_ADDRESS", "ADDRESS", "POSTAL_CODE", "CITY",
    "COUNTRY", "PHONE", "E_MAIL", "PROG_NR", "COD", "PAXTO_NAME", "DELIVERY_TO_KALMORA",
    "CRT_ON_PLT", "SENDER", "LAST_UPDATE"};
}  // namespace paxto

namespace paxtocolli {
enum Column : unsigned { RifOrdine, Anomaly };
inline constexpr const char* kColumns[] = {"RIFORDINE_MIRVO", "ANOMALY_OR_OK"};
}  // namespace paxtocolli

}  // namespace lookupcolumns

inline constexpr std::array<LookupDefinition, kLookupCount> kLookupDefinitions{{
    {LookupId::DettColl, Archive::Brevan, "DETTCOLL", {{{"CODICEABARRE", KeyKind::Text}, {}}},
     true, lookupcolumns::dettcoll::kColumns},
    {LookupId::Pallet, Archive::Brevan, "PALLET", {{{"CODICE", KeyKind::Integer}, {}}}, false,
     lookupcolumns::pallet::kColumns},
    {LookupId::InDoc, Archive::Brevan, "INDOC", {{{"ID", KeyKind::Integer}, {}}}, false,
     lookupcolumns::indoc::kColumns},
    {LookupId::Fornitori, Archive::Brevan, "FORNITORI",
     {{{"CODICEDEPOSITANTE", KeyKind::Depositor}, {"CODICE", KeyKind::Text}}}, false,
     lookupcolumns::fornitori::kColumns},
    {LookupId::ClientiDes, Archive::Brevan, "CLIENTIDES",
     {{{"CODICEDEP", KeyKind::Depositor}, {"CODICE", KeyKind::Text}}}, false,
     lookupcolumns::clientides::kColumns},
    {LookupId::DocSol, Archive::Cormel, "DOCSOL", {{{"CODICE", KeyKind::Integer}, {}}}, false,
     lookupcolumns::docsol::kColumns},
    {LookupId::MirvoCod, Archive::Brevan, "MIRVOCOD", {{{"BAR10", KeyKind::Text}, {}}}, false,
     lookupcolumns::mirvocod::kColumns},
    {LookupId::ProdCol, Archive::Brevan, "PRODCOL",
     {{{"CODICEDEPOSITANTE", KeyKind::Depositor}, {"CODICEPRODCOLLO", KeyKind::Text}}}, false,
     lookupcolumns::prodcol::kColumns},
    {LookupId::Ordini, Archive::Brevan, "ORDINI", {{{"CODICE", KeyKind::Integer}, {}}}, false,
     lookupcolumns::ordini::kColumns},
    {LookupId::Paxto, Archive::Crm, "PAXTO", {{{"PROG_NR", KeyKind::Integer}, {}}}, false,
     lookupcolumns::paxto::kColumns},
    {LookupId::PaxtoColli, Archive::Crm, "PAXTO_COLLI",
     {{{"ID_PRATICA", KeyKind::Integer}, {"CODICE10_MIRVO", KeyKind::Text}}}, false,
     lookupcolumns::paxtocolli::kColumns},
}};

constexpr const LookupDefinition& Definition(LookupId id) {
    return kLookupDefinitions[static_cast<std::size_t>(id)];
}

// Each entry sits at its id's place.
static_assert([] {
    for (std::size_t i = 0; i < kLookupCount; ++i)
        if (static_cast<std::size_t>(kLookupDefinitions[i].id) != i) return false;
    return true;
}());
