/*
 * Reads one column of a raw row buffer as text, integer, double or date value. The ColumnReader
 * conversions test the null indicator first and then choose by the column's type code; text and
 * blobs go through rawText() and decodeText() before they are parsed. Decoded text is left in
 * scratch_, which is reused from call to call and which asInteger() needs for its error message. A
 * value that does not convert raises EConvertError, a type with no conversion EIBClientError.
 */
#include "db/ValueConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "db/Calendar.h"
#include "db/Error.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Regional.h"
#include "platform/Text.h"

namespace db::detail {

namespace {

// Character sets whose bytes decodeText() passes on without going through the code page.
constexpr unsigned kCharSetUnicodeFss = 3;
constexpr unsigned kCharSetUtf8 = 4;

// The exponent may be at most 18, as 10 to the 19th no longer fits 64 bits. Zero gives 1, which
// lets callers treat an unscaled number like a scaled one.
std::int64_t powerOfTen(int exponent) {
    std::int64_t result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

// Strips spaces and tabs only; a line break stays and makes the number invalid. The result points
// into the caller's text.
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
    // The trimmed view is only for parsing; errors quote the text as it came, blanks included.
    std::string_view digits = trimBlanks(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        throwNotInteger(text);
    // Collected unsigned, because the magnitude of the lowest 64-bit integer is one more than the
    // highest positive value.
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            throwNotInteger(text);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 collected so
        // far, a next digit 5 still fits the unsigned maximum 18446744073709551615, while a 6
        // makes the limit 1844674407370955160 and throws.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throwNotInteger(text);
        magnitude = magnitude * 10 + digit;
    }
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            throwNotInteger(text);
        // 9223372036854775808 is valid only with a minus sign. It is returned as the minimum
        // directly, since it does not fit the signed type before negation.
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
    // from_chars knows only the point, whatever the locale. With a comma as separator "1,5"
    // becomes "1.5", but "1.234,5" becomes "1.234.5" and is refused: thousands separators are not
    // supported.
    if (separator.size() == 1 && separator[0] != '.')
        std::replace(number.begin(), number.end(), separator[0], '.');
    // from_chars does not accept a leading plus, so it is skipped here. Without the next test
    // "+-5" would then pass as -5.
    std::size_t start = (!number.empty() && number[0] == '+') ? 1 : 0;
    if (start == 1 && number.size() > 1 && number[1] == '-')
        throwNotFloat(text);
    double value = 0;
    const char* first = number.data() + start;
    const char* last = number.data() + number.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up, so "12abc" fails. from_chars also reads "inf" and "nan",
    // which the finite test turns away.
    if (first == last || error != std::errc() || end != last || !std::isfinite(value))
        throwNotFloat(text);
    return value;
}

std::int64_t roundToInteger(double value, const std::string& asText) {
    const double rounded = std::round(value);  // half away from zero
    // The upper bound is exclusive: it is 2 to the 63rd, one above the highest 64-bit integer,
    // which a double cannot hold exactly. Written as a negated range so that NaN, for which both
    // comparisons are false, throws too.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throwNotInteger(asText);
    return static_cast<std::int64_t>(rounded);
}

std::string formatDouble(double value) {
    char buffer[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives 0.3. From 1e15 up the text has
    // an exponent, as in "1e+15".
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text(buffer);
    const std::string& separator = platform::regional().decimalSeparator;
    if (const auto point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, separator);
    return text;
}

// A scaled integer (NUMERIC, DECIMAL) as a decimal text without trailing zeros.
std::string formatScaled(std::int64_t value, int scale) {
    // A positive scale appends zeros: 7 with scale 2 gives "700".
    if (scale >= 0)
        return value == 0 ? "0" : platform::toDecimal(value) + std::string(static_cast<std::size_t>(scale), '0');
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    // The sign is cut from the text instead of negating the number, which would overflow for the
    // lowest 64-bit integer.
    if (negative)
        digits.erase(0, 1);
    const auto fraction = static_cast<std::size_t>(-scale);
    // Pads so that at least one digit stands before the separator: 5 with scale -3 becomes "0005",
    // then "0" and "005".
    if (digits.size() <= fraction)
        digits.insert(0, fraction + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - fraction);
    std::string part = digits.substr(digits.size() - fraction);
    // -1250 with scale -2 splits into "12" and "50"; the part shrinks to "5" and the result is
    // -12.5 with the regional separator. A part of zeros only vanishes together with the
    // separator.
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

// Milliseconds are not shown, nor rounded into the seconds.
std::string formatTime(const platform::DateTimeParts& parts) {
    const std::string& separator = platform::regional().timeSeparator;
    return twoDigits(parts.hour) + separator + twoDigits(parts.minute) + separator +
           twoDigits(parts.second);
}

// Type codes are compared for equality here and in the switches below, so they must arrive without
// Firebird's nullable bit.
bool isTextType(unsigned type) {
    return type == SQL_TEXT || type == SQL_VARYING || type == SQL_BLOB;
}

void decodeText(const OutputColumn& c, std::string_view bytes, std::string& out) {
    // The low byte is the character set; the high byte carries the collation and would spoil the
    // comparison.
    const unsigned charSet = c.charSet & 0xFF;
    if (charSet == kCharSetUtf8 || charSet == kCharSetUnicodeFss ||
        (c.type == SQL_BLOB && c.subType != isc_blob_text))
        out.assign(bytes);
    else
        platform::activeCodePage().decodeInto(bytes, out);
}

std::int64_t scaledInteger(const OutputColumn& c, const unsigned char* data) {
    switch (c.type) {
    case SQL_SHORT: return readAt<std::int16_t>(data, c.offset);
    case SQL_LONG: return readAt<std::int32_t>(data, c.offset);
    // Stands for SQL_INT64: callers come here only with the three integer types.
    default: return readAt<std::int64_t>(data, c.offset);
    }
}

double dateTimeValue(const OutputColumn& c, const unsigned char* data) {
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

[[noreturn]] void throwUnreadable(const OutputColumn& c) {
    throw EIBClientError("Column \"" + c.alias + "\" has a type that cannot be read");
}

}  // namespace

// The indicator lies at its own offset in the row. The data of a null column means nothing, so the
// conversions ask this first.
bool ColumnReader::isNull(const OutputColumn& c, const unsigned char* row) {
    return readAt<std::int16_t>(row, c.nullOffset) != 0;
}

// The raw text of a text or blob column, in the code page's bytes.
std::string_view ColumnReader::rawText(const OutputColumn& c, const unsigned char* data) {
    switch (c.type) {
    case SQL_TEXT:
        // The full declared length, so a CHAR keeps its trailing blanks.
        return {reinterpret_cast<const char*>(data + c.offset), c.length};
    // A VARCHAR starts with a two-byte length, and its text follows directly.
    case SQL_VARYING: {
        const auto length = readAt<std::uint16_t>(data, c.offset);
        return {reinterpret_cast<const char*>(data + c.offset + sizeof(std::uint16_t)), length};
    }
    case SQL_BLOB:
        blobs_.readBlob(data, c.offset, blobBytes_);
        return blobBytes_;
    default:
        return {};
    }
}

void ColumnReader::asText(const OutputColumn& c, const unsigned char* data, std::string& out) {
    // Cleared before the null test, so NULL gives the empty text whatever the caller's string
    // held.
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
        // Midnight shows the date alone. Milliseconds count for the test though they are not
        // printed: half a second past midnight adds a time of all zeros.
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
        throwUnreadable(c);
    }
}

std::int64_t ColumnReader::asInt64(const OutputColumn& c, const unsigned char* data) {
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
        // Division cuts toward zero and the remainder keeps the sign of the value, so both
        // directions are tested. With scale -2, 250 gives 2 remainder 50 and becomes 3, -250
        // becomes -3, and 249 stays 2.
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
        // The formatted text serves only the error message for a value out of range.
        return roundToInteger(value, formatDouble(value));
    }
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
        // The text must stay in scratch_ after this call, as asInteger() may quote it.
        decodeText(c, rawText(c, data), scratch_);
        return parseInteger(scratch_);
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
        // Cut, not rounded: a timestamp of 45000.75 gives 45000, where a DOUBLE of that value
        // gives 45001.
        return static_cast<std::int64_t>(dateTimeValue(c, data));
    case SQL_BOOLEAN:
        return readAt<FB_BOOLEAN>(data, c.offset) ? 1 : 0;
    default:
        throwUnreadable(c);
    }
}

std::int32_t ColumnReader::asInteger(const OutputColumn& c, const unsigned char* data) {
    const std::int64_t value = asInt64(c, data);
    // The range applies after rounding: 2147483647.4 is accepted, 2147483647.5 becomes 2147483648
    // and throws. NULL arrives as 0 and passes.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        if (isTextType(c.type))
            throwNotInteger(scratch_);  // the text as read, left there by asInt64
        throwNotInteger(platform::toDecimal(value));
    }
    return static_cast<std::int32_t>(value);
}

double ColumnReader::asDouble(const OutputColumn& c, const unsigned char* data) {
    if (isNull(c, data))
        return 0;
    switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const auto value = static_cast<double>(scaledInteger(c, data));
        // Dividing by the power of ten, which a double holds exactly, rounds only once for
        // integers up to 2 to the 53rd: 1999 with scale -2 gives the double nearest to 19.99.
        // Multiplying by 0.01 would bring in a second error.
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
        decodeText(c, rawText(c, data), scratch_);
        return parseDouble(scratch_);
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
        return dateTimeValue(c, data);
    case SQL_BOOLEAN:
        return readAt<FB_BOOLEAN>(data, c.offset) ? 1 : 0;
    default:
        throwUnreadable(c);
    }
}

double ColumnReader::asDateTime(const OutputColumn& c, const unsigned char* data) {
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
        // Text is not parsed as a date, even if it looks like one; it is decoded only to be quoted
        // in the error.
        decodeText(c, rawText(c, data), scratch_);
        throw platform::EConvertError("'" + scratch_ + "' is not a valid date and time");
    default:
        // Numbers are taken as date values as they are, and a type that cannot be read throws from
        // there.
        return asDouble(c, data);
    }
}

}  // namespace db::detail
