/*
 * Converts between the process's ANSI code page and UTF-16 through the Windows calls, each in two
 * passes: one asks for the length, the next fills a string of that size. Empty input, or a length
 * call that fails, gives an empty string.
 */
#include "settings/program_text.h"

#include <windows.h>

#include <climits>

namespace vendrill {

std::u16string ProgramTextToUtf16(std::string_view text) {
    // The size is passed as an int, so longer text is turned away before the cast.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToProgramText(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const std::wstring wide(text.begin(), text.end());
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace vendrill
