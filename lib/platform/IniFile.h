#pragma once
// INI files read the way the installation's Windows programs read them: section and key names
// without regard to letter case, the first occurrence of a key wins, blanks around a value and one
// pair of enclosing quotes removed, ";" starting a comment only as a line's first non-blank
// character. A UTF-8 byte-order mark makes the file UTF-8; otherwise its bytes are in the
// configured code page.

#include <map>
#include <string>

namespace platform {

class IniFile {
public:
    // A missing or unreadable file gives an empty INI (every read returns its default).
    explicit IniFile(const std::string& path);
    // Parses text already in memory (bytes as they would be in the file).
    static IniFile fromBytes(const std::string& bytes);

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Optional sign and decimal digits, or hexadecimal after "0x" or "$"; anything else, and a
    // value outside the 32-bit range, gives the default.
    int readInteger(const std::string& section, const std::string& key, int defaultValue) const;

private:
    IniFile() = default;
    void parse(const std::string& bytes);
    // key: lower-cased section + '\n' + lower-cased key
    std::map<std::string, std::string> values_;
};

}  // namespace platform
