/*
 * Makes the typed values a store holds and recognises the names the form storage uses. Name checks
 * ignore ASCII case through the helpers here, and no function keeps any state.
 */
#include "settings/value_store.h"

namespace vendrill {

StoredValue TextValue(std::string_view text) {
    // Without a null, find gives npos and substr takes the whole text; "ab\0cd" is kept as "ab".
    return {ValueType::Sz, std::string(text.substr(0, text.find('\0')))};
}

StoredValue DwordValue(std::uint32_t value) {
    std::string bytes(4, '\0');
    // Shifting makes the byte order the same on any host: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return {ValueType::Dword, bytes};
}

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && EqualNoCase(text.substr(0, start.size()), start);
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "(WIDTHxHEIGHT)", as the resolution suffix is written.
bool IsResolutionSuffix(std::string_view text) {
    if (!text.starts_with('(') || !text.ends_with(')')) return false;
    // Both brackets were found, so the text has at least two characters and the subtraction cannot
    // wrap.
    text = text.substr(1, text.size() - 2);
    const auto by = text.find_first_of("xX");
    // Splits at the first x, so "1x2x3" fails on "2x3", and "(x768)" fails on its empty width.
    return by != std::string_view::npos && AllDigits(text.substr(0, by)) &&
           AllDigits(text.substr(by + 1));
}

}  // namespace

bool IsFormStorageValueName(std::string_view name) {
    if (EqualNoCase(name, kFormVersionName) || EqualNoCase(name, kFlagsName) ||
        EqualNoCase(name, kPixelsPerInchName))
        return true;
    for (std::string_view position : {kMinMaxPosName, kNormPosName}) {
        if (!StartsWithNoCase(name, position)) continue;
        const std::string_view suffix = name.substr(position.size());
        if (suffix.empty() || IsResolutionSuffix(suffix)) return true;
    }
    // The name must be longer than the suffix: "edtFile_Text" matches, a bare "_Text" does not.
    for (std::string_view field : {kTextSuffix, kCheckedSuffix, kValueSuffix})
        if (name.size() > field.size() &&
            EqualNoCase(name.substr(name.size() - field.size()), field))
            return true;
    return false;
}

std::string FormKeyPath(std::string_view formName) {
    std::string path(kRootKeyPath);
    path += '\\';
    path += formName;
    return path;
}

}  // namespace vendrill
