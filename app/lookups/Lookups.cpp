// The lookups of the row assembly: twelve statements prepared once and executed again only when
// their keys change, the depositor's shipment-practice standard and the newest practice's name.
#include "run/ReportPlimComponent.h"

#include <string_view>
#include <vector>

#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace {

// Puts a newline between lines and none after the last: {"SELECT", "  *"} gives "SELECT\n  *". The
// separator depends on the text gathered so far, so an empty first line would leave no blank line
// behind.
std::string joinLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// "SELECT * FROM <table> WHERE <key1>=:<key1> AND <key2>=:<key2>" laid out on eight lines, as the
// installation writes its two-key lookups.
std::string twoKeySelect(const char* table, const char* key1, const char* key2) {
    // The three texts are named locals because joinLines receives bare pointers into them, which
    // must stay valid until it returns. Each parameter takes its column's name, so key1
    // "CODICEDEP" gives "  CODICEDEP=:CODICEDEP"; the Cerca methods bind by those same names, and
    // a column renamed here must be renamed there too.
    const std::string t = std::string("  ") + table;
    const std::string k1 = std::string("  ") + key1 + "=:" + key1;
    const std::string k2 = std::string("  ") + key2 + "=:" + key2;
    return joinLines({"SELECT", "  *", "FROM", t.c_str(), "WHERE", k1.c_str(), "  AND", k2.c_str()});
}

// The re-execution rule: a statement still open on the result for the same keys is not executed
// again, whether or not that result held a row. bind gives the statement its new key values.
template <class Bind>
void lookup(db::Statement& statement, LookupKeys& keys, std::int64_t number,
            std::string_view text1, std::string_view text2, Bind&& bind) {
    // Zero and empty text can be real keys, so the flag, not the key values, tells whether
    // anything was executed. The open check matters as well: once closed, the statement has no
    // result left to reuse, even for equal keys. Asking for number 7 twice executes once; 7, 8, 7
    // executes three times, since only the last keys are remembered.
    if (keys.executed && statement.isOpen() && keys.number == number && keys.text1 == text1 &&
        keys.text2 == text2)
        return;
    statement.close();
    bind();
    // Lowered before executing: if execute throws, the remembered keys no longer describe the
    // bound parameters, and the next call must execute whatever its keys are.
    keys.executed = false;
    statement.execute();
    keys.executed = true;
    // Keys are recorded only after a successful execution, and the texts are copied because the
    // views belong to the caller and may not outlive this call.
    keys.number = number;
    keys.text1.assign(text1);  // assign keeps the capacity: no allocation per parcel
    keys.text2.assign(text2);
}

// A lookup that finds nothing still leaves its statement open, so being open does not mean there
// is a row; this is asked before fields are read.
bool holdsRow(const db::Statement& statement) { return statement.recordCount() > 0; }

}  // namespace

// Statements. Each is created on its first use; the text is built only then.

db::Statement& TReportPlimComponent::SQLClientiDep() {
    if (FSQLClientiDep) return *FSQLClientiDep;
    return CreateStatement(FSQLClientiDep, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM CLIENTIDEP WHERE CODICE=:CODICE");
}

db::Statement& TReportPlimComponent::SQLInDoc() {
    if (FSQLInDoc) return *FSQLInDoc;
    return CreateStatement(FSQLInDoc, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM INDOC WHERE ID=:ID");
}

db::Statement& TReportPlimComponent::SQLFornitori() {
    // Returning early matters here: the arguments of CreateStatement are evaluated before the
    // call, so without this line the text would be put together again at every use.
    if (FSQLFornitori) return *FSQLFornitori;
    return CreateStatement(FSQLFornitori, *FDBBrevan, *FTransactionBrevan,
                           twoKeySelect("FORNITORI", "CODICEDEPOSITANTE", "CODICE"));
}

db::Statement& TReportPlimComponent::SQLClientiDes() {
    if (FSQLClientiDes) return *FSQLClientiDes;
    return CreateStatement(FSQLClientiDes, *FDBBrevan, *FTransactionBrevan,
                           twoKeySelect("CLIENTIDES", "CODICEDEP", "CODICE"));
}

db::Statement& TReportPlimComponent::SQLDocSol() {
    // DOCSOL is read through the Cormel connection, and the transaction passed must be the one of
    // that same database.
    if (FSQLDocSol) return *FSQLDocSol;
    return CreateStatement(FSQLDocSol, *FDBCormel, *FTransactionCormel,
                           "SELECT * FROM DOCSOL WHERE CODICE=:CODICE");
}

db::Statement& TReportPlimComponent::SQLDettColl() {
    if (FSQLDettColl) return *FSQLDettColl;
    return CreateStatement(FSQLDettColl, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM DETTCOLL WHERE CODICEABARRE=:CODICEABARRE");
}

db::Statement& TReportPlimComponent::SQLMirvoCod() {
    if (FSQLMirvoCod) return *FSQLMirvoCod;
    return CreateStatement(FSQLMirvoCod, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM MIRVOCOD WHERE BAR10=:BAR10");
}

db::Statement& TReportPlimComponent::SQLProdCol() {
    if (FSQLProdCol) return *FSQLProdCol;
    return CreateStatement(FSQLProdCol, *FDBBrevan, *FTransactionBrevan,
                           twoKeySelect("PRODCOL", "CODICEDEPOSITANTE", "CODICEPRODCOLLO"));
}

db::Statement& TReportPlimComponent::SQLPallet() {
    if (FSQLPallet) return *FSQLPallet;
    return CreateStatement(FSQLPallet, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM PALLET WHERE CODICE=:CODICE");
}

db::Statement& TReportPlimComponent::SQLOrdini() {
    if (FSQLOrdini) return *FSQLOrdini;
    return CreateStatement(FSQLOrdini, *FDBBrevan, *FTransactionBrevan,
                           "SELECT * FROM ORDINI WHERE CODICE=:CODICE");
}

db::Statement& TReportPlimComponent::SQLPaxto() {
    // The practices live in the CRM database, so this statement and SQLPaxtoColli use its
    // connection and transaction.
    if (FSQLPaxto) return *FSQLPaxto;
    return CreateStatement(FSQLPaxto, *FDBCRM, *FTransactionCRM,
                           "SELECT * FROM PAXTO WHERE PROG_NR=:PROG_NR");
}

db::Statement& TReportPlimComponent::SQLPaxtoColli() {
    if (FSQLPaxtoColli) return *FSQLPaxtoColli;
    return CreateStatement(FSQLPaxtoColli, *FDBCRM, *FTransactionCRM,
                           twoKeySelect("PAXTO_COLLI", "ID_PRATICA", "CODICE10_MIRVO"));
}

// Lookups.

void TReportPlimComponent::CercaDettColl(const std::string& codiceABarre) {
    // The parcel's own row is read anew for every parcel, even for a repeated barcode.
    db::Statement& statement = SQLDettColl();
    // This bypasses lookup() and keeps no keys, so the previous parcel's result is closed
    // unconditionally before the new barcode is bound.
    statement.close();
    statement.param("CODICEABARRE").setText(codiceABarre);
    statement.execute();
}

void TReportPlimComponent::CercaInDoc(std::int32_t id) {
    db::Statement& statement = SQLInDoc();
    lookup(statement, FKeysInDoc, id, {}, {}, [&] { statement.param("ID").setInteger(id); });
}

void TReportPlimComponent::CercaFornitore(const std::string& codice) {
    db::Statement& statement = SQLFornitori();
    // The depositor is part of the remembered key, so the same supplier code under another
    // depositor is executed again.
    const std::string& depositante = FLogT->Depositante();
    lookup(statement, FKeysFornitori, 0, depositante, codice, [&] {
        statement.param("CODICEDEPOSITANTE").setText(depositante);
        statement.param("CODICE").setText(codice);
    });
}

// One statement serves every customer search: looking up a second code closes the first one's
// result, so the columns needed from the first must be read before.
void TReportPlimComponent::CercaClienteDes(const std::string& codice) {
    db::Statement& statement = SQLClientiDes();
    const std::string& depositante = FLogT->Depositante();
    lookup(statement, FKeysClientiDes, 0, depositante, codice, [&] {
        statement.param("CODICEDEP").setText(depositante);
        statement.param("CODICE").setText(codice);
    });
}

void TReportPlimComponent::CercaDocSol(std::int32_t codice) {
    db::Statement& statement = SQLDocSol();
    lookup(statement, FKeysDocSol, codice, {}, {},
           [&] { statement.param("CODICE").setInteger(codice); });
}

void TReportPlimComponent::CercaMirvoCod(const std::string& prodCollo) {
    db::Statement& statement = SQLMirvoCod();
    lookup(statement, FKeysMirvoCod, 0, prodCollo, {},
           [&] { statement.param("BAR10").setText(prodCollo); });
}

void TReportPlimComponent::CercaPallet(std::int32_t codice) {
    db::Statement& statement = SQLPallet();
    lookup(statement, FKeysPallet, codice, {}, {},
           [&] { statement.param("CODICE").setInteger(codice); });
}

void TReportPlimComponent::CercaProdCol(const std::string& prodCollo) {
    db::Statement& statement = SQLProdCol();
    const std::string& depositante = FLogT->Depositante();
    lookup(statement, FKeysProdCol, 0, depositante, prodCollo, [&] {
        statement.param("CODICEDEPOSITANTE").setText(depositante);
        statement.param("CODICEPRODCOLLO").setText(prodCollo);
    });
}

// Asking again for the order just found costs no execution, while another code replaces the row.
void TReportPlimComponent::CercaOrdine(std::int32_t codice) {
    db::Statement& statement = SQLOrdini();
    lookup(statement, FKeysOrdini, codice, {}, {},
           [&] { statement.param("CODICE").setInteger(codice); });
}

// True means the practice exists, not that the parcel is in it: the caller still has to check
// SQLPaxtoColli for a row. On false the second lookup is not made, so SQLPaxtoColli may still
// stand on the row of an earlier practice and must not be read.
bool TReportPlimComponent::CercaPaxto(std::int32_t progNr, const std::string& codiceCollo) {
    CercaPaxtoPratica(progNr);
    if (!holdsRow(SQLPaxto())) return false;
    // The two tables are linked by the practice's ID, not by the number searched: if PROG_NR 50
    // finds a row with ID 812, the parcel is looked up under 812.
    CercaPaxtoCollo(SQLPaxto().field("ID").asInteger(), codiceCollo);
    return true;
}

void TReportPlimComponent::CercaPaxtoPratica(std::int32_t progNr) {
    db::Statement& paxto = SQLPaxto();
    lookup(paxto, FKeysPaxto, progNr, {}, {}, [&] { paxto.param("PROG_NR").setInteger(progNr); });
}

void TReportPlimComponent::CercaPaxtoCollo(std::int32_t idPratica, const std::string& codiceCollo) {
    db::Statement& colli = SQLPaxtoColli();
    // The practice goes in as the number and the parcel code as the text, so a change in either
    // one executes again.
    lookup(colli, FKeysPaxtoColli, idPratica, codiceCollo, {}, [&] {
        colli.param("ID_PRATICA").setInteger(idPratica);
        colli.param("CODICE10_MIRVO").setText(codiceCollo);
    });
}

void TReportPlimComponent::LeggiStandardPaxto() {
    db::Statement& statement = SQLClientiDep();
    statement.close();
    statement.param("CODICE").setText(FLogT->Depositante());
    statement.execute();

    // Cleared first, so that a depositor without a row ends with false instead of the value of an
    // earlier call.
    FFlagExit = false;
    if (!holdsRow(statement)) return;
    const std::string standard = statement.field("STANDARDPAXTO").asText();
    const std::int32_t controlliExit = statement.field("ABILITA_CONTROLLI_EXIT").asInteger();
    // "post2020" is enough by itself; "pre2020" also needs a count above zero, so 1 gives true and
    // 0 gives false. The comparison is exact: any other text, even one differing only in case,
    // gives false.
    FFlagExit = standard == "post2020" || (standard == "pre2020" && controlliExit > 0);
}

std::string TReportPlimComponent::UltimoNomePaxto() {
    // Once per run: a statement of its own, released at the end of the call.
    db::Statement statement(*FDBCRM, *FTransactionCRM);
    // IS DISTINCT FROM treats NULL as a different value, so practices without a status are kept; a
    // plain <> would drop them. Newest means the highest ID, which the descending order puts
    // first.
    statement.setSql(std::vector<std::string>{
        "SELECT FIRST 1", "  PAXTO_NAME", "FROM", "  PAXTO", "WHERE",
        "  STATUS_ELIMINAZ IS DISTINCT FROM 'ELIMINATA'", "ORDER BY", "  ID DESC"});
    statement.execute();
    // The name is copied out before the statement closes; with no practice left after the filter
    // the result is an empty string.
    std::string name = holdsRow(statement) ? statement.field(0u).asText() : std::string();
    statement.close();
    return name;
}
