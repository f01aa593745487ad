/*
 * Splits a typed database location at its separators and builds the Services Manager name for the
 * result. The first form that matches wins, so the order of the tests is part of the rules.
 */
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

}  // namespace

DatabaseLocation DecomposeDatabaseName(std::string_view location) {
    if (location.starts_with("\\\\")) {
        std::string_view rest = location.substr(2);
        // Only the first backslash after the server splits: "\\srv\C:\db\a.fdb" gives "srv" and
        // "C:\db\a.fdb".
        auto slash = rest.find('\\');
        if (slash == std::string_view::npos) Fail();
        return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)),
                TProtocol::NamedPipe};
    }
    // Tested before the colon, so "srv@C:\a.fdb" is SPX with the path "C:\a.fdb".
    if (auto at = location.find('@'); at != std::string_view::npos) {
        return {std::string(location.substr(0, at)), std::string(location.substr(at + 1)),
                TProtocol::SPX};
    }
    if (auto colon = location.find(':'); colon != std::string_view::npos) {
        std::string_view tail = location.substr(colon + 1);
        // Tells a drive from a server: "C:\a.fdb" is local, while "srv:C:\a.fdb" has a second
        // colon and becomes TCP to "srv".
        if (tail.find(':') == std::string_view::npos && tail.starts_with('\\'))
            return {std::string(), std::string(location), TProtocol::Local};
        return {std::string(location.substr(0, colon)), std::string(tail), TProtocol::TCP};
    }
    // A local path on systems whose paths start with a slash.
    if (kPathsStartWithSlash && location.starts_with('/'))
        return {std::string(), std::string(location), TProtocol::Local};
    // A bare "a.fdb" ends here.
    Fail();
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
