#include "platform/Regional.h"

#include <memory>
#include <vector>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"

namespace platform {

namespace {

struct RegionalState {
    RegionalSettings settings;
    std::unique_ptr<CodePage> codePage;
    // Code pages replaced by setRegional stay alive: callers may still hold a reference.
    std::vector<std::unique_ptr<CodePage>> retired;
};

RegionalState& state() {
    static RegionalState instance;
    return instance;
}

}  // namespace

const RegionalSettings& regional() {
    return state().settings;
}

const CodePage& activeCodePage() {
    RegionalState& s = state();
    if (!s.codePage) s.codePage = std::make_unique<CodePage>(s.settings.codePage);
    return *s.codePage;
}

void setRegional(const RegionalSettings& settings) {
    RegionalState& s = state();
    auto codePage = std::make_unique<CodePage>(settings.codePage);  // throws before changing anything
    if (s.codePage) s.retired.push_back(std::move(s.codePage));
    s.codePage = std::move(codePage);
    s.settings = settings;
}

namespace {

// No value read from an INI line holds a line feed: the default that tells a key left out.
const std::string kAbsent = "\n";

// A value as the message shows it: control characters written out, so that none is invisible.
std::string shown(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

bool breaksTheFile(const std::string& separator) {
    if (characters(separator) != 1) return true;
    const char c = separator[0];
    return c == ';' || c == '"' || c == '\r' || c == '\n' || (c >= '0' && c <= '9');
}

}  // namespace

// A decimal separator equal to the date or time separator is allowed: a number cell holds one
// separator at most and no blank, a date cell two separators and a four-digit year, a moment a
// blank, so no cell reads as the other kind.
void checkSeparators(const RegionalSettings& settings, const std::string& source) {
    const struct {
        const char* key;
        const std::string& value;
    } separators[] = {
        {"DateSeparator", settings.dateSeparator},
        {"TimeSeparator", settings.timeSeparator},
        {"DecimalSeparator", settings.decimalSeparator},
    };
    for (const auto& s : separators) {
        if (!breaksTheFile(s.value)) continue;
        throw Exception(std::string(s.key) + "=" + shown(s.value) + " non ammesso nella sezione " +
                        "[REGIONAL] di \"" + source + "\": un separatore deve essere un solo " +
                        "carattere, diverso da \";\", dalle virgolette, dagli a capo e dalle " +
                        "cifre");
    }
}

RegionalSettings loadRegional(const std::string& iniPath) {
    const IniFile ini(iniPath);
    RegionalSettings result;
    // An empty code page name would mean the locale's: it keeps the default.
    if (std::string codePage = ini.readString("REGIONAL", "CodePage", std::string());
        !codePage.empty())
        result.codePage = std::move(codePage);
    // A separator written empty is taken as written, and refused below.
    auto read = [&ini](const char* key, std::string& field) {
        std::string value = ini.readString("REGIONAL", key, kAbsent);
        if (value != kAbsent) field = std::move(value);
    };
    read("DateSeparator", result.dateSeparator);
    read("TimeSeparator", result.timeSeparator);
    read("DecimalSeparator", result.decimalSeparator);
    const std::size_t slash = iniPath.find_last_of('/');
    checkSeparators(result, slash == std::string::npos ? iniPath : iniPath.substr(slash + 1));
    return result;
}

std::string formatMoment(double value, const RegionalSettings& settings) {
    return formatDateTime(value, settings.dateSeparator, settings.timeSeparator);
}

}  // namespace platform
