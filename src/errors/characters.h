#pragma once

// Text in this layer is UTF-8 in std::string on every platform; the Windows
// build converts to and from windows-1251 only where it meets an 8-bit ANSI
// interface (see windows1251.h). To search and cut messages by character,
// a text is decoded to code points (std::u32string), so positions and
// lengths count characters, never bytes. A byte that is not part of valid
// UTF-8 decodes to a code point of its own (U+DC80 to U+DCFF) and encodes
// back to the same byte, so a message passes through unchanged even when
// it is not valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace vendrill::text {

std::u32string Decode(std::string_view utf8);
std::string Encode(std::u32string_view text);

// Letter case by the rules of the windows-1251 code page: the Latin letters
// and the Cyrillic letters of that code page, one character for one
// character; every other character is left as it is.
char32_t ToUpper(char32_t c);
char32_t ToLower(char32_t c);
std::u32string ToUpper(std::u32string_view text);

// The 0-based index of the first occurrence of key in text, both compared
// upper-cased; npos when there is none.
std::size_t FindIgnoringCase(std::u32string_view text, std::u32string_view key);
bool ContainsIgnoringCase(std::u32string_view text, std::u32string_view key);

}  // namespace vendrill::text
