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

}  // namespace vendrill::fuzz
