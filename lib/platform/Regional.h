#pragma once
// The installation's regional settings: the code page of database text and written files, and the
// separators of dates, times and decimals. Read once at start-up from the settings file.

#include <string>

namespace platform {

class CodePage;

struct RegionalSettings {
    std::string codePage = "CP1252";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string decimalSeparator = ",";
};

// The settings in force (the defaults until setRegional is called).
const RegionalSettings& regional();
// The code page of regional().codePage, ready for conversions.
const CodePage& activeCodePage();
// A moment as the installation writes it: dd/mm/yyyy hh:mm with the settings' separators.
std::string formatMoment(double value, const RegionalSettings& settings = regional());
// Replaces the settings in force. Throws platform::Exception for an unknown code page.
void setRegional(const RegionalSettings& settings);

// Reads section "REGIONAL" of an INI file (keys CodePage, DateSeparator, TimeSeparator,
// DecimalSeparator); a missing file, section or key keeps the default, an empty CodePage too.
// Throws platform::Exception for a separator that checkSeparators refuses, an empty one included.
RegionalSettings loadRegional(const std::string& iniPath);

// The CSV is split at every ";" and read without a quote character, line by line, and its number
// and date cells are told apart by their digits: a separator that is not exactly one character,
// or is ";", a double quote, CR, LF or a digit, would shift, merge or misread cells. Throws
// platform::Exception naming the first such key and its value; source names the settings file.
void checkSeparators(const RegionalSettings& settings, const std::string& source);

}  // namespace platform
