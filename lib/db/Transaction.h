#pragma once
// A transaction bound to a default connection.

#include <initializer_list>
#include <memory>

namespace db {

class Connection;
namespace detail { struct TransactionImpl; }

enum class TransactionKind {
    ServerDefaults,  // empty parameter block: snapshot, wait, read-write
    SnapshotNoWait,  // concurrency + nowait: a lock conflict fails at once
};

// From now on every transaction of the process starts read-only (its kind otherwise kept): for a
// mode of the program that must not write anywhere, whatever a library unit would do.
void setReadOnlyTransactions(bool on) noexcept;
bool readOnlyTransactions() noexcept;

// A transaction, like a statement, is used by one thread only: the one that made it. The owner
// gives it to another thread with release() (from then on no thread may use it) and that thread
// takes it with adopt(); where NDEBUG is not defined, any other use ends the process at once
// with a message on standard error. The destructor may run anywhere. Statements of other threads
// may run in it; its commit and rollback close their cursors, so at that moment every statement
// with a cursor open in it must belong to the thread that ends it.
class Transaction {
public:
    explicit Transaction(Connection& defaultConnection,
                         TransactionKind kind = TransactionKind::ServerDefaults);
    ~Transaction();  // rolls back when still active; never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();     // throws EIBClientError when already active
    void commit();    // throws EIBClientError when not active
    void rollback();  // throws EIBClientError when not active
    bool isActive() const noexcept;

    void release() noexcept;  // by its owner: no thread may use it until a thread adopts it
    void adopt() noexcept;    // by the thread that takes it; only a released transaction

    Connection& connection() const noexcept { return connection_; }
    TransactionKind kind() const noexcept { return kind_; }
    detail::TransactionImpl& impl() const;

private:
    Connection& connection_;
    TransactionKind kind_;
    std::unique_ptr<detail::TransactionImpl> impl_;
};

// Rolls back every transaction of the list that is still active (null entries are skipped),
// trying all of them; the first failure is raised once all were tried.
void RollBackActive(std::initializer_list<Transaction*> transactions);

}  // namespace db
