#pragma once

// The UTF-8 form of one code point, both ways. What becomes of bytes that are
// not valid UTF-8 is up to the caller: the errors layer and the desktop
// program keep each such byte as a stand-in character of its own, the
// settings put U+FFFD in place of each ill-formed sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace vendrill {

struct Utf8Sequence {
    char32_t code = 0;       // the code point; 0 when the sequence is not valid
    std::size_t length = 0;  // the bytes it takes, at least 1
    bool valid = false;
};

// The sequence at the start of bytes, which must not be empty. A valid
// sequence is the shortest form of a code point that is no surrogate and at
// most U+10FFFF. An ill-formed one is its first byte together with the
// continuation bytes right after it, up to as many as that byte announces
// (none when it starts no sequence at all).
Utf8Sequence DecodeUtf8Sequence(std::string_view bytes);

// Appends the UTF-8 form of code; a value that is no character (a surrogate,
// or above U+10FFFF) is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace vendrill
