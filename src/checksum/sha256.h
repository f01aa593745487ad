#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vendrill {

// SHA-256 of bytes fed in pieces, by the system's own crypto: OpenSSL's
// libcrypto on Linux, the BCrypt provider on Windows. Raises
// vendrill::Exception when the provider fails (it is not expected to).
class TSha256 {
  public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(std::string_view bytes);
    // The digest of every byte given so far, as 64 lowercase hex digits;
    // the hasher then starts again from no bytes.
    std::string HexDigest();

  private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The digest of `bytes` at once.
std::string Sha256Hex(std::string_view bytes);

// Lowercase hex of raw bytes.
std::string HexText(const unsigned char* bytes, std::size_t size);

}  // namespace vendrill
