#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// How a database location reaches the server's Services Manager.
enum class TProtocol { TCP = 0, SPX = 1, NamedPipe = 2, Local = 3 };

struct DatabaseLocation {
    std::string serverName;
    std::string databasePath;
    TProtocol protocol = TProtocol::Local;
};

// Splits a typed location into server, path and protocol; raises
// EOperationError "Database name decomposition error" when it cannot. A TCP
// server name ends at the first colon, or at the first after a bracketed IPv6
// address ("[::1]/3050:/db.fdb"); an at sign after it belongs to the path.
DatabaseLocation DecomposeDatabaseName(std::string_view location);

// The host of a server name: without its "/port" and without the brackets of
// an IPv6 address.
std::string ServerHost(std::string_view serverName);

// The name of the Services Manager to attach to for a server and protocol.
std::string ServiceManagerName(std::string_view serverName, TProtocol protocol);

}  // namespace vendrill
