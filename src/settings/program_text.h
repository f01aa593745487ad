#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The seam between the program's 8-bit text and the registry's UTF-16 text.
// The program's text is UTF-8 on POSIX systems and the ANSI code page on
// Windows; characters the code page lacks become its default character.
std::u16string ProgramTextToUtf16(std::string_view text);
std::string Utf16ToProgramText(std::u16string_view text);

}  // namespace vendrill
