#pragma once

#include <atomic>
#include <string>

#include "errors/exceptions.h"

#include "engine/service/wake_signal.h"

namespace vendrill {

// A request to stop a run, made from any thread or from a signal handler
// (Request is lock-free and async-signal-safe). The run looks at it between
// its queries; once it is set, the run ends the server's own work on the
// service, not only our connection, and ends with ERunStopped.
class TRunStop {
  public:
    TRunStop() = default;
    TRunStop(const TRunStop&) = delete;
    TRunStop& operator=(const TRunStop&) = delete;

    void Request() noexcept {
        requested_.store(true, std::memory_order_relaxed);
        wake_.Set();
    }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    // Made ready for the next run.
    void Reset() noexcept {
        requested_.store(false, std::memory_order_relaxed);
        wake_.Clear();
    }
    // Set once a stop has been asked for, for a thread that sleeps beside it
    // (the watchdog).
    const TWakeSignal& Wake() const noexcept { return wake_; }
    // Readable once a stop has been asked for, for poll() beside what a run
    // waits on (a pipe, a FIFO); -1 where there is none (Windows).
    int WakeDescriptor() const noexcept {
#ifdef _WIN32
        return -1;
#else
        return wake_.Descriptor();
#endif
    }

  private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    TWakeSignal wake_;
};

// A run that ended because it was asked to stop. What the stop did on the
// server has been told to the view's log already; a front end shows no error
// box for it.
class ERunStopped : public EMyException {
  public:
    using EMyException::EMyException;
};

}  // namespace vendrill
