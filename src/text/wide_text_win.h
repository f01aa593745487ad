#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The program's UTF-8 text and Windows' UTF-16 ("wide") text, both ways,
// through the system's conversion; an invalid sequence becomes U+FFFD.
// Windows builds only.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace vendrill
