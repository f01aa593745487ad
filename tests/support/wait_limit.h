#pragma once

#include <chrono>

namespace vendrill::test {

// How long a test waits for a condition before it takes the program for
// hung: minutes, which only a hang reaches, even on two cores that other
// work keeps busy.
inline constexpr std::chrono::minutes kHangLimit{5};

}  // namespace vendrill::test
