#include "history/StoredForm.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "IBXHelpers.h"
#include "records/LogReportPlimData.h"
#include "db/Calendar.h"
#include "db/Statement.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace {

// Years 1 to 9999, the dates Firebird keeps.
constexpr double kFirstDay = -693593;
constexpr double kAfterLastDay = 2958466;

bool storableDay(double value) { return value >= kFirstDay && value < kAfterLastDay; }

// Whether the code page writes and reads every ASCII character as itself, worked out once per
// code page: most texts are ASCII and then need no conversion.
bool keepsAscii(const platform::CodePage& codePage) {
    thread_local std::string checkedName;
    thread_local bool kept = false;
    if (checkedName != codePage.name()) {
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
        kept = codePage.encode(ascii) == ascii && codePage.decode(ascii) == ascii;
        checkedName = codePage.name();
    }
    return kept;
}

bool isAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
    return true;
}

// The record's text of one column: through the code page into the column's bytes and back.
void textAsStored(std::string& text, std::string& bytes) {
    if (TextWrittenAsNull(text)) return;  // stored as NULL, read back as the empty text
    const platform::CodePage& codePage = platform::activeCodePage();
    if (isAscii(text) && keepsAscii(codePage)) return;
    codePage.encodeInto(text, bytes);
    codePage.decodeInto(bytes, text);
}

bool doubleAsStored(double& value) {
    if (DoubleWrittenAsNull(value)) {
        value = 0;  // stored as NULL
        return true;
    }
    return std::isfinite(value);
}

bool dateAsStored(double& value) {
    if (DateWrittenAsNull(value)) return true;
    if (!storableDay(value)) return false;
    value = db::storedDate(value);
    return value != 0;  // 1899-12-30 is stored, yet reads back as no date
}

bool dateTimeAsStored(double& value) {
    if (DateWrittenAsNull(value)) return true;
    if (!storableDay(value)) return false;
    value = db::storedDateTime(value);
    return value != 0;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Firebird's codes of the column types in RDB$FIELDS.
enum FieldType : int {
    kSmallInt = 7, kInteger = 8, kDate = 12, kDouble = 27, kTimestamp = 35, kVarchar = 37
};

int expectedType(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Text: return kVarchar;
    case ColumnKind::Integer: return kInteger;
    case ColumnKind::SmallInt: return kSmallInt;
    case ColumnKind::Double: return kDouble;
    case ColumnKind::Date: return kDate;
    case ColumnKind::DateTime: return kTimestamp;
    }
    return -1;
}

std::int64_t singleNumber(db::Connection& database, db::Transaction& transaction,
                          const std::string& sql) {
    db::Statement statement(database, transaction);
    statement.setSql(sql);
    statement.execute();
    const std::int64_t value = statement.eof() ? -1 : statement.field(0u).asInt64();
    statement.close();
    return value;
}

bool columnsAsCreated(db::Connection& database, db::Transaction& transaction) {
    struct Found {
        int type, subType, scale, characterLength, characterSet, computed, notNull, checked;
    };
    std::map<std::string, Found> found;
    db::Statement statement(database, transaction);
    statement.setSql(
        "SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, 0),"
        " COALESCE(F.RDB$FIELD_SCALE, 0), COALESCE(F.RDB$CHARACTER_LENGTH, -1),"
        " COALESCE(F.RDB$CHARACTER_SET_ID, -1),"
        " CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END,"
        " COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0),"
        // A domain's check may refuse an insert (even of a row stored before it was added), and
        // a default is one more thing the inserts would have to be checked against.
        " CASE WHEN F.RDB$VALIDATION_BLR IS NULL AND F.RDB$DEFAULT_VALUE IS NULL"
        " AND RF.RDB$DEFAULT_VALUE IS NULL THEN 0 ELSE 1 END"
        " FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
        " WHERE RF.RDB$RELATION_NAME = 'LOGREPORTPLIMR'");
    for (statement.execute(); !statement.eof(); statement.next()) {
        found[trimmed(statement.field(0u).asText())] =
            Found{statement.field(1u).asInteger(), statement.field(2u).asInteger(),
                  statement.field(3u).asInteger(), statement.field(4u).asInteger(),
                  statement.field(5u).asInteger(), statement.field(6u).asInteger(),
                  statement.field(7u).asInteger(), statement.field(8u).asInteger()};
    }
    statement.close();

    const auto& columns = TLogReportPlimRData::Columns();
    if (found.size() != columns.size()) return false;  // an extra column may refuse or default
    for (const auto& column : columns) {
        const auto entry = found.find(column.column);
        if (entry == found.end()) return false;
        const Found& f = entry->second;
        if (f.type != expectedType(column.kind) || f.scale != 0 || f.computed != 0 ||
            f.checked != 0)
            return false;
        const bool identity = std::string_view(column.column) == "LOGREPORTPLIMT_ID" ||
                              std::string_view(column.column) == "NRIGA";
        if (f.notNull != 0 && !identity) return false;
        if (column.kind == ColumnKind::Text) {
            // Texts are sent without character set: the column must keep their bytes as sent.
            if (f.characterSet != 0 || f.characterLength < column.max) return false;
        } else if (f.subType != 0) {
            return false;  // NUMERIC or DECIMAL stored in an integer
        }
    }
    return true;
}

}  // namespace

bool ToStoredForm(TLogReportPlimRData& row) {
    thread_local std::string bytes;
    for (const auto& column : TLogReportPlimRData::Columns()) {
        switch (column.kind) {
        case ColumnKind::Text:
            textAsStored(row.*std::get<std::string TLogReportPlimRData::*>(column.member), bytes);
            break;
        case ColumnKind::Integer:
        case ColumnKind::SmallInt:
            break;  // 0 is stored as NULL and read back as 0; any other value as itself
        case ColumnKind::Double:
            if (!doubleAsStored(row.*std::get<double TLogReportPlimRData::*>(column.member)))
                return false;
            break;
        case ColumnKind::Date:
            if (!dateAsStored(row.*std::get<double TLogReportPlimRData::*>(column.member)))
                return false;
            break;
        case ColumnKind::DateTime:
            if (!dateTimeAsStored(row.*std::get<double TLogReportPlimRData::*>(column.member)))
                return false;
            break;
        }
    }
    return true;
}

bool HistoryTableAsCreated(db::Connection& database, db::Transaction& transaction) {
    try {
        // A plain persistent table: not a view, not external, not temporary.
        if (singleNumber(database, transaction,
                         "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                         "'LOGREPORTPLIMR' AND RDB$VIEW_BLR IS NULL AND RDB$EXTERNAL_FILE IS NULL"
                         " AND COALESCE(RDB$RELATION_TYPE, 0) = 0") != 1)
            return false;
        // Triggers include those of CHECK constraints.
        if (singleNumber(database, transaction,
                         "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = "
                         "'LOGREPORTPLIMR'") != 0)
            return false;
        if (singleNumber(database, transaction,
                         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = "
                         "'LOGREPORTPLIMR' AND RDB$CONSTRAINT_TYPE <> 'NOT NULL'") != 0)
            return false;
        if (singleNumber(database, transaction,
                         "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME = "
                         "'LOGREPORTPLIMR' AND (COALESCE(RDB$UNIQUE_FLAG, 0) <> 0 OR "
                         "RDB$EXPRESSION_BLR IS NOT NULL)") != 0)
            return false;
        return columnsAsCreated(database, transaction);
    } catch (const std::exception&) {
        return false;
    }
}

bool CodePageKeepsBytes() {
    const platform::CodePage& codePage = platform::activeCodePage();
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        if (codePage.encode(codePage.decode(one)) != one) return false;
        bytes += one;
    }
    return codePage.encode(codePage.decode(bytes)) == bytes;
}
