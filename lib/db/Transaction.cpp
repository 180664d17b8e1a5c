/*
 * Starts and ends Firebird transactions and sees that no cursor outlives the transaction it was
 * opened in. A TransactionImpl holds the server handle, which is null while nothing runs, and a
 * locked list of the statements with an open cursor. Commit and rollback check the calling thread,
 * the handle and the owners of the open cursors, then go through end(), which closes the cursors
 * before it calls the server. The destructor takes the same path without those checks and swallows
 * errors.
 */
#include "db/Transaction.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "db/Connection.h"
#include "db/Internal.h"

namespace db {

namespace detail {

// Statements of other threads may run in this transaction, so the list is touched only under its
// lock.
void TransactionImpl::addCursor(StatementImpl* statement) {
    std::lock_guard lock(openCursorsLock);
    openCursors.push_back(statement);
}

void TransactionImpl::removeCursor(StatementImpl* statement) noexcept {
    std::lock_guard lock(openCursorsLock);
    // A statement that is not in the list leaves it unchanged, so removing twice does no harm.
    openCursors.erase(std::remove(openCursors.begin(), openCursors.end(), statement),
                      openCursors.end());
}

// Takes the newest cursor first. The lock is let go before the close, because the removal takes it
// again. The loop ends only on an empty list, so it relies on the close taking its entry out.
void TransactionImpl::closeCursors() noexcept {
    // closeCursorQuietly removes the statement from the list, under the lock.
    for (;;) {
        StatementImpl* statement = nullptr;
        {
            std::lock_guard lock(openCursorsLock);
            if (openCursors.empty()) return;
            statement = openCursors.back();
        }
        closeCursorQuietly(*statement);
    }
}

void TransactionImpl::checkCursorsOwnedHere([[maybe_unused]] const char* operation) noexcept {
#ifndef NDEBUG
    std::lock_guard lock(openCursorsLock);
    for (const StatementImpl* statement : openCursors)
        if (!ownedHere(*statement))
            ThreadOwner::fail(operation, "a cursor of a statement another thread owns is open in it");
#endif
}

// The cursors are closed before the outcome is known: after a failed commit the transaction is
// still active, but its statements are no longer open.
void TransactionImpl::end(bool commit) {
    closeCursors();
    try {
        if (commit)
            handle->commit(status.get());
        else
            handle->rollback(status.get());
        // Reached only on success. The null handle is what isActive() and start() go by, so it
        // must not be cleared when a commit fails.
        handle = nullptr;
    } catch (const Firebird::FbException& e) {
        // A failed commit leaves the transaction running on the server: the caller may still
        // roll it back. A failed rollback leaves nothing usable.
        if (!commit)
            releaseQuietly(handle);
        throwError(e);
    }
}

}  // namespace detail

Transaction::Transaction(Connection& defaultConnection, TransactionKind kind)
    : connection_(defaultConnection), kind_(kind),
      impl_(std::make_unique<detail::TransactionImpl>()) {
    impl_->connection = &defaultConnection.impl();
    // The connection keeps a raw pointer to the impl, which stays at one address on the heap; the
    // destructor must take it out again.
    impl_->connection->transactions.push_back(impl_.get());
}

Transaction::~Transaction() {
    if (impl_->handle) {
        try {
            impl_->end(false);
        } catch (...) {
            detail::releaseQuietly(impl_->handle);
        }
    }
    // end() has already emptied the list when it ran; this call covers a transaction that had no
    // handle.
    impl_->closeCursors();
    if (impl_->connection) {
        auto& list = impl_->connection->transactions;
        list.erase(std::remove(list.begin(), list.end(), impl_.get()), list.end());
    }
}

detail::TransactionImpl& Transaction::impl() const {
    return *impl_;
}

namespace {
// Read when a transaction starts, so switching it leaves running transactions as they are.
std::atomic<bool> readOnly{false};
}

void setReadOnlyTransactions(bool on) noexcept { readOnly = on; }
bool readOnlyTransactions() noexcept { return readOnly; }

bool Transaction::isActive() const noexcept {
    impl_->owner.check("Transaction::isActive");
    return impl_->handle != nullptr;
}

void Transaction::release() noexcept {
    impl_->owner.release("Transaction::release");
}

void Transaction::adopt() noexcept {
    impl_->owner.adopt("Transaction::adopt");
}

void Transaction::start() {
    impl_->owner.check("Transaction::start");
    if (impl_->handle)
        throw EIBClientError("Transaction is active");
    if (!impl_->connection || !impl_->connection->attachment)
        throw EIBClientError("Database not open");

    auto* status = impl_->status.get();
    Firebird::IAttachment* attachment = impl_->connection->attachment;
    try {
        // In read-only mode the empty block will not do, as it means read-write; the defaults are
        // then spelled out below with the read tag added.
        if (kind_ == TransactionKind::ServerDefaults && !readOnly) {
            // The empty parameter block: the server's defaults (snapshot, wait, read-write).
            impl_->handle = attachment->startTransaction(status, 0, nullptr);
        } else {
            Firebird::IXpbBuilder* tpb =
                detail::util()->getXpbBuilder(status, Firebird::IXpbBuilder::TPB, nullptr, 0);
            try {
                tpb->insertTag(status, isc_tpb_concurrency);
                tpb->insertTag(status, kind_ == TransactionKind::ServerDefaults ? isc_tpb_wait
                                                                                : isc_tpb_nowait);
                if (readOnly) tpb->insertTag(status, isc_tpb_read);
                // The handle is assigned only if the server call succeeds, so after a failure the
                // transaction is inactive and start() may be tried again.
                impl_->handle = attachment->startTransaction(status, tpb->getBufferLength(status),
                                                             tpb->getBuffer(status));
            } catch (...) {
                // The builder is not freed by itself, so both ways out dispose of it; the rethrown
                // error is translated by the outer handler.
                tpb->dispose();
                throw;
            }
            tpb->dispose();
        }
    } catch (const Firebird::FbException& e) {
        detail::throwError(e);
    }
}

void Transaction::commit() {
    impl_->owner.check("Transaction::commit");
    if (!impl_->handle)
        throw EIBClientError("Transaction is not active");
    // Must come before end(), which closes the cursors on the calling thread whoever owns them.
    impl_->checkCursorsOwnedHere("Transaction::commit");
    impl_->end(true);
}

void Transaction::rollback() {
    impl_->owner.check("Transaction::rollback");
    if (!impl_->handle)
        throw EIBClientError("Transaction is not active");
    impl_->checkCursorsOwnedHere("Transaction::rollback");
    impl_->end(false);
}

void RollBackActive(std::initializer_list<Transaction*> transactions) {
    std::exception_ptr first;
    for (Transaction* transaction : transactions) {
        if (transaction == nullptr || !transaction->isActive()) continue;
        try {
            transaction->rollback();
        } catch (...) {
            // Only the first failure is kept; later ones are dropped so that the remaining
            // transactions still get their rollback.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace db
