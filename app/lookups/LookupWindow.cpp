#include "lookups/LookupWindow.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <utility>

#include "assembly/InterrogaColli.h"
#include "lookups/LookupPlan.h"
#include "db/BatchLookup.h"
#include "db/Error.h"
#include "db/Statement.h"
#include "platform/Errors.h"

// ---- LookupTable

LookupTable::LookupTable(std::string table, std::vector<std::string> keyColumns,
                         std::vector<std::string> columns, Single single)
    : table_(std::move(table)), keyColumns_(std::move(keyColumns)), columns_(std::move(columns)),
      single_(std::move(single)) {}

LookupTable::~LookupTable() = default;

void LookupTable::open(db::Connection& connection, db::Transaction& transaction) {
    auto batch = std::make_unique<db::BatchLookup>(connection, transaction, table_, keyColumns_,
                                                   columns_);
    try {
        batch->prepare();
    } catch (const db::EIBInterBaseError&) {
        return;  // the single-key statement answers, and fails, as one key at a time does
    }
    batch_ = std::move(batch);
}

void LookupTable::release() noexcept {
    if (batch_) batch_->release();
}

void LookupTable::adopt() noexcept {
    if (batch_) batch_->adopt();
}

const db::Connection* LookupTable::connection() const noexcept {
    return batch_ ? &batch_->statement().connection() : nullptr;
}

const std::string& LookupTable::mapKey(std::string_view key1, std::string_view key2) {
    // The length keeps ("AB", "C") apart from ("A", "BC").
    joined_ = std::to_string(key1.size());
    joined_ += ':';
    joined_ += key1;
    joined_ += key2;
    return joined_;
}

void LookupTable::want(std::string_view key1, std::string_view key2) {
    if (!batch_) return;
    const std::string& name = mapKey(key1, key2);
    if (answers_.find(name) != answers_.end()) return;
    answers_.emplace(name, kWanted);
    wantedNames_.push_back(name);
    wantedKeys_.emplace_back(key1);
    if (keyColumns_.size() > 1) wantedKeys_.emplace_back(key2);
}

void LookupTable::fetchWanted() {
    if (wantedNames_.empty()) return;
    for (const std::string& name : wantedNames_) answers_[name] = kNotFound;
    try {
        batch_->run(wantedKeys_, [&](std::size_t key, std::span<const unsigned char> row) {
            if (rows_.size() <= rowCount_) rows_.emplace_back();
            rows_[rowCount_].assign(row.begin(), row.end());
            answers_[wantedNames_[key]] = static_cast<int>(rowCount_++);
        });
    } catch (const platform::Exception&) {
        // A key the server refuses (longer than its column, say) fails the whole request, ahead
        // of its parcel. Its keys are asked by themselves when their parcels come, so that the
        // error, or the row, comes from the single-key statement at the parcel it always came at.
        for (const std::string& name : wantedNames_) answers_[name] = kRefused;
    }
    wantedNames_.clear();
    wantedKeys_.clear();
}

LookupRow LookupTable::find(std::string_view key1, std::string_view key2) {
    if (!batch_) return LookupRow{single_(key1, key2), nullptr};
    auto answer = answers_.find(mapKey(key1, key2));
    if (answer == answers_.end() || answer->second == kWanted) {
        ++unforeseen_;
        want(key1, key2);
        fetchWanted();
        answer = answers_.find(mapKey(key1, key2));
    }
    if (answer->second == kRefused) return LookupRow{single_(key1, key2), nullptr};
    if (answer->second < 0) return {};
    return LookupRow{&batch_->statement(), rows_[static_cast<std::size_t>(answer->second)].data()};
}

LookupRow LookupTable::ahead(std::string_view key1, std::string_view key2) {
    LookupRow unknown;
    unknown.unknown = true;
    if (!batch_) return unknown;
    const auto answer = answers_.find(mapKey(key1, key2));
    if (answer == answers_.end()) {
        want(key1, key2);
        return unknown;
    }
    // A refused request is answered by the single-key statement when the assembly asks.
    if (answer->second == kWanted || answer->second == kRefused) return unknown;
    if (answer->second == kNotFound) return {};
    return LookupRow{&batch_->statement(), rows_[static_cast<std::size_t>(answer->second)].data()};
}

void LookupTable::forget() {
    answers_.clear();
    rowCount_ = 0;
    wantedNames_.clear();
    wantedKeys_.clear();
}

// ---- LookupWindow

namespace {

// The plan walked ahead of the assembly: rows already fetched lead on, keys not fetched yet are
// wanted; nothing is filled.
class WalkAhead final : public LookupVisitor {
public:
    explicit WalkAhead(const LookupTables& tables) : tables_(tables) {}
    LookupRow find(LookupId lookup, std::string_view key1, std::string_view key2) override {
        return tables_[static_cast<std::size_t>(lookup)]->ahead(key1, key2);
    }
    void found(AssemblyStep, const LookupRow&, std::string_view) override {}

private:
    const LookupTables& tables_;
};

}  // namespace

LookupWindow::LookupWindow(LookupTables tables, const LookupPlan& plan, std::size_t size,
                           bool readAhead)
    : tables_(tables), plan_(std::make_unique<LookupPlan>(plan)), size_(size == 0 ? 1 : size),
      readAhead_(readAhead) {}

LookupWindow::~LookupWindow() {
    ahead_.reset();
    if (aheadStatement_) aheadStatement_->adopt();  // the reader is gone: the query is the run's
}

bool LookupWindow::fill(TInterrogaColli& query) {
    for (LookupTable* table : tables_) table->forget();
    count_ = 0;
    if (!ahead_) {
        if (query.Eof()) return false;
        const db::Statement& selection = *query.Statement();
        const int filtro = selection.fieldIndex("FILTRO");
        const int codiceABarre = selection.fieldIndex("CODICEABARRE");
        if (filtro < 0) (void)selection.field("FILTRO");  // the layer's own error
        if (codiceABarre < 0) (void)selection.field("CODICEABARRE");
        const auto read = [&selection, filtro, codiceABarre](WindowParcel& parcel) {
            selection.field(static_cast<unsigned>(filtro)).asText(parcel.filtro);
            selection.field(static_cast<unsigned>(codiceABarre)).asText(parcel.codiceABarre);
        };
        if (!readAhead_) {
            while (count_ < size_ && !query.Eof()) {
                if (parcels_.size() <= count_) parcels_.emplace_back();
                read(parcels_[count_]);
                ++count_;
                query.Next();
            }
            foreseeKeys();
            return true;
        }
        // From here the query is the reader's, until the window goes.
        db::Statement* handed = query.Statement();
        handed->release();
        try {
            ahead_ = std::make_unique<ReadAhead<WindowParcel>>(
                ReadAhead<WindowParcel>::Source{[&query] { return query.Eof(); }, read,
                                                [&query] { query.Next(); },
                                                [handed] { handed->adopt(); },
                                                [handed] { handed->release(); }},
                size_, false);
        } catch (...) {
            handed->adopt();
            throw;
        }
        aheadStatement_ = handed;
    }
    for (; count_ < size_; ++count_) {
        if (parcels_.size() <= count_) parcels_.emplace_back();
        if (!ahead_->take(parcels_[count_])) break;
    }
    if (count_ == 0) return false;
    foreseeKeys();
    // The next window's parcels are read while this one is assembled, not during its lookups.
    ahead_->allow(size_);
    return true;
}

// The keys the assembly will ask for: the assembly's own plan, walked over the window's parcels
// again after each fetch. Each walk goes as far as the rows fetched so far lead and wants the keys
// it meets next, so each table is asked once per window (the parcel's row; then the pallet, the
// document, the article, the product parcel and the order; then the supplier, the customers, the
// Cormel document and the practice; then the practice parcel). Only a prefetch: a key missed here
// is fetched when asked (LookupTable::find), so the answers never depend on it. A value that does
// not convert ends the walks of its parcel; the assembly fails on it at its own parcel.
void LookupWindow::foreseeKeys() {
    WalkAhead walkAhead(tables_);
    std::vector<bool> failed(count_, false);
    for (;;) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (failed[i]) continue;
            try {
                plan_->walk(parcels_[i].filtro, parcels_[i].codiceABarre, walkAhead);
            } catch (const platform::Exception&) {
                failed[i] = true;
            }
        }
        bool wanting = false;
        for (const LookupTable* table : tables_) wanting = wanting || table->wanting();
        if (!wanting) return;
        fetchWanted();
    }
}

// The tables of each database ask on its own connection: those of Cormel and CRM from threads of
// their own beside Brevan's, each database's tables in turn. Nothing is shared but the
// answers each table keeps for itself, read once every request of the stage is answered.
void LookupWindow::fetchWanted() {
    std::vector<std::vector<LookupTable*>> byConnection;
    for (LookupTable* table : tables_) {
        if (!table->wanting()) continue;
        auto group = std::find_if(byConnection.begin(), byConnection.end(), [&](const auto& g) {
            return g.front()->connection() == table->connection();
        });
        if (group == byConnection.end())
            byConnection.push_back({table});
        else
            group->push_back(table);
    }
    const auto fetch = [](const std::vector<LookupTable*>& group) {
        for (LookupTable* table : group) table->fetchWanted();
    };
    // A thread of its own takes its tables' statements and gives them back before it ends.
    const auto fetchApart = [&fetch](const std::vector<LookupTable*>& group) {
        for (LookupTable* table : group) table->adopt();
        try {
            fetch(group);
        } catch (...) {
            for (LookupTable* table : group) table->release();
            throw;
        }
        for (LookupTable* table : group) table->release();
    };
    std::vector<std::future<void>> others;
    for (std::size_t g = 1; g < byConnection.size(); ++g) {
        for (LookupTable* table : byConnection[g]) table->release();
        others.push_back(std::async(std::launch::async, fetchApart, std::cref(byConnection[g])));
    }
    std::exception_ptr failure;
    try {
        fetch(byConnection.front());
    } catch (...) {
        failure = std::current_exception();
    }
    // Every thread is waited for, whatever failed, before anything of the window moves on.
    for (std::future<void>& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    for (std::size_t g = 1; g < byConnection.size(); ++g)
        for (LookupTable* table : byConnection[g]) table->adopt();
    if (failure) std::rethrow_exception(failure);
}
