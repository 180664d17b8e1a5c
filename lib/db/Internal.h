#pragma once
// The layer's private side: the Firebird client objects behind Connection, Transaction and
// Statement. Only lib/db/ includes this header (and firebird/Interface.h).

#include <firebird/Interface.h>

#include <mutex>
#include <string>
#include <vector>

#include "db/Error.h"

namespace db::detail {

// The client library's entry points, fetched on first use and kept until shutdownClient().
Firebird::IMaster* master();
Firebird::IProvider* provider();
Firebird::IUtil* util();

// A status object owned by the holder for its whole life, so that calls in the steady state
// allocate nothing. Calls that fail throw Firebird::FbException.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* get() noexcept { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// The server's error as our exception: the formatted status vector (lines joined with CR LF),
// the SQL code, the first isc_ code, the SQLSTATE and, apart from the message, the SQL text.
EIBInterBaseError toError(const Firebird::IStatus* status, const std::string& sql = {});
[[noreturn]] void throwError(const Firebird::FbException& e, const std::string& sql = {});

// Releases an interface whose ending call (commit, rollback, detach, free, close) failed.
template <typename T>
void releaseQuietly(T*& handle) noexcept {
    if (handle) {
        try {
            handle->release();
        } catch (...) {
        }
        handle = nullptr;
    }
}

struct TransactionImpl;
struct StatementImpl;

struct ConnectionImpl {
    Status status;
    Firebird::IAttachment* attachment = nullptr;
    // Every transaction bound to this connection, so that closing the connection ends them
    // first and destroying it leaves none pointing at it.
    std::vector<TransactionImpl*> transactions;
};

struct TransactionImpl {
    Status status;
    ConnectionImpl* connection = nullptr;  // null once the connection object is gone
    Firebird::ITransaction* handle = nullptr;
    // Statements with an open result in this transaction: the server closes their cursors when
    // the transaction ends, so the layer closes them first and keeps each statement's state true.
    // Statements of different threads open and close cursors in one transaction (a reader's
    // beside the run's lookups): the list is changed under its lock.
    std::vector<StatementImpl*> openCursors;
    std::mutex openCursorsLock;

    void addCursor(StatementImpl* statement);
    void removeCursor(StatementImpl* statement) noexcept;
    void closeCursors() noexcept;
    void end(bool commit);  // commit or roll back; closes the open cursors first
};

// Closes the statement's result (if open) without throwing; used when its transaction ends.
void closeCursorQuietly(StatementImpl& statement) noexcept;

}  // namespace db::detail
