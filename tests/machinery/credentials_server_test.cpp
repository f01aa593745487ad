// The credentials, however their names are written, serve the stop's own
// attachment as they serve the attach: a stopped backup ends on the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database_tools.h"
#include "engine/service/location.h"
#include "engine/service/service.h"
#include "test_server.h"

namespace vendrill {
namespace {

// Enough tables that the backup's verbose output runs to several KB after
// its first line: with replies of 1 KB the server, which waits while its
// output buffer is full, cannot have finished when the stop reaches it.
constexpr int kTables = 80;
constexpr int kShortReply = 1024;

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line == text) return true;
    return false;
}

TEST(CredentialsServerTest, AStopWithNamesInAnyCaseEndsTheServersBackup) {
    const test::TestServer& server = test::RequireTestServer();
    const std::string location = server.Location("mixed-case-credentials.fdb");
    test::CreateRowsDatabase(location, server.user, server.password, "FIRST", 10);
    std::string tables;
    for (int i = 0; i < kTables; ++i)
        tables += "create table table_with_a_long_name_" + std::to_string(i) + " (id integer);\n";
    test::RunIsql(location, server.user, server.password, tables + "commit;\n");

    const DatabaseLocation parts = DecomposeDatabaseName(location);
    ASSERT_EQ(parts.protocol, TProtocol::TCP);
    const auto file = server.DataPath("mixed-case-credentials.fbk");
    std::filesystem::remove(file);
    TpFIBBackupService backup("", "");
    backup.ServerName = parts.serverName;
    backup.Protocol = parts.protocol;
    backup.DatabaseName = parts.databasePath;
    backup.BackupFile = {file.string()};
    backup.Params = {"User_Name=" + server.user, "ISC_SPB_PASSWORD=" + server.password};
    backup.BufferSize = kShortReply;
    TRunStop stop;
    backup.StopRequest = &stop;
    std::vector<std::string> lines;
    backup.OnTextNotify = [&](TServiceObject&, const std::string& text) {
        lines.push_back(text);
        stop.Request();
    };

    backup.Attach();
    EXPECT_THROW(backup.ServiceStart(), ERunStopped);
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(Contains(backup.StopReport(), "Stopped: the server has ended the backup."))
        << ::testing::PrintToString(backup.StopReport());
    EXPECT_FALSE(backup.Active());
    EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists(file); }))
        << "the server kept its backup file";
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::ServiceAttachments(location, server.user, server.password) == 0; }));
}

}  // namespace
}  // namespace vendrill
