/*
 * Cuts a blocked client library call by shutting its socket down from a second thread. The
 * callers' methods change the shared state under mutex_ and call Changed when the thread has to
 * look again; Watch then asks NextWake whether to cut or how long to sleep. Arm comes first, since
 * NextWake does nothing unarmed; each call is then bracketed by a TCall, and the attach's socket
 * is set or looked for once it is known.
 */
#include "engine/service/service_watchdog.h"

#ifndef _WIN32
#include <pthread.h>
#endif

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
        // The lock is released before the join: Watch has to take mutex_ again to see quit_ and
        // leave its loop.
        std::lock_guard lock(mutex_);
        quit_ = true;
        Changed();
    }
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
    // A negative limit counts as 0, which NextWake takes as no silence limit.
    limit_ = std::chrono::seconds(silenceLimitSeconds > 0 ? silenceLimitSeconds : 0);
    stop_ = nullptr;
    ignoreStop_ = false;
    stopSeen_.reset();
    inCall_ = false;
    lastHeard_ = Clock::now();
    silenceReached_ = cutForStop_ = cutThisCall_ = false;
    Changed();
    // The first Arm starts the thread and later ones reuse it. It starts with the lock held, so
    // Watch waits at mutex_ until Arm is done.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Watch(); });
#if !defined(_WIN32)
        pthread_setname_np(thread_.native_handle(), kThreadName);
#endif
    }
}

// Leaves silenceReached_ and cutForStop_ as they are, so the outcome can still be read afterwards;
// the next Arm resets them.
void TServiceWatchdog::Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    inCall_ = false;
    stop_ = nullptr;
    window_.reset();
    socket_.reset();
    Changed();
}

void TServiceWatchdog::SetSocket(std::optional<TSocketMark> socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
    window_.reset();
}

void TServiceWatchdog::FindOwnSocket() {
    std::lock_guard lock(mutex_);
    // When no socket is found the window is closed but kept, because its list from before the
    // attach is what Socket compares with later.
    socket_ = window_ ? window_->SoleNewSocket() : std::nullopt;
    if (socket_ || !window_)
        window_.reset();
    else
        window_->Close();
}

std::optional<TSocketMark> TServiceWatchdog::Socket() {
    std::lock_guard lock(mutex_);
    if (!socket_ && window_ && window_->Closed()) {
        socket_ = window_->SoleNewSocket();
        if (socket_) window_.reset();
    }
    return socket_;
}

std::string TServiceWatchdog::SocketMiss() const {
    std::lock_guard lock(mutex_);
    return socket_ || !window_ ? std::string() : window_->Miss();
}

void TServiceWatchdog::IgnoreStop() {
    std::lock_guard lock(mutex_);
    ignoreStop_ = true;
    stop_ = nullptr;
    Changed();
}

void TServiceWatchdog::EnterCall(const TRunStop* stop, bool countsSilence) {
    std::lock_guard lock(mutex_);
    inCall_ = true;
    callCounts_ = countsSilence;
    // Only the mark of this call is reset. stopSeen_ lasts until the next Arm, so a stop first
    // seen 600 ms ago in an earlier call is past its 500 ms grace, and this call is cut at the
    // thread's next look.
    cutThisCall_ = false;
    stop_ = ignoreStop_ ? nullptr : stop;
    lastHeard_ = Clock::now();
    // A stop asked for before the call gets its grace from here.
    if (stop_ && !stopSeen_ && stop_->Requested()) stopSeen_ = lastHeard_;
    Changed();
}

void TServiceWatchdog::LeaveCall() noexcept {
    std::lock_guard lock(mutex_);
    inCall_ = false;
    stop_ = nullptr;
    lastHeard_ = Clock::now();
    Changed();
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

std::uint64_t TServiceWatchdog::TimesWoken() const {
    std::lock_guard lock(mutex_);
    return timesWoken_;
}

// Watch clears changed_ and sets asleep_ within one hold of the lock, so both together mean that
// its last pass took in the latest change.
bool TServiceWatchdog::Settled() const {
    std::lock_guard lock(mutex_);
    return asleep_ && !changed_;
}

void TServiceWatchdog::Changed() {
    changed_ = true;
    wake_.Set();
}

void TServiceWatchdog::Cut() {
    // Set even when no socket is found below, so that NextWake tries only one cut for each call.
    cutThisCall_ = true;
    // Before the socket is known (a call that attaches), it is the one socket
    // opened since the watch began; when that cannot be told, none is cut.
    const std::optional<TSocketMark> target = socket_   ? socket_
                                              : window_ ? window_->SoleNewSocket()
                                                        : std::nullopt;
    if (target) ShutDownSocket(*target);
}

// Takes the earlier of two deadlines. With a limit of 60 s, last heard at 0 s and a stop seen at
// 10 s, until is the lesser of 10.5 s and 60 s; the pass at 10.5 s cuts for the stop.
bool TServiceWatchdog::NextWake(Clock::time_point now, Clock::time_point& until) {
    if (!armed_ || !inCall_ || cutThisCall_) return false;
    bool timed = false;
    const auto wakeBy = [&](Clock::time_point at) {
        until = timed ? std::min(until, at) : at;
        timed = true;
    };
    if (stop_ && !stopSeen_ && stop_->Requested()) stopSeen_ = now;
    // Looked at before the silence, so when both are due only cutForStop_ is set.
    if (stop_ && stopSeen_) {
        if (now - *stopSeen_ >= kStopGrace) {
            cutForStop_ = true;
            Cut();
            return false;
        }
        wakeBy(*stopSeen_ + kStopGrace);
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
        changed_ = false;
        const Clock::time_point now = Clock::now();
        Clock::time_point until;
        bool timed = NextWake(now, until);
        // The stop is slept on until it is seen asked for, through a hold of
        // the thread's own: the call, and its stop with it, may end while the
        // thread sleeps.
        const bool awaitsStop = armed_ && inCall_ && !cutThisCall_ && stop_ && !stopSeen_;
        const TWakeSignalHold stopWake(awaitsStop ? &stop_->Wake() : nullptr);
        // Without a signal to sleep on, the thread looks again after kStopPoll at the latest, or
        // sooner if a deadline comes first.
        if ((awaitsStop && !stopWake.Holds()) || !wake_.Usable()) {
            until = timed ? std::min(until, now + kStopPoll) : now + kStopPoll;
            timed = true;
        }
        asleep_ = true;
        lock.unlock();
        if (wake_.Usable())
            SleepOnWakeSignals(wake_, stopWake, timed ? std::optional(until) : std::nullopt);
        else
            std::this_thread::sleep_until(until);
        // Cleared before the state is read again: a change whose signal is wiped here is seen in
        // the next pass, and a later one sets the signal anew.
        wake_.Clear();
        lock.lock();
        asleep_ = false;
        ++timesWoken_;
    }
}

}  // namespace vendrill
