/*
 * Turns a Windows error code into text by asking the system for its message, trimming the trailing
 * white space and converting it to UTF-8.
 */
#include <windows.h>

#include <cwctype>

#include "platform/system_error_text.h"
#include "text/wide_text_win.h"

namespace vendrill {

std::string SystemErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // On failure the length is 0 and the pointer stays null, which gives an empty message and so
    // the numbered text below.
    std::wstring message(text ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && std::iswspace(message.back())) message.pop_back();
    if (message.empty()) return "system error " + std::to_string(error);
    return WideToUtf8(message);
}

}  // namespace vendrill
