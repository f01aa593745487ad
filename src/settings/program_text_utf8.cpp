/*
 * Hands both conversions straight to the UTF-8 converters, as program text here is UTF-8.
 */
#include "settings/program_text.h"
#include "settings/unicode.h"

namespace vendrill {

std::u16string ProgramTextToUtf16(std::string_view text) {
    return Utf8ToUtf16(text);
}

std::string Utf16ToProgramText(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

}  // namespace vendrill
