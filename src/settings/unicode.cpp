/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, putting U+FFFD where the input
 * is ill-formed, so neither direction reports failure.
 */
#include "settings/unicode.h"

#include "text/utf8.h"

namespace vendrill {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Sequence sequence = DecodeUtf8Sequence(text);
        // An invalid sequence is skipped by its length as well, so the loop relies on that never
        // being zero.
        text.remove_prefix(sequence.length);
        const char32_t code = sequence.valid ? sequence.code : kReplacement;
        if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits 0x3D give 0xD83D,
            // the lower ten 0x200 give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // A surrogate without its partner; the next unit is still read on its own.
            code = kReplacement;
        }
        AppendUtf8(out, code);
    }
    return out;
}

}  // namespace vendrill
