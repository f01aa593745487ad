#pragma once

// Every wait of the Windows tests is for a condition: a file that appears, a
// window that is shown, a run that ends. Its one limit only tells a hang from
// a slow or busy machine; how long a step takes is for the benchmarks.
#include <windows.h>

#include <chrono>

#include "../support/wait_limit.h"

namespace vendrill::test {

inline constexpr int kHangLimitMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kHangLimit).count());

// Asks `done` again and again, with a short pause between, until it holds;
// false when it still does not once kHangLimit has passed.
template <typename Condition>
bool WaitUntil(Condition done) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        Sleep(20);
    }
    return true;
}

}  // namespace vendrill::test
