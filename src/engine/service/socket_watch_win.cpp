#include "engine/service/socket_watch.h"

namespace vendrill {

// Windows gives no cheap list of a process's sockets: a call blocked on a
// dead link is left to the client library's own time-outs there, and a stop
// ends only our connection.
std::vector<TSocketMark> OpenTcpSockets() {
    return {};
}

std::optional<TSocketMark> SoleNewSocket(const std::vector<TSocketMark>&) {
    return std::nullopt;
}

void ShutDownSocket(const TSocketMark&) noexcept {}

}  // namespace vendrill
