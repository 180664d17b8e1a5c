/*
 * Reads the generator's value and the highest stored id with a single query, then turns the pair
 * into a message and a corrective statement. Both of these are returned as plain text; nothing
 * here executes them.
 */
#include "history/RunIdGenerator.h"

#include "db/Connection.h"
#include "db/Statement.h"
#include "db/Transaction.h"

GeneratoreIdElaborazioni LeggiGeneratoreIdElaborazioni(db::Connection& brevan) {
    db::Transaction transaction(brevan, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement select(brevan, transaction);
    // A step of 0 reads the value without moving it.
    select.setSql(
        "SELECT GEN_ID(LOGREPORTPLIMT_ID, 0), (SELECT MAX(ID) FROM LOGREPORTPLIMT)\n"
        "FROM RDB$DATABASE");
    select.execute();
    GeneratoreIdElaborazioni generatore;
    generatore.valore = select.field(0u).asInt64();
    // MAX over an empty table gives NULL, so idMassimo keeps its 0.
    if (!select.field(1u).isNull()) generatore.idMassimo = select.field(1u).asInt64();
    select.close();
    transaction.rollback();
    return generatore;
}

std::string DescriviGeneratore(const GeneratoreIdElaborazioni& generatore) {
    return "LOGREPORTPLIMT_ID a " + std::to_string(generatore.valore) +
           ", id più alto memorizzato " + std::to_string(generatore.idMassimo);
}

std::string ComandoCorrezioneGeneratore(const GeneratoreIdElaborazioni& generatore) {
    // Depends on idMassimo alone: 3 against 12 gives "TO 12", but so does 20 against 12, which
    // would move the generator back. indietro() tells the cases apart.
    return "SET GENERATOR LOGREPORTPLIMT_ID TO " + std::to_string(generatore.idMassimo);
}
