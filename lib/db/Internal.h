#pragma once
// The layer's private side: the Firebird client objects behind Connection, Transaction and
// Statement. Only lib/db/ includes this header (and firebird/Interface.h).

#include <firebird/Interface.h>

#include <mutex>
#include <string>
#include <vector>

#ifndef NDEBUG
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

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

// The one thread that may use a statement or a transaction: the one that made it, until it gives
// the object away (release) and another thread takes it (adopt). Using an object from any other
// thread is a fault of the program, never of the data, so where NDEBUG is not defined it ends the
// process at once, naming the operation; otherwise nothing is kept and nothing is checked.
class ThreadOwner {
public:
#ifdef NDEBUG
    void check(const char*) const noexcept {}
    bool ownedHere() const noexcept { return true; }
    void release(const char*) noexcept {}
    void adopt(const char*) noexcept {}
#else
    // operation: "Statement::execute" and the like, for the message.
    void check(const char* operation) const noexcept {
        if (!ownedHere()) fail(operation, "used by a thread that does not own it");
    }
    bool ownedHere() const noexcept { return owner_.load() == std::this_thread::get_id(); }
    void release(const char* operation) noexcept {
        check(operation);
        owner_.store(std::thread::id{});
    }
    void adopt(const char* operation) noexcept {
        std::thread::id released{};
        if (!owner_.compare_exchange_strong(released, std::this_thread::get_id()))
            fail(operation, "adopted without being released");
    }

    [[noreturn]] static void fail(const char* operation, const char* what) noexcept {
        std::fprintf(stderr, "db::%s: %s\n", operation, what);
        std::fflush(stderr);
        std::abort();
    }

private:
    std::atomic<std::thread::id> owner_{std::this_thread::get_id()};  // none while released
#endif
};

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
    ThreadOwner owner;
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
    // Ending a transaction closes every cursor in it: none may belong to a thread still reading.
    void checkCursorsOwnedHere(const char* operation) noexcept;
    void end(bool commit);  // commit or roll back; closes the open cursors first
};

// Closes the statement's result (if open) without throwing; used when its transaction ends.
void closeCursorQuietly(StatementImpl& statement) noexcept;
bool ownedHere(const StatementImpl& statement) noexcept;

}  // namespace db::detail
