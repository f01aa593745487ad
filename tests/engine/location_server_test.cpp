// Locations the client library reads as TCP though their path holds an at
// sign, against the private server: a backup and a restore through them.
#include <gtest/gtest.h>

#include <filesystem>

#include "database_tools.h"
#include "engine/service/location.h"
#include "engine/service/run.h"
#include "recording_view.h"
#include "test_server.h"

namespace vendrill {
namespace {

// Takes one location string from database creation through backup to restore, so an at sign read
// as a separator at any step would break the run. Source, copy and backup file have separate
// names, which leaves the source intact for the comparison at the end.
TEST(LocationServerTest, AnAtSignInTheFileNameReachesTheServerAsPartOfThePath) {
    const test::TestServer& server = test::RequireTestServer();
    // "localhost/PORT:/.../db@2024.fdb", as isql and gbak take it.
    const std::string source = server.Location("location-db@2024.fdb");
    const std::string copy = server.Location("location-copy@2024.fdb");
    const std::filesystem::path backupFile = server.DataPath("location-db@2024.fbk");
    // The file names are fixed, so files left by an earlier run would get in the way of creating
    // the database. A file that is not there is no error for remove.
    for (const auto& file : {server.DataPath("location-db@2024.fdb"),
                             server.DataPath("location-copy@2024.fdb"), backupFile})
        std::filesystem::remove(file);
    // An assertion, so a wrong reading stops the test before anything is sent to the server.
    ASSERT_EQ(DecomposeDatabaseName(source).protocol, TProtocol::TCP);
    test::CreateSampleDatabase(source, server.user, server.password);

    test::RecordingView view;
    TpFIBBackupService backup("pFIBBackupService1", "VendrillMain");
    ForwardOutputTo(backup, view);
    RunBackup(backup, view, source, backupFile.string(), server.user, server.password, false,
              false);
    ASSERT_GT(std::filesystem::file_size(backupFile), 0u);

    TpFIBRestoreService restore("pFIBRestoreService1", "VendrillMain");
    ForwardOutputTo(restore, view);
    RunRestore(restore, view, copy, backupFile.string(), server.user, server.password, false, "");
    EXPECT_TRUE(std::filesystem::exists(server.DataPath("location-copy@2024.fdb")));
    const auto counts = test::TableRowCounts(copy, server.user, server.password);
    EXPECT_EQ(counts, test::TableRowCounts(source, server.user, server.password));
    // Comparing the copy with its source would also pass if both were empty; the fixed count rules
    // that out.
    EXPECT_EQ(counts.at("ORDERS"), 250);
    EXPECT_EQ(test::ExtractedMetadata(copy, server.user, server.password),
              test::ExtractedMetadata(source, server.user, server.password));
}

}  // namespace
}  // namespace vendrill
