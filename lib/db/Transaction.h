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
