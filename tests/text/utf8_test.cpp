/*
 * Checks the UTF-8 decoder and encoder at the borders where the sequence length or the validity
 * changes. Decoding runs over a table of well-formed and malformed bytes; encoding is compared
 * with known bytes, which are then decoded back. Code points that are no characters must come out
 * as U+FFFD.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vendrill {
namespace {

// A code of 0 does not by itself mean invalid, as NUL is valid; length counts the bytes used, for
// malformed input too.
struct DecodeCase {
    const char* name;
    std::string bytes;
    char32_t code;  // 0 when not valid
    std::size_t length;
    bool valid;
};

TEST(Utf8, DecodesTheFirstSequence) {
    // A malformed sequence spans its lead byte and the continuation bytes really present: F0 9F
    // 'z' has length 2 and leaves 'z' for the next call, while CF F0 has length 1 because F0
    // continues nothing.
    const std::vector<DecodeCase> cases = {
        {"ASCII", "Az", U'A', 1, true},
        {"NUL", std::string(1, '\0'), 0, 1, true},
        {"two bytes", "\xD0\x81!", 0x0401, 2, true},
        {"three bytes", "\xE2\x84\x96", 0x2116, 3, true},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"last character", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"lone continuation byte", "\x80z", 0, 1, false},
        {"byte that starts nothing", "\xFF\x80", 0, 1, false},
        {"overlong two bytes", "\xC0\xAF", 0, 2, false},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 3, false},
        {"encoded surrogate", "\xED\xA0\x80", 0, 3, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 4, false},
        {"lead byte above F4", "\xF5\x80\x80\x80", 0, 4, false},
        {"cut short at the end", "\xE2\x82", 0, 2, false},
        {"cut short by another byte", "\xF0\x9Fz", 0, 2, false},
        {"windows-1251 letters", "\xCF\xF0", 0, 1, false},
    };
    for (const DecodeCase& c : cases) {
        const Utf8Sequence sequence = DecodeUtf8Sequence(c.bytes);
        EXPECT_EQ(sequence.valid, c.valid) << c.name;
        EXPECT_EQ(sequence.code, c.code) << c.name;
        EXPECT_EQ(sequence.length, c.length) << c.name;
    }
}

TEST(Utf8, EncodesACodePointAndDecodesItBack) {
    // The values sit on both sides of the length limits: 7F takes one byte and 80 two, 7FF two and
    // 800 three, 10000 four.
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x0401, "\xD0\x81"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code, bytes] : cases) {
        // The leading "x" shows that AppendUtf8 adds to the text and does not replace it.
        std::string out = "x";
        AppendUtf8(out, code);
        EXPECT_EQ(out, "x" + bytes) << "U+" << std::hex << static_cast<unsigned long>(code);
        // Decodes the expected bytes, not the encoder's output, so an encoder error does not
        // spread to these checks.
        const Utf8Sequence back = DecodeUtf8Sequence(bytes);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.code, code);
        EXPECT_EQ(back.length, bytes.size());
    }
}

TEST(Utf8, WritesTheReplacementCharacterForWhatIsNoCharacter) {
    // Both ends and a middle value of the surrogate range, the first value past 10FFFF, and the
    // largest 32-bit one.
    for (const char32_t code : {char32_t{0xD800}, char32_t{0xDCFF}, char32_t{0xDFFF},
                                char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string out;
        AppendUtf8(out, code);
        EXPECT_EQ(out, "\xEF\xBF\xBD") << "U+" << std::hex << static_cast<unsigned long>(code);
    }
}

}  // namespace
}  // namespace vendrill
