/*
 * Moves the header and row records of a run into statement parameters and back out of result
 * columns, driven by column tables generated from the lists in ReportColumns.h. AssignTo and
 * Assign hand a record and its Columns() table to writeRecord or readRecord, which find each
 * column's position by name through a per-thread cache and then convert by the column's kind. The
 * batch form of AssignTo skips the names and addresses parameters by column order. Variaz walks
 * the same table to compare two rows, so the list decides what is stored, read and compared.
 */
#include "records/LogReportPlimData.h"

#include <string>
#include <string_view>

#include "IBXHelpers.h"
#include "db/BatchInsert.h"
#include "db/Statement.h"

namespace {

// Turns one list entry into a table entry; F##P pastes the field's name. The Pallet entry becomes
// {"PALLET", ColumnKind::Integer, 0, true, ColumnRole::Value, &TLogReportPlimRData::FPallet}. The
// fields are private, so the macro can only be expanded inside the class's own members, as
// Columns() does.
#define REPORT_ROW_ENTRY(P, C, K, M, ROLE, HEADING)                                            \
    RecordColumn<TLogReportPlimRData>{C, ColumnKind::K, M,                                     \
                                      ColumnRole::ROLE == ColumnRole::Value, ColumnRole::ROLE, \
                                      &TLogReportPlimRData::F##P},
// Header entries all get the role Value, so none counts as always written: an ID of 0 is bound as
// NULL, unlike the row's identity columns.
#define REPORT_HEADER_ENTRY(P, C, K, M)                                                        \
    RecordColumn<TLogReportPlimTData>{C, ColumnKind::K, M, false, ColumnRole::Value,           \
                                      &TLogReportPlimTData::F##P},

// Folds only the letters a to z, whatever the locale; all other bytes must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// What the walks need of a record's column table beyond the table itself, worked out once.
template <class Record, std::size_t N>
struct Layout {
    // Views of the column table's string literals, which last for the whole program, so nothing is
    // copied.
    std::array<std::string_view, N> names;
    std::array<bool, N> alwaysInteger;

    explicit Layout(const std::array<RecordColumn<Record>, N>& columns) {
        for (std::size_t c = 0; c < N; ++c) {
            names[c] = columns[c].column;
            alwaysInteger[c] =
                columns[c].kind == ColumnKind::Integer && AlwaysWritten(columns[c].role);
        }
    }
};

// Positions of a record's columns or parameters in one statement. Resolving 78 names on every
// row would dominate the cost of storing and reading a run, so the positions are kept per
// statement, together with the exact names found there, and later rows only check that those
// names still stand at those positions; a statement given other SQL, or a new statement at a
// reused address, fails the check and is resolved anew. A name the statement lacks has
// position -1: the layer's own lookup by name then raises its error when the walk reaches that
// value, after the earlier values were copied.
template <std::size_t N>
struct Positions {
    // Serves only as an identity to compare with and is never dereferenced, so it may outlast the
    // statement it names.
    const db::Statement* statement = nullptr;
    std::array<int, N> index{};
    std::array<std::string, N> found;
};

template <std::size_t N>
class PositionCache {
public:
    // nameAt(i): the name at position i, or nullptr when there is no such position.
    template <class NameAt>
    const std::array<int, N>& get(const db::Statement& statement,
                                  const std::array<std::string_view, N>& names, NameAt nameAt) {
        // The returned reference points into the cache entry. It holds until a later get on the
        // same cache reuses that slot, so callers use it for one record and do not keep it.
        for (auto& entry : entries_)
            if (entry.statement == &statement && stillValid(entry, nameAt)) return entry.index;

        Positions<N>& slot = entries_[next_];
        // The slots are replaced in turn: with four entries, a fifth statement takes over slot 0.
        // Code alternating between more than four statements would resolve the names again on each
        // change.
        next_ = (next_ + 1) % entries_.size();
        slot.statement = nullptr;  // until resolved, in case a lookup throws
        for (std::size_t c = 0; c < N; ++c) {
            slot.index[c] = -1;
            slot.found[c].clear();
            // Linear search for each name, and the first match wins if a name occurs twice.
            // Running off the end leaves the -1 set above.
            for (int i = 0;; ++i) {
                const std::string* name = nameAt(i);
                if (name == nullptr) break;
                if (equalNoCase(*name, names[c])) {
                    slot.index[c] = i;
                    slot.found[c] = *name;
                    break;
                }
            }
        }
        slot.statement = &statement;
        return slot.index;
    }

private:
    template <class NameAt>
    static bool stillValid(const Positions<N>& entry, NameAt nameAt) {
        for (std::size_t c = 0; c < N; ++c) {
            if (entry.index[c] < 0) continue;
            const std::string* name = nameAt(entry.index[c]);
            // An exact comparison is enough here, because found keeps the spelling this statement
            // itself gave, not the one in the column table.
            if (name == nullptr || *name != entry.found[c]) return false;
        }
        return true;
    }

    std::array<Positions<N>, 4> entries_{};
    std::size_t next_ = 0;
};

template <class Record, std::size_t N>
const std::array<int, N>& parameterPositions(db::Statement& statement,
                                             const Layout<Record, N>& layout) {
    // One cache per thread and per record type, so no locking is needed, and header and row
    // statements do not push each other out.
    thread_local PositionCache<N> cache;
    const std::size_t count = statement.paramCount();
    return cache.get(statement, layout.names, [&](int i) -> const std::string* {
        return static_cast<std::size_t>(i) < count
                   ? &statement.paramAt(static_cast<std::size_t>(i)).name()
                   : nullptr;
    });
}

template <class Record, std::size_t N>
const std::array<int, N>& columnPositions(const db::Statement& statement,
                                          const Layout<Record, N>& layout) {
    // Kept apart from the parameter cache because one statement can have both parameters and
    // result columns, with the same name at different positions.
    thread_local PositionCache<N> cache;
    const unsigned count = statement.fieldCount();
    return cache.get(statement, layout.names, [&](int i) -> const std::string* {
        return static_cast<unsigned>(i) < count ? &statement.field(static_cast<unsigned>(i)).name()
                                                : nullptr;
    });
}

// paramFor(c): the parameter that receives the value of column c.
template <class Record, std::size_t N, class ParamFor>
void writeValues(const Record& record, const std::array<RecordColumn<Record>, N>& columns,
                 ParamFor&& paramFor) {
    // Built from the columns of the first call and reused afterwards, so every call for a given
    // record type must pass the same table; here that is always Record::Columns().
    static const Layout<Record, N> layout(columns);
    for (std::size_t c = 0; c < N; ++c) {
        const RecordColumn<Record>& column = columns[c];
        db::Param& param = paramFor(c);
        // The kind must agree with the member type held in the variant, or std::get throws
        // bad_variant_access. The REPORT_CPP_TYPE macros keep them in step. Double, Date and
        // DateTime are all stored as double, so only the kind tells them apart.
        switch (column.kind) {
        case ColumnKind::Text:
            SetAsStringOrNull(param, record.*std::get<std::string Record::*>(column.member));
            break;
        case ColumnKind::Integer: {
            const std::int32_t value = record.*std::get<std::int32_t Record::*>(column.member);
            // A row number of 0 is written as 0, while a Pallet of 0 goes through the other branch
            // and becomes NULL.
            if (layout.alwaysInteger[c])
                param.setInteger(value);
            else
                SetAsIntegerOrNull(param, value, true);
            break;
        }
        case ColumnKind::SmallInt:
            SetAsIntegerOrNull(param, record.*std::get<std::int16_t Record::*>(column.member), true);
            break;
        case ColumnKind::Double:
            SetAsDoubleOrNull(param, record.*std::get<double Record::*>(column.member), true);
            break;
        case ColumnKind::Date:
            SetAsDateOrNull(param, record.*std::get<double Record::*>(column.member));
            break;
        case ColumnKind::DateTime:
            SetAsDateTimeOrNull(param, record.*std::get<double Record::*>(column.member));
            break;
        }
    }
}

template <class Record, std::size_t N>
void writeRecord(const Record& record, db::Statement& to,
                 const std::array<RecordColumn<Record>, N>& columns) {
    static const Layout<Record, N> layout(columns);
    // Parameters are matched by name, so the statement's SQL may list them in another order than
    // the column table.
    const std::array<int, N>& positions = parameterPositions(to, layout);
    writeValues(record, columns, [&](std::size_t c) -> db::Param& {
        return positions[c] >= 0 ? to.paramAt(static_cast<std::size_t>(positions[c]))
                                 : to.param(columns[c].column);  // raises the layer's error
    });
}

// Fields are set directly, not through the setters: a stored text longer than the record's
// limit comes back whole.
template <class Record, std::size_t N>
void readRecord(Record& record, const db::Statement& from,
                const std::array<RecordColumn<Record>, N>& columns) {
    static const Layout<Record, N> layout(columns);
    const std::array<int, N>& positions = columnPositions(from, layout);
    for (std::size_t c = 0; c < N; ++c) {
        const RecordColumn<Record>& column = columns[c];
        const db::Column field = positions[c] >= 0
                                     ? from.field(static_cast<unsigned>(positions[c]))
                                     : from.field(std::string_view(column.column));
        switch (column.kind) {
        case ColumnKind::Text:
            field.asText(record.*std::get<std::string Record::*>(column.member));
            break;
        case ColumnKind::Integer:
            record.*std::get<std::int32_t Record::*>(column.member) = field.asInteger();
            break;
        case ColumnKind::SmallInt:
            // The cast drops the upper bits without an error: 70000 would come back as 4464.
            record.*std::get<std::int16_t Record::*>(column.member) =
                static_cast<std::int16_t>(field.asInteger());
            break;
        case ColumnKind::Double:
            record.*std::get<double Record::*>(column.member) = field.asDouble();
            break;
        case ColumnKind::Date:
            record.*std::get<double Record::*>(column.member) = GetAsDateOrZero(field);
            break;
        case ColumnKind::DateTime:
            record.*std::get<double Record::*>(column.member) = GetAsDateTimeOrZero(field);
            break;
        }
    }
}

}  // namespace

const std::array<RecordColumn<TLogReportPlimTData>, kReportHeaderColumnCount>&
TLogReportPlimTData::Columns() {
    // Built once, on the first call, in the order of the list. The positions in this array are the
    // index c used throughout the walks.
    static const std::array<RecordColumn<TLogReportPlimTData>, kReportHeaderColumnCount> columns{
        {REPORT_HEADER_COLUMNS(REPORT_HEADER_ENTRY)}};
    return columns;
}

void TLogReportPlimTData::AssignTo(db::Statement& ATo) const { writeRecord(*this, ATo, Columns()); }

void TLogReportPlimTData::Assign(const db::Statement& AFrom) { readRecord(*this, AFrom, Columns()); }

const std::array<RecordColumn<TLogReportPlimRData>, kReportRowColumnCount>&
TLogReportPlimRData::Columns() {
    static const std::array<RecordColumn<TLogReportPlimRData>, kReportRowColumnCount> columns{
        {REPORT_ROW_COLUMNS(REPORT_ROW_ENTRY)}};
    return columns;
}

void TLogReportPlimRData::AssignTo(db::Statement& ATo) const { writeRecord(*this, ATo, Columns()); }

void TLogReportPlimRData::AssignTo(db::BatchInsert& ATo, std::size_t ARow) const {
    // Here c is the column's place in the list, not a name: c = 1 is NRIGA. The batch must have
    // been made with the same columns in the same order, since nothing in this call would notice a
    // value landing in another column.
    writeValues(*this, Columns(), [&](std::size_t c) -> db::Param& { return ATo.param(ARow, c); });
}

void TLogReportPlimRData::Assign(const db::Statement& AFrom) { readRecord(*this, AFrom, Columns()); }

void TLogReportPlimRData::Clear() {
// The kind selects the matching macro below, so NRiga expands to FNRiga = 0; and Causale to
// FCausale.clear();. A new kind needs its own REPORT_CLEAR_ macro here, or the expansion does not
// compile.
#define REPORT_CLEAR_ENTRY(P, C, K, M, ...) REPORT_CLEAR_##K(P)
#define REPORT_CLEAR_Text(P) F##P.clear();
#define REPORT_CLEAR_Integer(P) F##P = 0;
#define REPORT_CLEAR_SmallInt(P) F##P = 0;
#define REPORT_CLEAR_Double(P) F##P = 0;
#define REPORT_CLEAR_Date(P) F##P = 0;
#define REPORT_CLEAR_DateTime(P) F##P = 0;
    REPORT_ROW_COLUMNS(REPORT_CLEAR_ENTRY)
}

bool TLogReportPlimRData::Variaz(const TLogReportPlimRData& AFrom) const {
    for (const auto& column : Columns()) {
        // Leaves out the run id, row number and run-wide values. They belong to the run rather
        // than the parcel, and comparing them would make an unchanged parcel look different as
        // soon as the run id changed.
        if (!column.compared) continue;
        // Exact: texts byte for byte, numbers with ==, so that a NaN equals nothing.
        const bool differs = std::visit(
            [&](auto member) { return !(this->*member == AFrom.*member); }, column.member);
        // One difference settles it. A NaN in a compared number therefore makes a row differ even
        // from itself, and a stored text read back longer than its limit differs from the
        // shortened one a setter produces.
        if (differs) return true;
    }
    return false;
}
