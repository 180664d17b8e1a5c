#include "db/BatchLookup.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "db/Error.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

namespace db {

namespace {

constexpr std::size_t kLengthDigits = 5;

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

}  // namespace

BatchLookup::BatchLookup(Connection& connection, Transaction& transaction, std::string table,
                         std::vector<std::string> keyColumns, std::vector<std::string> columns)
    : table_(std::move(table)), keyColumns_(std::move(keyColumns)), columns_(std::move(columns)),
      statement_(connection, transaction) {
    statement_.setSql(sql());
}

// Every key part travels as its length in bytes (five digits) and its bytes; the parameter's
// character set NONE makes SUBSTRING count bytes. Each part is assigned to a variable of its key
// column's own type, so the server converts and compares it exactly as it converts the parameter
// of the single-key statement. The variables and the positions carry an RP_ prefix so that no
// column name can clash with them; every table name is quoted, so no reserved word breaks it.
// The lookup's SELECT is written once per slot, each filling its slot's variables (the table's
// own types); a row goes out when its last slot is filled, and the last row of a request with
// the slots it has (an empty slot's position is 0). Only syntax that Firebird 2.5 also knows:
// EXECUTE BLOCK, TYPE OF COLUMN, WHILE, LEAVE, SUBSTRING.
std::string BatchLookup::sql() const {
    const std::string table = quoted(table_);
    const auto position = [](std::size_t slot) {
        return slot == 0 ? std::string("RP_POS") : "RP_POS" + std::to_string(slot + 1);
    };
    // The first slot's columns keep the table's names: they are the ones read. Quoted, the
    // variables are not taken for parameters of the statement.
    const auto column = [&](std::size_t slot, std::size_t c) {
        return slot == 0 ? quoted(columns_[c])
                         : quoted("RP_" + std::to_string(slot + 1) + "_" + std::to_string(c + 1));
    };
    std::string text = "EXECUTE BLOCK (RP_KEYS VARCHAR(" + std::to_string(kRequestBytes) +
                       ") CHARACTER SET NONE = :RP_KEYS)\nRETURNS (";
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        text += std::string(slot == 0 ? "\n  " : ",\n  ") + position(slot) + " INTEGER";
        for (std::size_t c = 0; c < columns_.size(); ++c)
            text += ",\n  " + column(slot, c) + " TYPE OF COLUMN " + table + "." +
                    quoted(columns_[c]);
    }
    text += ")\nAS\nDECLARE VARIABLE RP_AT INTEGER = 1;\nDECLARE VARIABLE RP_LENGTH INTEGER;\n"
            "DECLARE VARIABLE RP_KEY INTEGER = 0;\nDECLARE VARIABLE RP_FILLED INTEGER = 0;\n";
    for (std::size_t k = 0; k < keyColumns_.size(); ++k)
        text += "DECLARE VARIABLE RP_KEY" + std::to_string(k + 1) + " TYPE OF COLUMN " + table +
                "." + quoted(keyColumns_[k]) + ";\n";
    std::string emptied;
    for (std::size_t slot = 0; slot < kSlots; ++slot) emptied += " " + position(slot) + " = 0;";
    text += "BEGIN\n " + emptied + "\n  WHILE (RP_AT <= CHAR_LENGTH(RP_KEYS)) DO\n  BEGIN\n"
            "    RP_KEY = RP_KEY + 1;\n";
    for (std::size_t k = 0; k < keyColumns_.size(); ++k)
        text += "    RP_LENGTH = CAST(SUBSTRING(RP_KEYS FROM RP_AT FOR " +
                std::to_string(kLengthDigits) + ") AS INTEGER);\n    RP_KEY" +
                std::to_string(k + 1) + " = SUBSTRING(RP_KEYS FROM RP_AT + " +
                std::to_string(kLengthDigits) + " FOR RP_LENGTH);\n    RP_AT = RP_AT + " +
                std::to_string(kLengthDigits) + " + RP_LENGTH;\n";
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const bool last = slot + 1 == kSlots;
        text += std::string(slot == 0 ? "    " : "    ELSE ") +
                (last ? "\n" : "IF (RP_FILLED = " + std::to_string(slot) + ") THEN\n") +
                "      FOR SELECT";
        for (std::size_t c = 0; c < columns_.size(); ++c)
            text += std::string(c == 0 ? " " : ", ") + "RP_T." + quoted(columns_[c]);
        text += "\n        FROM " + table + " RP_T\n        WHERE ";
        for (std::size_t k = 0; k < keyColumns_.size(); ++k)
            text += std::string(k == 0 ? "" : " AND ") + "RP_T." + quoted(keyColumns_[k]) +
                    " = :\"RP_KEY" + std::to_string(k + 1) + "\"";
        text += "\n        INTO";
        for (std::size_t c = 0; c < columns_.size(); ++c)
            text += std::string(c == 0 ? " " : ", ") + ":" + column(slot, c);
        // The first row of each key only, as the single-key statement's first row counts.
        text += "\n      DO\n      BEGIN\n        " + position(slot) + " = RP_KEY;\n";
        if (last)
            text += "        SUSPEND;\n       " + emptied + "\n        RP_FILLED = 0;\n";
        else
            text += "        RP_FILLED = " + std::to_string(slot + 1) + ";\n";
        text += "        LEAVE;\n      END\n";
    }
    text += "  END\n  IF (RP_FILLED > 0) THEN\n    SUSPEND;\nEND";
    return text;
}

void BatchLookup::prepare() {
    statement_.prepare();
    keysPerRequest_ = chooseKeysPerRequest(statement_.rowLength());
}

std::size_t BatchLookup::chooseKeysPerRequest(std::size_t rowLength) {
    constexpr std::size_t kFewestRows = 10;  // the client asks for no fewer
    const std::size_t batch = std::max(
        kFewestRows, std::min(kClientBatchRows, kClientBatchBytes / std::max<std::size_t>(rowLength, 1)));
    const std::size_t oneTrip = batch / 2 - 1;  // rows
    const auto roundTrips = [&](std::size_t keys) {
        const std::size_t rows = (keys + kSlots - 1) / kSlots;
        return rows <= oneTrip ? 1 : 1 + (rows - oneTrip + batch - 1) / batch;
    };
    // Wide rows: a larger request of several round trips may bring more keys a round trip, the
    // later fetches being whole. Beyond a thousand keys the server's time per key grows.
    constexpr std::size_t kSeveralTrips = 1000;
    const std::size_t single = kSlots * oneTrip;
    return single * roundTrips(kSeveralTrips) >= kSeveralTrips ? single : kSeveralTrips;
}

void BatchLookup::run(const std::vector<std::string>& keys, const OnRow& onRow) {
    if (!statement_.isPrepared() || keysPerRequest_ == 0) prepare();
    const std::size_t parts = keyColumns_.size();
    const std::size_t keyCount = keys.size() / parts;
    const std::size_t stride = 1 + columns_.size();  // a slot: its position and its columns
    const platform::CodePage& codePage = platform::activeCodePage();
    std::size_t next = 0;
    while (next < keyCount) {
        const std::size_t first = next;
        request_.clear();
        std::size_t bytes = 0;
        while (next < keyCount && next - first < keysPerRequest_) {
            // Each part is encoded once, for its length; the key is taken back out of the request
            // when it does not fit any more.
            const std::size_t keyStart = request_.size();
            std::size_t keyBytes = 0;
            for (std::size_t k = 0; k < parts; ++k) {
                const std::string& part = keys[next * parts + k];
                codePage.encodeInto(part, encoded_);
                keyBytes += kLengthDigits + encoded_.size();
                char length[kLengthDigits + 1];
                std::snprintf(length, sizeof length, "%05zu", encoded_.size() % 100000);
                request_ += length;
                request_ += part;
            }
            if (keyBytes > kRequestBytes)
                throw EIBClientError("Lookup key of " + table_ + " too long");
            if (bytes + keyBytes > kRequestBytes) {
                request_.resize(keyStart);
                break;
            }
            bytes += keyBytes;
            ++next;
        }
        statement_.param("RP_KEYS").setText(request_);
        try {
            statement_.execute();
            ++requests_;
            while (!statement_.eof()) {
                for (std::size_t slot = 0; slot < kSlots; ++slot) {
                    const auto at = static_cast<unsigned>(slot * stride);
                    const std::int64_t position = statement_.field(at).asInt64();
                    if (position == 0) break;  // the last row's empty slots
                    statement_.copyColumns(at + 1, 1, static_cast<unsigned>(columns_.size()), row_);
                    onRow(first + static_cast<std::size_t>(position) - 1, row_);
                }
                statement_.next();
            }
        } catch (...) {
            // A fetch that fails (a value the server cannot give) must not leave the cursor
            // open: the next request, or the transaction's end, would find it so.
            try {
                statement_.close();
            } catch (...) {
            }
            throw;
        }
        statement_.close();
    }
}

}  // namespace db
