#include "settings/value_store.h"

namespace vendrill {

StoredValue TextValue(std::string_view text) {
    return {ValueType::Sz, std::string(text.substr(0, text.find('\0')))};
}

StoredValue DwordValue(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return {ValueType::Dword, bytes};
}

std::string FormKeyPath(std::string_view formName) {
    std::string path(kRootKeyPath);
    path += '\\';
    path += formName;
    return path;
}

}  // namespace vendrill
