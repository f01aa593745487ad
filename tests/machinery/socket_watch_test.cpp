// The lookup of the socket a call opened, on loopback sockets the test makes.
#include "engine/service/socket_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "loopback_sockets.h"

namespace vendrill {
namespace {

using test::MarkOf;
using test::TDescriptor;
using test::TLoopbackListener;

bool Listed(const TSocketMark& mark) {
    const std::vector<TSocketMark> open = OpenTcpSockets();
    return std::find(open.begin(), open.end(), mark) != open.end();
}

// Whether the other end has seen the socket shut down.
bool PeerSeesEnd(int peer) {
    pollfd wanted{peer, POLLIN, 0};
    if (poll(&wanted, 1, 0) != 1) return false;
    char byte;
    return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(SocketWatchTest, ListsTcpSocketsWithTheirOwnAddressOnly) {
    const TLoopbackListener listener;
    const TDescriptor client = listener.Connect();
    const TDescriptor udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const TDescriptor pipeRead(pipeEnds[0]), pipeWrite(pipeEnds[1]);

    const std::vector<TSocketMark> open = OpenTcpSockets();
    const TSocketMark clientMark = MarkOf(client.get());
    EXPECT_NE(std::find(open.begin(), open.end(), clientMark), open.end());
    EXPECT_TRUE(clientMark.localAddress.starts_with("127.0.0.1/")) << clientMark.localAddress;
    EXPECT_TRUE(Listed(MarkOf(listener.fd())));
    for (const TSocketMark& mark : open) {
        EXPECT_NE(mark.fd, udp.get());
        EXPECT_NE(mark.fd, pipeRead.get());
        EXPECT_NE(mark.fd, pipeWrite.get());
    }
}

TEST(SocketWatchTest, FindsOnlyTheOneNewSocket) {
    const TLoopbackListener listener;
    const TDescriptor old = listener.Connect();
    const std::vector<TSocketMark> before = OpenTcpSockets();
    EXPECT_EQ(SoleNewSocket(before), std::nullopt);

    TDescriptor first = listener.Connect();
    EXPECT_EQ(SoleNewSocket(before), MarkOf(first.get()));

    const TDescriptor second = listener.Connect();
    EXPECT_EQ(SoleNewSocket(before), std::nullopt) << "two new sockets cannot be told apart";

    first.Close();
    EXPECT_EQ(SoleNewSocket(before), MarkOf(second.get()));
}

// A descriptor closed and reused for another socket: the old mark is no
// longer the socket, and the new one counts as new.
TEST(SocketWatchTest, TellsAReusedDescriptorNumberApart) {
    const TLoopbackListener listener;
    TDescriptor first = listener.Connect();
    const TDescriptor firstPeer = listener.Accept();
    const TSocketMark firstMark = MarkOf(first.get());
    const std::vector<TSocketMark> before = OpenTcpSockets();
    first.Close();
    // The lowest free number: the one just closed.
    const TDescriptor second = listener.Connect();
    ASSERT_EQ(second.get(), firstMark.fd) << "the system gave the socket another number";
    const TSocketMark secondMark = MarkOf(second.get());
    ASSERT_NE(secondMark, firstMark);
    EXPECT_EQ(SoleNewSocket(before), secondMark);
    EXPECT_FALSE(Listed(firstMark));
    const TDescriptor secondPeer = listener.Accept();

    ShutDownSocket(firstMark);
    EXPECT_FALSE(PeerSeesEnd(secondPeer.get())) << "the reused number's socket was shut down";
    ShutDownSocket(secondMark);
    EXPECT_TRUE(PeerSeesEnd(secondPeer.get()));
}

TEST(SocketWatchTest, ShutDownEndsABlockedReceive) {
    const TLoopbackListener listener;
    const TDescriptor client = listener.Connect();
    const TDescriptor peer = listener.Accept();
    std::optional<ssize_t> received;
    std::thread reader([&] {
        char byte;
        received = ::recv(client.get(), &byte, 1, 0);
    });
    ShutDownSocket(MarkOf(client.get()));
    reader.join();
    EXPECT_EQ(received, 0);
}

// Windows overlapping in time on other threads (an attach given up and still
// under way): none of them names a socket.
TEST(SocketWindowTest, OverlappingWindowsRefuseToGuess) {
    const TLoopbackListener listener;
    {
        const TSocketWindow alone;
        const TDescriptor socket = listener.Connect();
        EXPECT_EQ(alone.SoleNewSocket(), MarkOf(socket.get()));
        EXPECT_FALSE(alone.Overlapped());
    }
    {
        // One opened first (the given-up attach), then ours; the given-up
        // one opens its socket while ours is open, ours then.
        std::optional<TSocketWindow> givenUp(std::in_place);
        const TSocketWindow ours;
        const TDescriptor theirs = listener.Connect();
        EXPECT_EQ(ours.SoleNewSocket(), std::nullopt);
        const TDescriptor mine = listener.Connect();
        EXPECT_EQ(ours.SoleNewSocket(), std::nullopt);
        EXPECT_EQ(givenUp->SoleNewSocket(), std::nullopt);
        givenUp.reset();
        // Still: the given-up one was open during ours.
        EXPECT_EQ(ours.SoleNewSocket(), std::nullopt);
        EXPECT_TRUE(ours.Overlapped());
    }
    {
        // Ours first, and one that opens and closes again within it.
        const TSocketWindow ours;
        { const TSocketWindow brief; }
        const TDescriptor mine = listener.Connect();
        EXPECT_EQ(ours.SoleNewSocket(), std::nullopt);
    }
    // Once all have closed, the next finds its own again.
    const TDescriptor stale = listener.Connect();
    const TSocketWindow next;
    const TDescriptor mine = listener.Connect();
    EXPECT_EQ(next.SoleNewSocket(), MarkOf(mine.get()));
}

}  // namespace
}  // namespace vendrill
