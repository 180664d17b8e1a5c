#include "NRVUtility.h"

#include <string_view>

std::string ReplaceLineBreaks(const std::string& S, const std::string& NewText,
                              bool StripTrailingBreak)
{
    std::string_view text(S);
    if (StripTrailingBreak) {
        if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")
            text.remove_suffix(2);
        else if (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.remove_suffix(1);
    }

    // One scan over the original text: a replacement that itself holds CR or LF (say "\r\n" to
    // normalise line ends) must not be replaced again by a later pass.
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            result += NewText;
        } else if (c == '\n') {
            result += NewText;
        } else {
            result += c;
        }
    }
    return result;
}

std::string ReplaceQuotes(const std::string& S, const std::string& NewText)
{
    std::string result;
    result.reserve(S.size());
    for (char c : S) {
        if (c == '\'')
            result += NewText;
        else
            result += c;
    }
    return result;
}
