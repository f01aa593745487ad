#pragma once

// How a thread of this process sleeps, as the system shows it in
// /proc/self/task: the call it is blocked in and that call's time limit.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vendrill::test {

// The ids of this process's threads that have the given name.
inline std::vector<pid_t> ThreadsNamed(const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name)
            found.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
    return found;
}

// A sleep in poll(), ppoll() or a condition's wait (a futex wait by bit
// set, as a condition variable waits; a mutex's wait is not one).
struct TThreadSleep {
    bool timed = false;
    // The time limit where the call shows it (poll's own argument).
    std::optional<std::chrono::milliseconds> limit;
};

// How the thread sleeps now; nothing while it runs or is blocked in any other
// call.
inline std::optional<TThreadSleep> SleepOf(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    std::istringstream fields(line);
    long number = -1;
    if (!(fields >> number)) return std::nullopt;  // "running"
    std::uint64_t argument[6] = {};
    for (auto& value : argument) {
        std::string text;
        if (!(fields >> text)) return std::nullopt;
        value = std::stoull(text, nullptr, 16);
    }
    TThreadSleep sleep;
    if (number == SYS_ppoll) {
        sleep.timed = argument[2] != 0;
        return sleep;
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        const auto timeoutMs = static_cast<std::int32_t>(argument[2] & 0xffffffffu);
        sleep.timed = timeoutMs >= 0;
        if (sleep.timed) sleep.limit = std::chrono::milliseconds(timeoutMs);
        return sleep;
    }
#endif
    if (number == SYS_futex && (argument[1] & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET) {
        sleep.timed = argument[3] != 0;
        return sleep;
    }
    return std::nullopt;
}

}  // namespace vendrill::test
