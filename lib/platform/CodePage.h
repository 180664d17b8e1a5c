#pragma once
// Conversion between the program's UTF-8 text and a legacy single-byte or multi-byte code page
// (the installation's ANSI code page), through iconv.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class CodePage {
public:
    // name: an iconv name such as "CP1252" or "ISO-8859-15". Throws platform::Exception for an
    // unknown code page.
    explicit CodePage(std::string name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    const std::string& name() const noexcept { return name_; }

    // Bytes in this code page to UTF-8. Bytes the code page does not define decode to the
    // character of the same number (so CP1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D survive a round trip).
    std::string decode(std::string_view bytes) const;
    void decodeInto(std::string_view bytes, std::string& out) const;

    // UTF-8 to this code page; every character the code page cannot represent becomes "?",
    // one "?" per character, never a look-alike. Invalid UTF-8 bytes also become "?".
    std::string encode(std::string_view utf8) const;
    void encodeInto(std::string_view utf8, std::string& out) const;

private:
    struct Impl;
    std::string name_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
