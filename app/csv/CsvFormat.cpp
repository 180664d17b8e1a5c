/*
 * Builds the text of the CSV heading and row lines from a column table computed at compile time
 * out of REPORT_ROW_COLUMNS. Each table entry pairs a format with a pointer to the row's getter;
 * appendRowLine walks the table, calls the getter and hands the value to the append function for
 * that format. Heading and rows share the same table, which keeps their cells aligned. The
 * functions append to the caller's string and never clear it. Doubles are rounded here on their
 * decimal digits rather than left to the library.
 */
#include "csv/CsvFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "IBXHelpers.h"
#include "NRVUtility.h"
#include "platform/DateTime.h"
#include "platform/Regional.h"

namespace csv {

namespace {

using R = TLogReportPlimRData;

// heading is kNotExported for a value the file leaves out.
constexpr Column column(const char* heading, CellFormat format) {
    return Column{heading == kNotExported ? std::string_view() : std::string_view(heading), format};
}
// Each of these four builders sets one getter and leaves the others null. appendRowLine picks the
// getter by format, so a format paired with the wrong builder would call through a null member
// pointer.
constexpr Column text(const char* heading, Column::TextGetter getter) {
    Column c = column(heading, CellFormat::Text);
    c.text = getter;
    return c;
}
constexpr Column integer(const char* heading, Column::IntegerGetter getter) {
    Column c = column(heading, CellFormat::Integer);
    c.integer = getter;
    return c;
}
constexpr Column smallInt(const char* heading, Column::SmallIntGetter getter) {
    Column c = column(heading, CellFormat::SmallInt);
    c.smallInt = getter;
    return c;
}
constexpr Column number(const char* heading, CellFormat format, Column::NumberGetter getter) {
    Column c = column(heading, format);
    c.number = getter;
    return c;
}

// The getter that fits each kind.
#define CSV_CELL_Text(H, G) text(H, G)
#define CSV_CELL_Integer(H, G) integer(H, G)
#define CSV_CELL_SmallInt(H, G) smallInt(H, G)
#define CSV_CELL_Double(H, G) number(H, CellFormat::Double, G)
#define CSV_CELL_Date(H, G) number(H, CellFormat::Date, G)
#define CSV_CELL_DateTime(H, G) number(H, CellFormat::DateTime, G)
// K is pasted into the CSV_CELL_ macro name, so a kind that has no such macro does not compile.
// The trailing comma lets the expansions form an array initializer.
#define CSV_CANDIDATE(P, C, K, M, ROLE, HEADING) \
    Candidate{(HEADING) != kNotExported, CSV_CELL_##K(HEADING, &R::P)},

struct Candidate {
    bool exported;
    Column column;
};

constexpr std::array<Column, kColumnCount> exportedColumns() {
    const Candidate all[] = {REPORT_ROW_COLUMNS(CSV_CANDIDATE)};
    std::array<Column, kColumnCount> exported{};
    std::size_t n = 0;
    for (const Candidate& candidate : all)
        if (candidate.exported) exported[n++] = candidate.column;
    // Evaluated at compile time: a count that the headings do not fill stops the build here.
    if (n != exported.size()) throw std::logic_error("CSV columns without a heading");
    return exported;
}

// Every text cell is cleaned, not only some: a ";" or a line break left in any cell shifts the
// following cells or splits the line for whoever reads the file.
constexpr std::array<Column, kColumnCount> kColumns = exportedColumns();

// The width counts digits only and never truncates: -5 at width 2 gives "-05", and 2024 at width 2
// stays "2024".
void appendPadded(std::string& out, int value, int width) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int n = static_cast<int>(result.ptr - buffer); n < width; ++n) out.push_back('0');
    out.append(buffer, result.ptr);
}

void appendDayMonthYear(std::string& out, const platform::DateTimeParts& parts,
                        const std::string& separator) {
    appendPadded(out, parts.day, 2);
    out += separator;
    appendPadded(out, parts.month, 2);
    out += separator;
    appendPadded(out, parts.year, 4);
}

constexpr int kSignificantDigits = 15;
// Digits looked at beyond the 15 kept: enough to see which side of a half the value is on,
// unless they read exactly "5000000000".
constexpr int kGuardDigits = 10;

// The decimal digits of |value| (no leading zero) and the exponent of the first one.
struct Decimal {
    // The exact expansion of a double has at most 767 significant digits, so 800 hold any value
    // without rounding.
    char digits[800];
    int count = 0;
    int exponent = 0;
};

// Yields precision + 1 digits, as one stands before the point: 0.00125 at precision 2 prints as
// "1.25e-03" and gives digits "125", exponent -3.
void toDecimal(double magnitude, int precision, Decimal& decimal) {
    char buffer[832];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                std::chars_format::scientific, precision);
    decimal.count = 0;
    const char* p = buffer;
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (*p != '.') decimal.digits[decimal.count++] = *p;
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a "+" after the "e" is stepped over.
    std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
    decimal.exponent = exponent;
}

}  // namespace

const std::array<Column, kColumnCount>& columns() {
    return kColumns;
}

std::string PulisciCella(std::string_view text) {
    std::string cleaned = ReplaceLineBreaks(std::string(text), " ", true);
    for (char& c : cleaned) {
        if (c == ';') c = ',';
    }
    return cleaned;
}

void appendCleaned(std::string& out, std::string_view text) {
    // Text with none of these characters skips the string copies in PulisciCella. A character
    // newly replaced there must be added here too, or cells holding only that one would pass
    // unchanged.
    if (text.find_first_of("\r\n;") == std::string_view::npos) {
        out += text;
    } else {
        out += PulisciCella(text);
    }
}

void appendInteger(std::string& out, std::int64_t value) {
    if (value == 0) return;
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Works on 15 decimal digits plus an exponent. For 1234.5 the digits trim to "12345" with exponent
// 3, so e is 4 and the cell is "1234", the separator, "5".
void appendDouble(std::string& out, double value, std::string_view decimalSeparator) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    if (std::fabs(value) <= kZeroTolerance) return;

    // printf-style rounding goes half to even on exact ties; this format goes half away from
    // zero, so the digits are rounded here from a longer expansion.
    Decimal decimal;
    // One digit before the point plus 24 after it make the 15 kept digits and the 10 guard digits.
    toDecimal(std::fabs(value), kSignificantDigits + kGuardDigits - 1, decimal);
    const char* guard = decimal.digits + kSignificantDigits;
    bool roundUp;
    // This pattern may be a true half or a value just below it, such as 4999999999 followed by a
    // 6, rounded up to it. In the exact digits the sixteenth is then 4 and the value is rounded
    // down; a true half shows 5 and goes up.
    if (std::memcmp(guard, "5000000000", kGuardDigits) == 0) {
        // The guard digits themselves may be rounded: only the exact expansion tells.
        Decimal exact;
        toDecimal(std::fabs(value), sizeof exact.digits - 1, exact);
        roundUp = exact.digits[kSignificantDigits] >= '5';
    } else {
        // If the 25-digit rounding already carried into the kept digits, the guard reads zeros
        // here, so the value is not rounded up twice.
        roundUp = *guard >= '5';
    }

    char digits[kSignificantDigits];
    std::memcpy(digits, decimal.digits, kSignificantDigits);
    int exponent = decimal.exponent;
    if (roundUp) {
        // Carries through trailing nines: ...199 becomes ...200. When all 15 are nines they turn
        // to zeros, and the number becomes a 1 followed by zeros, one power of ten higher.
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    // Trailing zeros carry no value and are dropped, but one digit is kept.
    int count = kSignificantDigits;
    while (count > 1 && digits[count - 1] == '0') --count;

    if (value < 0) out.push_back('-');
    // Taken after rounding, because a carry can change the notation: 999999999999999.875 rounds to
    // 1 with exponent 15, so e is 16 and the cell reads "1E15".
    const int e = exponent + 1;  // value = 0.d1d2... * 10^e
    if (e >= -3 && e <= 15) {
        // Three fixed layouts: 0.000123 has e = -3 and gets three zeros after the separator; 1200
        // has two digits and e = 4, so two zeros are added; 12.5 has e = 2 and is split after
        // "12".
        if (e <= 0) {
            out.push_back('0');
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-e), '0');
            out.append(digits, count);
        } else if (count <= e) {
            out.append(digits, count);
            out.append(static_cast<std::size_t>(e - count), '0');
        } else {
            out.append(digits, e);
            out += decimalSeparator;
            out.append(digits + e, count - e);
        }
    } else {
        out.push_back(digits[0]);
        if (count > 1) {
            out += decimalSeparator;
            out.append(digits + 1, count - 1);
        }
        out.push_back('E');
        // The exponent gets no plus sign and no padding: 1.5e20 ends in "E20".
        appendPadded(out, exponent, 1);
    }
}

std::string formatDouble(double value, std::string_view decimalSeparator) {
    std::string out;
    appendDouble(out, value, decimalSeparator);
    return out;
}

void appendDate(std::string& out, double value, const platform::RegionalSettings& regional) {
    // Zero stands for "no date", so it must not reach splitDateTime and print as a real day.
    if (value == 0) return;
    appendDayMonthYear(out, platform::splitDateTime(value), regional.dateSeparator);
}

void appendDateTime(std::string& out, double value, const platform::RegionalSettings& regional) {
    if (value == 0) return;
    const platform::DateTimeParts parts = platform::splitDateTime(value);
    appendDayMonthYear(out, parts, regional.dateSeparator);
    out.push_back(' ');
    appendPadded(out, parts.hour, 2);
    out += regional.timeSeparator;
    // Seconds are left out, not rounded into the minute.
    appendPadded(out, parts.minute, 2);
}

// Uses fixed separators instead of the regional ones, whose "/" or ":" could not stand in every
// file name. With the year first, names sort by time: 7 March 2024, 09:05 gives "20240307_09-05".
std::string fileTimestamp(double dateTime) {
    const platform::DateTimeParts parts = platform::splitDateTime(dateTime);
    std::string out;
    appendPadded(out, parts.year, 4);
    appendPadded(out, parts.month, 2);
    appendPadded(out, parts.day, 2);
    out.push_back('_');
    appendPadded(out, parts.hour, 2);
    out.push_back('-');
    appendPadded(out, parts.minute, 2);
    return out;
}

void appendHeadingLine(std::string& out) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (i > 0) out.push_back(';');
        // Headings do not pass through appendCleaned, so a ";" in one would shift the headings
        // after it.
        out += kColumns[i].heading;
    }
    out += "\r\n";
}

void appendRowLine(std::string& out, const TLogReportPlimRData& row,
                   const platform::RegionalSettings& regional) {
    bool first = true;
    for (const Column& column : kColumns) {
        // The separator is written even when the cell before or after it is empty, so every line
        // has kColumnCount - 1 of them and cells keep their position.
        if (!first) out.push_back(';');
        first = false;
        // There is no default: a kind added to CellFormat needs its own case, or its cells stay
        // blank.
        switch (column.format) {
        case CellFormat::Text: appendCleaned(out, (row.*column.text)()); break;
        case CellFormat::Integer: appendInteger(out, (row.*column.integer)()); break;
        case CellFormat::SmallInt: appendInteger(out, (row.*column.smallInt)()); break;
        case CellFormat::Double:
            appendDouble(out, (row.*column.number)(), regional.decimalSeparator);
            break;
        case CellFormat::Date: appendDate(out, (row.*column.number)(), regional); break;
        case CellFormat::DateTime: appendDateTime(out, (row.*column.number)(), regional); break;
        }
    }
    out += "\r\n";
}

}  // namespace csv
