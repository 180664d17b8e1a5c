/*
 * Opens a connection to Brevan whose process name is derived from the depositor, then asks the
 * server's attachment list for an older connection of the same name. The constructor and confirm()
 * share that query through check(), which returns quietly when it finds none and otherwise throws
 * with the details of the holder. The connection stays open for the life of the object, because it
 * is itself the claim that later runs find.
 */
#include "run/RunGuard.h"

#include <cstdio>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Regional.h"

RunGuard::RunGuard(const std::string& brevan, const std::string& depositante,
                   const std::string& what, bool wireCompression)
    : name_(connectionName(depositante)), depositante_(depositante), what_(what) {
    connection_.setWireCompression(wireCompression);
    try {
        connection_.open(brevan, db::Credentials::fromEnvironment(), name_);
    } catch (const platform::Exception& cause) {
        throw platform::Exception("Impossibile connettersi al DB Brevan\r\n" + cause.message());
    }
    // If this throws, the object was never fully constructed: ~RunGuard does not run, and the
    // connection is left to the destructor of connection_.
    check();
}

RunGuard::~RunGuard() {
    try {
        connection_.close();
    } catch (...) {
        // The server forgets the connection when it is gone.
    }
}

void RunGuard::confirm() {
    check();
}

std::string RunGuard::connectionName(const std::string& depositante) {
    std::string name = "ReportPlim ";
    // The bytes are taken as unsigned so that %02X gives two digits for values above 127. The
    // percent sign is escaped too, so two depositors never share a name: "A B" gives "A%20B",
    // while "A%20B" gives "A%2520B".
    for (const unsigned char c : depositante) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

void RunGuard::check() {
    // A new transaction each time: the monitoring tables are a snapshot per transaction.
    db::Transaction transaction(connection_, db::TransactionKind::SnapshotNoWait);
    transaction.start();
    db::Statement holder(connection_, transaction);
    holder.setSql(
        "SELECT FIRST 1 MON$ATTACHMENT_ID, MON$REMOTE_ADDRESS, MON$REMOTE_PID, MON$TIMESTAMP\n"
        "FROM MON$ATTACHMENTS\n"
        "WHERE MON$REMOTE_PROCESS = :NAME AND MON$ATTACHMENT_ID < CURRENT_CONNECTION\n"
        "ORDER BY MON$ATTACHMENT_ID");
    holder.param("NAME").setText(name_);
    holder.execute();
    if (holder.eof()) {
        holder.close();
        transaction.rollback();
        return;
    }
    std::string where = "connessione " + holder.field(0u).asText();
    if (!holder.field(1u).isNull()) where += " da " + holder.field(1u).asText();
    if (!holder.field(2u).isNull()) where += ", processo " + holder.field(2u).asText();
    where += ", avviata il " + platform::formatMoment(holder.field(3u).asDateTime());
    holder.close();
    transaction.rollback();
    throw platform::Exception(what_ + ": un'altra elaborazione del depositante \"" +
                              depositante_ + "\" è in corso sullo stesso database Brevan (" +
                              where + ")");
}
