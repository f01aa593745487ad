// The process's TCP connections on Windows. The system's connection table
// names each connection's owning process; Wine's names the process only for
// a socket the process holds itself (a Linux one), and gives 0, "unknown",
// for a Winsock socket, which its server holds, and for every connection of
// every other program on the machine. Our own socket handles are found by
// asking each handle value of the process whether it is a socket; a
// connection with one of them is ours whatever its owner reads. A
// connection of unknown owner without one is never taken for ours: another
// program's connections come and go between any two looks at the table.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/service/socket_watch.h"

namespace vendrill {
namespace {

// The system's own count of handle values: multiples of four.
constexpr std::uintptr_t kHandleStep = 4;
// Handles are numbered from the lowest free value up; a limit a good way
// over the present count covers those freed on the way.
constexpr std::uintptr_t kSpareHandles = 1024;

std::atomic<void (*)() noexcept> g_abandon{nullptr};

struct Connection {
    TSocketMark mark;
    std::string remoteAddress;
    bool ours = false;  // else its owner is unknown
};

struct Endpoints {
    std::string local;
    std::string remote;
};

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return {};
    }
    return std::string(text) + "/" + std::to_string(port);
}

std::string V4Text(DWORD address, DWORD port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = address;
    v4.sin_port = static_cast<u_short>(port);
    return AddressText(reinterpret_cast<const sockaddr*>(&v4));
}

std::string V6Text(const UCHAR (&address)[16], DWORD scope, DWORD port) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    std::copy(std::begin(address), std::end(address), v6.sin6_addr.s6_addr);
    v6.sin6_scope_id = scope;
    v6.sin6_port = static_cast<u_short>(port);
    return AddressText(reinterpret_cast<const sockaddr*>(&v6));
}

// One of the system's tables; empty when it cannot be read.
std::vector<char> TcpTable(ULONG family, TCP_TABLE_CLASS kind) {
    std::vector<char> table(16384);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = static_cast<DWORD>(table.size());
        const DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, family, kind, 0);
        if (result == NO_ERROR) return table;
        if (result != ERROR_INSUFFICIENT_BUFFER) return {};
        table.resize(static_cast<std::size_t>(size) + 4096);
    }
    return {};
}

// A connection of the system's table that may be ours: owned by this
// process, or by an owner not named (ours if a handle of ours is its
// socket). Only open ones count: on Windows a closed connection waiting out
// its time has owner 0 as well.
void AddConnection(std::vector<Connection>& found, DWORD state, DWORD owner, std::string local,
                   std::string remote) {
    if (state != MIB_TCP_STATE_ESTAB && state != MIB_TCP_STATE_SYN_SENT) return;
    if (owner != 0 && owner != GetCurrentProcessId()) return;
    found.push_back({{-1, std::move(local)}, std::move(remote), owner != 0});
}

std::vector<Connection> TableConnections() {
    std::vector<Connection> found;
    const std::vector<char> v4 = TcpTable(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS);
    if (!v4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            AddConnection(found, row.dwState, row.dwOwningPid,
                          V4Text(row.dwLocalAddr, row.dwLocalPort),
                          V4Text(row.dwRemoteAddr, row.dwRemotePort));
        }
    }
    const std::vector<char> v6 = TcpTable(AF_INET6, TCP_TABLE_OWNER_PID_CONNECTIONS);
    if (!v6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            AddConnection(found, row.dwState, row.dwOwningPid,
                          V6Text(row.ucLocalAddr, row.dwLocalScopeId, row.dwLocalPort),
                          V6Text(row.ucRemoteAddr, row.dwRemoteScopeId, row.dwRemotePort));
        }
    }
    return found;
}

// Where servers of this machine listen: a connection that starts from there
// is a server's end, never a client's.
std::vector<std::string> ListeningAddresses() {
    std::vector<std::string> addresses;
    const std::vector<char> v4 = TcpTable(AF_INET, TCP_TABLE_OWNER_PID_LISTENER);
    if (!v4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            addresses.push_back(V4Text(table->table[i].dwLocalAddr, table->table[i].dwLocalPort));
    }
    const std::vector<char> v6 = TcpTable(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER);
    if (!v6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            addresses.push_back(V6Text(table->table[i].ucLocalAddr, table->table[i].dwLocalScopeId,
                                       table->table[i].dwLocalPort));
    }
    return addresses;
}

bool ServerEnd(const std::string& local, const std::vector<std::string>& listening) {
    const std::size_t slash = local.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string port = local.substr(slash);
    for (const std::string& listener : listening) {
        if (listener == local) return true;
        // A listener on every address of its kind.
        if ((listener == "0.0.0.0" + port && local.find(':') == std::string::npos) ||
            (listener == "::" + port && local.find(':') != std::string::npos))
            return true;
    }
    return false;
}

// Both ends of a connected stream socket; nothing for any other handle.
std::optional<Endpoints> SocketEndpoints(SOCKET socket) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    int type = 0;
    int typeLength = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &typeLength) != 0 ||
        type != SOCK_STREAM)
        return std::nullopt;
    Endpoints ends{AddressText(reinterpret_cast<const sockaddr*>(&address)), {}};
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        ends.remote = AddressText(reinterpret_cast<const sockaddr*>(&peer));
    if (ends.local.empty()) return std::nullopt;
    return ends;
}

// This process's Winsock stream sockets, by handle value.
std::vector<std::pair<SOCKET, Endpoints>> OwnSocketHandles() {
    std::vector<std::pair<SOCKET, Endpoints>> sockets;
    // Winsock answers only once it has started in the process; the count
    // of starts is the process's, so this one leaves it as it was.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return sockets;
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    const std::uintptr_t last =
        kHandleStep * (2 * static_cast<std::uintptr_t>(count) + kSpareHandles);
    const int savedError = WSAGetLastError();
    for (std::uintptr_t value = kHandleStep; value <= last; value += kHandleStep)
        if (auto ends = SocketEndpoints(static_cast<SOCKET>(value)))
            sockets.emplace_back(static_cast<SOCKET>(value), std::move(*ends));
    WSASetLastError(savedError);
    WSACleanup();
    return sockets;
}

std::vector<Connection> Connections() {
    std::vector<Connection> connections = TableConnections();
    const auto handles = OwnSocketHandles();
    for (Connection& connection : connections)
        for (const auto& [handle, ends] : handles)
            // A socket still connecting has no peer to compare.
            if (ends.local == connection.mark.localAddress &&
                (ends.remote.empty() || ends.remote == connection.remoteAddress)) {
                connection.mark.fd = static_cast<int>(handle);
                connection.ours = true;
            }
    // A server's end of a connection to this machine (of this process or
    // another) is no client connection.
    const std::vector<std::string> listening = ListeningAddresses();
    std::erase_if(connections, [&](const Connection& connection) {
        return !connection.ours || ServerEnd(connection.mark.localAddress, listening);
    });
    return connections;
}

}  // namespace

std::vector<TSocketMark> OpenTcpSockets() {
    std::vector<TSocketMark> marks;
    for (Connection& connection : Connections()) marks.push_back(std::move(connection.mark));
    return marks;
}

// Ours for certain: the table names this process as the owner, or the
// socket handle is ours.
std::optional<TSocketMark> SoleNewSocket(const std::vector<TSocketMark>& before) {
    std::optional<TSocketMark> found;
    for (Connection& connection : Connections()) {
        if (std::find(before.begin(), before.end(), connection.mark) != before.end()) continue;
        if (found) return std::nullopt;
        found = std::move(connection.mark);
    }
    return found;
}

void WhenSocketCannotBeShutDown(void (*abandon)() noexcept) {
    g_abandon = abandon;
}

void ShutDownSocket(const TSocketMark& socket) noexcept {
    if (socket.fd < 0) {
        if (void (*const abandon)() noexcept = g_abandon) abandon();
        return;
    }
    try {
        const auto handle = static_cast<SOCKET>(static_cast<std::uintptr_t>(socket.fd));
        const std::optional<Endpoints> ends = SocketEndpoints(handle);
        if (!ends || ends->local != socket.localAddress) return;
        shutdown(handle, SD_BOTH);
        // A receive blocked on it returns once its wait is cancelled.
        CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr);
    } catch (...) {
    }
}

}  // namespace vendrill
