// The UTF-8 codec against a strict validator written from the Unicode
// standard's table of well-formed byte sequences: every valid sequence
// decodes to its code point and encodes back to the same bytes.
#include "text/utf8.h"
#include "fuzz_support.h"

namespace {

// The length of the well-formed sequence at the start of bytes, 0 if none
// (Table 3-7 of the Unicode standard).
std::size_t WellFormedLength(std::string_view bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto in = [&](std::size_t i, unsigned lo, unsigned hi) {
        return i < bytes.size() && b(i) >= lo && b(i) <= hi;
    };
    if (in(0, 0x00, 0x7F)) return 1;
    if (in(0, 0xC2, 0xDF)) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (in(0, 0xE0, 0xE0)) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (in(0, 0xE1, 0xEC) || in(0, 0xEE, 0xEF))
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (in(0, 0xED, 0xED)) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (in(0, 0xF0, 0xF0))
        return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (in(0, 0xF1, 0xF3))
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (in(0, 0xF4, 0xF4))
        return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = vendrill::fuzz::AsText(data, size);
    while (!bytes.empty()) {
        const vendrill::Utf8Sequence sequence = vendrill::DecodeUtf8Sequence(bytes);
        const std::size_t expected = WellFormedLength(bytes);
        FUZZ_CHECK(sequence.length >= 1 && sequence.length <= bytes.size());
        FUZZ_CHECK(sequence.valid == (expected > 0));
        if (sequence.valid) {
            FUZZ_CHECK(sequence.length == expected);
            std::string encoded;
            vendrill::AppendUtf8(encoded, sequence.code);
            FUZZ_CHECK(encoded == bytes.substr(0, sequence.length));
        } else {
            FUZZ_CHECK(sequence.code == 0);
            FUZZ_CHECK(sequence.length <= 4);
        }
        bytes.remove_prefix(sequence.length);
    }
    // Any value encodes as some valid sequence that decodes back, or U+FFFD.
    if (size >= 4) {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) code = code << 8 | data[i];
        std::string encoded;
        vendrill::AppendUtf8(encoded, code);
        const vendrill::Utf8Sequence back = vendrill::DecodeUtf8Sequence(encoded);
        FUZZ_CHECK(back.valid && back.length == encoded.size());
        const bool character = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        FUZZ_CHECK(back.code == (character ? code : 0xFFFD));
    }
    return 0;
}
