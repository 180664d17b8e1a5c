#pragma once
// The row assembly's lookups answered a window of parcels at a time. The window reads the next
// parcels of the parcel query, collects the distinct keys each lookup will be asked for, and has
// each lookup answer all of them in one request per table (keys of the later lookups come from
// the rows of the earlier ones: a few stages per window). The assembly then asks, parcel by
// parcel and in its usual order, for "the row of this lookup for this key".
//
// Within the run's transactions the data read do not change, so the row a key finds is the same
// whenever it is asked: the answers may come early and in any grouping. The server decides which
// row belongs to which key (db::BatchLookup). Memory grows with the window, never with the
// installation: the answers are forgotten at every new window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lookups/LookupCatalog.h"
#include "platform/ReadAhead.h"

namespace db {
class BatchLookup;
class Connection;
class Statement;
class Transaction;
}
class TInterrogaColli;
class LookupPlan;

// The row a lookup found, or none: a statement and, when the row was kept from an earlier
// request, its bytes (read through db::Column(statement, index, copy)).
struct LookupRow {
    const db::Statement* statement = nullptr;
    const unsigned char* copy = nullptr;
    bool unknown = false;  // read ahead: not fetched yet (none found, as far as is known)
    explicit operator bool() const noexcept { return statement != nullptr; }
};

// One lookup: its answers for the current window. Keys are one or two texts (a number as its
// decimal text), compared by the server as the single-key statement compares its parameters.
class LookupTable {
public:
    // single(key) runs the installation's single-key statement for the key and returns it when
    // it stands on a row: the way used when the block cannot be prepared (another server, a table
    // that is not as expected), which then fails or answers exactly as the statement does.
    using Single = std::function<const db::Statement*(std::string_view, std::string_view)>;

    LookupTable(std::string table, std::vector<std::string> keyColumns,
                std::vector<std::string> columns, Single single);
    ~LookupTable();
    LookupTable(const LookupTable&) = delete;
    LookupTable& operator=(const LookupTable&) = delete;

    // Prepares the block; without it every key is looked up by itself when asked.
    void open(db::Connection& connection, db::Transaction& transaction);
    bool batched() const noexcept { return batch_ != nullptr; }

    // A key the window will ask for; fetched with the others by fetchWanted().
    void want(std::string_view key1, std::string_view key2 = {});
    void fetchWanted();
    bool wanting() const noexcept { return !wantedNames_.empty(); }
    // The block's statement handed to a thread that fetches for the table, and taken back
    // (db::Statement::release and adopt).
    void release() noexcept;
    void adopt() noexcept;
    // The connection the block asks on; null without the block.
    const db::Connection* connection() const noexcept;
    // The key's row. A key not fetched with its window is fetched now, by itself.
    LookupRow find(std::string_view key1, std::string_view key2 = {});
    // The key's row when its window's request answered it; otherwise none, and the key is wanted
    // for the next fetchWanted() (the read-ahead asks this way, never sending a request itself).
    LookupRow ahead(std::string_view key1, std::string_view key2 = {});
    // A new window.
    void forget();

    // Keys the window did not foresee (each cost a request of its own), for tests.
    std::uint64_t unforeseen() const noexcept { return unforeseen_; }

private:
    static constexpr int kRefused = -3;  // its request failed: asked by itself when needed
    static constexpr int kWanted = -2;
    static constexpr int kNotFound = -1;
    const std::string& mapKey(std::string_view key1, std::string_view key2);

    std::string table_;
    std::vector<std::string> keyColumns_;
    std::vector<std::string> columns_;
    Single single_;
    std::unique_ptr<db::BatchLookup> batch_;
    // Joined key -> index of its row in rows_, kNotFound, kRefused, or kWanted until fetched.
    std::unordered_map<std::string, int> answers_;
    std::vector<std::vector<unsigned char>> rows_;
    std::size_t rowCount_ = 0;
    std::vector<std::string> wantedKeys_;   // key parts of the wanted keys, in order
    std::vector<std::string> wantedNames_;  // their joined keys
    std::string joined_;
    std::uint64_t unforeseen_ = 0;
};

// The parcels of the current window: the parcel query's label and barcode of each.
struct WindowParcel {
    std::string filtro;
    std::string codiceABarre;
};

// Every lookup of the assembly, by LookupId.
using LookupTables = std::array<LookupTable*, kLookupCount>;

// The lookups of the assembly and the read-ahead that feeds them.
class LookupWindow {
public:
    // plan: the assembly's own plan (a copy: the window walks it ahead of the assembly).
    // readAhead: the next window's parcels are read from a thread of their own while the
    // assembly builds this window's rows (through a server: their fetches then wait beside it).
    LookupWindow(LookupTables tables, const LookupPlan& plan, std::size_t size,
                 bool readAhead = false);
    ~LookupWindow();

    // Reads the next parcels of the query (at most the window's size) and fetches the rows their
    // assembly will ask for. False when the query had no more parcels.
    bool fill(TInterrogaColli& query);
    const std::vector<WindowParcel>& parcels() const noexcept { return parcels_; }
    std::size_t count() const noexcept { return count_; }

private:
    void foreseeKeys();
    void fetchWanted();
    LookupTables tables_;
    std::unique_ptr<LookupPlan> plan_;
    std::size_t size_;
    std::vector<WindowParcel> parcels_;
    std::size_t count_ = 0;
    bool readAhead_;
    std::unique_ptr<ReadAhead<WindowParcel>> ahead_;
    db::Statement* aheadStatement_ = nullptr;  // the parcel query's, the reader's while it reads
};
