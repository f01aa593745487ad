/*
 * Checks the conversion between windows-1251 and UTF-8 in both directions: a round trip over all
 * byte values, a few known words, and characters the code page cannot hold. Where iconv is
 * available, its table serves as an independent reference for the upper half.
 */
#include "errors/windows1251.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using vendrill::Utf8ToWindows1251;
using vendrill::Windows1251ToUtf8;

std::string AllBytes() {
    std::string bytes;
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Includes byte 0x98, which the comparison with iconv skips: it too must survive the round trip.
TEST(Windows1251, EveryByteConvertsBackToItself) {
    EXPECT_EQ(Utf8ToWindows1251(Windows1251ToUtf8(AllBytes())), AllBytes());
}

TEST(Windows1251, LettersOfTheTranslations) {
    EXPECT_EQ(Utf8ToWindows1251("№"), "\xB9");
    EXPECT_EQ(Utf8ToWindows1251("Сlients"), "\xD1lients");
    EXPECT_EQ(Utf8ToWindows1251("Доступ запрещен"),
              "\xC4\xEE\xF1\xF2\xF3\xEF \xE7\xE0\xEF\xF0\xE5\xF9\xE5\xED");
    EXPECT_EQ(Windows1251ToUtf8("\xA8\xB8\r\n"), "Ёё\r\n");
}

// One question mark stands for each character, not each byte: the two Japanese characters take six
// bytes in UTF-8.
TEST(Windows1251, WhatTheCodePageLacksBecomesQuestionMark) {
    EXPECT_EQ(Utf8ToWindows1251("日本 ok"), "?? ok");
    // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
    EXPECT_EQ(Utf8ToWindows1251("a\xFF"
                                "b"),
              "a?b");
}

#ifndef _WIN32
// The C library's own windows-1251 table, for every byte it assigns.
TEST(Windows1251, AgreesWithTheCLibrary) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b < 0x100; ++b) {
        if (b == 0x98) continue;  // unassigned
        char in = static_cast<char>(b);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
        // iconv has moved outPtr past the last byte it wrote, so the range from out to outPtr is
        // exactly the converted character.
        EXPECT_EQ(Windows1251ToUtf8(std::string(1, in)), std::string(out, outPtr)) << "byte " << b;
    }
    iconv_close(cd);
}
#endif

}  // namespace
