#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Errors.h"

namespace platform {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// One UTF-8 character at the start of text: its code point and length, or length 0 when the
// bytes there are not a valid (shortest-form, non-surrogate, at most U+10FFFF) sequence.
struct Utf8Char {
    std::uint32_t codePoint;
    std::size_t length;
};

inline Utf8Char readUtf8(const unsigned char* p, std::size_t available) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    std::size_t length;
    std::uint32_t cp;
    std::uint32_t minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (available < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, length};
}

inline std::size_t writeUtf8(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Length of the leading run of ASCII bytes, eight at a time.
inline std::size_t asciiPrefix(const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
    return i;
}

inline bool isAscii(std::string_view text) {
    return asciiPrefix(text.data(), text.size()) == text.size();
}

}  // namespace

// The descriptors stay open for the life of the object; every conversion resets their state first.
// A single-byte code page is turned into tables once, so that the conversions of database values
// run without iconv at all; multi-byte code pages go through iconv each time.
struct CodePage::Impl {
    iconv_t toUtf8 = kNoDescriptor;
    iconv_t fromUtf8 = kNoDescriptor;

    bool singleByte = false;
    bool asciiCompatible = false;
    // Single-byte tables: the UTF-8 form of every byte, and every character back to its byte.
    std::array<std::array<char, 4>, 256> decodeBytes{};
    std::array<unsigned char, 256> decodeLength{};
    std::unordered_map<std::uint32_t, unsigned char> encodeTable;
    // The characters below U+0800 (one or two UTF-8 bytes) by direct index, 0 when the code
    // page lacks them (code point 0 itself is byte 0 in every ASCII-compatible code page).
    std::array<unsigned char, 0x800> encodeSmall{};
    char unknown = '?';
    // An iconv descriptor keeps state between calls: one conversion at a time through it, since
    // the history's writes may be encoded on a thread of their own while the run reads.
    std::mutex iconvInUse;

    ~Impl() {
        if (toUtf8 != kNoDescriptor) iconv_close(toUtf8);
        if (fromUtf8 != kNoDescriptor) iconv_close(fromUtf8);
    }

    void buildTables();
    void decodeGeneric(std::string_view bytes, std::string& out);
    void encodeGeneric(std::string_view utf8, std::string& out);
};

void CodePage::Impl::buildTables() {
    // Probe every byte on its own: a code page in which some byte is only the start of a longer
    // sequence is multi-byte and keeps using iconv.
    std::array<std::uint32_t, 256> codePoints{};
    for (int b = 0; b < 256; ++b) {
        iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char buffer[16];
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = iconv(toUtf8, &inPtr, &inLeft, &outPtr, &outLeft);
        if (result == static_cast<std::size_t>(-1)) {
            if (errno != EILSEQ) return;  // incomplete: a lead byte of a multi-byte code page
            codePoints[b] = static_cast<std::uint32_t>(b);  // undefined byte: same number
            continue;
        }
        iconv(toUtf8, nullptr, nullptr, &outPtr, &outLeft);
        const std::size_t produced = sizeof buffer - outLeft;
        if (produced == 0) return;  // a shift byte of a stateful encoding
        Utf8Char c = readUtf8(reinterpret_cast<const unsigned char*>(buffer), produced);
        if (c.length != produced) return;  // more than one character per byte
        codePoints[b] = c.codePoint;
    }
    singleByte = true;
    asciiCompatible = true;
    for (int b = 0; b < 256; ++b) {
        decodeLength[b] = static_cast<unsigned char>(writeUtf8(codePoints[b], decodeBytes[b].data()));
        // The first byte for a character wins, should a code page define it twice.
        encodeTable.emplace(codePoints[b], static_cast<unsigned char>(b));
        if (b < 0x80 && codePoints[b] != static_cast<std::uint32_t>(b)) asciiCompatible = false;
    }
    for (int b = 255; b >= 0; --b)  // downwards, so that the first byte of a character wins
        if (codePoints[b] < encodeSmall.size()) encodeSmall[codePoints[b]] = static_cast<unsigned char>(b);
    if (const auto question = encodeTable.find('?'); question != encodeTable.end())
        unknown = static_cast<char>(question->second);
    iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Runs iconv over the whole input into out, growing out as needed. At an input sequence that
// iconv refuses, skipInvalid consumes it from the input and appends its stand-in.
template <class SkipInvalid>
void convertAll(iconv_t cd, std::string_view input, std::size_t expansion, std::string& out,
                SkipInvalid skipInvalid) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(std::max(out.capacity(), input.size() * expansion + 16));
    char* inPtr = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    auto ensure = [&](std::size_t extra) {
        if (out.size() - used < extra) out.resize(out.size() * 2 + extra);
    };
    // One iconv call into out; false when out had to grow first.
    auto step = [&](char** from, std::size_t* fromLeft, std::size_t& result) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        result = iconv(cd, from, fromLeft, &outPtr, &outLeft);
        used = static_cast<std::size_t>(outPtr - out.data());
        if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
            ensure(64);
            return false;
        }
        return true;
    };
    auto append = [&](std::string_view stand_in) {
        char* from = const_cast<char*>(stand_in.data());
        std::size_t fromLeft = stand_in.size();
        std::size_t result = 0;
        while (!step(&from, &fromLeft, result)) {
        }
    };
    auto appendRaw = [&](const char* bytes, std::size_t count) {
        ensure(count);
        std::memcpy(out.data() + used, bytes, count);
        used += count;
    };
    while (true) {
        std::size_t result = 0;
        const bool done = inLeft == 0 ? step(nullptr, nullptr, result)
                                      : step(&inPtr, &inLeft, result);
        if (!done) continue;
        if (result != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        skipInvalid(inPtr, inLeft, append, appendRaw);
    }
    out.resize(used);
}

}  // namespace

void CodePage::Impl::decodeGeneric(std::string_view bytes, std::string& out) {
    const std::lock_guard lock(iconvInUse);
    convertAll(toUtf8, bytes, 4, out, [this](char*& inPtr, std::size_t& inLeft, auto&, auto& appendRaw) {
        // A byte the code page does not define (or an incomplete sequence at the end): the
        // character of the same number.
        char utf8[4];
        appendRaw(utf8, writeUtf8(static_cast<unsigned char>(*inPtr), utf8));
        ++inPtr;
        --inLeft;
        iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
    });
}

void CodePage::Impl::encodeGeneric(std::string_view utf8, std::string& out) {
    const std::lock_guard lock(iconvInUse);
    convertAll(fromUtf8, utf8, 2, out, [](char*& inPtr, std::size_t& inLeft, auto& append, auto&) {
        // A character the code page lacks, or bytes that are no UTF-8: one "?" each. The "?"
        // goes through iconv too, for code pages in which it is not the ASCII byte.
        const Utf8Char c = readUtf8(reinterpret_cast<const unsigned char*>(inPtr), inLeft);
        const std::size_t skip = c.length == 0 ? 1 : c.length;
        inPtr += skip;
        inLeft -= skip;
        append("?");
    });
}

CodePage::CodePage(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
    impl_->toUtf8 = iconv_open("UTF-8", name_.c_str());
    impl_->fromUtf8 = iconv_open(name_.c_str(), "UTF-8");
    if (impl_->toUtf8 == kNoDescriptor || impl_->fromUtf8 == kNoDescriptor)
        throw Exception("Code page \"" + name_ + "\" sconosciuta");
    impl_->buildTables();
}

CodePage::~CodePage() = default;

std::string CodePage::decode(std::string_view bytes) const {
    std::string out;
    decodeInto(bytes, out);
    return out;
}

void CodePage::decodeInto(std::string_view bytes, std::string& out) const {
    Impl& impl = *impl_;
    if (impl.asciiCompatible && isAscii(bytes)) {
        out.assign(bytes.data(), bytes.size());
        return;
    }
    if (!impl.singleByte) {
        impl.decodeGeneric(bytes, out);
        return;
    }
    std::size_t length = 0;
    for (unsigned char b : bytes) length += impl.decodeLength[b];
    out.resize(length);
    char* p = out.data();
    for (unsigned char b : bytes) {
        const std::size_t n = impl.decodeLength[b];
        const char* from = impl.decodeBytes[b].data();
        for (std::size_t k = 0; k < n; ++k) p[k] = from[k];
        p += n;
    }
}

std::string CodePage::encode(std::string_view utf8) const {
    std::string out;
    encodeInto(utf8, out);
    return out;
}

void CodePage::encodeInto(std::string_view utf8, std::string& out) const {
    Impl& impl = *impl_;
    if (impl.asciiCompatible && isAscii(utf8)) {
        out.assign(utf8.data(), utf8.size());
        return;
    }
    if (!impl.singleByte) {
        impl.encodeGeneric(utf8, out);
        return;
    }
    // Never longer than the input: every character becomes one byte.
    out.resize(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t left = utf8.size();
    std::size_t used = 0;
    char* to = out.data();
    while (left > 0) {
        if (impl.asciiCompatible) {
            // Runs of ASCII are copied as they are.
            const std::size_t run = asciiPrefix(reinterpret_cast<const char*>(p), left);
            std::memcpy(to + used, p, run);
            used += run;
            p += run;
            left -= run;
            if (left == 0) break;
        }
        Utf8Char c = readUtf8(p, left);
        if (c.length == 0) {
            to[used++] = impl.unknown;
            ++p;
            --left;
            continue;
        }
        p += c.length;
        left -= c.length;
        if (c.codePoint < 0x80 && impl.asciiCompatible) {
            to[used++] = static_cast<char>(c.codePoint);
            continue;
        }
        if (c.codePoint < impl.encodeSmall.size() && impl.encodeSmall[c.codePoint] != 0) {
            to[used++] = static_cast<char>(impl.encodeSmall[c.codePoint]);
            continue;
        }
        const auto found = impl.encodeTable.find(c.codePoint);
        to[used++] = found != impl.encodeTable.end() ? static_cast<char>(found->second) : impl.unknown;
    }
    out.resize(used);
}

}  // namespace platform
