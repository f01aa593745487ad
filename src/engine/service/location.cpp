#include "engine/service/location.h"

#include "errors/exceptions.h"

namespace vendrill {
namespace {

[[noreturn]] void Fail() {
    throw EOperationError("Database name decomposition error");
}

#ifdef _WIN32
constexpr bool kPathsStartWithSlash = false;
#else
constexpr bool kPathsStartWithSlash = true;
#endif

constexpr auto npos = std::string_view::npos;

// The colon that ends a TCP server name, as the client library finds it: the
// first one, or the first after the closing bracket of a bracketed IPv6
// address; none where the text is a drive path (its first colon followed by
// a backslash, and no second colon).
std::size_t ServerColon(std::string_view location) {
    if (location.starts_with('[')) {
        const auto bracket = location.find(']');
        if (bracket == npos || bracket + 1 == location.size()) return npos;
        return location.find(':', bracket + 1);
    }
    const auto colon = location.find(':');
    if (colon == npos) return npos;
    const std::string_view tail = location.substr(colon + 1);
    if (tail.find(':') == npos && tail.starts_with('\\')) return npos;
    return colon;
}

}  // namespace

DatabaseLocation DecomposeDatabaseName(std::string_view location) {
    if (location.starts_with("\\\\")) {
        std::string_view rest = location.substr(2);
        auto slash = rest.find('\\');
        if (slash == npos) Fail();
        return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)),
                TProtocol::NamedPipe};
    }
    const auto colon = ServerColon(location);
    const auto at = location.find('@');
    // After a TCP server name an at sign belongs to the path, as the client
    // library reads it.
    if (colon != npos && (at == npos || colon < at))
        return {std::string(location.substr(0, colon)), std::string(location.substr(colon + 1)),
                TProtocol::TCP};
    if (at != npos)
        return {std::string(location.substr(0, at)), std::string(location.substr(at + 1)),
                TProtocol::SPX};
    // A drive path.
    if (!location.starts_with('[') && location.find(':') != npos)
        return {std::string(), std::string(location), TProtocol::Local};
    // A local path on systems whose paths start with a slash.
    if (kPathsStartWithSlash && location.starts_with('/'))
        return {std::string(), std::string(location), TProtocol::Local};
    Fail();
}

std::string ServerHost(std::string_view serverName) {
    if (serverName.starts_with('[')) {
        const auto bracket = serverName.find(']');
        if (bracket != npos) return std::string(serverName.substr(1, bracket - 1));
    }
    return std::string(serverName.substr(0, serverName.find('/')));
}

std::string ServiceManagerName(std::string_view serverName, TProtocol protocol) {
    std::string server(serverName);
    switch (protocol) {
        case TProtocol::TCP:
            return server + ":service_mgr";
        case TProtocol::SPX:
            return server + "@service_mgr";
        case TProtocol::NamedPipe:
            return "\\\\" + server + "\\service_mgr";
        // Leaves the switch for the plain name; the server name is ignored.
        case TProtocol::Local:
            break;
    }
    return "service_mgr";
}

}  // namespace vendrill
