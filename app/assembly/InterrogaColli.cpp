// The parcel query and the step that configures it from TABX and opens it.
#include "assembly/InterrogaColli.h"

#include "records/LogReportPlimData.h"
#include "NRVTabX.h"
#include "run/ReportPlimComponent.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"
#include "platform/Text.h"

namespace {

// The head branch never matches the join (CODICECOLLO is never NULL there); it only gives the
// union a first member, so that every situation branch can be appended as "UNION ...".
const char* const kHeadBranch =
    "  SELECT CODICECOLLO, CAST(NULL AS VARCHAR(15)) AS FILTRO FROM DETTCOLL\n"
    "  WHERE CODICECOLLO IS NULL\n";

// Parcels in stock and free of any order.
#define IN_STOCK                          \
    "    CODICEORDINEIMPEGNO IS NULL\n"   \
    "    AND ENTRATO = 1\n"               \
    "    AND (USCITO IS NULL OR USCITO = 0)\n"

// Only this branch is limited to the run's depositor: the other situations list the parcels of
// every depositor, as this report always has. A depositor condition there would drop lines its
// receiver gets today, and the next run would differ from every stored run.
// The depositor is bound, never pasted: a code is free text and may hold a quote.
const char* const kSellableBranch =
    "  SELECT CODICECOLLO, 'SELLABLE' AS FILTRO FROM DETTCOLL\n"
    "  WHERE\n"
    "    DEPOSITANTE = :DEPOSITANTE\n"
    "    AND " IN_STOCK
    "    AND COALESCE(SOSPESO, 0) = 0\n"
    "    AND PRODCOLLO IS DISTINCT FROM '9999999999'\n"
    "    AND STATUS IS DISTINCT FROM 'RS'\n";

const char* const kUnsellableBranch =
    "  SELECT CODICECOLLO, 'UNSELLABLE' AS FILTRO FROM DETTCOLL\n"
    "  WHERE\n"
    IN_STOCK
    "    AND COALESCE(SOSPESO, 0) = 1\n"
    "    AND PRODCOLLO IS DISTINCT FROM '9999999999'\n"
    "    AND STATUS IS DISTINCT FROM 'RS'\n";

const char* const kRSStockBranch =
    "  SELECT CODICECOLLO, 'RS A STOCK' AS FILTRO FROM DETTCOLL\n"
    "  WHERE\n"
    IN_STOCK
    "    AND STATUS = 'RS'\n";

const char* const kUnidentifiedBranch =
    "  SELECT CODICECOLLO, 'UNIDENTIFIED' AS FILTRO FROM DETTCOLL\n"
    "  WHERE\n"
    IN_STOCK
    "    AND PRODCOLLO = '9999999999'\n";

// An order code without its ORDINI row counts as not yet acquired.
const char* const kWaitingToShipBranch =
    "  SELECT D.CODICECOLLO, 'WAITING TO SHIP' AS FILTRO\n"
    "  FROM DETTCOLL D LEFT JOIN ORDINI O ON D.CODICEORDINEIMPEGNO = O.CODICE\n"
    "  WHERE\n"
    "    D.CODICEORDINEIMPEGNO IS NOT NULL\n"
    "    AND D.ENTRATO = 1\n"
    "    AND D.DATASPEDIZIONE IS NULL\n"
    "    AND O.DATAACQUISITOFERRUX IS NULL\n";

const char* const kShippedBranch =
    "  SELECT D.CODICECOLLO, 'SHIPPED' AS FILTRO\n"
    "  FROM DETTCOLL D LEFT JOIN ORDINI O ON D.CODICEORDINEIMPEGNO = O.CODICE\n"
    "  WHERE\n"
    "    D.CODICEORDINEIMPEGNO IS NOT NULL\n"
    "    AND (D.DATASPEDIZIONE IS NOT NULL OR O.DATAACQUISITOFERRUX IS NOT NULL)\n";

#undef IN_STOCK

}  // namespace

TInterrogaColli::TInterrogaColli() = default;
TInterrogaColli::~TInterrogaColli() = default;

void TInterrogaColli::SetDepositante(std::string_view value) {
    FDepositante = platform::truncateUtf16(value, 10);
}

void TInterrogaColli::CheckCondizioni() const {
    if (FDepositante.empty())
        throw platform::Exception("\"Depositante\" non settato nella finestra di export");
    if (!FFiltriMirvo)
        throw platform::Exception(
            "Check \"Filtri per export Mirvo\" non settato nella finestra di export");
    if (!(FSellable || FUnsellable || FRSStock || FUnidentified || FWaitingToShip || FShipped))
        throw platform::Exception("Nessun filtro per export Mirvo settato nella finestra di export");
}

std::string TInterrogaColli::SelectionSql() const {
    // The labels are constants of different lengths in the union; the outer select trims them.
    std::string sql =
        "SELECT\n"
        "  TRIM(A.FILTRO) AS FILTRO,\n"
        "  B.CODICEABARRE,\n"
        "  C.NUMERODOC,\n"
        "  C.DATADOC\n"
        "FROM (\n";
    sql += kHeadBranch;
    const struct {
        bool on;
        const char* branch;
    } branches[] = {
        {FSellable, kSellableBranch},         {FUnsellable, kUnsellableBranch},
        {FRSStock, kRSStockBranch},           {FUnidentified, kUnidentifiedBranch},
        {FWaitingToShip, kWaitingToShipBranch}, {FShipped, kShippedBranch},
    };
    // A plain UNION: a parcel in two situations gives two rows, a repeated pair only one.
    for (const auto& b : branches) {
        if (!b.on) continue;
        sql += "  UNION\n";
        sql += b.branch;
    }
    sql +=
        ") A\n"
        "INNER JOIN DETTCOLL B ON B.CODICECOLLO = A.CODICECOLLO\n"
        "LEFT JOIN INDOC C ON B.CODICEDOCUMENTOINGRESSO = C.ID\n"
        "ORDER BY C.NUMERODOC, C.DATADOC, B.CODICEABARRE";
    return sql;
}

void TInterrogaColli::Open() {
    if (FDatabase == nullptr) throw db::EIBClientError("Database not assigned");
    if (FTransaction == nullptr) throw db::EIBClientError("Transaction not assigned");

    // The statement is bound to the connection and transaction it was made with.
    if (FIBSQL && (&FIBSQL->connection() != FDatabase || &FIBSQL->transaction() != FTransaction))
        FIBSQL.reset();
    if (!FIBSQL) FIBSQL = std::make_unique<db::Statement>(*FDatabase, *FTransaction);

    FIBSQL->close();
    std::string sql = SelectionSql();
    if (sql != FIBSQL->sql()) FIBSQL->setSql(std::move(sql));
    if (FSellable) FIBSQL->param("DEPOSITANTE").setText(FDepositante);
    FIBSQL->execute();
}

bool TInterrogaColli::Eof() const { return !FIBSQL || FIBSQL->eof(); }

void TInterrogaColli::Next() {
    if (FIBSQL) FIBSQL->next();
}

void TInterrogaColli::Close() {
    if (FIBSQL) FIBSQL->close();
}

std::string TInterrogaColli::Filtro() const {
    return FIBSQL ? FIBSQL->field("FILTRO").asText() : std::string();
}

std::string TInterrogaColli::CodiceABarre() const {
    return FIBSQL ? FIBSQL->field("CODICEABARRE").asText() : std::string();
}

std::string TInterrogaColli::NumeroDoc() const {
    return FIBSQL ? FIBSQL->field("NUMERODOC").asText() : std::string();
}

double TInterrogaColli::DataDoc() const {
    return FIBSQL ? FIBSQL->field("DATADOC").asDateTime() : 0.0;
}

void LeggiFiltri(TNRVTabX& tabX, TInterrogaColli& query) {
    const auto on = [&tabX](const char* name) { return tabX.GetParametroTesto(name, 0) == "1"; };
    query.SetFiltriMirvo(on("ExpColliFiltriMirvo"));
    query.SetSellable(on("ExpColliSellable"));
    query.SetUnsellable(on("ExpColliUnsellable"));
    query.SetRSStock(on("ExpColliRSStock"));
    query.SetUnidentified(on("ExpColliUnidentified"));
    query.SetWaitingToShip(on("ExpColliWaitingToShip"));
    query.SetShipped(on("ExpColliShipped"));
}

void TReportPlimComponent::ApriInterrogaColli() {
    // One batch: the seven switches are read from one snapshot of TABX.
    FNRVTabX->BeginUpdate();

    if (FInterrogaColli != nullptr) FOwned.release(FInterrogaColli);
    FInterrogaColli = FOwned.create<TInterrogaColli>();
    FInterrogaColli->SetDatabase(FDBBrevan);
    FInterrogaColli->SetTransaction(FTransactionBrevan);
    FInterrogaColli->SetDepositante(FLogT->Depositante());

    LeggiFiltri(*FNRVTabX, *FInterrogaColli);
    FInterrogaColli->CheckCondizioni();
    FInterrogaColli->Open();

    // Skipped on failure: the batch then ends when FNRVTabX is released.
    FNRVTabX->EndUpdate();
}
