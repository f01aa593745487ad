/*
 * Polls, from a thread of its own, the library call the caller has open, and shuts its socket down
 * when the call runs past a limit. Arm resets the state and starts the thread on first use;
 * EnterCall and LeaveCall bracket each call. A cut makes the call fail in the caller's thread,
 * where SilenceReached and CutForStop then tell why. One mutex guards the shared state, and Disarm
 * only idles the thread: the destructor ends it.
 */
#include "engine/service/service_watchdog.h"

namespace vendrill {
namespace {
constexpr std::chrono::milliseconds kTick{100};
}

TServiceWatchdog::~TServiceWatchdog() {
    {
        // Released before the join, since Watch must take the mutex again to leave its wait and
        // see quit_.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TServiceWatchdog::Arm(int silenceLimitSeconds, const TRunStop* stop) {
    // The list is taken outside the lock: it reads the process's descriptors.
    std::vector<TSocketMark> before = OpenTcpSockets();
    std::lock_guard lock(mutex_);
    armed_ = true;
    before_ = std::move(before);
    socket_.reset();
    limit_ = std::chrono::seconds(silenceLimitSeconds > 0 ? silenceLimitSeconds : 0);
    stop_ = stop;
    stopSeen_.reset();
    inCall_ = false;
    lastHeard_ = Clock::now();
    silenceReached_ = cutForStop_ = cutThisCall_ = false;
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
}

void TServiceWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    inCall_ = false;
    socket_.reset();
}

void TServiceWatchdog::SetSocket(std::optional<TSocketMark> socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
}

void TServiceWatchdog::FindOwnSocket() {
    std::lock_guard lock(mutex_);
    socket_ = SoleNewSocket(before_);
}

std::optional<TSocketMark> TServiceWatchdog::Socket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

void TServiceWatchdog::IgnoreStop() {
    std::lock_guard lock(mutex_);
    stop_ = nullptr;
}

void TServiceWatchdog::EnterCall(bool countsSilence) {
    std::lock_guard lock(mutex_);
    inCall_ = true;
    callCounts_ = countsSilence;
    cutThisCall_ = false;
    lastHeard_ = Clock::now();
}

void TServiceWatchdog::LeaveCall() {
    std::lock_guard lock(mutex_);
    inCall_ = false;
    lastHeard_ = Clock::now();
}

bool TServiceWatchdog::SilenceReached() const {
    std::lock_guard lock(mutex_);
    return silenceReached_;
}

bool TServiceWatchdog::CutForStop() const {
    std::lock_guard lock(mutex_);
    return cutForStop_;
}

// Runs with mutex_ already held by Watch; taking it again here would deadlock.
void TServiceWatchdog::Cut() {
    cutThisCall_ = true;
    // Before the socket is known (a call that attaches), it is the one socket
    // opened since the watch began; with more than one, none is cut.
    const std::optional<TSocketMark> target = socket_ ? socket_ : SoleNewSocket(before_);
    if (target) ShutDownSocket(*target);
}

void TServiceWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        wake_.wait_for(lock, kTick);
        if (quit_ || !armed_) continue;
        const auto now = Clock::now();
        // Noted between calls too: a call entered 600 ms after the request was seen is already
        // past the 500 ms grace and is cut at the next tick.
        if (stop_ && stop_->Requested() && !stopSeen_) stopSeen_ = now;
        // One cut per call: the flag holds until EnterCall clears it for the next.
        if (!inCall_ || cutThisCall_) continue;
        if (stop_ && stopSeen_ && now - *stopSeen_ >= kStopGrace) {
            cutForStop_ = true;
            Cut();
        } else if (callCounts_ && limit_.count() > 0 && now - lastHeard_ >= limit_) {
            silenceReached_ = true;
            Cut();
        }
    }
}

}  // namespace vendrill
