// vendrill-cli.exe against a server that goes silent, through the client
// bridge: a listener that takes the connection and never answers, and a
// proxy that forwards the run until it has begun and then forwards nothing.
// The silence limit gives control back in both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge_tools.h"
#include "console_program.h"

namespace vendrill::test {
namespace {

// A loopback listener for one client: silent from the start, or forwarding
// to a server until told to be silent. Nothing it holds is closed before the
// end of the test, so the client sees no end of the link, only silence.
class SilentPeer {
  public:
    explicit SilentPeer(std::string serverPort = {}) : serverPort_(std::move(serverPort)) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!serverPort_.empty()) forwarder_ = std::thread([this] { Forward(); });
    }
    ~SilentPeer() {
        quit_ = true;
        for (SOCKET socket : {listener_, client_.load(), upstream_.load()})
            if (socket != INVALID_SOCKET) closesocket(socket);
        if (forwarder_.joinable()) forwarder_.join();
        WSACleanup();
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    unsigned short Port() const { return port_; }
    // From now on nothing goes either way.
    void Silence() { silent_ = true; }

  private:
    void Forward() {
        client_ = accept(listener_, nullptr, nullptr);
        if (client_ == INVALID_SOCKET) return;
        upstream_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(static_cast<u_short>(std::stoi(serverPort_)));
        if (connect(upstream_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return;
        char buffer[16384];
        while (!quit_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(client_.load(), &readable);
            FD_SET(upstream_.load(), &readable);
            if (select(0, &readable, nullptr, nullptr, nullptr) <= 0 || quit_ || silent_) return;
            for (auto [from, to] : {std::pair{client_.load(), upstream_.load()},
                                    std::pair{upstream_.load(), client_.load()}}) {
                if (!FD_ISSET(from, &readable)) continue;
                const int got = recv(from, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                for (int sent = 0; sent < got;) {
                    const int now = send(to, buffer + sent, got - sent, 0);
                    if (now <= 0) return;
                    sent += now;
                }
            }
        }
    }

    std::string serverPort_;
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<SOCKET> client_{INVALID_SOCKET};
    std::atomic<SOCKET> upstream_{INVALID_SOCKET};
    unsigned short port_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> quit_{false};
    std::thread forwarder_;
};

std::wstring Cli() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    return L"\"" + folder + L"vendrill-cli.exe\"";
}

struct SilentCase {
    const char* name;
    bool forwardsTheStart;  // a proxy that forwards until the run has begun
};

class CliSilenceTest : public testing::TestWithParam<SilentCase> {
  protected:
    CliSilenceTest() : server(RequireTestServer()) {
        SetEnvironmentVariableW(L"ISC_USER", Wide(server.user).c_str());
        SetEnvironmentVariableW(L"ISC_PASSWORD", Wide(server.password).c_str());
    }
    const TestServer& server;
};

TEST_P(CliSilenceTest, TheSilenceLimitGivesControlBack) {
    const std::string database = std::string("bridge-silence-") + GetParam().name + ".fdb";
    if (GetParam().forwardsTheStart) {
        std::filesystem::remove(LocalPath(server, database));
        CreateSample(server, server.host + ":" + ServerPath(server, database));
    }
    SilentPeer peer(GetParam().forwardsTheStart ? server.host.substr(server.host.find('/') + 1)
                                                : std::string());
    const std::string location =
        "127.0.0.1/" + std::to_string(peer.Port()) + ":" + ServerPath(server, database);
    ConsoleProgram cli(Cli() + L" backup --database \"" + Wide(location) + L"\" --backup-file \"" +
                       Wide(ServerPath(server, database + ".fbk")) + L"\" --silence-limit 10");
    if (GetParam().forwardsTheStart) {
        // The server's first line: the run has begun.
        ASSERT_TRUE(cli.ReadUntil("\n")) << cli.output;
        peer.Silence();
    }
    const std::optional<DWORD> exitCode = cli.Ended();
    ASSERT_TRUE(exitCode) << "vendrill-cli did not end: " << cli.output;
    EXPECT_EQ(*exitCode, 1u) << cli.output;
    EXPECT_NE(cli.output.find("The server has sent nothing for 10 seconds"), std::string::npos)
        << cli.output;
}

INSTANTIATE_TEST_SUITE_P(Peers, CliSilenceTest,
                         testing::Values(SilentCase{"listener", false}, SilentCase{"proxy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendrill::test
