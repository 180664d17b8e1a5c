#pragma once
// A single-key lookup ("SELECT ... FROM table WHERE key1 = ? [AND key2 = ?]", first row counts)
// answered for many keys in one request: an EXECUTE BLOCK takes the keys in one parameter, runs
// the lookup's SELECT for each key in turn and returns each key's first row with the key's
// position. The server compares the keys with the key columns (their types, collations and
// trailing blanks), so which row belongs to which key is decided as the single-key statement
// decides it; the client never matches keys to rows by their bytes.
//
// The rows of kSlots keys travel side by side in one returned row (a slot each, the columns of
// the table's own types), so that a request's answer fits the client's first fetch: through a
// server a request then takes one round trip.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/Statement.h"

namespace db {

class Connection;
class Transaction;

class BatchLookup {
public:
    // keyColumns: one or two columns of table; columns: the columns returned, named as in the
    // table (Statement::fieldIndex by name gives the index to read a row with).
    BatchLookup(Connection& connection, Transaction& transaction, std::string table,
                std::vector<std::string> keyColumns, std::vector<std::string> columns);

    std::size_t keyColumnCount() const noexcept { return keyColumns_.size(); }

    // The thread that made the lookup uses it, as its statement (Statement): handed to another
    // thread by release() here and adopt() there.
    void release() noexcept { statement_.release(); }
    void adopt() noexcept { statement_.adopt(); }

    // Looks up keys[i * keyColumnCount() + k] (the text of key column k of key i; a number as its
    // decimal text) for every key, in as few requests as kRequestBytes and keysPerRequest()
    // allow. For each key that finds a row, onRow(i, row) is called with that key's first row, in
    // key order: Column(statement(), index, row.data()) reads its columns while the statement
    // stays prepared (row is valid during the call only). A key longer than its column fails with
    // the server's truncation error; a key too long to travel in a request at all
    // (kRequestBytes) fails with EIBClientError before anything is sent.
    using OnRow = std::function<void(std::size_t key, std::span<const unsigned char> row)>;
    void run(const std::vector<std::string>& keys, const OnRow& onRow);

    // The statement whose columns the rows handed out by run() are read with.
    const Statement& statement() const noexcept { return statement_; }
    // Prepares the block (also done by the first run); throws the server's error.
    void prepare();
    // The block's text, for tests and the benchmark's notes.
    std::string sql() const;
    std::uint64_t requests() const noexcept { return requests_; }
    // Keys one request carries at most (known once prepared): see chooseKeysPerRequest().
    std::size_t keysPerRequest() const noexcept { return keysPerRequest_; }

    // Bytes of keys (in the code page) one request carries at most.
    static constexpr std::size_t kRequestBytes = 32000;
    // Keys' rows to a returned row.
    static constexpr std::size_t kSlots = 4;
    // Through a server the client fetches min(kClientBatchRows, kClientBatchBytes / length of a
    // returned row) rows at a time, and asks for more as soon as half of them have arrived; it
    // learns of a result's end with the fetch that brings fewer (measured: 499 rows of a narrow
    // result take one round trip, 500 two). So a result of fewer rows than half a fetch takes one.
    static constexpr std::size_t kClientBatchRows = 1000;
    static constexpr std::size_t kClientBatchBytes = 1 << 20;
    // Keys of a request whose answer, every key found, takes the fewest round trips per key, for
    // a returned row of rowLength bytes (kSlots rows of the table side by side).
    static std::size_t chooseKeysPerRequest(std::size_t rowLength);

private:
    std::string table_;
    std::vector<std::string> keyColumns_;
    std::vector<std::string> columns_;
    Statement statement_;
    std::size_t keysPerRequest_ = 0;
    std::string request_;  // the keys of one request, each part as 5 digits of length and bytes
    std::string encoded_;
    std::vector<unsigned char> row_;  // one key's row, in the places of the first slot
    std::uint64_t requests_ = 0;
};

}  // namespace db
