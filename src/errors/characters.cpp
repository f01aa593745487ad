#include "errors/characters.h"

namespace vendrill::text {

namespace {

constexpr char32_t kEscapedByteBase = 0xDC00;  // U+DC80..U+DCFF: bytes 0x80..0xFF
constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at the start of bytes, and its code
// point; 0 when the sequence is not valid (overlong, surrogate, too large,
// cut short).
std::size_t DecodeOne(std::string_view bytes, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return length;
}

void EncodeOne(char32_t c, std::string& out) {
    if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF) {
        out += static_cast<char>(c - kEscapedByteBase);
        return;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u32string Decode(std::string_view utf8) {
    std::u32string text;
    text.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeOne(utf8, c);
        if (length == 0) {
            c = kEscapedByteBase + static_cast<unsigned char>(utf8[0]);
            length = 1;
        }
        text += c;
        utf8.remove_prefix(length);
    }
    return text;
}

std::string Encode(std::u32string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char32_t c : text) EncodeOne(c, utf8);
    return utf8;
}

// The case pairs of windows-1251: Latin a-z, Cyrillic а-я (U+0430..U+044F),
// ѐ-џ (U+0450..U+045F, of which the code page holds ё ђ ѓ є ѕ і ї ј љ њ ћ ќ
// ў џ) and ґ (U+0491).
char32_t ToUpper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    if (c == 0x0491) return 0x0490;
    return c;
}

char32_t ToLower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c == 0x0490) return 0x0491;
    return c;
}

std::u32string ToUpper(std::u32string_view text) {
    std::u32string upper(text);
    for (char32_t& c : upper) c = ToUpper(c);
    return upper;
}

std::size_t FindIgnoringCase(std::u32string_view text, std::u32string_view key) {
    return ToUpper(text).find(ToUpper(key));
}

bool ContainsIgnoringCase(std::u32string_view text, std::u32string_view key) {
    return FindIgnoringCase(text, key) != std::u32string::npos;
}

}  // namespace vendrill::text
