#pragma once
// The run's three warehouse databases with their transactions. The run's own thread starts and
// ends the transactions; which other thread may use what on them is said in docs/ARCHITECTURE.md
// ("Threads"), and checked in the debug builds by the access layer.

#include "lookups/LookupCatalog.h"

namespace db {
class Connection;
class Transaction;
}

struct RunDatabases {
    db::Connection& brevan;
    db::Transaction& brevanTransaction;
    db::Connection& cormel;
    db::Transaction& cormelTransaction;
    db::Connection& crm;
    db::Transaction& crmTransaction;

    db::Connection& connection(Archive archive) const noexcept {
        return archive == Archive::Brevan ? brevan : archive == Archive::Cormel ? cormel : crm;
    }
    db::Transaction& transaction(Archive archive) const noexcept {
        return archive == Archive::Brevan   ? brevanTransaction
               : archive == Archive::Cormel ? cormelTransaction
                                            : crmTransaction;
    }
};
