#include "errors/characters.h"

#include "text/utf8.h"

namespace vendrill::text {

namespace {

constexpr char32_t kEscapedByteBase = 0xDC00;  // U+DC80..U+DCFF: bytes 0x80..0xFF
void EncodeOne(char32_t c, std::string& out) {
    if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF) {
        out += static_cast<char>(c - kEscapedByteBase);
        return;
    }
    AppendUtf8(out, c);  // other surrogates become U+FFFD
}

}  // namespace

std::u32string Decode(std::string_view utf8) {
    std::u32string text;
    text.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Sequence sequence = DecodeUtf8Sequence(utf8);
        if (sequence.valid) {
            text += sequence.code;
            utf8.remove_prefix(sequence.length);
        } else {
            text += kEscapedByteBase + static_cast<unsigned char>(utf8[0]);
            utf8.remove_prefix(1);
        }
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
