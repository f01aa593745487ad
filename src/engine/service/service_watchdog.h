#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/service/run_stop.h"
#include "engine/service/socket_watch.h"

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
class TServiceWatchdog {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a call may still block after a stop was asked for.
    static constexpr std::chrono::milliseconds kStopGrace{500};

    TServiceWatchdog() = default;
    ~TServiceWatchdog();
    TServiceWatchdog(const TServiceWatchdog&) = delete;
    TServiceWatchdog& operator=(const TServiceWatchdog&) = delete;

    // Watches from now on; the socket it may cut is the one opened from now
    // on. A limit of 0 counts no silence; a stop given here cuts a call
    // that blocks on after it.
    void Arm(int silenceLimitSeconds, const TRunStop* stop);
    void Disarm();
    // The socket the calls use, once known: set, or found as the one socket
    // opened since the watch began.
    void SetSocket(std::optional<TSocketMark> socket);
    void FindOwnSocket();
    std::optional<TSocketMark> Socket() const;
    // A stop is being carried out: it no longer cuts calls.
    void IgnoreStop();

    // Around each call that waits on the server; silence counts only while
    // one blocks, and only for a call that `counts` it.
    void EnterCall(bool countsSilence = true);
    void LeaveCall();

    // The silence limit was reached; the call was cut.
    bool SilenceReached() const;
    // A call was cut for a stop.
    bool CutForStop() const;

  private:
    void Watch();
    void Cut();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    bool armed_ = false;
    std::vector<TSocketMark> before_;
    std::optional<TSocketMark> socket_;
    std::chrono::seconds limit_{0};
    const TRunStop* stop_ = nullptr;
    std::optional<Clock::time_point> stopSeen_;
    bool inCall_ = false;
    bool callCounts_ = true;
    Clock::time_point lastHeard_{};
    bool silenceReached_ = false;
    bool cutForStop_ = false;
    bool cutThisCall_ = false;
};

}  // namespace vendrill
