#include "db/Statement.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "db/Calendar.h"
#include "db/Connection.h"
#include "db/Internal.h"
#include "db/Transaction.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Regional.h"
#include "platform/Text.h"

namespace db {

namespace {

std::atomic<std::uint64_t> allExecutions{0};
std::atomic<std::uint64_t> allPrepares{0};

// The longest text bound as VARCHAR; a longer one goes into a blob.
constexpr std::size_t kMaxVarchar = 32765;
constexpr unsigned kMinTextCapacity = 32;
constexpr unsigned kCharSetNone = 0;
constexpr unsigned kCharSetUnicodeFss = 3;
constexpr unsigned kCharSetUtf8 = 4;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names of parameters and columns are looked up without regard to letter case, without building
// an upper-cased copy of the name asked for.
struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        std::size_t hash = 1469598103934665603ull;
        for (char c : text) {
            hash ^= static_cast<unsigned char>(upper(c));
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (upper(a[i]) != upper(b[i]))
                return false;
        return true;
    }
};

using NameIndex = std::unordered_map<std::string, unsigned, CaseInsensitiveHash, CaseInsensitiveEqual>;

template <typename T>
T readAt(const unsigned char* data, unsigned offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

template <typename T>
void writeAt(unsigned char* data, unsigned offset, T value) {
    std::memcpy(data + offset, &value, sizeof value);
}

std::int64_t powerOfTen(int exponent) {
    std::int64_t result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

std::string_view trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void throwNotInteger(std::string_view text) {
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void throwNotFloat(std::string_view text) {
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// Blanks around, an optional sign, digits; anything else (or nothing) is not a whole number.
std::int64_t parseInteger(std::string_view text) {
    std::string_view digits = trimBlanks(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        throwNotInteger(text);
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            throwNotInteger(text);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throwNotInteger(text);
        magnitude = magnitude * 10 + digit;
    }
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            throwNotInteger(text);
        return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive)
        throwNotInteger(text);
    return static_cast<std::int64_t>(magnitude);
}

double parseDouble(std::string_view text) {
    std::string_view trimmed = trimBlanks(text);
    std::string number(trimmed);
    // Both the point and the installation's decimal separator are accepted.
    const std::string& separator = platform::regional().decimalSeparator;
    if (separator.size() == 1 && separator[0] != '.')
        std::replace(number.begin(), number.end(), separator[0], '.');
    std::size_t start = (!number.empty() && number[0] == '+') ? 1 : 0;
    if (start == 1 && number.size() > 1 && number[1] == '-')
        throwNotFloat(text);
    double value = 0;
    const char* first = number.data() + start;
    const char* last = number.data() + number.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last || !std::isfinite(value))
        throwNotFloat(text);
    return value;
}

std::int64_t roundToInteger(double value, const std::string& asText) {
    const double rounded = std::round(value);  // half away from zero
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throwNotInteger(asText);
    return static_cast<std::int64_t>(rounded);
}

std::string formatDouble(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text(buffer);
    const std::string& separator = platform::regional().decimalSeparator;
    if (const auto point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, separator);
    return text;
}

// A scaled integer (NUMERIC, DECIMAL) as a decimal text without trailing zeros.
std::string formatScaled(std::int64_t value, int scale) {
    if (scale >= 0)
        return value == 0 ? "0" : platform::toDecimal(value) + std::string(static_cast<std::size_t>(scale), '0');
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    if (negative)
        digits.erase(0, 1);
    const auto fraction = static_cast<std::size_t>(-scale);
    if (digits.size() <= fraction)
        digits.insert(0, fraction + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - fraction);
    std::string part = digits.substr(digits.size() - fraction);
    while (!part.empty() && part.back() == '0')
        part.pop_back();
    std::string text = negative ? "-" + whole : whole;
    if (!part.empty())
        text += platform::regional().decimalSeparator + part;
    if (text == "-0")
        text = "0";
    return text;
}

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string formatTime(const platform::DateTimeParts& parts) {
    const std::string& separator = platform::regional().timeSeparator;
    return twoDigits(parts.hour) + separator + twoDigits(parts.minute) + separator +
           twoDigits(parts.second);
}

enum class SlotType { None, Varchar, Blob, BigInt, Double, Date, Timestamp };

struct InputSlot {
    SlotType type = SlotType::None;
    unsigned capacity = 0;  // bytes of a VARCHAR
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

unsigned roundedCapacity(std::size_t length) {
    std::size_t capacity = kMinTextCapacity;
    while (capacity < length)
        capacity *= 2;
    return static_cast<unsigned>(std::min(capacity, kMaxVarchar));
}

}  // namespace

namespace detail {

struct OutputColumn {
    unsigned type = 0;  // without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    std::string alias;
};

struct StatementImpl {
    Status status;
    Statement* owner = nullptr;

    // Prepared state.
    Firebird::IStatement* handle = nullptr;
    Firebird::IMessageMetadata* outputMetadata = nullptr;
    bool hasCursor = false;
    std::vector<OutputColumn> columns;
    NameIndex columnIndex;
    std::vector<unsigned char> row;

    // Result state.
    Firebird::IResultSet* cursor = nullptr;
    TransactionImpl* cursorTransaction = nullptr;
    bool rowValid = false;
    int recordCount = 0;

    // Parameters: one Param per distinct name, the name of every "?" in order, and our own input
    // message, rebuilt only when the type or the capacity of a place changes.
    std::string serverSql;
    std::vector<std::unique_ptr<Param>> params;
    NameIndex paramIndex;
    std::vector<unsigned> positionParam;
    std::vector<std::string> encoded;  // per Param, its text in the code page
    std::vector<InputSlot> slots;      // per position
    Firebird::IMessageMetadata* inputMetadata = nullptr;
    std::vector<unsigned char> input;

    std::string scratch;    // a text column's decoded text, for conversions and their errors
    std::string blobBytes;  // a blob column's raw bytes

    ~StatementImpl() {
        closeCursorQuietly(*this);
        unprepare();
        releaseQuietly(inputMetadata);
    }

    void unprepare() noexcept {
        closeCursorQuietly(*this);
        if (handle) {
            try {
                handle->free(status.get());
                handle = nullptr;
            } catch (...) {
                releaseQuietly(handle);
            }
        }
        releaseQuietly(outputMetadata);
        columns.clear();
        columnIndex.clear();
        row.clear();
        hasCursor = false;
        recordCount = 0;
    }

    void parse(const std::string& sql, bool paramCheck) {
        params.clear();
        paramIndex.clear();
        positionParam.clear();
        encoded.clear();
        slots.clear();
        releaseQuietly(inputMetadata);
        input.clear();
        if (!paramCheck) {
            serverSql = sql;
            return;
        }
        ParsedSql parsed = parseNamedParameters(sql);
        serverSql = std::move(parsed.text);
        for (std::string& name : parsed.positions) {
            auto found = paramIndex.find(name);
            if (found == paramIndex.end()) {
                const auto index = static_cast<unsigned>(params.size());
                params.push_back(std::make_unique<Param>(name));
                found = paramIndex.emplace(std::move(name), index).first;
            }
            positionParam.push_back(found->second);
        }
        encoded.resize(params.size());
        slots.resize(positionParam.size());
    }

    const OutputColumn& column(unsigned index) const {
        if (index >= columns.size())
            throw EIBClientError("Column index " + std::to_string(index) + " out of range");
        return columns[index];
    }

    const unsigned char* currentRow() const {
        if (!rowValid)
            throw EIBClientError("No current row");
        return row.data();
    }

    // The row a column is read from: a copy kept by the caller, else the current row.
    const unsigned char* rowData(const unsigned char* copy) const {
        return copy != nullptr ? copy : currentRow();
    }

    bool isNull(const OutputColumn& c, const unsigned char* copy = nullptr) const {
        return readAt<std::int16_t>(rowData(copy), c.nullOffset) != 0;
    }

    Firebird::ITransaction* activeTransaction() const {
        Firebird::ITransaction* transaction = owner->transaction().impl().handle;
        if (!transaction)
            throw EIBClientError("Transaction is not active");
        return transaction;
    }

    Firebird::IAttachment* attachment() const {
        Firebird::IAttachment* attachment = owner->connection().impl().attachment;
        if (!attachment)
            throw EIBClientError("Database not open");
        return attachment;
    }

    void fetch() {
        try {
            if (cursor->fetchNext(status.get(), row.data()) == Firebird::IStatus::RESULT_OK) {
                rowValid = true;
                ++recordCount;
            } else {
                rowValid = false;
            }
        } catch (const Firebird::FbException& e) {
            rowValid = false;
            throwError(e, owner->sql());
        }
    }

    void readBlob(const unsigned char* data, unsigned offset, std::string& out) {
        ISC_QUAD id = readAt<ISC_QUAD>(data, offset);
        Firebird::IBlob* blob = nullptr;
        out.clear();
        try {
            blob = attachment()->openBlob(status.get(), activeTransaction(), &id, 0, nullptr);
            char buffer[32768];
            for (;;) {
                unsigned length = 0;
                const int result =
                    blob->getSegment(status.get(), sizeof buffer, buffer, &length);
                if (result == Firebird::IStatus::RESULT_NO_DATA)
                    break;
                out.append(buffer, length);
            }
            blob->close(status.get());
            blob = nullptr;
        } catch (const Firebird::FbException& e) {
            releaseQuietly(blob);
            throwError(e, owner->sql());
        }
    }

    ISC_QUAD writeBlob(std::string_view bytes) {
        ISC_QUAD id{};
        Firebird::IBlob* blob = nullptr;
        try {
            blob = attachment()->createBlob(status.get(), activeTransaction(), &id, 0, nullptr);
            constexpr std::size_t segment = 32768;
            for (std::size_t at = 0; at < bytes.size(); at += segment) {
                const std::size_t length = std::min(segment, bytes.size() - at);
                blob->putSegment(status.get(), static_cast<unsigned>(length), bytes.data() + at);
            }
            blob->close(status.get());
            blob = nullptr;
        } catch (const Firebird::FbException& e) {
            releaseQuietly(blob);
            throwError(e, owner->sql());
        }
        return id;
    }

    void rebuildInput() {
        Firebird::IMetadataBuilder* builder = nullptr;
        Firebird::IMessageMetadata* metadata = nullptr;
        auto* st = status.get();
        try {
            builder = master()->getMetadataBuilder(st, static_cast<unsigned>(slots.size()));
            for (unsigned i = 0; i < slots.size(); ++i) {
                switch (slots[i].type) {
                case SlotType::None:
                case SlotType::Varchar:
                    builder->setType(st, i, SQL_VARYING + 1);
                    builder->setLength(st, i, slots[i].capacity);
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
            builder = nullptr;
            for (unsigned i = 0; i < slots.size(); ++i) {
                slots[i].offset = metadata->getOffset(st, i);
                slots[i].nullOffset = metadata->getNullOffset(st, i);
            }
            input.assign(metadata->getMessageLength(st), 0);
        } catch (const Firebird::FbException& e) {
            releaseQuietly(builder);
            releaseQuietly(metadata);
            throwError(e, owner->sql());
        }
        releaseQuietly(inputMetadata);
        inputMetadata = metadata;
    }

    void bindParameters() {
        if (slots.empty())
            return;
        const platform::CodePage& codePage = platform::activeCodePage();
        for (std::size_t p = 0; p < params.size(); ++p)
            if (params[p]->kind() == ParamKind::Text)
                codePage.encodeInto(params[p]->text(), encoded[p]);

        bool rebuild = inputMetadata == nullptr;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const unsigned p = positionParam[i];
            InputSlot& slot = slots[i];
            SlotType wanted = slot.type;
            switch (params[p]->kind()) {
            case ParamKind::Null:
                if (wanted == SlotType::None) {
                    // A NULL carries no value: any type will do until a value comes.
                    wanted = SlotType::Varchar;
                    slot.capacity = kMinTextCapacity;
                }
                break;
            case ParamKind::Text:
                if (encoded[p].size() > kMaxVarchar) {
                    wanted = SlotType::Blob;
                } else {
                    wanted = SlotType::Varchar;
                    if (slot.type != SlotType::Varchar || slot.capacity < encoded[p].size()) {
                        slot.capacity = std::max(slot.type == SlotType::Varchar ? slot.capacity : 0u,
                                                 roundedCapacity(encoded[p].size()));
                        rebuild = true;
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
                rebuild = true;
            }
        }
        if (rebuild)
            rebuildInput();

        unsigned char* data = input.data();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const InputSlot& slot = slots[i];
            const unsigned p = positionParam[i];
            const Param& param = *params[p];
            if (param.isNull()) {
                writeAt<std::int16_t>(data, slot.nullOffset, -1);
                continue;
            }
            writeAt<std::int16_t>(data, slot.nullOffset, 0);
            switch (slot.type) {
            case SlotType::None:
                break;
            case SlotType::Varchar: {
                const std::string& bytes = encoded[p];
                writeAt<std::uint16_t>(data, slot.offset, static_cast<std::uint16_t>(bytes.size()));
                std::memcpy(data + slot.offset + sizeof(std::uint16_t), bytes.data(), bytes.size());
                break;
            }
            case SlotType::Blob:
                writeAt<ISC_QUAD>(data, slot.offset, writeBlob(encoded[p]));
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

    // The raw text of a text or blob column, in the code page's bytes.
    std::string_view rawText(const OutputColumn& c, const unsigned char* data) {
        switch (c.type) {
        case SQL_TEXT:
            return {reinterpret_cast<const char*>(data + c.offset), c.length};
        case SQL_VARYING: {
            const auto length = readAt<std::uint16_t>(data, c.offset);
            return {reinterpret_cast<const char*>(data + c.offset + sizeof(std::uint16_t)), length};
        }
        case SQL_BLOB:
            readBlob(data, c.offset, blobBytes);
            return blobBytes;
        default:
            return {};
        }
    }

    static bool isTextType(unsigned type) {
        return type == SQL_TEXT || type == SQL_VARYING || type == SQL_BLOB;
    }

    void decodeText(const OutputColumn& c, std::string_view bytes, std::string& out) const {
        const unsigned charSet = c.charSet & 0xFF;
        if (charSet == kCharSetUtf8 || charSet == kCharSetUnicodeFss ||
            (c.type == SQL_BLOB && c.subType != isc_blob_text))
            out.assign(bytes);
        else
            platform::activeCodePage().decodeInto(bytes, out);
    }

    std::int64_t scaledInteger(const OutputColumn& c, const unsigned char* data) const {
        switch (c.type) {
        case SQL_SHORT: return readAt<std::int16_t>(data, c.offset);
        case SQL_LONG: return readAt<std::int32_t>(data, c.offset);
        default: return readAt<std::int64_t>(data, c.offset);
        }
    }

    double dateTimeValue(const OutputColumn& c, const unsigned char* data) const {
        switch (c.type) {
        case SQL_TYPE_DATE:
            return fromIscDate(readAt<ISC_DATE>(data, c.offset));
        case SQL_TIMESTAMP: {
            const auto value = readAt<ISC_TIMESTAMP>(data, c.offset);
            return fromIscTimestamp(value.timestamp_date, value.timestamp_time);
        }
        case SQL_TYPE_TIME:
            return fromIscTime(readAt<ISC_TIME>(data, c.offset));
        default:
            return 0;
        }
    }

    void asText(unsigned index, std::string& out, const unsigned char* copy = nullptr) {
        const OutputColumn& c = column(index);
        const unsigned char* data = rowData(copy);
        out.clear();
        if (isNull(c, data))
            return;
        switch (c.type) {
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            decodeText(c, rawText(c, data), out);
            return;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            out = formatScaled(scaledInteger(c, data), c.scale);
            return;
        case SQL_FLOAT:
            out = formatDouble(readAt<float>(data, c.offset));
            return;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            out = formatDouble(readAt<double>(data, c.offset));
            return;
        case SQL_TYPE_DATE:
            out = platform::formatDate(dateTimeValue(c, data), platform::regional().dateSeparator);
            return;
        case SQL_TIMESTAMP: {
            const double value = dateTimeValue(c, data);
            out = platform::formatDate(value, platform::regional().dateSeparator);
            const platform::DateTimeParts parts = platform::splitDateTime(value);
            if (parts.hour || parts.minute || parts.second || parts.millisecond)
                out += " " + formatTime(parts);
            return;
        }
        case SQL_TYPE_TIME:
            out = formatTime(platform::splitDateTime(dateTimeValue(c, data)));
            return;
        case SQL_BOOLEAN:
            out = readAt<FB_BOOLEAN>(data, c.offset) ? "True" : "False";
            return;
        default:
            throw EIBClientError("Column \"" + c.alias + "\" has a type that cannot be read");
        }
    }

    std::int64_t asInt64(unsigned index, const unsigned char* copy = nullptr) {
        const OutputColumn& c = column(index);
        const unsigned char* data = rowData(copy);
        if (isNull(c, data))
            return 0;
        switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            const std::int64_t value = scaledInteger(c, data);
            if (c.scale >= 0)
                return value * powerOfTen(c.scale);
            // Half away from zero, as a NUMERIC is rounded to whole units.
            const std::int64_t divisor = powerOfTen(-c.scale);
            std::int64_t quotient = value / divisor;
            const std::int64_t remainder = value % divisor;
            if (remainder * 2 >= divisor)
                ++quotient;
            else if (remainder * 2 <= -divisor)
                --quotient;
            return quotient;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            const double value =
                c.type == SQL_FLOAT ? readAt<float>(data, c.offset) : readAt<double>(data, c.offset);
            return roundToInteger(value, formatDouble(value));
        }
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            decodeText(c, rawText(c, data), scratch);
            return parseInteger(scratch);
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
            return static_cast<std::int64_t>(dateTimeValue(c, data));
        case SQL_BOOLEAN:
            return readAt<FB_BOOLEAN>(data, c.offset) ? 1 : 0;
        default:
            throw EIBClientError("Column \"" + c.alias + "\" has a type that cannot be read");
        }
    }

    std::int32_t asInteger(unsigned index, const unsigned char* copy = nullptr) {
        const OutputColumn& c = column(index);
        const std::int64_t value = asInt64(index, copy);
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            if (isTextType(c.type))
                throwNotInteger(scratch);  // the text as read, left there by asInt64
            throwNotInteger(platform::toDecimal(value));
        }
        return static_cast<std::int32_t>(value);
    }

    double asDouble(unsigned index, const unsigned char* copy = nullptr) {
        const OutputColumn& c = column(index);
        const unsigned char* data = rowData(copy);
        if (isNull(c, data))
            return 0;
        switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            const auto value = static_cast<double>(scaledInteger(c, data));
            if (c.scale < 0)
                return value / static_cast<double>(powerOfTen(-c.scale));
            return value * static_cast<double>(powerOfTen(c.scale));
        }
        case SQL_FLOAT:
            return readAt<float>(data, c.offset);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return readAt<double>(data, c.offset);
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            decodeText(c, rawText(c, data), scratch);
            return parseDouble(scratch);
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
            return dateTimeValue(c, data);
        case SQL_BOOLEAN:
            return readAt<FB_BOOLEAN>(data, c.offset) ? 1 : 0;
        default:
            throw EIBClientError("Column \"" + c.alias + "\" has a type that cannot be read");
        }
    }

    double asDateTime(unsigned index, const unsigned char* copy = nullptr) {
        const OutputColumn& c = column(index);
        const unsigned char* data = rowData(copy);
        if (isNull(c, data))
            return 0;
        switch (c.type) {
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
            return dateTimeValue(c, data);
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            decodeText(c, rawText(c, data), scratch);
            throw platform::EConvertError("'" + scratch + "' is not a valid date and time");
        default:
            return asDouble(index, copy);
        }
    }
};

void closeCursorQuietly(StatementImpl& statement) noexcept {
    if (statement.cursor) {
        try {
            statement.cursor->close(statement.status.get());
            statement.cursor = nullptr;
        } catch (...) {
            releaseQuietly(statement.cursor);
        }
    }
    if (statement.cursorTransaction) {
        auto& list = statement.cursorTransaction->openCursors;
        list.erase(std::remove(list.begin(), list.end(), &statement), list.end());
        statement.cursorTransaction = nullptr;
    }
    statement.rowValid = false;
}

}  // namespace detail

// ---- Param

void Param::setText(std::string_view utf8) {
    kind_ = ParamKind::Text;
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
    number_ = dateTime;
}

void Param::setTimestamp(double dateTime) {
    kind_ = ParamKind::Timestamp;
    number_ = dateTime;
}

void Param::clear() {
    kind_ = ParamKind::Null;
}

// ---- Column

bool Column::isNull() const {
    const detail::StatementImpl& impl = statement_->impl();
    return impl.isNull(impl.column(index_), row_);
}

std::string Column::asText() const {
    std::string text;
    statement_->impl().asText(index_, text, row_);
    return text;
}

void Column::asText(std::string& out) const {
    statement_->impl().asText(index_, out, row_);
}

std::int32_t Column::asInteger() const {
    return statement_->impl().asInteger(index_, row_);
}

std::int64_t Column::asInt64() const {
    return statement_->impl().asInt64(index_, row_);
}

double Column::asDouble() const {
    return statement_->impl().asDouble(index_, row_);
}

double Column::asDateTime() const {
    return statement_->impl().asDateTime(index_, row_);
}

const std::string& Column::name() const {
    return statement_->impl().column(index_).alias;
}

// ---- Statement

Statement::Statement(Connection& connection, Transaction& transaction)
    : connection_(connection), transaction_(transaction),
      impl_(std::make_unique<detail::StatementImpl>()) {
    impl_->owner = this;
}

Statement::~Statement() = default;

detail::StatementImpl& Statement::impl() const {
    return *impl_;
}

void Statement::setSql(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    setSql(std::move(text));
}

void Statement::setSql(std::string text) {
    // The same text again keeps the prepared statement: callers set it before every use.
    if (text == sql_)
        return;
    impl_->unprepare();
    sql_ = std::move(text);
    impl_->parse(sql_, paramCheck_);
}

void Statement::setParamCheck(bool on) {
    if (on == paramCheck_)
        return;
    paramCheck_ = on;
    impl_->unprepare();
    impl_->parse(sql_, paramCheck_);
}

bool Statement::isPrepared() const noexcept {
    return impl_->handle != nullptr;
}

void Statement::prepare() {
    detail::StatementImpl& s = *impl_;
    if (s.handle)
        return;
    Firebird::IAttachment* attachment = s.attachment();
    // The server reads metadata inside a transaction: it refuses to prepare without one.
    Firebird::ITransaction* transaction = s.activeTransaction();
    auto* st = s.status.get();
    allPrepares.fetch_add(1, std::memory_order_relaxed);
    try {
        s.handle = attachment->prepare(st, transaction,
                                       static_cast<unsigned>(s.serverSql.size()), s.serverSql.c_str(),
                                       SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        s.hasCursor = (s.handle->getFlags(st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
        s.outputMetadata = s.handle->getOutputMetadata(st);
        const unsigned count = s.outputMetadata->getCount(st);
        s.columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            detail::OutputColumn& c = s.columns[i];
            c.type = s.outputMetadata->getType(st, i) & ~1u;
            c.subType = s.outputMetadata->getSubType(st, i);
            c.scale = s.outputMetadata->getScale(st, i);
            c.length = s.outputMetadata->getLength(st, i);
            c.charSet = s.outputMetadata->getCharSet(st, i);
            c.offset = s.outputMetadata->getOffset(st, i);
            c.nullOffset = s.outputMetadata->getNullOffset(st, i);
            c.alias = s.outputMetadata->getAlias(st, i);
            s.columnIndex.emplace(c.alias, i);  // the first of equal names wins
        }
        s.row.assign(s.outputMetadata->getMessageLength(st), 0);
    } catch (const Firebird::FbException& e) {
        const EIBInterBaseError error = detail::toError(e.getStatus(), sql_);
        s.unprepare();
        throw error;
    }
}

void Statement::execute() {
    detail::StatementImpl& s = *impl_;
    Firebird::ITransaction* transaction = transaction_.impl().handle;
    if (!transaction)
        throw EIBClientError("Transaction is not active");
    prepare();
    // Callers re-execute a query without closing it first: close it for them. A close that fails
    // is reported: it is the real error (a lost connection), which the next open would only
    // hide behind "Attempt to reopen an open cursor".
    if (s.cursor) close();
    detail::closeCursorQuietly(s);
    s.recordCount = 0;
    s.bindParameters();

    ++executions_;
    allExecutions.fetch_add(1, std::memory_order_relaxed);
    auto* st = s.status.get();
    const unsigned char* input = s.inputMetadata ? s.input.data() : nullptr;
    try {
        if (s.hasCursor) {
            s.cursor = s.handle->openCursor(st, transaction, s.inputMetadata, const_cast<unsigned char*>(input),
                                            s.outputMetadata, 0);
            s.cursorTransaction = &transaction_.impl();
            s.cursorTransaction->openCursors.push_back(&s);
        } else {
            const bool hasOutput = !s.columns.empty();
            s.handle->execute(st, transaction, s.inputMetadata, const_cast<unsigned char*>(input),
                              hasOutput ? s.outputMetadata : nullptr, hasOutput ? s.row.data() : nullptr);
            // A statement that returns one row without a cursor (EXECUTE PROCEDURE, RETURNING).
            if (hasOutput) {
                s.rowValid = true;
                s.recordCount = 1;
            }
        }
    } catch (const Firebird::FbException& e) {
        detail::throwError(e, sql_);
    }
    if (s.cursor)
        s.fetch();
}

bool Statement::isOpen() const noexcept {
    return impl_->cursor != nullptr;
}

bool Statement::eof() const noexcept {
    return !impl_->rowValid;
}

void Statement::next() {
    detail::StatementImpl& s = *impl_;
    if (!s.rowValid)
        return;
    if (!s.cursor) {
        s.rowValid = false;
        return;
    }
    s.fetch();
}

void Statement::close() {
    detail::StatementImpl& s = *impl_;
    s.rowValid = false;
    if (!s.cursor)
        return;
    try {
        s.cursor->close(s.status.get());
        s.cursor = nullptr;
    } catch (const Firebird::FbException& e) {
        detail::releaseQuietly(s.cursor);
        detail::closeCursorQuietly(s);
        detail::throwError(e, sql_);
    }
    detail::closeCursorQuietly(s);
}

void Statement::copyRow(std::vector<unsigned char>& out) const {
    const unsigned char* data = impl_->currentRow();
    out.assign(data, data + impl_->row.size());
}

int Statement::recordCount() const noexcept {
    return impl_->recordCount;
}

Param& Statement::param(std::string_view name) {
    const auto found = impl_->paramIndex.find(name);
    if (found == impl_->paramIndex.end())
        throw EIBClientError("Parameter \"" + std::string(name) + "\" not found");
    return *impl_->params[found->second];
}

bool Statement::hasParam(std::string_view name) const {
    return impl_->paramIndex.find(name) != impl_->paramIndex.end();
}

std::size_t Statement::paramCount() const {
    return impl_->params.size();
}

Param& Statement::paramAt(std::size_t index) {
    if (index >= impl_->params.size())
        throw EIBClientError("Parameter index " + std::to_string(index) + " out of range");
    return *impl_->params[index];
}

Column Statement::field(std::string_view name) const {
    const int index = fieldIndex(name);
    if (index < 0)
        throw EIBClientError("Column \"" + std::string(name) + "\" not found");
    return Column(*this, static_cast<unsigned>(index));
}

int Statement::fieldIndex(std::string_view name) const {
    // Columns are known once prepared; asking for one before that prepares.
    if (!impl_->handle)
        const_cast<Statement*>(this)->prepare();
    const auto found = impl_->columnIndex.find(name);
    return found == impl_->columnIndex.end() ? -1 : static_cast<int>(found->second);
}

unsigned Statement::fieldCount() const {
    if (!impl_->handle)
        const_cast<Statement*>(this)->prepare();
    return static_cast<unsigned>(impl_->columns.size());
}

std::uint64_t Statement::totalExecutions() noexcept {
    return allExecutions.load(std::memory_order_relaxed);
}

std::uint64_t Statement::totalPrepares() noexcept {
    return allPrepares.load(std::memory_order_relaxed);
}

}  // namespace db
