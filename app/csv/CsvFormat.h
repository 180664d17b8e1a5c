#pragma once
// The CSV export's columns and cell formats, free of any database or file: a line is built into a
// caller's buffer (reused for every row) and written by the caller. The columns are the row values
// that have a heading in ReportColumns.h, in its order; a cell's format is its value's kind.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/LogReportPlimData.h"

namespace platform { struct RegionalSettings; }

namespace csv {

using CellFormat = ColumnKind;

// One column of the file: its heading and the row property it shows. Exactly one getter is set,
// the one that fits the format.
struct Column {
    using TextGetter = const std::string& (TLogReportPlimRData::*)() const noexcept;
    using IntegerGetter = const std::int32_t& (TLogReportPlimRData::*)() const noexcept;
    using SmallIntGetter = const std::int16_t& (TLogReportPlimRData::*)() const noexcept;
    using NumberGetter = const double& (TLogReportPlimRData::*)() const noexcept;

    std::string_view heading;
    CellFormat format;
    TextGetter text = nullptr;
    IntegerGetter integer = nullptr;
    SmallIntGetter smallInt = nullptr;
    NumberGetter number = nullptr;  // Double, Date and DateTime
};

#define CSV_COUNT_EXPORTED(P, C, K, M, ROLE, HEADING) +((HEADING) != kNotExported ? 1 : 0)
inline constexpr std::size_t kColumnCount = 0 REPORT_ROW_COLUMNS(CSV_COUNT_EXPORTED);
#undef CSV_COUNT_EXPORTED
const std::array<Column, kColumnCount>& columns();

// The text of a cell made safe for a line without quoting: one line break at the very end is
// dropped, every other line break becomes a blank, every ";" a ",".
std::string PulisciCella(std::string_view text);
void appendCleaned(std::string& out, std::string_view text);

// Cells; each appends nothing when the cell is empty (0, |v| <= kZeroTolerance, no date).
void appendInteger(std::string& out, std::int64_t value);
// General format with 15 significant digits, rounded half away from zero; fixed notation while
// the decimal exponent e (value = 0.d1d2... * 10^e) is within -3..15, else "d,dddE-x".
void appendDouble(std::string& out, double value, std::string_view decimalSeparator);
std::string formatDouble(double value, std::string_view decimalSeparator);
// "dd/mm/yyyy" and "dd/mm/yyyy hh:nn" with the regional separators.
void appendDate(std::string& out, double value, const platform::RegionalSettings& regional);
void appendDateTime(std::string& out, double value, const platform::RegionalSettings& regional);

// "yyyymmdd_hh-nn" of a date-time, as the file name carries it.
std::string fileTimestamp(double dateTime);

// Whole lines, each ending with CR LF, appended to out (UTF-8; the caller encodes them).
void appendHeadingLine(std::string& out);
void appendRowLine(std::string& out, const TLogReportPlimRData& row,
                   const platform::RegionalSettings& regional);

}  // namespace csv
