#pragma once
// A statement's input message: one Param per distinct name, the name of every "?" in order, and
// our own message layout for them, rebuilt only when the type or the capacity of a place changes.
// Private to lib/db/.

#include <firebird/Interface.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Internal.h"
#include "db/NameIndex.h"
#include "db/Statement.h"

namespace db::detail {

enum class SlotType { None, Varchar, Blob, BigInt, Double, Date, Timestamp };

// The place of one "?" in the message.
struct InputSlot {
    SlotType type = SlotType::None;
    unsigned capacity = 0;  // bytes of a VARCHAR
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// Stores a text too long for a VARCHAR as a blob and gives its id. The statement does it: the
// blob belongs to its connection and transaction.
class BlobWriter {
public:
    virtual ISC_QUAD writeBlob(std::string_view bytes) = 0;

protected:
    ~BlobWriter() = default;
};

class InputMessage {
public:
    InputMessage() = default;
    ~InputMessage();
    InputMessage(const InputMessage&) = delete;
    InputMessage& operator=(const InputMessage&) = delete;

    // Forgets the parameters, their values and the layout.
    void clear();
    // The places of the statement's text, by name (upper-cased), in order; clears first.
    void setPlaces(std::vector<std::string> positions);

    Param* find(std::string_view name);  // null when the statement has no such parameter
    std::size_t paramCount() const noexcept { return params_.size(); }
    Param& paramAt(std::size_t index) { return *params_[index]; }

    // Lays the parameters' current values into the message, rebuilding the layout when a place
    // needs another type or more room. The client's errors are reported with sql.
    void bind(BlobWriter& blobs, Status& status, const std::string& sql);
    // Null when the statement has no places (or before the first bind).
    Firebird::IMessageMetadata* metadata() const noexcept { return metadata_; }
    unsigned char* data() noexcept { return metadata_ ? bytes_.data() : nullptr; }

private:
    void rebuild(Status& status, const std::string& sql);

    std::vector<std::unique_ptr<Param>> params_;
    NameIndex paramIndex_;
    std::vector<unsigned> positionParam_;
    std::vector<std::string> encoded_;  // per Param, its text in the code page
    std::vector<InputSlot> slots_;      // per position
    Firebird::IMessageMetadata* metadata_ = nullptr;
    std::vector<unsigned char> bytes_;
};

}  // namespace db::detail
