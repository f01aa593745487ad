#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// Conversion between the layer's UTF-8 text and windows-1251, the 8-bit
// code page of the Windows build's ANSI interfaces.

// Every byte has a character; 0x98, which the code page leaves unassigned,
// becomes U+0098 so that it converts back to itself.
std::string Windows1251ToUtf8(std::string_view ansi);

// A character the code page lacks, and a byte that is not valid UTF-8,
// becomes "?".
std::string Utf8ToWindows1251(std::string_view utf8);

}  // namespace vendrill
