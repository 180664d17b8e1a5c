// ":NAME" to "?" outside literals, quoted identifiers and comments.

#include "db/Statement.h"

namespace db {

namespace {

bool isNameChar(char c) {
    // A digit may also come first, so ":1" is a parameter named "1".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Index just past a quoted run starting at `start` (the opening quote); a doubled quote inside
// stands for itself. An unterminated run takes the rest of the text.
std::size_t skipQuoted(std::string_view sql, std::size_t start) {
    const char quote = sql[start];
    std::size_t i = start + 1;
    while (i < sql.size()) {
        if (sql[i] == quote) {
            // In 'it''s' the doubled quote is stepped over as a pair, and the run ends at the last
            // quote.
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

}  // namespace

// Copies the text piece by piece, passing quoted runs and comments through whole so that a colon
// inside them is left alone. "ID = :id" becomes "ID = ?" with the position "ID".
ParsedSql parseNamedParameters(std::string_view sql) {
    ParsedSql parsed;
    parsed.text.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        std::size_t end = i + 1;
        if (c == '\'' || c == '"') {
            end = skipQuoted(sql, i);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // The line break is left for the next round; without one, the comment runs to the end.
            end = sql.find('\n', i);
            end = end == std::string_view::npos ? sql.size() : end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            std::size_t nameEnd = i + 1;
            while (nameEnd < sql.size() && isNameChar(sql[nameEnd]))
                ++nameEnd;
            std::string name;
            name.reserve(nameEnd - i - 1);
            for (std::size_t k = i + 1; k < nameEnd; ++k)
                name += upper(sql[k]);
            parsed.positions.push_back(std::move(name));
            parsed.text += '?';
            i = nameEnd;
            continue;
        }
        parsed.text.append(sql.substr(i, end - i));
        i = end;
    }
    return parsed;
}

}  // namespace db
