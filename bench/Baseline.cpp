// reportplim-bench-baseline: the set-based limit of "enrich, store and read back every parcel"
// on one installation, for the benchmark to compare the program with.
//
//   reportplim-bench-baseline setup DIR
//       Copies DOCSOL (Cormel) and PAXTO, PAXTO_COLLI (CRM) of the installation in DIR into its
//       Brevan database, so that one statement can join everything. Not timed.
//   reportplim-bench-baseline run DIR OUTFILE [BREVAN]
//       In one attachment to Brevan (DIR/data/brevan.fdb embedded, or the connection string
//       BREVAN, e.g. through a server): one INSERT INTO LOGREPORTPLIMR ... SELECT over the same
//       selection as the program's parcel query, left-joined with the same lookup tables, filling
//       the same columns (situation and practice rules simplified); commit; then the run's rows
//       read back ordered by NRIGA and written to OUTFILE, one line per row. Prints the rows.
//
// The timed part talks to the client library directly, so that it measures the database and
// not our access layer. Credentials from ISC_USER / ISC_PASSWORD. Through a server it asks for
// wire compression as the program does by default; BASELINE_WIRE_COMPRESSION=0 does not.

#include <firebird/Interface.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "assembly/InterrogaColli.h"
#include "records/LogReportPlimData.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/Errors.h"

namespace {

using namespace Firebird;

// Copies every row of a table from one database into the same-named table of another.
void copyTable(db::Connection& from, db::Connection& to, const std::string& table,
               const std::string& ddl) {
    // Two transactions are used because the rows pass through this program: one reads the source,
    // the other writes the target. The target's is committed twice, once for the table and once
    // for the rows.
    db::Transaction tf(from), tt(to);
    tf.start();
    tt.start();
    {
        db::Statement create(to, tt);
        // The DDL has no parameters, so its text is not searched for any.
        create.setParamCheck(false);
        create.setSql(ddl);
        create.execute();
    }
    // Firebird makes a new table usable by other statements only after the commit, so the INSERT
    // below could not be prepared in the transaction that created it.
    tt.commit();
    tt.start();
    db::Statement select(from, tf);
    select.setSql("SELECT * FROM " + table);
    // The number of fields is read before execution, so the INSERT is built and prepared once and
    // reused for each row.
    const unsigned n = select.fieldCount();
    std::string insert = "INSERT INTO " + table + " VALUES (";
    // For three fields the text becomes "VALUES (:P0, :P1, :P2)". No column names are listed, so
    // the DDL must declare the same columns in the same order as the source table.
    for (unsigned i = 0; i < n; ++i) insert += i ? ", :P" + std::to_string(i) : ":P0";
    insert += ")";
    db::Statement put(to, tt);
    put.setSql(insert);
    for (select.execute(); !select.eof(); select.next()) {
        for (unsigned i = 0; i < n; ++i) {
            db::Param& p = put.param("P" + std::to_string(i));
            const db::Column c = select.field(i);
            // The parameters keep their values between executions, so a NULL has to be set
            // explicitly or the previous row's value could be inserted.
            if (c.isNull()) {
                p.clear();
                continue;
            }
            // Text keeps every type's value exactly enough for the copy; dates go as numbers.
            const std::string name = c.name();
            // The choice goes by the full column name, so COD is copied as a double while CODICE
            // goes as text, which the server converts to the type of the target column.
            if (name == "DELIVERY_TO_KALMORA") p.setDate(c.asDateTime());
            else if (name == "LAST_UPDATE") p.setTimestamp(c.asDateTime());
            else if (name == "COD") p.setDouble(c.asDouble());
            else p.setText(c.asText());
        }
        put.execute();
    }
    // The rows become permanent in the target together. The source was only read, so its
    // transaction is simply rolled back.
    tt.commit();
    tf.rollback();
}

// Meant for an installation that has not been prepared yet, because CREATE TABLE fails when the
// table is already there. The three databases are opened by file path under DIR/data.
void setup(const std::string& dir) {
    const db::Credentials credentials = db::Credentials::fromEnvironment();
    db::Connection brevan, cormel, crm;
    brevan.open(dir + "/data/brevan.fdb", credentials);
    cormel.open(dir + "/data/cormel.fdb", credentials);
    crm.open(dir + "/data/crm.fdb", credentials);
    // The column order in this and the next two definitions is part of the contract with
    // copyTable, which fills the columns by position.
    copyTable(cormel, brevan, "DOCSOL",
              "CREATE TABLE DOCSOL (CODICE INTEGER NOT NULL PRIMARY KEY, REF_TRUCK1 VARCHAR(30), "
              "REF_TRUCK2 VARCHAR(30), REF_TRUCK3 VARCHAR(30), CMR_REF_FILE_1 VARCHAR(30), "
              "CMR_REF_FILE_2 VARCHAR(30), CMR_REF_FILE_3 VARCHAR(30), NUMEROCARTONI INTEGER, "
              "NUMEROCARTONIARRIVATI INTEGER)");
    copyTable(crm, brevan, "PAXTO",
              "CREATE TABLE PAXTO (ID INTEGER NOT NULL PRIMARY KEY, PROG_NR INTEGER, "
              "PAXTO_NAME VARCHAR(30), STATUS_ELIMINAZ VARCHAR(20), CUSTOMER_NAME VARCHAR(80), "
              "NAME_OF_DELIVERY_ADDRESS VARCHAR(80), ADDRESS VARCHAR(80), POSTAL_CODE VARCHAR(15), "
              "CITY VARCHAR(80), COUNTRY VARCHAR(80), PHONE VARCHAR(150), E_MAIL VARCHAR(150), "
              "SENDER VARCHAR(80), CRT_ON_PLT INTEGER, COD DOUBLE PRECISION, "
              "DELIVERY_TO_KALMORA DATE, LAST_UPDATE TIMESTAMP)");
    copyTable(crm, brevan, "PAXTO_COLLI",
              "CREATE TABLE PAXTO_COLLI (ID INTEGER NOT NULL PRIMARY KEY, ID_PRATICA INTEGER, "
              "CODICE10_MIRVO VARCHAR(40), RIFORDINE_MIRVO VARCHAR(30), ANOMALY_OR_OK VARCHAR(80))");
    // The indexes are made after the rows are in, so each is built once over the full table. They
    // match the joins in insertSelect: PAXTO by PROG_NR, and PAXTO_COLLI by practice and product
    // code.
    db::Transaction t(brevan);
    t.start();
    for (const char* ddl : {"CREATE INDEX PAXTO_PROG_NR ON PAXTO (PROG_NR)",
                            "CREATE INDEX PAXTO_COLLI_KEY ON PAXTO_COLLI (ID_PRATICA, CODICE10_MIRVO)"}) {
        db::Statement s(brevan, t);
        s.setParamCheck(false);
        s.setSql(std::string(ddl));
        s.execute();
    }
    t.commit();
}

// Makes an SQL string literal by doubling each apostrophe: L'Aquila becomes 'L''Aquila'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The INSERT ... SELECT: the program's selection (same text) joined with every lookup table.
// lastPaxtoName: the newest practice's name, read once per run as the program does.
std::string insertSelect(const std::string& depositor, int runId, const std::string& lastPaxtoName) {
    // All six situations are switched on, so the selection covers parcels in each of them. The
    // query object only supplies its text here and is never connected.
    TInterrogaColli query;
    query.SetSellable(true);
    query.SetUnsellable(true);
    query.SetRSStock(true);
    query.SetUnidentified(true);
    query.SetWaitingToShip(true);
    query.SetShipped(true);
    std::string selection = query.SelectionSql();
    const std::string dep = quoted(depositor);
    // The depositor is written in as a literal, because the finished statement is executed without
    // parameters. The 12 is the length of ":DEPOSITANTE" with its colon, and the loop goes on
    // until no occurrence is left.
    for (auto at = selection.find(":DEPOSITANTE"); at != std::string::npos;
         at = selection.find(":DEPOSITANTE"))
        selection.replace(at, 12, dep);
    // The selection ends "FROM (...) A INNER JOIN DETTCOLL B ... LEFT JOIN INDOC C ... ORDER BY".
    const auto from = selection.find("FROM (");
    // The cut depends on the exact words "FROM (" and "ORDER BY" in the selection, so a change to
    // the query's text has to keep both, with "ORDER BY" found first at the outer sort.
    const auto order = selection.find("ORDER BY");
    // The selection is taken apart here: its joins become the body of the inner SELECT, and its
    // sort keys move into the ROW_NUMBER window that gives NRIGA.
    const std::string joins = selection.substr(from, order - from);
    // The 9 skips the eight characters of "ORDER BY" and the one that follows, which leaves only
    // the sort keys.
    const std::string orderBy = selection.substr(order + 9);

    // Fills a column only for parcels of one situation. For SELLABLE it gives CASE WHEN K.FILTRO =
    // 'SELLABLE' THEN B.PRODCOLLO END, and with no ELSE the other situations get NULL.
    auto situation = [](const char* label, const char* value) {
        return std::string("CASE WHEN K.FILTRO = '") + label + "' THEN " + value + " END";
    };
    // Maps each history column to the SQL expression that fills it. The values are pasted into the
    // statement as they are, so literals must already be quoted, and the prefixes must match the
    // table aliases in the joins at the end of this function.
    const std::map<std::string, std::string> source{
        {"LOGREPORTPLIMT_ID", std::to_string(runId)},
        {"NRIGA", "K.NRIGA"},
        {"NR_DOCUMENTO", "C.NUMERODOC"},
        {"DATA_ARRIVO", "COALESCE(C.DATAARRIVOMERCE, CAST(C.DATACREAZIONEDOCENTRATA AS DATE))"},
        {"CAUSALE",
         "CASE WHEN C.ID IS NULL THEN NULL ELSE CASE C.CAUSALE WHEN 'Ordine annullato D' THEN 'D' "
         "WHEN 'Rientro merce da Cliente C' THEN 'C' WHEN 'Arrivo da giacenza G' THEN 'G' "
         "WHEN 'Ricondizionamento merce R' THEN 'R' WHEN 'Trasferimento fra magazzini TM' "
         "THEN 'TM' WHEN 'Merce non identificata N' THEN 'N' WHEN "
         "'Trasferimento fra mag. prot. TM_P' THEN 'TM_P' ELSE 'F' END END"},
        {"RAG_SOC_FORNITORE", "F.RAGIONESOCIALE"},
        {"RAG_SOC_CLIENTE", "CP.RAGSOC"},
        {"REF_TRUCK_1", "S.REF_TRUCK1"},
        {"REF_TRUCK_2", "S.REF_TRUCK2"},
        {"REF_TRUCK_3", "S.REF_TRUCK3"},
        {"CRM_REF_FILE_1", "S.CMR_REF_FILE_1"},
        {"CRM_REF_FILE_2", "S.CMR_REF_FILE_2"},
        {"CRM_REF_FILE_3", "S.CMR_REF_FILE_3"},
        {"N_CARTONI", "S.NUMEROCARTONI"},
        {"TOT_ARRIVED", "S.NUMEROCARTONIARRIVATI"},
        {"CODICE_A_BARRE", "B.CODICEABARRE"},
        {"BAR_10", "M.BAR10"},
        {"ARTICLE", "M.ARTICLE"},
        {"DESCRIPTION", "M.DESCRIPTION"},
        {"PROD_CODE", "M.PRODCODE"},
        {"COLOUR", "M.COLOUR"},
        {"SIZER_UNC", "M.SIZERUNC"},
        {"Y", "M.Y"},
        {"SIZER_UND", "M.SIZERUND"},
        {"PAIR_SCRT", "M.PAIRSCRT"},
        {"X", "M.X"},
        {"VALUE_PAIR", "M.VALUEPAIR"},
        {"GOODS_VAL", "M.GOODSVAL"},
        {"COD_FOR_PROV", "C.CODICEFORNITOREPROVENIENZA"},
        {"COD_CLI_PROV", "C.CODICECLIENTEPROVENIENZA"},
        {"DATA_ORD_PROV", "C.DATAORDINEPROVENIENZA"},
        {"NUM_ORD_PROV", "C.NUMEROORDINEPROVENIENZA"},
        {"PALLET", "B.PALLET"},
        {"SOSPESO", "B.SOSPESO"},
        {"APPARTAGGIO", "B.STATUSAPPARTAGGIO"},
        {"SEGNAPALLET", "PA.SEGNAPALLET"},
        {"POSIZIONE", "PA.POSIZIONE"},
        {"CODICE_A_BARRE_DEP", "B.CODICEABARREDEP"},
        {"LAST_UPDATE", "LOCALTIMESTAMP"},
        {"LAST_SF_CHARGED", lastPaxtoName.empty() ? std::string("NULL") : quoted(lastPaxtoName)},
        {"SELLABLE", situation("SELLABLE", "B.PRODCOLLO")},
        {"UNSELLABLE", situation("UNSELLABLE", "B.PRODCOLLO")},
        {"RS_A_STOCK", situation("RS A STOCK", "B.PRODCOLLO")},
        {"ORDER_RS", situation("RS A STOCK", "B.RIFERMENTOSPEDIZIONE1")},
        {"UNIDENTIFIED", situation("UNIDENTIFIED", "B.PRODCOLLO")},
        {"WAITING_TO_SHIP", situation("WAITING TO SHIP", "B.PRODCOLLO")},
        {"WS_CUSTOMER_NAME", situation("WAITING TO SHIP", "CW.RAGSOC")},
        {"WS_CUSTOMER_ORDER", "O.NUMEROORDINEDEP"},
        {"SHIPPED", situation("SHIPPED", "B.PRODCOLLO")},
        {"SHIPPED_CUST_NAME", "X.CUSTOMER_NAME"},
        {"SHIPPED_DELIVERY_NAME", "X.NAME_OF_DELIVERY_ADDRESS"},
        {"DELIVERY_ADDRESS", "X.ADDRESS"},
        {"POST_CODE", "X.POSTAL_CODE"},
        {"CITY", "X.CITY"},
        {"COUNTRY", "X.COUNTRY"},
        {"TEL", "X.PHONE"},
        {"EMAIL", "X.E_MAIL"},
        {"SHIPMENT_NR", "X.PROG_NR"},
        {"RIF_ORDER", "XC.RIFORDINE_MIRVO"},
        {"COD", "X.COD"},
        {"SHIPPED_DATE", situation("SHIPPED", "COALESCE(B.DATASPEDIZIONE, "
                                              "CAST(O.DATAACQUISITOFERRUX AS DATE))")},
        {"PKL", situation("WAITING TO SHIP", "O.PACKINGCOLLEGATO")},
        {"FILE_NR", "X.PAXTO_NAME"},
        {"FILE_DATE", "CASE WHEN X.PAXTO_NAME IS NOT NULL THEN X.DELIVERY_TO_KALMORA END"},
        {"CANCELLED", situation("SHIPPED", "O.ANNULLATO")},
        {"SPEDPALLET", "X.CRT_ON_PLT"},
        {"SENDER", "X.SENDER"},
        {"ANOMALY", "XC.ANOMALY_OR_OK"},
        {"ANOM_LASTUPDATE", "X.LAST_UPDATE"},
        {"ARTICLE_CODE_SAP", "M.ARTICLE_CODE_SAP"},
        {"PESO", "P.PESO"},
        {"VOLUME", "P.VOLUMEMCB"},
        {"DATA_DOCUMENTO", "C.DATADOC"},
    };
    // The two lists grow together, one entry to each per column, so that names and expressions
    // stay paired by position. Their order comes from Columns(), not from the map.
    std::string columns, values;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        const auto found = source.find(column.column);
        if (found == source.end()) continue;  // never filled: stays NULL
        // The separator is added only when something precedes it, so skipped columns, even at the
        // start, leave no stray comma.
        if (!columns.empty()) {
            columns += ",\n  ";
            values += ",\n  ";
        }
        columns += column.column;
        // Texts keep the history column's length, as the row's setters do.
        if (column.kind == ColumnKind::Text && column.max > 0)
            values += "LEFT(" + found->second + ", " + std::to_string(column.max) + ")";
        else
            values += found->second;
    }
    // The row numbers are given on the narrow selection (parcel, situation, sort keys), so that
    // only that is sorted; the wide rows are then joined and inserted in any order.
    return "INSERT INTO LOGREPORTPLIMR (\n  " + columns + ")\nSELECT\n  " + values + "\n" +
           "FROM (SELECT A.CODICECOLLO, A.FILTRO, ROW_NUMBER() OVER (ORDER BY " + orderBy +
           ") AS NRIGA\n" + joins + ") K\n" +
           "INNER JOIN DETTCOLL B ON B.CODICECOLLO = K.CODICECOLLO\n"
           "LEFT JOIN INDOC C ON B.CODICEDOCUMENTOINGRESSO = C.ID\n"
           "LEFT JOIN PALLET PA ON PA.CODICE = B.PALLET\n"
           "LEFT JOIN FORNITORI F ON F.CODICEDEPOSITANTE = " + dep +
           " AND F.CODICE = C.CODICEFORNITOREPROVENIENZA\n"
           "LEFT JOIN CLIENTIDES CP ON CP.CODICEDEP = " + dep +
           " AND CP.CODICE = C.CODICECLIENTEPROVENIENZA\n"
           "LEFT JOIN DOCSOL S ON S.CODICE = C.RIFDOCSOL\n"
           "LEFT JOIN MIRVOCOD M ON M.BAR10 = B.PRODCOLLO\n"
           "LEFT JOIN PRODCOL P ON P.CODICEDEPOSITANTE = " + dep +
           " AND P.CODICEPRODCOLLO = B.PRODCOLLO\n"
           "LEFT JOIN ORDINI O ON O.CODICE = B.CODICEORDINEIMPEGNO\n"
           "LEFT JOIN CLIENTIDES CW ON CW.CODICEDEP = " + dep +
           " AND CW.CODICE = O.CLIENTEDESTINATARIO\n"
           "LEFT JOIN PAXTO X ON X.PROG_NR = CAST(O.NUMEROORDINEDEP AS INTEGER)\n"
           "LEFT JOIN PAXTO_COLLI XC ON XC.ID_PRATICA = X.ID AND XC.CODICE10_MIRVO = B.PRODCOLLO\n";
}

// ---- The timed part: the client library's own interfaces.

struct Client {
    // The order of these members matters: each is initialised from those above it. The wrapper
    // turns an error status into an FbException, which is why the calls below do not test for
    // failure.
    IMaster* master = fb_get_master_interface();
    IStatus* rawStatus = master->getStatus();
    ThrowStatusWrapper status{rawStatus};
    IProvider* provider = master->getDispatcher();
    IAttachment* attachment = nullptr;

    ~Client() {
        // The attachment is still set only when an exception cut the run short; a normal run
        // detaches and clears the pointer first.
        if (attachment) attachment->release();
        provider->release();
        rawStatus->dispose();
    }

    void attach(const std::string& database) {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        // Without ISC_USER the name SYSDBA is used, while a missing ISC_PASSWORD simply sends no
        // password.
        if (const char* user = std::getenv("ISC_USER")) dpb->insertString(&status, isc_dpb_user_name, user);
        else dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        if (const char* password = std::getenv("ISC_PASSWORD"))
            dpb->insertString(&status, isc_dpb_password, password);
        // The program's client configuration, so that the two compare like with like.
        const char* compression = std::getenv("BASELINE_WIRE_COMPRESSION");
        // Compression is asked for only when the name is that of a remote database and the
        // variable is not exactly "0". An unset variable or "1" therefore leaves it on, and an
        // embedded database never gets the option.
        if (db::Connection::isRemoteName(database) && !(compression && std::strcmp(compression, "0") == 0))
            dpb->insertString(&status, isc_dpb_config, "WireCompression=true");
        attachment = provider->attachDatabase(&status, database.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status));
        dpb->dispose();
    }

    // No transaction options are passed, so the server's defaults apply to the insert and to the
    // read-back alike.
    ITransaction* start() { return attachment->startTransaction(&status, 0, nullptr); }
};

// One row as text: fields joined by ';', integers and doubles in their shortest form, dates as
// day numbers, texts as stored. The least conversion a read-back into a text file can do.
void appendRow(std::string& out, IMessageMetadata* meta, ThrowStatusWrapper* st, const unsigned char* row,
               unsigned count, const std::vector<unsigned>& types, const std::vector<unsigned>& offsets,
               const std::vector<unsigned>& nullOffsets, const std::vector<unsigned>& lengths) {
    (void)meta;
    (void)st;
    // to_chars writes no terminator, so the text is appended from the buffer up to the returned
    // end. 64 bytes are plenty, as the shortest form of a double needs at most 24.
    char buffer[64];
    for (unsigned i = 0; i < count; ++i) {
        // The separator comes before the NULL test, so a NULL keeps its place as an empty field:
        // 5, NULL, 7 is written as "5;;7".
        if (i) out.push_back(';');
        if (*reinterpret_cast<const short*>(row + nullOffsets[i])) continue;
        const unsigned char* p = row + offsets[i];
        // The types arrive with their nullable bit already cleared by run(), so one label serves
        // both nullable and NOT NULL columns.
        switch (types[i]) {
        case SQL_VARYING: {
            // A varying text starts with its length in two bytes, followed by the characters. Only
            // that many are valid, not the declared width.
            unsigned short n;
            std::memcpy(&n, p, 2);
            out.append(reinterpret_cast<const char*>(p + 2), n);
            break;
        }
        // Fixed-length text has no length of its own, so the whole width is written, padding
        // blanks included.
        case SQL_TEXT: out.append(reinterpret_cast<const char*>(p), lengths[i]); break;
        case SQL_SHORT: {
            short v;
            // Values are copied out with memcpy because the buffer is one of plain bytes, which
            // must not be read through a pointer to another type.
            std::memcpy(&v, p, sizeof v);
            out.append(buffer, std::to_chars(buffer, buffer + 64, v).ptr);
            break;
        }
        case SQL_LONG:
        case SQL_TYPE_DATE: {
            int v;
            std::memcpy(&v, p, sizeof v);
            out.append(buffer, std::to_chars(buffer, buffer + 64, v).ptr);
            break;
        }
        case SQL_TIMESTAMP: {
            // A Firebird timestamp is two four-byte values: the day number, then the time of day
            // in units of 1/10000 of a second. One o'clock in the morning is written as 36000000
            // after the day and a blank.
            int v[2];
            std::memcpy(v, p, sizeof v);
            out.append(buffer, std::to_chars(buffer, buffer + 64, v[0]).ptr);
            out.push_back(' ');
            out.append(buffer, std::to_chars(buffer, buffer + 64, v[1]).ptr);
            break;
        }
        case SQL_DOUBLE: {
            double v;
            std::memcpy(&v, p, sizeof v);
            out.append(buffer, std::to_chars(buffer, buffer + 64, v).ptr);
            break;
        }
        default: break;
        }
    }
    out += "\r\n";
}

int run(const std::string& dir, const std::string& outFile, std::string brevan) {
    // With no connection string the file under DIR is opened directly, so DIR matters only in that
    // case.
    if (brevan.empty()) brevan = dir + "/data/brevan.fdb";
    std::string depositor, lastPaxtoName;
    int runId = 0;
    Client c;
    c.attach(brevan);
    {
        // Depositor and run id, as the program takes them at the start of a run.
        ITransaction* t = c.start();
        IResultSet* rs = nullptr;
        // Runs a query and returns the first column of its first row as text, or an empty string
        // when there is no row. A varying text is copied by its length, and anything else is read
        // as a 64-bit integer, so the queries passed in must give one of those two types.
        auto one = [&](const char* sql) {
            IStatement* s = c.attachment->prepare(&c.status, t, 0, sql, SQL_DIALECT_V6, 0);
            IMessageMetadata* meta = s->getOutputMetadata(&c.status);
            std::vector<unsigned char> row(meta->getMessageLength(&c.status));
            // No cursor name or input is needed. The output metadata is passed back unchanged, so
            // the offsets read from it below match the row buffer.
            rs = s->openCursor(&c.status, t, nullptr, nullptr, meta, 0);
            std::string value;
            if (rs->fetchNext(&c.status, row.data()) == IStatus::RESULT_OK) {
                const unsigned off = meta->getOffset(&c.status, 0);
                if ((meta->getType(&c.status, 0) & ~1u) == SQL_VARYING) {
                    unsigned short n;
                    std::memcpy(&n, row.data() + off, 2);
                    value.assign(reinterpret_cast<const char*>(row.data() + off + 2), n);
                } else {
                    long long v = 0;
                    std::memcpy(&v, row.data() + off, sizeof v);
                    value = std::to_string(v);
                }
            }
            rs->close(&c.status);
            meta->release();
            s->free(&c.status);
            return value;
        };
        depositor = one("SELECT TESTO FROM TABX WHERE NOME = 'ExpColliDepositante'");
        // GEN_ID returns a 64-bit integer, the second form that the helper reads. Generators stand
        // outside transaction control, so the id stays taken even if the run fails, and the next
        // run gets a different one.
        runId = std::stoi(one("SELECT GEN_ID(LOGREPORTPLIMT_ID, 1) FROM RDB$DATABASE"));
        // With no practice to be found this is empty, and insertSelect then writes NULL for
        // LAST_SF_CHARGED.
        lastPaxtoName = one("SELECT FIRST 1 PAXTO_NAME FROM PAXTO WHERE STATUS_ELIMINAZ IS "
                            "DISTINCT FROM 'ELIMINATA' ORDER BY ID DESC");
        t->commit(&c.status);
    }
    // The statement is put together before the clock starts, so neither this nor the three small
    // queries above count in the result.
    const std::string sql = insertSelect(depositor, runId, lastPaxtoName);
    const auto t0 = std::chrono::steady_clock::now();
    {
        ITransaction* t = c.start();
        // Executed directly, without a separate prepare, so the measured time includes the
        // server's preparation of this long statement.
        c.attachment->execute(&c.status, t, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr,
                              nullptr, nullptr);
        // The commit lies inside the first measurement, as the rows are not stored until it is
        // done.
        t->commit(&c.status);
    }
    const auto t1 = std::chrono::steady_clock::now();
    long rows = 0;
    {
        ITransaction* t = c.start();
        // The filter on the new id keeps out the rows of earlier runs, which stay in the table.
        const std::string select = "SELECT * FROM LOGREPORTPLIMR WHERE LOGREPORTPLIMT_ID = " +
                                   std::to_string(runId) + " ORDER BY NRIGA";
        IStatement* s = c.attachment->prepare(&c.status, t, 0, select.c_str(), SQL_DIALECT_V6,
                                              IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = s->getOutputMetadata(&c.status);
        const unsigned count = meta->getCount(&c.status);
        // The layout is read once into these arrays, so appendRow makes no call into the library
        // for each field of each row.
        std::vector<unsigned> types(count), offsets(count), nullOffsets(count), lengths(count);
        for (unsigned i = 0; i < count; ++i) {
            // The lowest bit of a Firebird type code only says that the column may be NULL.
            // Clearing it turns 449 into 448, the plain code for varying text.
            types[i] = meta->getType(&c.status, i) & ~1u;
            offsets[i] = meta->getOffset(&c.status, i);
            nullOffsets[i] = meta->getNullOffset(&c.status, i);
            lengths[i] = meta->getLength(&c.status, i);
        }
        std::vector<unsigned char> row(meta->getMessageLength(&c.status));
        // Binary mode keeps the "\r\n" of appendRow as it is on every platform.
        std::FILE* out = std::fopen(outFile.c_str(), "wb");
        if (!out) throw std::runtime_error("cannot write " + outFile);
        IResultSet* rs = s->openCursor(&c.status, t, nullptr, nullptr, meta, 0);
        std::string line;
        // Each fetch overwrites the same row buffer, so a row has to be turned into text before
        // the next one is read. Any result other than RESULT_OK ends the loop, while errors arrive
        // as exceptions.
        while (rs->fetchNext(&c.status, row.data()) == IStatus::RESULT_OK) {
            line.clear();
            appendRow(line, meta, &c.status, row.data(), count, types, offsets, nullOffsets, lengths);
            std::fwrite(line.data(), 1, line.size(), out);
            ++rows;
        }
        std::fclose(out);
        rs->close(&c.status);
        meta->release();
        s->free(&c.status);
        t->rollback(&c.status);
    }
    c.attachment->detach(&c.status);
    // A successful detach also releases the interface, so the pointer is cleared to keep ~Client
    // from releasing it a second time.
    c.attachment = nullptr;
    // Taken after the detach, so the read-back time covers the query, the conversion, the writing
    // of the file and the end of the connection.
    const auto t2 = std::chrono::steady_clock::now();
    // The row count goes alone to standard output, where a calling program can read it as a
    // number; the timings go to standard error.
    std::printf("%ld\n", rows);
    std::fprintf(stderr, "baseline: insert-select %.3f s, read-back %.3f s\n",
                 std::chrono::duration<double>(t1 - t0).count(),
                 std::chrono::duration<double>(t2 - t1).count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The exit code is 0 on success, 2 when the arguments fit none of the modes, and 1 when an
        // exception was reported.
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "setup" && argc == 3) {
            setup(argv[2]);
            // The connections are local to setup() and already gone when it returns, so the client
            // library is shut down with none of them left open. The run mode keeps the same order.
            db::shutdownClient();
            return 0;
        }
        if (mode == "run" && (argc == 4 || argc == 5)) {
            const int rc = run(argv[2], argv[3], argc == 5 ? argv[4] : "");
            db::shutdownClient();
            return rc;
        }
        // Prints the statement for inspection without opening a database, with 1 as the run id and
        // NAME as the practice name.
        if (mode == "sql" && argc == 3) {
            std::printf("%s\n", insertSelect(argv[2], 1, "NAME").c_str());
            return 0;
        }
        std::fprintf(stderr, "usage: reportplim-bench-baseline setup DIR | run DIR OUTFILE [BREVAN]"
                             " | sql DEPOSITOR\n");
        return 2;
    } catch (const FbException& e) {
        // An FbException carries a status vector, not a finished message, so the library is asked
        // to format it into this buffer. Errors of the access layer come through the other
        // handler.
        char text[1024];
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "baseline: %s\n", text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "baseline: %s\n", e.what());
    }
    return 1;
}
