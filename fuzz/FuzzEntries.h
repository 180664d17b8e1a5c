#pragma once
// One entry per fuzzed routine: takes arbitrary bytes, drives the routine and checks what must hold
// for every input. Shared by the libFuzzer targets (fuzz/FuzzTarget.cpp) and the GoogleTest that
// replays the seeds and every input that once crashed (tests/lib/FuzzRegressionsTest.cpp).
//
// A broken invariant throws fuzzentries::Violation; the fuzz target turns it into an abort, the
// replay test into a failure naming the input file. Header-only, so that the test builds it
// without a library of its own.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv/CsvFormat.h"
#include "NRVDBUtility.h"
#include "NRVUtility.h"
#include "db/Statement.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Regional.h"

namespace fuzzentries {

class Violation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {

inline void check(bool condition, const std::string& what) {
    if (!condition) throw Violation(what);
}

// Printable form of a text for a violation message (control bytes as \xNN).
inline std::string show(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text.substr(0, 200)) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '"') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + (text.size() > 200 ? "\"..." : "\"");
}

// The input cut at '\n' into exactly n fields (missing ones empty, the last takes the rest).
inline std::vector<std::string> fields(std::string_view input, std::size_t n) {
    std::vector<std::string> result;
    while (result.size() + 1 < n) {
        const std::size_t end = input.find('\n');
        if (end == std::string_view::npos) break;
        result.emplace_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    result.emplace_back(input);
    result.resize(n);
    return result;
}

// The first 8 bytes as a double (missing bytes are zero).
inline double toDouble(std::string_view input) {
    unsigned char bytes[sizeof(double)] = {};
    std::memcpy(bytes, input.data(), std::min(input.size(), sizeof bytes));
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The three passes of the line-break rule, literally: CR LF, then CR, then LF.
inline std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t pos = 0;
    while (true) {
        const std::size_t found = text.find(from, pos);
        if (found == std::string::npos) break;
        result.append(text, pos, found - pos);
        result += to;
        pos = found + from.size();
    }
    result.append(text, pos, std::string::npos);
    return result;
}

inline std::string referenceLineBreaks(std::string text, std::string_view newText, bool strip) {
    if (strip) {
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        else if (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
    }
    text = replaceAll(std::move(text), "\r\n", newText);
    text = replaceAll(std::move(text), "\r", newText);
    return replaceAll(std::move(text), "\n", newText);
}

// '?' outside '...', "...", -- and /* */ (the lexical rules the scanner follows).
inline std::size_t questionMarksOutsideLiterals(std::string_view sql) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            ++i;
            while (i < sql.size()) {
                if (sql[i] == c) {
                    if (i + 1 < sql.size() && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;  // past the closing quote (or the end)
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i += 2;
            while (i < sql.size() && !(sql[i] == '*' && i + 1 < sql.size() && sql[i + 1] == '/')) ++i;
            i += 2;
        } else {
            if (c == '?') ++count;
            ++i;
        }
    }
    return count;
}

inline bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace detail

// Fields FileName, NomeServer, LetteraDiscoServer, PercorsoDatabase, Alias, one per line.
inline void GetIBFileName(std::string_view input) {
    using detail::check;
    const std::vector<std::string> f = detail::fields(input, 5);
    TDBConnectionInfo info;
    info.FileName = f[0];
    info.NomeServer = f[1];
    info.LetteraDiscoServer = f[2];
    info.PercorsoDatabase = f[3];
    info.Alias = f[4];
    const bool incomplete = !info.NomeServer.empty() && info.Alias.empty() &&
                            info.LetteraDiscoServer.empty() && info.PercorsoDatabase.empty();
    std::string result;
    try {
        result = info.GetIBFileName();
    } catch (const platform::Exception&) {
        check(incomplete, "GetIBFileName failed on a complete descriptor");
        return;
    }
    check(!incomplete, "GetIBFileName accepted a server without drive, path or alias");
    if (!info.NomeServer.empty() && !info.Alias.empty()) {
        check(result == info.NomeServer + ":" + info.Alias, "server and alias: " + detail::show(result));
    } else if (!info.NomeServer.empty()) {
        check(result.rfind("\\\\" + info.NomeServer + "\\", 0) == 0,
              "server form does not start with the server: " + detail::show(result));
    } else {
        const std::string& path = info.PercorsoDatabase.empty() ? info.FileName : info.PercorsoDatabase;
        const bool network = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
        if (!network) check(result == path, "a local path must pass unchanged: " + detail::show(result));
    }
    const std::string client = ToClientConnectionString(result);
    check(client.size() <= result.size(), "client form longer than the connection string");
}

// First byte: bit 0 StripTrailingBreak; second byte: length of NewText (mod 4); then NewText, then S.
inline void ReplaceLineBreaks(std::string_view input) {
    using detail::check;
    const bool strip = !input.empty() && (static_cast<unsigned char>(input[0]) & 1);
    if (!input.empty()) input.remove_prefix(1);
    std::size_t newLength = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 4;
    if (!input.empty()) input.remove_prefix(1);
    newLength = std::min(newLength, input.size());
    const std::string newText(input.substr(0, newLength));
    const std::string text(input.substr(newLength));

    const std::string result = ::ReplaceLineBreaks(text, newText, strip);
    if (newText.find_first_of("\r\n") == std::string::npos) {
        // Only then are the three passes and one scan the same thing.
        check(result == detail::referenceLineBreaks(text, newText, strip),
              "differs from the three passes: " + detail::show(result));
        check(result.find_first_of("\r\n") == std::string::npos, "a line break survived");
    }
    const std::string quotes = ReplaceQuotes(text, "''");
    check(quotes.size() == text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\'')),
          "ReplaceQuotes does not double every quote");
}

inline void PulisciCella(std::string_view input) {
    using detail::check;
    const std::string cleaned = csv::PulisciCella(input);
    check(cleaned.find_first_of("\r\n;") == std::string::npos,
          "a cleaned cell keeps a line break or \";\": " + detail::show(cleaned));
    std::string reference = detail::referenceLineBreaks(std::string(input), " ", true);
    std::replace(reference.begin(), reference.end(), ';', ',');
    check(cleaned == reference, "cleaned cell differs from the rule: " + detail::show(cleaned));
    std::string appended = "x";
    csv::appendCleaned(appended, input);
    check(appended == "x" + cleaned, "appendCleaned differs from PulisciCella");
}

// The bytes as a settings file; every section and key written in it is read back.
inline void IniReader(std::string_view input) {
    using detail::check;
    const std::string bytes(input);
    const platform::IniFile ini = platform::IniFile::fromBytes(bytes);

    // Candidate names: what sits between "[" and "]" and in front of "=" on each line.
    std::vector<std::string> sections{"CONFIG", "REGIONAL", ""};
    std::vector<std::string> keys{"Utente", "Ditta", "Nome Server", "PercorsoDatabase", ""};
    std::size_t pos = 0;
    while (pos < bytes.size() && sections.size() + keys.size() < 64) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            sections.push_back(line.substr(open + 1, close - open - 1));
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) keys.push_back(line.substr(0, equals));
    }
    auto upperAscii = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            const std::string missing = "\x01missing";
            const std::string value = ini.readString(section, key, missing);
            check(ini.readString(upperAscii(section), upperAscii(key), missing) == value,
                  "names must be read without regard to letter case");
            const int number = ini.readInteger(section, key, -7);
            const int other = ini.readInteger(section, key, 11);
            if (number != -7 || other != 11) {
                check(number == other, "a value read as a number depends on the default");
                check(value != missing && !value.empty(), "a number read from nothing");
            }
            if (value == missing) check(number == -7 && other == 11, "missing key read as a number");
            // A plain decimal value must read as itself.
            const std::string plain(value.begin(), value.end());
            if (!plain.empty() && plain.size() <= 9 &&
                std::all_of(plain.begin(), plain.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                check(number == std::atoi(plain.c_str()), "decimal value misread: " + detail::show(plain));
            }
        }
    }
}

// The first 8 bytes as a double, formatted as the CSV cells write doubles.
inline void DoubleFormat(std::string_view input) {
    using detail::check;
    const double value = detail::toDouble(input);
    const std::string text = csv::formatDouble(value, ",");
    if (std::isnan(value) || std::isinf(value)) return;  // not a number a row can hold
    if (std::fabs(value) <= 1e-12) {
        check(text.empty(), "a value at most 1e-12 must give an empty cell: " + text);
        return;
    }
    check(!text.empty(), "an empty cell for a value");
    check(text.find('.') == std::string::npos, "the decimal separator is not the regional one");

    // Shape: [-]digits[,digits] or [-]d[,digits]E[-]digits, no trailing decimal zeros.
    std::string mantissa = text;
    int exponentWritten = 0;
    bool scientific = false;
    if (const std::size_t e = text.find('E'); e != std::string::npos) {
        scientific = true;
        mantissa = text.substr(0, e);
        const std::string exponent = text.substr(e + 1);
        const std::string digits = exponent.substr(!exponent.empty() && exponent[0] == '-');
        check(!digits.empty() && digits[0] != '0' &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }),
              "malformed exponent: " + text);
        exponentWritten = std::atoi(exponent.c_str());
    }
    const std::string unsignedMantissa = mantissa.substr(mantissa[0] == '-');
    check((mantissa[0] == '-') == (value < 0), "sign: " + text);
    const std::size_t comma = unsignedMantissa.find(',');
    std::size_t significant = 0;
    bool leading = true;
    for (std::size_t i = 0; i < unsignedMantissa.size(); ++i) {
        const char c = unsignedMantissa[i];
        if (i == comma) continue;
        check(c >= '0' && c <= '9', "unexpected character: " + text);
        if (c != '0') leading = false;
        if (!leading) ++significant;
    }
    if (comma != std::string::npos) {
        check(comma > 0 && comma + 1 < unsignedMantissa.size() && unsignedMantissa.back() != '0',
              "trailing zeros or a bare separator: " + text);
    }
    // Whole numbers of fixed notation may end in zeros that are not significant.
    if (comma == std::string::npos && !scientific) {
        std::size_t zeros = 0;
        while (zeros < unsignedMantissa.size() && unsignedMantissa[unsignedMantissa.size() - 1 - zeros] == '0')
            ++zeros;
        significant -= std::min(significant, zeros);
    }
    check(significant >= 1 && significant <= 15, "more than 15 significant digits: " + text);
    if (scientific) check(unsignedMantissa.size() == 1 || comma == 1, "one digit before the separator: " + text);

    // The notation follows the decimal exponent e of the rounded value (value = 0.d1d2... * 10^e),
    // read off the text itself.
    int e;
    if (scientific) {
        e = exponentWritten + 1;
        check(unsignedMantissa[0] != '0', "a leading zero in scientific notation: " + text);
    } else {
        const std::string whole = unsignedMantissa.substr(0, comma);
        if (whole != "0") {
            check(whole[0] != '0', "a leading zero: " + text);
            e = static_cast<int>(whole.size());
        } else {
            check(comma != std::string::npos, "a zero cell for a value: " + text);
            const std::string decimals = unsignedMantissa.substr(comma + 1);
            e = -static_cast<int>(decimals.find_first_not_of('0'));
        }
    }
    check((e >= -3 && e <= 15) != scientific, "notation does not follow the exponent: " + text);
    std::string parseable = text;
    std::replace(parseable.begin(), parseable.end(), ',', '.');
    const double parsed = std::strtod(parseable.c_str(), nullptr);

    // Rounded to 15 significant digits: the same as printf's, except that an exact tie goes away
    // from zero (printf goes to even).
    char reference[64];
    std::snprintf(reference, sizeof reference, "%.14e", value);
    const double expected = std::strtod(reference, nullptr);
    if (parsed != expected) {
        char exact[1100];
        std::snprintf(exact, sizeof exact, "%.1000e", value);
        const char* digits = std::strchr(exact, '.');
        check(digits != nullptr, "no digits");
        const char* exponentMark = std::strchr(exact, 'e');
        const std::string tail(digits + 1 + 14, exponentMark);
        check(!tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos,
              "rounding: " + text + " for " + reference);
        check(std::fabs(parsed) > std::fabs(expected), "a tie must round away from zero: " + text);
    }
}

// The first 8 bytes as a date-time: every split part in its range, and composing the parts gives
// the same moment back for values within a sane calendar.
inline void DateTimeSplit(std::string_view input) {
    using detail::check;
    const double value = detail::toDouble(input);
    const platform::DateTimeParts p = platform::splitDateTime(value);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    check(p.month >= 1 && p.month <= 12, "month");
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    check(p.day >= 1 && p.day <= kDays[p.month - 1] + (p.month == 2 && leap), "day");
    check(p.hour >= 0 && p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 &&
              p.second <= 59 && p.millisecond >= 0 && p.millisecond <= 999,
          "time of day");

    // The cells and the file name built from it must not fail on any value.
    platform::RegionalSettings regional;
    std::string cells;
    csv::appendDate(cells, value, regional);
    csv::appendDateTime(cells, value, regional);
    const std::string stamp = csv::fileTimestamp(value);
    check(stamp.size() >= 14, "file time stamp: " + stamp);
    if (value != 0 && value > -693593 && value < 2900000) {  // years 1..9839
        check(cells.size() == 10 + 16, "date cells: " + cells);
    }

    if (!std::isfinite(value) || std::fabs(value) > 1e7) return;
    // Before 1899-12-30 the fraction counts forward from the day's midnight, so -1.25 and
    // -0.75 days lie the other way round: compare moments, not values.
    auto moment = [](double x) { return x >= 0 ? x : 2 * std::trunc(x) - x; };
    const double back = platform::composeDateTime(p);
    const double tolerance = 0.5 / 86400000.0 + 8 * std::numeric_limits<double>::epsilon() * (std::fabs(value) + 1);
    check(std::fabs(moment(back) - moment(value)) <= tolerance, "compose(split(x)) is not x");
    const platform::DateTimeParts again = platform::splitDateTime(back);
    check(again.year == p.year && again.month == p.month && again.day == p.day && again.hour == p.hour &&
              again.minute == p.minute && again.second == p.second && again.millisecond == p.millisecond,
          "split(compose(parts)) differs from the parts");
}

// Named parameters: each ":NAME" outside literals and comments becomes one "?".
inline void NamedParameters(std::string_view input) {
    using detail::check;
    const db::ParsedSql parsed = db::parseNamedParameters(input);
    const std::size_t before = detail::questionMarksOutsideLiterals(input);
    const std::size_t after = detail::questionMarksOutsideLiterals(parsed.text);
    check(after == before + parsed.positions.size(),
          "positions do not match the \"?\" outside literals: " + std::to_string(parsed.positions.size()) +
              " names, " + std::to_string(after - std::min(after, before)) + " new \"?\"");
    for (const std::string& name : parsed.positions) {
        check(!name.empty() && std::all_of(name.begin(), name.end(), detail::isNameChar),
              "parameter name: " + detail::show(name));
    }
    check(parsed.text.size() <= input.size(), "the text grew");
}

struct Target {
    const char* name;
    void (*run)(std::string_view input);
};

inline const std::array<Target, 7>& targets() {
    static const std::array<Target, 7> all{{
        {"GetIBFileName", &GetIBFileName},
        {"ReplaceLineBreaks", &ReplaceLineBreaks},
        {"PulisciCella", &PulisciCella},
        {"IniReader", &IniReader},
        {"DoubleFormat", &DoubleFormat},
        {"DateTimeSplit", &DateTimeSplit},
        {"NamedParameters", &NamedParameters},
    }};
    return all;
}

}  // namespace fuzzentries
