#include "platform/Text.h"

namespace platform {

namespace {

// Length in bytes of the UTF-8 sequence starting with lead byte b, and the UTF-16 units it takes.
// Stray continuation bytes and bad lead bytes count as one byte, one unit, so that malformed
// input still advances.
inline void sequenceOf(unsigned char b, std::size_t& bytes, std::size_t& units) {
    if (b < 0x80) {
        bytes = 1, units = 1;
    } else if (b >= 0xF0 && b <= 0xF7) {
        bytes = 4, units = 2;
    } else if (b >= 0xE0) {
        bytes = (b <= 0xEF) ? 3 : 1, units = 1;
    } else if (b >= 0xC0) {
        bytes = 2, units = 1;
    } else {
        bytes = 1, units = 1;
    }
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t b, u;
        sequenceOf(static_cast<unsigned char>(utf8[i]), b, u);
        i += b;
        units += u;
    }
    return units;
}

namespace {

// Bytes of the leading characters of utf8 that fit in maxUnits UTF-16 code units.
std::size_t utf16PrefixBytes(std::string_view utf8, std::size_t maxUnits) {
    // Every unit takes at least one byte: a text no longer in bytes than the limit fits whole.
    if (utf8.size() <= maxUnits) return utf8.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t b, u;
        sequenceOf(static_cast<unsigned char>(utf8[i]), b, u);
        if (units + u > maxUnits) break;
        units += u;
        i += b;
    }
    if (i > utf8.size()) i = utf8.size();
    return i;
}

}  // namespace

std::string truncateUtf16(std::string_view utf8, std::size_t maxUnits) {
    return std::string(utf8.substr(0, utf16PrefixBytes(utf8, maxUnits)));
}

void assignTruncatedUtf16(std::string& out, std::string_view utf8, std::size_t maxUnits) {
    out.assign(utf8.data(), utf16PrefixBytes(utf8, maxUnits));
}

std::string toDecimal(long long value) {
    return std::to_string(value);
}

}  // namespace platform
