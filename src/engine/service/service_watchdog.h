#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/service/run_stop.h"
#include "engine/service/socket_watch.h"
#include "engine/service/wake_signal.h"

namespace vendrill {

// Gets control back from a client library call blocked on a link that has
// gone dead. Such a call does not return by itself: the socket stays open and
// the system's keepalive takes hours. A thread of its own watches the calls;
// when one has heard nothing for the silence limit, or still blocks a moment
// after a stop was asked for, it shuts our socket down, and the call returns
// with a network error. Shutting the socket down, rather than leaving the
// call to run on in a thread that is given up, leaves the client library's
// state sound: the handle is still ours to detach, and nothing runs on
// behind the program's back.
// The thread sleeps for as long as nothing happens: it wakes when a call
// begins or ends, when the stop of the call under way is asked for (the
// stop's own wake signal, which a signal handler can set), at the call's
// silence limit and at the end of a stop's grace.
class TServiceWatchdog {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a call may still block after a stop was asked for.
    static constexpr std::chrono::milliseconds kStopGrace{500};
    // How often a stop is looked at when the system gave no wake signal to
    // sleep on.
    static constexpr std::chrono::milliseconds kStopPoll{100};

    TServiceWatchdog() = default;
    ~TServiceWatchdog();
    TServiceWatchdog(const TServiceWatchdog&) = delete;
    TServiceWatchdog& operator=(const TServiceWatchdog&) = delete;

    // One call that waits on the server, for the life of the object: silence
    // counts only while one blocks, and only for a call that counts it. A
    // stop given here cuts the call when it blocks on after the stop was
    // asked for; the watchdog looks at it only while the call lasts.
    class TCall {
      public:
        TCall(TServiceWatchdog& watchdog, const TRunStop* stop, bool countsSilence = true);
        ~TCall();
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;

      private:
        TServiceWatchdog& watchdog_;
    };

    // Watches from now on; the socket it may cut is the one opened from now
    // on (see TSocketWindow). A limit of 0 counts no silence.
    void Arm(int silenceLimitSeconds);
    void Disarm();
    // The socket the calls use, once known: set, or found as the one socket
    // opened since the watch began. When it cannot be told at the attach's
    // end (another socket of this process came and went with it, or the
    // system's list missed it), each later ask looks again, until another
    // attach of this process begins.
    void SetSocket(std::optional<TSocketMark> socket);
    void FindOwnSocket();
    std::optional<TSocketMark> Socket();
    // Why the socket is not known, for a message; empty when it is, or when
    // no attach looked for it.
    std::string SocketMiss() const;
    // A stop is being carried out: it no longer cuts calls until the next Arm.
    void IgnoreStop();

    // A call is under way (between a TCall's making and its end).
    bool CallUnderWay() const;
    // The silence limit was reached; the call was cut.
    bool SilenceReached() const;
    // A call was cut for a stop.
    bool CutForStop() const;

    // How the thread sleeps, for a look from outside: how often it has woken,
    // and whether it sleeps now on all that has happened (nothing it has not
    // seen yet would wake it).
    std::uint64_t TimesWoken() const;
    bool Settled() const;
    // The name of the thread, where the system keeps one.
    static constexpr const char* kThreadName = "vendrill-watch";

  private:
    void EnterCall(const TRunStop* stop, bool countsSilence);
    void LeaveCall() noexcept;
    void Watch();
    void Cut();
    // Wakes the thread to look at what has changed; with the lock held.
    void Changed();
    // What the thread does next, with the lock held: false to sleep until
    // woken, true to sleep until `until` at the latest.
    bool NextWake(Clock::time_point now, Clock::time_point& until);

    mutable std::mutex mutex_;
    TWakeSignal wake_;
    bool changed_ = false;
    bool asleep_ = false;
    std::uint64_t timesWoken_ = 0;
    std::thread thread_;
    bool quit_ = false;
    bool armed_ = false;
    std::unique_ptr<TSocketWindow> window_;
    std::optional<TSocketMark> socket_;
    std::chrono::seconds limit_{0};
    // The stop of the call under way only: it lives as long as the call.
    const TRunStop* stop_ = nullptr;
    bool ignoreStop_ = false;
    std::optional<Clock::time_point> stopSeen_;
    bool inCall_ = false;
    bool callCounts_ = true;
    Clock::time_point lastHeard_{};
    bool silenceReached_ = false;
    bool cutForStop_ = false;
    bool cutThisCall_ = false;
};

}  // namespace vendrill
