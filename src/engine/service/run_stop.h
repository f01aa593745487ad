#pragma once

#include <atomic>
#include <string>

#include "errors/exceptions.h"

namespace vendrill {

// A request to stop a run, made from any thread or from a signal handler
// (Request is lock-free and async-signal-safe). The run looks at it between
// its queries; once it is set, the run ends the server's own work on the
// service, not only our connection, and ends with ERunStopped.
class TRunStop {
  public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    // Made ready for the next run.
    void Reset() noexcept { requested_.store(false, std::memory_order_relaxed); }

  private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// A run that ended because it was asked to stop. What the stop did on the
// server has been told to the view's log already; a front end shows no error
// box for it.
class ERunStopped : public EMyException {
  public:
    using EMyException::EMyException;
};

}  // namespace vendrill
