#pragma once
// Names of parameters and columns, looked up without regard to letter case and without building an
// upper-cased copy of the name asked for. Private to lib/db/.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace db::detail {

inline char asciiUpper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        std::size_t hash = 1469598103934665603ull;
        for (char c : text) {
            hash ^= static_cast<unsigned char>(asciiUpper(c));
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (asciiUpper(a[i]) != asciiUpper(b[i]))
                return false;
        return true;
    }
};

// A name and its position.
using NameIndex = std::unordered_map<std::string, unsigned, CaseInsensitiveHash, CaseInsensitiveEqual>;

}  // namespace db::detail
