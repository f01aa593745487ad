/*
 * Converts between UTF-8 and the ANSI code page by way of UTF-16; text that cannot be converted
 * comes back unchanged.
 */
#include <windows.h>

#include <algorithm>
#include <climits>

#include "engine/service/library_text.h"

namespace vendrill {
namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Convert(std::string_view text, UINT from, UINT to) {
    // Empty text counts as ASCII, so the Windows calls, which refuse a length of 0, are never
    // given one. The size limit keeps the lengths within int.
    if (IsAscii(text) || text.size() > INT_MAX / 2) return std::string(text);
    const int size = static_cast<int>(text.size());
    // Without an output buffer the call only measures. As the size is explicit, no terminating
    // null is counted.
    const int wideLength = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (wideLength <= 0) return std::string(text);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, wide.data(), wideLength);
    const int length =
        WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string(text);
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, converted.data(), length, nullptr, nullptr);
    return converted;
}

}  // namespace

std::string ToLibraryText(std::string_view programText) {
    return Convert(programText, CP_UTF8, CP_ACP);
}

std::string FromLibraryText(std::string_view libraryText) {
    return Convert(libraryText, CP_ACP, CP_UTF8);
}

}  // namespace vendrill
