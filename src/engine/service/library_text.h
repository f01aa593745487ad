#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The program's text is UTF-8 on every system. The client library's 8-bit
// text is the ANSI code page on Windows and UTF-8 elsewhere, so on Windows
// the engine converts what it hands the library (the service manager's
// name, the attach buffer's values, the names in the start requests) and
// what it reads back (status texts, output lines). ASCII text is the same in
// both and passes unchanged; a character the code page lacks becomes its
// default character.
std::string ToLibraryText(std::string_view programText);
// Where the two are the same, so a caller on a hot path can skip the copy.
#ifdef _WIN32
constexpr bool kLibraryTextIsProgramText = false;
#else
constexpr bool kLibraryTextIsProgramText = true;
#endif
std::string FromLibraryText(std::string_view libraryText);

}  // namespace vendrill
