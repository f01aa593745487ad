/*
 * Checks how a database location is split into server, path and protocol, and how a server and
 * protocol are joined into the name of its service manager. DecomposeTest runs once for each
 * LocationCase in the value lists below it. Locations that cannot be split are tested apart, since
 * they have to throw.
 */
#include <gtest/gtest.h>

#include "engine/service/location.h"
#include "errors/exceptions.h"

namespace vendrill {
namespace {

struct LocationCase {
    std::string location;
    TProtocol protocol;
    std::string server;
    std::string path;
};

class DecomposeTest : public testing::TestWithParam<LocationCase> {};

TEST_P(DecomposeTest, SplitsIntoServerPathAndProtocol) {
    const LocationCase& c = GetParam();
    DatabaseLocation result = DecomposeDatabaseName(c.location);
    EXPECT_EQ(result.protocol, c.protocol);
    EXPECT_EQ(result.serverName, c.server);
    EXPECT_EQ(result.databasePath, c.path);
}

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
        LocationCase{R"(srv:C:\a@b\emp.fdb)", TProtocol::SPX, R"(srv:C:\a)", R"(b\emp.fdb)"},
        LocationCase{R"(srv:C:\data\\emp.fdb)", TProtocol::TCP, "srv", R"(C:\data\\emp.fdb)"},
        LocationCase{"srv:", TProtocol::TCP, "srv", ""},
        LocationCase{R"(:C:\db\emp.fdb)", TProtocol::TCP, "", R"(C:\db\emp.fdb)"},
        LocationCase{" srv : x ", TProtocol::TCP, " srv ", " x "},
        LocationCase{"localhost/3051:/var/db/x.fdb", TProtocol::TCP, "localhost/3051",
                     "/var/db/x.fdb"},
        LocationCase{"/a@b", TProtocol::SPX, "/a", "b"}));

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
#ifdef _WIN32
             "/var/lib/db/emp.fdb",
#endif
         }) {
        try {
            DecomposeDatabaseName(location);
            ADD_FAILURE() << "accepted " << location;
        } catch (const EOperationError& e) {
            EXPECT_EQ(e.Message(), "Database name decomposition error") << location;
        }
    }
}

// The separators match those that DecomposeDatabaseName reads; a local name has no server part.
TEST(ServiceManagerNameTest, FollowsTheProtocol) {
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::TCP), "srv:service_mgr");
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::SPX), "srv@service_mgr");
    EXPECT_EQ(ServiceManagerName("srv", TProtocol::NamedPipe), R"(\\srv\service_mgr)");
    EXPECT_EQ(ServiceManagerName("", TProtocol::Local), "service_mgr");
}

}  // namespace
}  // namespace vendrill
