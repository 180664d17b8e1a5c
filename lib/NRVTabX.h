#pragma once
// Named parameters of table TABX of one database, read and written singly or in a batch that
// shares one snapshot no-wait transaction.

#include <cstdint>
#include <memory>
#include <string>

namespace db {
class Connection;
class Statement;
class Transaction;
}

class TNRVTabX {
public:
    TNRVTabX();
    // Commits an open batch, then releases the statements and the transaction. Never throws.
    ~TNRVTabX();
    TNRVTabX(const TNRVTabX&) = delete;
    TNRVTabX& operator=(const TNRVTabX&) = delete;

    db::Connection* Database() const noexcept { return FDatabase; }
    void SetDatabase(db::Connection* value) { FDatabase = value; }

    // Utente 0: the parameter of the whole installation (UTENTE NULL).
    std::string GetParametroTesto(const std::string& Nome, std::int32_t Utente);
    std::string GetParametroMemo(const std::string& Nome, std::int32_t Utente);
    void SetParametroTesto(const std::string& Nome, const std::string& Valore, std::int32_t Utente);
    void SetParametroMemo(const std::string& Nome, const std::string& Valore, std::int32_t Utente);

    void BeginUpdate();  // fails when a batch is open (its transaction is already active)
    void EndUpdate();    // commits; fails without an open batch
    // Ends an open batch by rolling it back, so that none of its writes stays (the bookkeeping's
    // failure path); no-op without an open batch.
    void CancelUpdate() noexcept;
    bool OnUpdating() const noexcept { return FOnUpdating; }

private:
    db::Transaction& GetOwnTransaction();
    db::Statement& GetSQLRead();
    db::Statement& GetSQLWriteTesto();
    db::Statement& GetSQLWriteMemo();
    std::string ReadParametro(const std::string& Nome, std::int32_t Utente, const char* column);
    void WriteParametro(db::Statement& statement, const std::string& Nome,
                        const std::string& Valore, std::int32_t Utente);

    bool FOnUpdating = false;
    db::Connection* FDatabase = nullptr;
    std::unique_ptr<db::Transaction> FTransaction;
    std::unique_ptr<db::Statement> FSQLRead;
    std::unique_ptr<db::Statement> FSQLWriteTesto;
    std::unique_ptr<db::Statement> FSQLWriteMemo;
};
