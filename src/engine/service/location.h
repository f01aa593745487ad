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
// EOperationError "Database name decomposition error" when it cannot.
DatabaseLocation DecomposeDatabaseName(std::string_view location);

// The name of the Services Manager to attach to for a server and protocol.
std::string ServiceManagerName(std::string_view serverName, TProtocol protocol);

}  // namespace vendrill
