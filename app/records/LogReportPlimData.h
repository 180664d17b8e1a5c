#pragma once
// The two records of a run: the header (one per run, table LOGREPORTPLIMT) and the report row
// (one per parcel, table LOGREPORTPLIMR). Fields, accessors and the column tables come from
// ReportColumns.h.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "records/ReportColumns.h"
#include "platform/Text.h"

namespace db {
class BatchInsert;
class Statement;
}

enum class ColumnKind { Text, Integer, SmallInt, Double, Date, DateTime };

// What a row value is to its run (see ReportColumns.h): a parcel's own value, or one of the
// identity columns.
enum class ColumnRole { Value, RunId, RowNumber, RunValue };

// The row's identity is always written, 0 included, and may be NOT NULL in the history table;
// every other value is written as NULL when it holds nothing.
constexpr bool AlwaysWritten(ColumnRole role) noexcept {
    return role == ColumnRole::RunId || role == ColumnRole::RowNumber;
}

#define REPORT_CPP_TYPE_Text std::string
#define REPORT_CPP_TYPE_Integer std::int32_t
#define REPORT_CPP_TYPE_SmallInt std::int16_t
#define REPORT_CPP_TYPE_Double double
#define REPORT_CPP_TYPE_Date double
#define REPORT_CPP_TYPE_DateTime double

// Texts keep their first Max UTF-16 code units; numbers and dates are stored unchanged.
#define REPORT_SETTER_Text(P, M) \
    void Set##P(std::string_view value) { platform::assignTruncatedUtf16(F##P, value, M); }
#define REPORT_SETTER_Integer(P, M) void Set##P(std::int32_t value) { F##P = value; }
#define REPORT_SETTER_SmallInt(P, M) void Set##P(std::int16_t value) { F##P = value; }
#define REPORT_SETTER_Double(P, M) void Set##P(double value) { F##P = value; }
#define REPORT_SETTER_Date(P, M) void Set##P(double value) { F##P = value; }
#define REPORT_SETTER_DateTime(P, M) void Set##P(double value) { F##P = value; }

#define REPORT_DECLARE_ACCESSORS(P, C, K, M, ...)                            \
    const REPORT_CPP_TYPE_##K& P() const noexcept { return F##P; }          \
    REPORT_SETTER_##K(P, M)
#define REPORT_DECLARE_FIELD(P, C, K, M, ...) REPORT_CPP_TYPE_##K F##P{};

class TLogReportPlimRData;
class TLogReportPlimTData;

// One entry of a record's column table: where the value is stored and how it is bound and read.
template <class Record>
struct RecordColumn {
    using Member = std::variant<std::string Record::*, std::int32_t Record::*,
                                std::int16_t Record::*, double Record::*>;
    const char* column;   // column of the history table, also the parameter name
    ColumnKind kind;
    int max;              // texts: maximum length in UTF-16 code units; 0 otherwise
    bool compared;        // looked at by Variaz: role is Value
    ColumnRole role;
    Member member;
};

class TLogReportPlimTData {
public:
    REPORT_HEADER_COLUMNS(REPORT_DECLARE_ACCESSORS)

    // Writes ID, DATAORA, DEPOSITANTE, NUMERORECORDTOT, NUMERORECORDVARIAZ into the statement's
    // parameters of those names (0, empty text and no date bound as NULL).
    void AssignTo(db::Statement& ATo) const;
    // Fills the five fields from the current row's columns of the same names.
    void Assign(const db::Statement& AFrom);

    static const std::array<RecordColumn<TLogReportPlimTData>, kReportHeaderColumnCount>&
    Columns();

private:
    REPORT_HEADER_COLUMNS(REPORT_DECLARE_FIELD)
};

class TLogReportPlimRData {
public:
    REPORT_ROW_COLUMNS(REPORT_DECLARE_ACCESSORS)

    // Writes the 78 values into the statement's parameters named like their columns, by the
    // write rules of IBXHelpers.h (nothing of its kind as NULL); the row's identity
    // (AlwaysWritten) always as integers.
    void AssignTo(db::Statement& ATo) const;
    // The same values into row ARow of a several-row insert made with the columns of Columns().
    void AssignTo(db::BatchInsert& ATo, std::size_t ARow) const;
    // Fills the 78 fields from the current row's columns, bypassing the setters (a longer stored
    // text stays whole); a small integer keeps the low 16 bits of the value read.
    void Assign(const db::Statement& AFrom);
    // True when this row differs from AFrom in at least one compared value (exact comparison).
    bool Variaz(const TLogReportPlimRData& AFrom) const;
    // Back to the defaults (empty texts, zero numbers and dates), keeping the texts' buffers.
    void Clear();

    static const std::array<RecordColumn<TLogReportPlimRData>, kReportRowColumnCount>&
    Columns();

private:
    REPORT_ROW_COLUMNS(REPORT_DECLARE_FIELD)
};
