#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The seam between the program's 8-bit text, UTF-8 on every system, and the
// registry's UTF-16 text.
std::u16string ProgramTextToUtf16(std::string_view text);
std::string Utf16ToProgramText(std::u16string_view text);

}  // namespace vendrill
