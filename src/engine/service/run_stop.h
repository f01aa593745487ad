#pragma once

#include <atomic>
#include <string>

#include "errors/exceptions.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vendrill {

// A request to stop a run, made from any thread or from a signal handler
// (Request is lock-free and async-signal-safe). The run looks at it between
// its queries; once it is set, the run ends the server's own work on the
// service, not only our connection, and ends with ERunStopped.
class TRunStop {
  public:
#ifdef _WIN32
    TRunStop() = default;
#else
    TRunStop() noexcept {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }
    ~TRunStop() {
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }
#endif
    TRunStop(const TRunStop&) = delete;
    TRunStop& operator=(const TRunStop&) = delete;

    void Request() noexcept {
        requested_.store(true, std::memory_order_relaxed);
#ifndef _WIN32
        // write is async-signal-safe; a full pipe is awake already.
        const int saved = errno;
        if (wake_[1] >= 0 && write(wake_[1], "", 1) < 0) {
        }
        errno = saved;
#endif
    }
    bool Requested() const noexcept {
        return requested_.load(std::memory_order_relaxed);
    }
    // Made ready for the next run.
    void Reset() noexcept {
        requested_.store(false, std::memory_order_relaxed);
#ifndef _WIN32
        char drained[64];
        while (wake_[0] >= 0 && read(wake_[0], drained, sizeof drained) > 0) {
        }
#endif
    }
    // Readable once a stop has been asked for, for poll() beside what a run
    // waits on (a pipe, a FIFO); -1 where there is none (Windows).
    int WakeDescriptor() const noexcept {
#ifdef _WIN32
        return -1;
#else
        return wake_[0];
#endif
    }

  private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
#ifndef _WIN32
    int wake_[2] = {-1, -1};
#endif
};

// A run that ended because it was asked to stop. What the stop did on the
// server has been told to the view's log already; a front end shows no error
// box for it.
class ERunStopped : public EMyException {
  public:
    using EMyException::EMyException;
};

}  // namespace vendrill
