/*
 * Chooses the character set for texts meant for a person and converts UTF-8 to it.
 * detectTerminalCharset fills two shared values, the set's name and its encoder, which
 * terminalCharset and forTerminal then read. Until it has run, the name is UTF-8 and texts pass
 * through unchanged.
 */
#include "cli/TerminalText.h"

#include <langinfo.h>

#include <clocale>
#include <memory>

#include "platform/CodePage.h"

namespace {

std::string& charset() {
    static std::string name = "UTF-8";
    return name;
}

// Null means UTF-8: forTerminal then copies the text as it is.
std::unique_ptr<platform::CodePage>& encoder() {
    static std::unique_ptr<platform::CodePage> codePage;
    return codePage;
}

bool isUtf8(std::string_view name) {
    return name == "UTF-8" || name == "utf8" || name == "UTF8" || name == "utf-8";
}

}  // namespace

std::string terminalCharsetFor(std::string_view codeset) {
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
        codeset == "US-ASCII")
        return "UTF-8";
    return std::string(codeset);
}

void detectTerminalCharset() {
    std::string name = "UTF-8";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        // Must be asked before the locale goes back to "C" below, which would change the answer.
        const char* codeset = nl_langinfo(CODESET);
        name = terminalCharsetFor(codeset != nullptr ? codeset : "");
    }
    std::setlocale(LC_CTYPE, "C");
    encoder().reset();
    if (!isUtf8(name)) {
        try {
            encoder() = std::make_unique<platform::CodePage>(name);
        } catch (...) {
            name = "UTF-8";  // a character set iconv does not know: UTF-8 rather than nothing
        }
    }
    // Set last, after a possible fallback, so that the name and the encoder agree.
    charset() = name;
}

const std::string& terminalCharset() {
    return charset();
}

std::string forTerminal(std::string_view utf8) {
    if (!encoder()) return std::string(utf8);
    return encoder()->encode(utf8);
}
