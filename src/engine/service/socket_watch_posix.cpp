/*
 * Lists the TCP sockets of this process by asking the system about each descriptor, and picks out
 * or shuts down a single one. OpenTcpSockets passes the numbers from OpenDescriptors through
 * TcpLocalAddress, and SoleNewSocket compares such a fresh list with an earlier one.
 * ShutDownSocket reads the address again before it acts on a mark.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "engine/service/socket_watch.h"

namespace vendrill {
namespace {

// Gives nothing for a closed number, a file, a datagram socket or a Unix-domain socket, so callers
// may pass a number without checking it first.
std::optional<std::string> TcpLocalAddress(int fd) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else {
        return std::nullopt;
    }
    return std::string(text) + "/" + std::to_string(port);
}

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    if (DIR* folder = opendir("/proc/self/fd")) {
        // The list also holds the descriptor opendir itself uses; it is closed before the socket
        // test, which then normally drops it.
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                fds.push_back(std::atoi(entry->d_name));
        closedir(folder);
        return fds;
    }
    // Without /proc, numbers are tried up to 4095 at most: a limit of 1024 gives 0 to 1023, one of
    // 65536 gives 0 to 4095.
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 4096L);
    for (int fd = 0; fd < limit; ++fd) fds.push_back(fd);
    return fds;
}

}  // namespace

std::vector<TSocketMark> OpenTcpSockets() {
    std::vector<TSocketMark> sockets;
    for (int fd : OpenDescriptors())
        if (auto address = TcpLocalAddress(fd)) sockets.push_back({fd, std::move(*address)});
    return sockets;
}

std::optional<TSocketMark> SoleNewSocket(const std::vector<TSocketMark>& before) {
    std::optional<TSocketMark> found;
    for (TSocketMark& socket : OpenTcpSockets()) {
        if (std::find(before.begin(), before.end(), socket) != before.end()) continue;
        if (found) return std::nullopt;
        found = std::move(socket);
    }
    return found;
}

void ShutDownSocket(const TSocketMark& socket) noexcept {
    try {
        // A number that no longer yields an address compares unequal to the stored text, so
        // nothing is shut down.
        if (TcpLocalAddress(socket.fd) == socket.localAddress) shutdown(socket.fd, SHUT_RDWR);
    } catch (...) {
    }
}

}  // namespace vendrill
