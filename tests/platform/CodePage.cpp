#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Errors.h"

using platform::CodePage;

namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";

TEST(CodePage, Cp1252DecodesToUtf8) {
    const CodePage cp("CP1252");
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE8", "\xC3\xA8"},             // è
        {"\x80", "\xE2\x82\xAC"},         // €
        {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        // The five bytes CP1252 leaves undefined keep their number.
        {"\x81", "\xC2\x81"},
        {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},
        {"\x9D", "\xC2\x9D"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cp.decode(c.bytes), c.utf8);
}

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    for (const char* name : {"CP1252", "ISO-8859-15", "CP850"}) {
        const CodePage cp(name);
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        EXPECT_EQ(cp.encode(cp.decode(all)), all) << name;
    }
}

TEST(CodePage, EncodeReplacesEachUnrepresentableCharacterWithOneQuestionMark) {
    const CodePage cp("CP1252");
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"\xC3\xA8", "\xE8"},
        {"\xE2\x82\xAC", "\x80"},
        {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D"},
        {"x\xCE\xA9y", "x?y"},            // Greek capital omega: not in CP1252
        {"\xC4\x8D", "?"},                // c with caron: no look-alike "c"
        {"\xE2\x80\x94", "\x97"},         // em dash is in CP1252
        // ASCII runs longer than one machine word around the other characters.
        {"Scarpa da corsa \xC3\x9C" "berlight EU 42 \xE2\x82\xAC 5",
         "Scarpa da corsa \xDC" "berlight EU 42 \x80 5"},
        {"abcdefgh\xCE\xA9ijklmnop", "abcdefgh?ijklmnop"},
        {"a" + kEmoji + "b", "a?b"},
        {kEmoji + kEmoji, "??"},
        // Bytes that are no UTF-8.
        {"a\xFF" "b", "a?b"},
        {"\xC3", "?"},                    // truncated at the end
        {"\xE2\x82x", "??x"},             // truncated in the middle
        {"\xC0\xAF", "??"},               // overlong
        {"\xED\xA0\x80", "???"},          // surrogate
        {"\xF4\x90\x80\x80", "????"},     // above U+10FFFF
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cp.encode(c.utf8), c.bytes) << c.utf8;
}

TEST(CodePage, MultiByteCodePages) {
    const CodePage utf8("UTF-8");
    EXPECT_EQ(utf8.decode("\xC3\xA8"), "\xC3\xA8");
    EXPECT_EQ(utf8.decode("a\xFF"), "a\xC3\xBF");  // an undefined byte keeps its number
    EXPECT_EQ(utf8.encode("a" + kEmoji), "a" + kEmoji);
    EXPECT_EQ(utf8.encode("a\xFF" "b\xE2\x82"), "a?b??");

    const CodePage sjis("SHIFT_JIS");
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const std::string encoded = sjis.encode(nihon);
    EXPECT_EQ(encoded, "\x93\xFA\x96\x7B");
    EXPECT_EQ(sjis.decode(encoded), nihon);
    EXPECT_EQ(sjis.encode("x\xC3\xA8" + kEmoji + nihon), "x??\x93\xFA\x96\x7B");

    // Long enough to need more room than the first guess.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += nihon;
    EXPECT_EQ(sjis.decode(sjis.encode(many)), many);
}

TEST(CodePage, ConversionsIntoAStringWithRoomDoNotReallocate) {
    const CodePage cp("CP1252");
    std::string out;
    out.reserve(256);
    const char* buffer = out.data();
    cp.decodeInto("caff\xE8 \x80 5", out);
    EXPECT_EQ(out, "caff\xC3\xA8 \xE2\x82\xAC 5");
    cp.decodeInto("ascii only", out);
    EXPECT_EQ(out, "ascii only");
    cp.encodeInto("caff\xC3\xA8 \xE2\x82\xAC " + kEmoji, out);
    EXPECT_EQ(out, "caff\xE8 \x80 ?");
    cp.encodeInto("", out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(out.data(), buffer);
}

TEST(CodePage, UnknownCodePageThrows) {
    EXPECT_THROW(CodePage("NO-SUCH-CODEPAGE-42"), platform::Exception);
}

}  // namespace
