#include "engine/service/service_watchdog.h"

namespace vendrill {

TServiceWatchdog::TCall::TCall(TServiceWatchdog& watchdog, const TRunStop* stop, bool countsSilence)
    : watchdog_(watchdog) {
    watchdog_.EnterCall(stop, countsSilence);
}

TServiceWatchdog::TCall::~TCall() {
    watchdog_.LeaveCall();
}

TServiceWatchdog::~TServiceWatchdog() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TServiceWatchdog::Arm(int silenceLimitSeconds) {
    // A window of this watchdog's last attach is closed first, so that the
    // new one is not taken for overlapped by it. The new one is opened
    // outside the lock: it reads the process's descriptors.
    {
        std::lock_guard lock(mutex_);
        window_.reset();
    }
    auto window = std::make_unique<TSocketWindow>();
    std::lock_guard lock(mutex_);
    armed_ = true;
    window_ = std::move(window);
    socket_.reset();
    limit_ = std::chrono::seconds(silenceLimitSeconds > 0 ? silenceLimitSeconds : 0);
    stop_ = nullptr;
    ignoreStop_ = false;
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
    stop_ = nullptr;
    window_.reset();
    socket_.reset();
}

void TServiceWatchdog::SetSocket(std::optional<TSocketMark> socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
    window_.reset();
}

void TServiceWatchdog::FindOwnSocket() {
    std::lock_guard lock(mutex_);
    socket_ = window_ ? window_->SoleNewSocket() : std::nullopt;
    window_.reset();
}

std::optional<TSocketMark> TServiceWatchdog::Socket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

void TServiceWatchdog::IgnoreStop() {
    std::lock_guard lock(mutex_);
    ignoreStop_ = true;
    stop_ = nullptr;
}

void TServiceWatchdog::EnterCall(const TRunStop* stop, bool countsSilence) {
    {
        std::lock_guard lock(mutex_);
        inCall_ = true;
        callCounts_ = countsSilence;
        cutThisCall_ = false;
        stop_ = ignoreStop_ ? nullptr : stop;
        lastHeard_ = Clock::now();
        // A stop asked for before the call gets its grace from here.
        if (stop_ && !stopSeen_ && stop_->Requested()) stopSeen_ = lastHeard_;
    }
    wake_.notify_all();
}

void TServiceWatchdog::LeaveCall() noexcept {
    std::lock_guard lock(mutex_);
    inCall_ = false;
    stop_ = nullptr;
    lastHeard_ = Clock::now();
}

bool TServiceWatchdog::CallUnderWay() const {
    std::lock_guard lock(mutex_);
    return inCall_;
}

bool TServiceWatchdog::SilenceReached() const {
    std::lock_guard lock(mutex_);
    return silenceReached_;
}

bool TServiceWatchdog::CutForStop() const {
    std::lock_guard lock(mutex_);
    return cutForStop_;
}

void TServiceWatchdog::Cut() {
    cutThisCall_ = true;
    // Before the socket is known (a call that attaches), it is the one socket
    // opened since the watch began; when that cannot be told, none is cut.
    const std::optional<TSocketMark> target = socket_   ? socket_
                                              : window_ ? window_->SoleNewSocket()
                                                        : std::nullopt;
    if (target) ShutDownSocket(*target);
}

bool TServiceWatchdog::NextWake(Clock::time_point now, Clock::time_point& until) {
    if (!armed_ || !inCall_ || cutThisCall_) return false;
    bool timed = false;
    const auto wakeBy = [&](Clock::time_point at) {
        until = timed ? std::min(until, at) : at;
        timed = true;
    };
    if (stop_ && !stopSeen_ && stop_->Requested()) stopSeen_ = now;
    if (stop_ && stopSeen_) {
        if (now - *stopSeen_ >= kStopGrace) {
            cutForStop_ = true;
            Cut();
            return false;
        }
        wakeBy(*stopSeen_ + kStopGrace);
    } else if (stop_) {
        wakeBy(now + kStopPoll);
    }
    if (callCounts_ && limit_.count() > 0) {
        if (now - lastHeard_ >= limit_) {
            silenceReached_ = true;
            Cut();
            return false;
        }
        wakeBy(lastHeard_ + limit_);
    }
    return timed;
}

void TServiceWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        Clock::time_point until;
        if (NextWake(Clock::now(), until))
            wake_.wait_until(lock, until);
        else
            wake_.wait(lock);
    }
}

}  // namespace vendrill
