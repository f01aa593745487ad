/*
 * Turns raw bytes into lowercase hex text, and hashes a whole text at once with a hasher that
 * lives only for that call.
 */
#include "checksum/sha256.h"

namespace vendrill {

std::string HexText(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0x2F gives "2f".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes) {
    TSha256 hasher;
    hasher.Update(bytes);
    return hasher.HexDigest();
}

}  // namespace vendrill
