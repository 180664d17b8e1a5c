#pragma once
// A column of a message row read in the kind the caller asks for: the conversions between the
// client's types and the program's texts, numbers and date-time doubles. Private to lib/db/.

#include <firebird/Interface.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace db::detail {

// A value at an offset of a message's bytes; messages carry no alignment promise for us.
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

// A column of the output message as the server described it.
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

// Reads the bytes of the blob whose id is at `offset` of a row. The statement does it: the id is
// valid only in its connection and transaction.
class BlobReader {
public:
    virtual void readBlob(const unsigned char* row, unsigned offset, std::string& out) = 0;

protected:
    ~BlobReader() = default;
};

// Reads columns of rows of one statement. It keeps the text of the last text column it converted
// and the bytes of the last blob, so that reading allocates nothing in the steady state.
class ColumnReader {
public:
    explicit ColumnReader(BlobReader& blobs) : blobs_(blobs) {}
    ColumnReader(const ColumnReader&) = delete;
    ColumnReader& operator=(const ColumnReader&) = delete;

    static bool isNull(const OutputColumn& c, const unsigned char* row);
    // The texts, numbers and errors that Column documents.
    void asText(const OutputColumn& c, const unsigned char* row, std::string& out);
    std::int64_t asInt64(const OutputColumn& c, const unsigned char* row);
    std::int32_t asInteger(const OutputColumn& c, const unsigned char* row);
    double asDouble(const OutputColumn& c, const unsigned char* row);
    double asDateTime(const OutputColumn& c, const unsigned char* row);

private:
    std::string_view rawText(const OutputColumn& c, const unsigned char* row);

    BlobReader& blobs_;
    std::string scratch_;    // a text column's decoded text, for conversions and their errors
    std::string blobBytes_;  // a blob column's raw bytes
};

}  // namespace db::detail
