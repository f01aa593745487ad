// The watchdog on a loopback connection of the test's own: a call blocked on
// it is cut for silence or for a stop, nothing of a call is left behind once
// it has ended, however it ended, and the watchdog's thread sleeps without a
// time limit while nothing can happen.
#include "engine/service/service_watchdog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "loopback_sockets.h"
#include "thread_sleep.h"
#include "wait_limit.h"

namespace vendrill {
namespace {

using test::MarkOf;
using test::TDescriptor;
using test::TLoopbackListener;

// A receive on a socket that the peer never writes to: it returns only when
// the socket is shut down (0), or fails the test once a hang is certain.
bool ReceiveUntilCut(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    const int ready =
        poll(&wanted, 1, static_cast<int>(std::chrono::milliseconds(test::kHangLimit).count()));
    if (ready != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

// The watchdog armed before the connection is made, so that it finds the
// connection as the one new socket, as after an attach.
struct TWatchedConnection {
    explicit TWatchedConnection(int silenceLimitSeconds) {
        watchdog.Arm(silenceLimitSeconds);
        client = listener.Connect();
        watchdog.FindOwnSocket();
        peer = listener.Accept();
    }

    TLoopbackListener listener;
    TServiceWatchdog watchdog;
    TDescriptor client;
    TDescriptor peer;
};

// How the watchdog's thread sleeps once it sleeps on all that has happened:
// read from the system while the watchdog says it is in that same sleep.
std::optional<test::TThreadSleep> SettledSleep(const TServiceWatchdog& watchdog) {
    const auto threads = test::ThreadsNamed(TServiceWatchdog::kThreadName);
    if (threads.size() != 1) {
        ADD_FAILURE() << threads.size() << " watchdog threads";
        return std::nullopt;
    }
    const auto giveUp = std::chrono::steady_clock::now() + test::kHangLimit;
    while (std::chrono::steady_clock::now() < giveUp) {
        const std::uint64_t woken = watchdog.TimesWoken();
        if (watchdog.Settled()) {
            const auto sleep = test::SleepOf(threads.front());
            if (sleep && watchdog.Settled() && watchdog.TimesWoken() == woken) return sleep;
        }
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the watchdog's thread never settled into a sleep";
    return std::nullopt;
}

TEST(WatchdogTest, FindsTheSocketOpenedAfterItWasArmed) {
    TWatchedConnection connection(0);
    EXPECT_EQ(connection.watchdog.Socket(), MarkOf(connection.client.get()));
}

// With a stop given that is never asked for too: the thread sleeps on the
// stop and still wakes at the limit.
TEST(WatchdogTest, CutsACallSilentForTheLimit) {
    for (const bool withStop : {false, true}) {
        SCOPED_TRACE(withStop ? "a stop not asked for" : "no stop");
        TWatchedConnection connection(1);
        TRunStop stop;
        bool cut = false;
        {
            const TServiceWatchdog::TCall call(connection.watchdog, withStop ? &stop : nullptr);
            cut = ReceiveUntilCut(connection.client.get());
        }
        EXPECT_TRUE(cut);
        EXPECT_TRUE(connection.watchdog.SilenceReached());
        EXPECT_FALSE(connection.watchdog.CutForStop());
    }
}

// Where no time can bring anything, the thread sleeps without a time limit:
// only a call's beginning or end, or the stop being asked for, wakes it.
TEST(WatchdogTest, SleepsWithoutATimeLimitWhileNothingCanHappen) {
    struct TCase {
        const char* situation;
        int silenceLimitSeconds;
        bool inCall;
        bool withStop;
        bool countsSilence;
        bool disarmed;
    };
    const TCase cases[] = {
        {"armed, no call", 1, false, false, true, false},
        {"a call, no stop, no silence limit", 0, true, false, true, false},
        {"a call, a stop not asked for, no silence limit", 0, true, true, true, false},
        {"a call that counts no silence, a stop not asked for", 1, true, true, false, false},
        {"disarmed while a call with a stop is under way", 1, true, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.situation);
        TWatchedConnection connection(c.silenceLimitSeconds);
        TRunStop stop;
        std::optional<TServiceWatchdog::TCall> call;
        if (c.inCall)
            call.emplace(connection.watchdog, c.withStop ? &stop : nullptr, c.countsSilence);
        if (c.disarmed) connection.watchdog.Disarm();
        const auto sleep = SettledSleep(connection.watchdog);
        ASSERT_TRUE(sleep);
        EXPECT_FALSE(sleep->timed);
    }
}

// The stop of a signal handler, as vendrill-cli's.
std::atomic<TRunStop*> g_signalledStop{nullptr};
extern "C" void RequestTheStop(int) {
    g_signalledStop.load()->Request();
}

// Asked for while the thread sleeps on it, from another thread or from a
// signal handler (which can only write to the stop's pipe), the stop wakes
// it, and the call that blocks on is cut.
TEST(WatchdogTest, WakesForTheStopItSleptOn) {
    for (const bool fromSignal : {false, true}) {
        SCOPED_TRACE(fromSignal ? "from a signal handler" : "from another thread");
        TWatchedConnection connection(0);
        TRunStop stop;
        const TServiceWatchdog::TCall call(connection.watchdog, &stop);
        const auto sleep = SettledSleep(connection.watchdog);
        ASSERT_TRUE(sleep);
        EXPECT_FALSE(sleep->timed);
        const std::uint64_t woken = connection.watchdog.TimesWoken();
        if (fromSignal) {
            g_signalledStop.store(&stop);
            struct sigaction action {};
            action.sa_handler = RequestTheStop;
            struct sigaction before {};
            ASSERT_EQ(sigaction(SIGUSR2, &action, &before), 0);
            raise(SIGUSR2);
            sigaction(SIGUSR2, &before, nullptr);
        } else {
            std::thread([&] { stop.Request(); }).join();
        }
        EXPECT_TRUE(ReceiveUntilCut(connection.client.get()));
        EXPECT_TRUE(connection.watchdog.CutForStop());
        EXPECT_FALSE(connection.watchdog.SilenceReached());
        EXPECT_GT(connection.watchdog.TimesWoken(), woken);
    }
}

// A call that counts silence with a stop not asked for: the thread sleeps
// until the silence limit, not for a look at the stop every moment, and the
// stop still wakes it before the limit.
TEST(WatchdogTest, SleepsUntilTheSilenceLimitAndWakesForAStop) {
    constexpr int kLimitSeconds = 600;
    TWatchedConnection connection(kLimitSeconds);
    TRunStop stop;
    const TServiceWatchdog::TCall call(connection.watchdog, &stop);
    const auto sleep = SettledSleep(connection.watchdog);
    ASSERT_TRUE(sleep);
    EXPECT_TRUE(sleep->timed);
    // poll() shows its time limit (x86-64, where the wait is a poll).
    ASSERT_TRUE(sleep->limit);
    EXPECT_LE(*sleep->limit, std::chrono::seconds(kLimitSeconds));
    EXPECT_GT(*sleep->limit, std::chrono::seconds(kLimitSeconds / 2));
    stop.Request();
    EXPECT_TRUE(ReceiveUntilCut(connection.client.get()));
    EXPECT_TRUE(connection.watchdog.CutForStop());
    EXPECT_FALSE(connection.watchdog.SilenceReached());
}

// A stop asked for from another thread while the call blocks, with no
// silence limit: the call is cut a moment later.
TEST(WatchdogTest, CutsACallThatBlocksOnAfterAStop) {
    TWatchedConnection connection(0);
    TRunStop stop;
    std::atomic<bool> inCall{false};
    std::thread asking([&] {
        while (!inCall.load()) std::this_thread::yield();
        stop.Request();
    });
    bool cut = false;
    {
        const TServiceWatchdog::TCall call(connection.watchdog, &stop);
        inCall.store(true);
        cut = ReceiveUntilCut(connection.client.get());
    }
    asking.join();
    EXPECT_TRUE(cut);
    EXPECT_TRUE(connection.watchdog.CutForStop());
    EXPECT_FALSE(connection.watchdog.SilenceReached());
}

// A stop that is being carried out does not cut the stop's own calls; the
// silence limit still does.
TEST(WatchdogTest, AnIgnoredStopCutsNothing) {
    TWatchedConnection connection(1);
    TRunStop stop;
    stop.Request();
    connection.watchdog.IgnoreStop();
    {
        const TServiceWatchdog::TCall call(connection.watchdog, &stop);
        EXPECT_TRUE(ReceiveUntilCut(connection.client.get()));
    }
    EXPECT_FALSE(connection.watchdog.CutForStop());
    EXPECT_TRUE(connection.watchdog.SilenceReached());
}

// A call that throws leaves no call under way, and the stop it was given is
// not looked at once it is over: here the stop is gone (ASan sees a read of
// it) while the next call blocks until the silence limit cuts it.
TEST(WatchdogTest, ACallThatThrowsLeavesNothingBehind) {
    TWatchedConnection connection(1);
    auto stop = std::make_unique<TRunStop>();
    EXPECT_THROW(
        {
            const TServiceWatchdog::TCall call(connection.watchdog, stop.get());
            EXPECT_TRUE(connection.watchdog.CallUnderWay());
            throw std::runtime_error("the call failed");
        },
        std::runtime_error);
    EXPECT_FALSE(connection.watchdog.CallUnderWay());
    stop.reset();
    {
        const TServiceWatchdog::TCall call(connection.watchdog, nullptr);
        EXPECT_TRUE(ReceiveUntilCut(connection.client.get()));
    }
    EXPECT_FALSE(connection.watchdog.CallUnderWay());
    EXPECT_TRUE(connection.watchdog.SilenceReached());
    EXPECT_FALSE(connection.watchdog.CutForStop());
}

// An attach given up on a thread of its own still waits (its watchdog armed,
// its call under way) while the next run attaches: the socket that opens
// during the next run's attach may be either's, so the next run names none,
// and its silence limit cuts nothing it cannot tell is its own. Once the
// given-up attach has ended, the run after finds its socket again.
TEST(WatchdogTest, AnAttachGivenUpOnItsThreadLeavesTheNextOneNoGuess) {
    TLoopbackListener listener;
    TServiceWatchdog givenUp;
    std::atomic<bool> givenUpWaits{false};
    std::atomic<bool> release{false};
    std::thread detached([&] {
        givenUp.Arm(0);
        const TServiceWatchdog::TCall call(givenUp, nullptr);
        givenUpWaits.store(true);
        while (!release.load()) std::this_thread::yield();
    });
    while (!givenUpWaits.load()) std::this_thread::yield();

    TServiceWatchdog next;
    next.Arm(0);
    // The given-up attach's connection comes only now.
    const TDescriptor theirs = listener.Connect();
    const TDescriptor ours = listener.Connect();
    next.FindOwnSocket();
    EXPECT_EQ(next.Socket(), std::nullopt);
    next.Disarm();

    release.store(true);
    detached.join();
    givenUp.Disarm();

    TServiceWatchdog after;
    after.Arm(0);
    const TDescriptor afterOwn = listener.Connect();
    after.FindOwnSocket();
    EXPECT_EQ(after.Socket(), MarkOf(afterOwn.get()));
}

// An attach that ended without finding its socket (it failed) leaves no
// window open that the next attach of the same watchdog would refuse to
// guess for.
TEST(WatchdogTest, ArmedAgainWithoutFindingItsSocketFindsTheNextOne) {
    TLoopbackListener listener;
    TServiceWatchdog watchdog;
    watchdog.Arm(0);
    watchdog.Arm(0);
    const TDescriptor own = listener.Connect();
    watchdog.FindOwnSocket();
    EXPECT_EQ(watchdog.Socket(), MarkOf(own.get()));
}

// An attach whose socket cannot be told at its end, since another socket of
// this process came up with it, is told at a later ask once that one has
// gone; its window no longer keeps another attach from finding its own, and
// once another attach has begun, the later ask tells nothing.
TEST(WatchdogTest, TellsItsSocketAtALaterAskOnceAnotherHasGone) {
    TLoopbackListener listener;
    TServiceWatchdog watchdog;
    watchdog.Arm(0);
    const TDescriptor own = listener.Connect();
    TDescriptor passing = listener.Connect();
    watchdog.FindOwnSocket();
    EXPECT_EQ(watchdog.Socket(), std::nullopt);
    EXPECT_EQ(watchdog.SocketMiss(), "the last look found 2 new connections of this program");
    passing.Close();
    EXPECT_EQ(watchdog.Socket(), MarkOf(own.get()));
    EXPECT_EQ(watchdog.SocketMiss(), "");

    watchdog.Arm(0);
    const TDescriptor second = listener.Connect();
    passing = listener.Connect();
    watchdog.FindOwnSocket();
    {
        TServiceWatchdog next;
        next.Arm(0);
        const TDescriptor nextOwn = listener.Connect();
        next.FindOwnSocket();
        EXPECT_EQ(next.Socket(), MarkOf(nextOwn.get()));
    }
    passing.Close();
    EXPECT_EQ(watchdog.Socket(), std::nullopt);
    EXPECT_EQ(watchdog.SocketMiss(), "another attach of this program was under way meanwhile");
}

// Disarmed, the watchdog cuts nothing, however long a call blocks; armed
// again, it watches the new connection.
TEST(WatchdogTest, WatchesAgainOnceArmedAgain) {
    TWatchedConnection connection(1);
    connection.watchdog.Disarm();
    EXPECT_EQ(connection.watchdog.Socket(), std::nullopt);
    connection.watchdog.Arm(1);
    const TDescriptor second = connection.listener.Connect();
    connection.watchdog.FindOwnSocket();
    EXPECT_EQ(connection.watchdog.Socket(), MarkOf(second.get()));
    {
        const TServiceWatchdog::TCall call(connection.watchdog, nullptr);
        EXPECT_TRUE(ReceiveUntilCut(second.get()));
    }
    EXPECT_TRUE(connection.watchdog.SilenceReached());
    // The first connection was left alone.
    pollfd wanted{connection.client.get(), POLLIN, 0};
    EXPECT_EQ(poll(&wanted, 1, 0), 0);
}

}  // namespace
}  // namespace vendrill
