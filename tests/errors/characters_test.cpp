#include "errors/characters.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/windows1251.h"

#ifndef _WIN32
#include <clocale>
#include <cwctype>
#endif

namespace {

namespace text = vendrill::text;

TEST(Characters, DecodeCountsCharactersNotBytes) {
    const std::u32string decoded = text::Decode("Ёж №5 \xF0\x9F\x98\x80");
    EXPECT_EQ(decoded, U"Ёж №5 \U0001F600");
    EXPECT_EQ(text::Encode(decoded), "Ёж №5 \xF0\x9F\x98\x80");
}

TEST(Characters, InvalidBytesComeBackUnchanged) {
    // A lone continuation byte, an overlong form, an encoded surrogate, a
    // sequence cut short at the end, and windows-1251 "Привет".
    for (const std::string bytes :
         {"a\x80z", "\xC0\xAF", "\xED\xA0\x80", "ok\xE2\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"}) {
        EXPECT_EQ(text::Encode(text::Decode(bytes)), bytes);
    }
    EXPECT_EQ(text::Decode("\xC0\xAF").size(), 2u);
}

TEST(Characters, PositionFoundUpperCasedIsThePositionInTheText) {
    const std::u32string message = U"Ошибка: Invalid Handle ёлки";
    const std::size_t at = text::FindIgnoringCase(message, U"HANDLE");
    ASSERT_EQ(at, 16u);
    EXPECT_EQ(message.substr(at, 6), U"Handle");
    EXPECT_EQ(text::FindIgnoringCase(message, U"ЁЛКИ"), 23u);
    EXPECT_EQ(text::FindIgnoringCase(message, U"ошибка:"), 0u);
    EXPECT_FALSE(text::ContainsIgnoringCase(message, U"Cлон"));
}

#ifndef _WIN32
// The C library's Unicode case rules agree with the code page's for every
// letter of windows-1251; the micro sign is the one exception, as its capital
// (Greek Mu) is not in the code page.
TEST(Characters, CaseOfEveryCodePageCharacterMatchesUnicode) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, locale_t{}) << "the C.UTF-8 locale is needed";
    int letters = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::u32string decoded =
            text::Decode(vendrill::Windows1251ToUtf8(std::string(1, static_cast<char>(byte))));
        ASSERT_EQ(decoded.size(), 1u);
        const char32_t c = decoded[0];
        const char32_t upper = text::ToUpper(c);
        const char32_t lower = text::ToLower(c);
        if (c != 0x00B5) {
            EXPECT_EQ(upper, static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8)))
                << "byte " << byte;
            EXPECT_EQ(lower, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)))
                << "byte " << byte;
        }
        // The other case stays in the code page.
        for (const char32_t other : {upper, lower}) {
            const std::string utf8 = text::Encode(std::u32string(1, other));
            EXPECT_EQ(vendrill::Windows1251ToUtf8(vendrill::Utf8ToWindows1251(utf8)), utf8);
        }
        if (upper != lower) ++letters;
    }
    freelocale(utf8);
    // 26 Latin pairs, 32 Cyrillic pairs and 15 further Cyrillic pairs.
    EXPECT_EQ(letters, 2 * (26 + 32 + 15));
}
#endif

}  // namespace
