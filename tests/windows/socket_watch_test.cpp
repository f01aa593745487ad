// The lookup of our own connection on Windows, with Winsock connections the
// test opens itself to a loopback listener: under Wine the system's table
// names no owner for them, so the socket handle is what makes them ours.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/service/socket_watch.h"
#include "hang_limit.h"

namespace vendrill {
namespace {

std::string LocalAddress(SOCKET socket) {
    sockaddr_in address{};
    int length = sizeof address;
    EXPECT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + "/" + std::to_string(ntohs(address.sin_port));
}

// A loopback listener and the connections made to it, both ends held.
class Loopback {
  public:
    Loopback() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address_;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address_), length), 0);
        EXPECT_EQ(listen(listener_, 8), 0);
        EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length), 0);
    }
    ~Loopback() {
        for (SOCKET socket : sockets_) closesocket(socket);
        closesocket(listener_);
        WSACleanup();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // A new connection; gives the client's end.
    SOCKET Connect() {
        const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
        const SOCKET server = accept(listener_, nullptr, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
        sockets_.push_back(client);
        sockets_.push_back(server);
        return client;
    }
    void Close(SOCKET client) {
        closesocket(client);
        std::erase(sockets_, client);
    }

  private:
    SOCKET listener_ = INVALID_SOCKET;
    sockaddr_in address_{};
    std::vector<SOCKET> sockets_;
};

TEST(WindowsSocketWatch, FindsTheOneConnectionOpenedSinceTheListWasTaken) {
    Loopback loopback;
    const SOCKET earlier = loopback.Connect();
    const std::vector<TSocketMark> before = OpenTcpSockets();
    const auto nothing = SoleNewSocket(before);
    EXPECT_FALSE(nothing) << "nothing was opened since the list was taken: "
                          << (nothing ? nothing->localAddress + " " + std::to_string(nothing->fd)
                                      : "");

    const SOCKET client = loopback.Connect();
    const std::optional<TSocketMark> found = SoleNewSocket(before);
    ASSERT_TRUE(found) << "the new connection was not found";
    EXPECT_EQ(found->localAddress, LocalAddress(client));
    EXPECT_NE(found->localAddress, LocalAddress(earlier));
    EXPECT_EQ(static_cast<SOCKET>(found->fd), client) << "its socket handle was not found";
}

TEST(WindowsSocketWatch, TwoNewConnectionsAreNoGuess) {
    Loopback loopback;
    const std::vector<TSocketMark> before = OpenTcpSockets();
    loopback.Connect();
    loopback.Connect();
    EXPECT_FALSE(SoleNewSocket(before));
}

DWORD WINAPI ReceiveOnce(void* argument) {
    char byte = 0;
    return static_cast<DWORD>(recv(*static_cast<SOCKET*>(argument), &byte, 1, 0));
}

TEST(WindowsSocketWatch, ShutDownFreesAReceiveBlockedOnAnotherThread) {
    Loopback loopback;
    const std::vector<TSocketMark> before = OpenTcpSockets();
    SOCKET client = loopback.Connect();
    const std::optional<TSocketMark> found = SoleNewSocket(before);
    ASSERT_TRUE(found);
    const HANDLE receiver = CreateThread(nullptr, 0, ReceiveOnce, &client, 0, nullptr);
    ASSERT_NE(receiver, nullptr);
    // The peer sends nothing: the receive blocks until the socket is shut down.
    EXPECT_EQ(WaitForSingleObject(receiver, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ShutDownSocket(*found);
    EXPECT_EQ(WaitForSingleObject(receiver, test::kHangLimitMilliseconds),
              static_cast<DWORD>(WAIT_OBJECT_0))
        << "the blocked receive did not return";
    DWORD received = 0;
    GetExitCodeThread(receiver, &received);
    EXPECT_LE(static_cast<int>(received), 0);
    CloseHandle(receiver);
}

TEST(WindowsSocketWatch, AHandleNowOfAnotherConnectionIsLeftAlone) {
    Loopback loopback;
    const std::vector<TSocketMark> before = OpenTcpSockets();
    const SOCKET first = loopback.Connect();
    const std::optional<TSocketMark> old = SoleNewSocket(before);
    ASSERT_TRUE(old);
    loopback.Close(first);
    // The system hands out the freed value again, mostly at once.
    const SOCKET second = loopback.Connect();
    TSocketMark stale = *old;
    stale.fd = static_cast<int>(second);
    ShutDownSocket(stale);
    const char byte = 'x';
    EXPECT_EQ(send(second, &byte, 1, 0), 1) << "a connection of another address was shut down";
}

}  // namespace
}  // namespace vendrill
