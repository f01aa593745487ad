/*
 * Converts between the code page and UTF-8 by way of UTF-32, one byte to one character. Both
 * directions use the same table and the same Cyrillic range, so ToByte undoes FromByte for each of
 * the 256 byte values.
 */
#include "errors/windows1251.h"

#include <array>

#include "errors/characters.h"

namespace vendrill {

namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t FromByte(unsigned char b) {
    if (b < 0x80) return b;
    // These 64 letters stand in Unicode order, so 0xE0 gives 0x0410 + 0x20 = U+0430.
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    return kUpperHalf[b - 0x80];
}

char ToByte(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<char>(0xC0 + (c - 0x0410));
    // The position in the table gives the byte: U+20AC is at index 8 and becomes 0x88.
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string Windows1251ToUtf8(std::string_view ansi) {
    std::u32string text;
    text.reserve(ansi.size());
    for (char b : ansi) text += FromByte(static_cast<unsigned char>(b));
    return text::Encode(text);
}

std::string Utf8ToWindows1251(std::string_view utf8) {
    std::string ansi;
    // Appends one byte per decoded character, so a Cyrillic letter shrinks from two bytes to one.
    for (char32_t c : text::Decode(utf8)) ansi += ToByte(c);
    return ansi;
}

}  // namespace vendrill
