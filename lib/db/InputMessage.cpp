/*
 * Holds the values set for a statement's parameters and lays them out as the message the server
 * reads. setPlaces turns the ordered names into shared parameters and one slot per place. bind
 * then encodes the texts, settles the type of each slot, calls rebuild if the layout no longer
 * fits, and writes null flags and values at the offsets rebuild stored. Slots keep their type and
 * room from one bind to the next, so repeated executions with similar values reuse the layout.
 * setPlaces has to come before find and bind, since it creates what they look up.
 */
#include "db/InputMessage.h"

#include <algorithm>
#include <cstring>

#include "db/Calendar.h"
#include "db/ValueConversion.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace db {

// ---- Param

void Param::setText(std::string_view utf8) {
    kind_ = ParamKind::Text;
    // Kept as UTF-8 here; bind converts it to the code page that is active at that moment.
    text_.assign(utf8);
}

void Param::setInteger(std::int64_t value) {
    kind_ = ParamKind::Integer;
    integer_ = value;
}

void Param::setDouble(double value) {
    kind_ = ParamKind::Double;
    number_ = value;
}

void Param::setDate(double dateTime) {
    kind_ = ParamKind::Date;
    // Dates and timestamps share number_ with doubles, so only kind_ tells bind which conversion
    // to apply.
    number_ = dateTime;
}

void Param::setTimestamp(double dateTime) {
    kind_ = ParamKind::Timestamp;
    number_ = dateTime;
}

void Param::clear() {
    // The old value stays in its field; kind_ alone makes the parameter NULL.
    kind_ = ParamKind::Null;
}

// ---- InputMessage

namespace detail {

namespace {

// The longest text bound as VARCHAR; a longer one goes into a blob.
constexpr std::size_t kMaxVarchar = 32765;
constexpr unsigned kMinTextCapacity = 32;
constexpr unsigned kCharSetNone = 0;

// Doubles from 32 so that slowly growing texts seldom force a new layout: 0 gives 32, 33 gives 64,
// and 20000 reaches 32768 and is cut to 32765. The length must not exceed kMaxVarchar, or the
// result would be too small for it.
unsigned roundedCapacity(std::size_t length) {
    std::size_t capacity = kMinTextCapacity;
    while (capacity < length)
        capacity *= 2;
    return static_cast<unsigned>(std::min(capacity, kMaxVarchar));
}

}  // namespace

InputMessage::~InputMessage() {
    releaseQuietly(metadata_);
}

void InputMessage::clear() {
    params_.clear();
    paramIndex_.clear();
    positionParam_.clear();
    encoded_.clear();
    slots_.clear();
    releaseQuietly(metadata_);
    bytes_.clear();
}

void InputMessage::setPlaces(std::vector<std::string> positions) {
    clear();
    for (std::string& name : positions) {
        // A repeated name shares one Param: the places A, B, A give two parameters and
        // positionParam_ 0, 1, 0.
        auto found = paramIndex_.find(name);
        if (found == paramIndex_.end()) {
            const auto index = static_cast<unsigned>(params_.size());
            // The name is still needed here, so it is moved away only when the index entry is
            // made.
            params_.push_back(std::make_unique<Param>(name));
            found = paramIndex_.emplace(std::move(name), index).first;
        }
        positionParam_.push_back(found->second);
    }
    encoded_.resize(params_.size());
    slots_.resize(positionParam_.size());
}

Param* InputMessage::find(std::string_view name) {
    const auto found = paramIndex_.find(name);
    return found == paramIndex_.end() ? nullptr : params_[found->second].get();
}

void InputMessage::rebuild(Status& status, const std::string& sql) {
    Firebird::IMetadataBuilder* builder = nullptr;
    Firebird::IMessageMetadata* metadata = nullptr;
    auto* st = status.get();
    try {
        builder = master()->getMetadataBuilder(st, static_cast<unsigned>(slots_.size()));
        for (unsigned i = 0; i < slots_.size(); ++i) {
            switch (slots_[i].type) {
            case SlotType::None:
            case SlotType::Varchar:
                // The low bit of a Firebird type code marks the value as nullable. Each place gets
                // it, because a parameter may be NULL at any bind.
                builder->setType(st, i, SQL_VARYING + 1);
                builder->setLength(st, i, slots_[i].capacity);
                builder->setCharSet(st, i, kCharSetNone);
                break;
            case SlotType::Blob:
                builder->setType(st, i, SQL_BLOB + 1);
                builder->setSubType(st, i, isc_blob_text);
                builder->setCharSet(st, i, kCharSetNone);
                break;
            case SlotType::BigInt:
                builder->setType(st, i, SQL_INT64 + 1);
                builder->setScale(st, i, 0);
                break;
            case SlotType::Double:
                builder->setType(st, i, SQL_DOUBLE + 1);
                break;
            case SlotType::Date:
                builder->setType(st, i, SQL_TYPE_DATE + 1);
                break;
            case SlotType::Timestamp:
                builder->setType(st, i, SQL_TIMESTAMP + 1);
                break;
            }
        }
        metadata = builder->getMetadata(st);
        builder->release();
        // Cleared so that a failure further down does not release the builder a second time.
        builder = nullptr;
        for (unsigned i = 0; i < slots_.size(); ++i) {
            slots_[i].offset = metadata->getOffset(st, i);
            slots_[i].nullOffset = metadata->getNullOffset(st, i);
        }
        bytes_.assign(metadata->getMessageLength(st), 0);
    } catch (const Firebird::FbException& e) {
        releaseQuietly(builder);
        releaseQuietly(metadata);
        throwError(e, sql);
    }
    // The old metadata is let go only once the new one has been built in full.
    releaseQuietly(metadata_);
    metadata_ = metadata;
}

void InputMessage::bind(BlobWriter& blobs, Status& status, const std::string& sql) {
    if (slots_.empty())
        return;
    const platform::CodePage& codePage = platform::activeCodePage();
    // Texts are encoded once per parameter, however many places use it, and before the sizes are
    // compared below.
    for (std::size_t p = 0; p < params_.size(); ++p)
        if (params_[p]->kind() == ParamKind::Text)
            codePage.encodeInto(params_[p]->text(), encoded_[p]);

    bool rebuildNeeded = metadata_ == nullptr;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const unsigned p = positionParam_[i];
        InputSlot& slot = slots_[i];
        SlotType wanted = slot.type;
        switch (params_[p]->kind()) {
        case ParamKind::Null:
            // A slot that already has a type keeps it for a NULL, so switching between NULL and a
            // value of that type costs no rebuild.
            if (wanted == SlotType::None) {
                // A NULL carries no value: any type will do until a value comes.
                wanted = SlotType::Varchar;
                slot.capacity = kMinTextCapacity;
            }
            break;
        case ParamKind::Text:
            if (encoded_[p].size() > kMaxVarchar) {
                wanted = SlotType::Blob;
            } else {
                wanted = SlotType::Varchar;
                if (slot.type != SlotType::Varchar || slot.capacity < encoded_[p].size()) {
                    // Room only grows while the slot stays a VARCHAR: 40 bytes take 64, 50 then
                    // fit, and 100 take 128. Coming from another type, the old capacity is
                    // ignored.
                    slot.capacity = std::max(slot.type == SlotType::Varchar ? slot.capacity : 0u,
                                             roundedCapacity(encoded_[p].size()));
                    rebuildNeeded = true;
                }
            }
            break;
        case ParamKind::Integer: wanted = SlotType::BigInt; break;
        case ParamKind::Double: wanted = SlotType::Double; break;
        case ParamKind::Date: wanted = SlotType::Date; break;
        case ParamKind::Timestamp: wanted = SlotType::Timestamp; break;
        }
        if (wanted != slot.type) {
            slot.type = wanted;
            rebuildNeeded = true;
        }
    }
    if (rebuildNeeded)
        rebuild(status, sql);

    // Taken after the rebuild, which may move the buffer.
    unsigned char* data = bytes_.data();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const InputSlot& slot = slots_[i];
        const unsigned p = positionParam_[i];
        const Param& param = *params_[p];
        if (param.isNull()) {
            // A null flag of -1 means NULL; the value bytes are left as they were.
            writeAt<std::int16_t>(data, slot.nullOffset, -1);
            continue;
        }
        writeAt<std::int16_t>(data, slot.nullOffset, 0);
        switch (slot.type) {
        case SlotType::None:
            break;
        case SlotType::Varchar: {
            const std::string& bytes = encoded_[p];
            // A VARCHAR is a 2-byte length followed by its bytes. The loop above has made the
            // capacity large enough.
            writeAt<std::uint16_t>(data, slot.offset, static_cast<std::uint16_t>(bytes.size()));
            std::memcpy(data + slot.offset + sizeof(std::uint16_t), bytes.data(), bytes.size());
            break;
        }
        case SlotType::Blob:
            // Written once per place, so a long text used at two places makes two blobs.
            writeAt<ISC_QUAD>(data, slot.offset, blobs.writeBlob(encoded_[p]));
            break;
        case SlotType::BigInt:
            writeAt<std::int64_t>(data, slot.offset, param.integer());
            break;
        case SlotType::Double:
            writeAt<double>(data, slot.offset, param.number());
            break;
        case SlotType::Date:
            writeAt<ISC_DATE>(data, slot.offset, toIscDate(param.number()));
            break;
        case SlotType::Timestamp: {
            const IscTimestamp value = toIscTimestamp(param.number());
            ISC_TIMESTAMP timestamp{value.date, value.time};
            writeAt<ISC_TIMESTAMP>(data, slot.offset, timestamp);
            break;
        }
        }
    }
}

}  // namespace detail

}  // namespace db
