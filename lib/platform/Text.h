#pragma once
// Text inside the program is UTF-8; the limits that matter count UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Number of UTF-16 code units of a UTF-8 text (a character outside the BMP counts two).
std::size_t utf16Length(std::string_view utf8);

// The leading characters of a UTF-8 text that fit in maxUnits UTF-16 code units. A character
// outside the BMP that would be cut in half is left out whole (UTF-8 cannot hold half of it).
std::string truncateUtf16(std::string_view utf8, std::size_t maxUnits);
// The same into an existing string, reusing its buffer (no allocation once it is large enough).
void assignTruncatedUtf16(std::string& out, std::string_view utf8, std::size_t maxUnits);

// Decimal text of an integer, as the program writes numbers.
std::string toDecimal(long long value);

}  // namespace platform
