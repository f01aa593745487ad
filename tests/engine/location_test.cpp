/*
 * Checks how a location string is split into protocol, server name and database path, and how a
 * server name is then turned into a bare host or a Services Manager name. The accepted locations
 * are rows of a table that run through one parameterized test, while the refused ones share a loop
 * that expects an exception. Some rows depend on the platform, since a path with a leading slash
 * is local on one side and refused on Windows.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "engine/service/location.h"
#include "errors/exceptions.h"

namespace vendrill {
namespace {

// One row of the table: the input, then the three parts expected from it. Rows are filled by
// position, so the order of the fields matters.
struct LocationCase {
    std::string location;
    TProtocol protocol;
    std::string server;
    std::string path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LocationCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LocationCase& c, std::ostream* out) {
    *out << c.location;
}

class DecomposeTest : public testing::TestWithParam<LocationCase> {};

TEST_P(DecomposeTest, SplitsIntoServerPathAndProtocol) {
    const LocationCase& c = GetParam();
    DatabaseLocation result = DecomposeDatabaseName(c.location);
    EXPECT_EQ(result.protocol, c.protocol);
    EXPECT_EQ(result.serverName, c.server);
    EXPECT_EQ(result.databasePath, c.path);
}

// In these rows the separator that comes first decides. In srv:C:\a@b\emp.fdb the colon at index 3
// precedes the at sign at 8, giving TCP; in srv@host:/x the at sign at 3 precedes the colon at 8,
// giving SPX. A drive letter is local only with a backslash after its colon, so C:emp.fdb names a
// server C. Colons inside brackets do not separate. Spaces are kept, and an empty server or path
// is accepted once its separator is there.
INSTANTIATE_TEST_SUITE_P(
    Locations, DecomposeTest,
    testing::Values(
        LocationCase{R"(localhost:C:\data\emp.fdb)", TProtocol::TCP, "localhost",
                     R"(C:\data\emp.fdb)"},
        LocationCase{"srv:/opt/db/emp.fdb", TProtocol::TCP, "srv", "/opt/db/emp.fdb"},
        LocationCase{"srv:employee", TProtocol::TCP, "srv", "employee"},
        LocationCase{R"(srv@C:\db\emp.fdb)", TProtocol::SPX, "srv", R"(C:\db\emp.fdb)"},
        LocationCase{R"(\\srv\C:\db\emp.fdb)", TProtocol::NamedPipe, "srv", R"(C:\db\emp.fdb)"},
        LocationCase{R"(\\srv\)", TProtocol::NamedPipe, "srv", ""},
        LocationCase{R"(C:\db\emp.fdb)", TProtocol::Local, "", R"(C:\db\emp.fdb)"},
        LocationCase{"C:emp.fdb", TProtocol::TCP, "C", "emp.fdb"},
        // After a TCP server name an at sign belongs to the path.
        LocationCase{R"(srv:C:\a@b\emp.fdb)", TProtocol::TCP, "srv", R"(C:\a@b\emp.fdb)"},
        LocationCase{R"(srv:C:\data\\emp.fdb)", TProtocol::TCP, "srv", R"(C:\data\\emp.fdb)"},
        LocationCase{"srv:", TProtocol::TCP, "srv", ""},
        LocationCase{R"(:C:\db\emp.fdb)", TProtocol::TCP, "", R"(C:\db\emp.fdb)"},
        LocationCase{" srv : x ", TProtocol::TCP, " srv ", " x "},
        LocationCase{"localhost/3051:/var/db/x.fdb", TProtocol::TCP, "localhost/3051",
                     "/var/db/x.fdb"},
        LocationCase{"/a@b", TProtocol::SPX, "/a", "b"},
        LocationCase{"localhost/3050:/data/db@2024.fdb", TProtocol::TCP, "localhost/3050",
                     "/data/db@2024.fdb"},
        LocationCase{R"(localhost:C:\x@y.fdb)", TProtocol::TCP, "localhost", R"(C:\x@y.fdb)"},
        // An at sign before the first colon still ends the server name.
        LocationCase{"srv@host:/x", TProtocol::SPX, "srv", "host:/x"},
        // Bracketed IPv6 addresses, with and without a port.
        LocationCase{"[::1]/3050:/data/db.fdb", TProtocol::TCP, "[::1]/3050", "/data/db.fdb"},
        LocationCase{"[::1]:/data/db.fdb", TProtocol::TCP, "[::1]", "/data/db.fdb"},
        LocationCase{R"([fe80::1]:C:\data\db.fdb)", TProtocol::TCP, "[fe80::1]",
                     R"(C:\data\db.fdb)"},
        LocationCase{"[::1]/3050:/data/a@b.fdb", TProtocol::TCP, "[::1]/3050", "/data/a@b.fdb"}));

#ifndef _WIN32
// A path that starts with a slash and holds no separator is local here; on
// Windows it is refused (below).
INSTANTIATE_TEST_SUITE_P(SlashPaths, DecomposeTest,
                         testing::Values(LocationCase{"/var/lib/db/emp.fdb", TProtocol::Local, "",
                                                      "/var/lib/db/emp.fdb"}));
#endif

TEST(DecomposeFailureTest, RefusesLocationsWithoutSeparator) {
    for (const char* location : {
             "emp.fdb",
             "",
             R"(\\srv)",
             R"(\\)",
             "relative/emp.fdb",
             // A bracketed address with no colon after it names no server.
             "[::1]",
             "[::1]/data/db.fdb",
#ifdef _WIN32
             "/var/lib/db/emp.fdb",
#endif
         }) {
        try {
            DecomposeDatabaseName(location);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "accepted " << location;
        } catch (const EOperationError& e) {
            EXPECT_EQ(e.Message(), "Database name decomposition error") << location;
        }
    }
}

// The port goes from the slash on, whether a number or a service name, and then the brackets:
// [::1]/3050 becomes [::1] and then ::1. The colons of the address must survive, and an empty name
// stays empty.
TEST(ServerHostTest, DropsThePortAndTheBrackets) {
    for (const auto& [server, host] :
         std::vector<std::pair<std::string, std::string>>{{"localhost", "localhost"},
                                                          {"localhost/3051", "localhost"},
                                                          {"127.0.0.1/gds_db", "127.0.0.1"},
                                                          {"[::1]", "::1"},
                                                          {"[::1]/3050", "::1"},
                                                          {"", ""}})
        EXPECT_EQ(ServerHost(server), host) << server;
}

// Each name uses the separator its protocol has in a database location. Port and brackets stay
// here, unlike in ServerHost, so [::1]/3050 keeps both before the colon. A local name has no
// server part.
TEST(ServiceManagerNameTest, FollowsTheProtocol) {
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::TCP), "srv:service_mgr");
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::SPX), "srv@service_mgr");
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::NamedPipe), R"(\\srv\service_mgr)");
    EXPECT_EQ(ServiceManagerName("", TProtocol::Local), "service_mgr");
    EXPECT_EQ(ServiceManagerName("[::1]/3050", TProtocol::TCP), "[::1]/3050:service_mgr");
}

}  // namespace
}  // namespace vendrill
