#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vendrill::fuzz {

// Stops the run with a message when a model and the code disagree; libFuzzer
// saves the input as a reproducer.
#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "mismatch: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every zero byte: several texts from one input.
inline std::vector<std::string> Pieces(std::string_view input) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto zero = input.find('\0', start);
        pieces.emplace_back(input.substr(start, zero - start));
        if (zero == std::string_view::npos) break;
        start = zero + 1;
    }
    return pieces;
}

// The client library's isc_vax_integer rule: little-endian, the last byte
// sign-extended (the engine's tests check this against the real library).
inline std::int32_t VaxInteger(const char* bytes, short length) {
    if (!bytes || length <= 0 || length > 4) return 0;
    std::uint32_t value = 0;
    int shift = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    while (--length > 0) {
        value += static_cast<std::uint32_t>(*p++) << shift;
        shift += 8;
    }
    value += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)))
             << shift;
    return static_cast<std::int32_t>(value);
}

}  // namespace vendrill::fuzz
