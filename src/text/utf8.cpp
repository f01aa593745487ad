/*
 * Decodes one UTF-8 sequence at a time and appends single code points as UTF-8. The decoder reads
 * the length and first bits from the lead byte, folds in the continuation bytes and only then
 * checks the value. Both directions share IsCharacter as their idea of an encodable code point.
 */
#include "text/utf8.h"

namespace vendrill {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsCharacter(char32_t code) {
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

Utf8Sequence DecodeUtf8Sequence(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below the minimum 0x80,
    // and is refused as overlong.
    char32_t minimum = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {0, 1, false};  // a continuation byte, or one that never occurs
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {0, i, false};  // cut short at the end
        const auto next = static_cast<unsigned char>(bytes[i]);
        // The offending byte is not counted, so a caller can go on with it: E2 82 41 gives length
        // 2, and 41 is read next as a letter.
        if ((next & 0xC0) != 0x80) return {0, i, false};
        // Each continuation byte adds six bits: E2 82 AC runs through 0x2, 0x82 and 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // An overlong form, an encoded surrogate, or beyond U+10FFFF.
    if (code < minimum || !IsCharacter(code)) return {0, length, false};
    return {code, length, true};
}

void AppendUtf8(std::string& out, char32_t code) {
    if (!IsCharacter(code)) code = kReplacement;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace vendrill
