/*
 * Checks the helpers that measure and cut UTF-8 strings in UTF-16 units, and the decimal
 * formatting of integers. Fixed cases give exact results; a sweep over limits then ties
 * truncateUtf16 to utf16Length, whose counts have a table of their own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/Text.h"

using platform::toDecimal;
using platform::truncateUtf16;
using platform::utf16Length;

namespace {

const char* const kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(Text, Utf16LengthCountsCharactersOutsideTheBmpTwice) {
    struct Case {
        std::string text;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA8", 1},                         // è
        {"\xE2\x82\xAC", 1},                     // €
        {kEmoji, 2},
        {std::string("a") + kEmoji + "b", 4},
        {std::string(kEmoji) + kEmoji, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(Text, TruncateKeepsWholeCharactersWithinTheLimit) {
    const std::string e = "\xC3\xA8";
    const std::string emoji = kEmoji;
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
        {e + e + "x", 2, e + e},              // two bytes each, one unit each
        {"a" + emoji, 2, "a"},                 // the emoji would be cut in half: left out whole
        {"a" + emoji, 3, "a" + emoji},
        {emoji + emoji, 3, emoji},
        {emoji + "b", 1, ""},
        {"ab" + emoji + "c", 4, "ab" + emoji},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncateUtf16(c.text, c.max), c.expected) << c.text << " max " << c.max;
}

TEST(Text, TruncatedTextIsNeverLongerThanTheLimit) {
    // The units add up to 1 + 2 + 1 + 2 + 2 = 8, so the limits 0 to 10 fall inside both pairs and
    // also run past the end.
    const std::string text = std::string("x") + kEmoji + "\xC3\xA8" + kEmoji + "yz";
    for (std::size_t max = 0; max <= 10; ++max) {
        const std::string cut = truncateUtf16(text, max);
        EXPECT_LE(utf16Length(cut), max);
        EXPECT_EQ(text.compare(0, cut.size(), cut), 0);
        // At limit 2 only the x fits, one unit, and 1 + 1 reaches 2; an empty result would fail
        // here although it passes both checks above.
        EXPECT_GE(utf16Length(cut) + 1, std::min(max, utf16Length(text)));  // at most half a pair lost
    }
}

TEST(Text, ToDecimal) {
    EXPECT_EQ(toDecimal(0), "0");
    EXPECT_EQ(toDecimal(-17), "-17");
    EXPECT_EQ(toDecimal(1234567890123LL), "1234567890123");
    // The lowest value has no positive counterpart in long long, so negating it first would
    // overflow.
    EXPECT_EQ(toDecimal(LLONG_MIN), "-9223372036854775808");
}

}  // namespace
