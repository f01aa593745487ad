// Runs against the real private Firebird server and the embedded engine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "database_tools.h"
#include "engine/service/run.h"
#include "engine/service/server_error.h"
#include "recording_view.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::RecordingView;
using test::RequireTestServer;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No API is set on the services, so runs go through the real client library to the test server.
// Each test gets its own services and view, while the server and its data directory are shared.
class ServerRunTest : public testing::Test {
  protected:
    ServerRunTest() : server(RequireTestServer()) {
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
    }

    // A database of its own for each test, created on first use.
    std::string SampleDatabase() {
        std::string location = server.Location(Unique("sample.fdb"));
        test::CreateSampleDatabase(location, server.user, server.password);
        return location;
    }
    // Puts the running test's name in front, so tests on the shared server do not meet each
    // other's files. The same name within one test gives the same path again, and there is no test
    // info to read outside a running test.
    std::string Unique(const std::string& name) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->name()) + "-" + name;
    }
    void Backup(const std::string& location, const std::string& file, bool metadataOnly = false) {
        RunBackup(backup, view, location, file, server.user, server.password, false, metadataOnly);
    }
    void Restore(const std::string& location, const std::string& file, bool metadataOnly = false) {
        // The page size is fixed at 4096 so that a test can look for it in the restored database.
        RunRestore(restore, view, location, file, server.user, server.password, metadataOnly,
                   "4096");
    }

    const test::TestServer& server;
    RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

TEST_F(ServerRunTest, BackupThenRestoreKeepsDataAndMetadata) {
    const std::string source = SampleDatabase();
    const std::string backupFile = server.DataPath(Unique("sample.fbk")).string();
    Backup(source, backupFile);
    // Stops the test before front() and back() could be called on an empty list.
    ASSERT_GT(view.lines.size(), 10u);
    // An empty line closes the output of a run that reached its end.
    EXPECT_EQ(view.lines.back(), "");
    EXPECT_EQ(view.calls.front(), "ClearLog");
    EXPECT_EQ(view.calls.back(), "SetBusyCursor:false");
    EXPECT_NE(view.lines.front().find("gbak:"), std::string::npos);
    EXPECT_FALSE(backup.Active());
    // Reads the server's backup file straight from disk, so the test and the server must see the
    // same file system.
    EXPECT_TRUE(std::filesystem::file_size(backupFile) > 0);

    const std::string copy = server.Location(Unique("copy.fdb"));
    Restore(copy, backupFile);
    EXPECT_EQ(view.lines.back(), "");
    EXPECT_FALSE(restore.Active());

    auto counts = test::TableRowCounts(copy, server.user, server.password);
    EXPECT_EQ(counts, test::TableRowCounts(source, server.user, server.password));
    // Equal counts alone would also hold for two empty databases; the known 250 rows rule that
    // out.
    EXPECT_EQ(counts.at("ORDERS"), 250);
    EXPECT_EQ(test::ExtractedMetadata(copy, server.user, server.password),
              test::ExtractedMetadata(source, server.user, server.password));
    // The page size asked for is the restored database's.
    EXPECT_NE(test::RunIsql(copy, server.user, server.password,
                            "set list on; select mon$page_size from mon$database;")
                  .find("4096"),
              std::string::npos);
}

TEST_F(ServerRunTest, MetadataOnlyGivesTablesWithoutRows) {
    const std::string source = SampleDatabase();
    const std::string backupFile = server.DataPath(Unique("meta.fbk")).string();
    Backup(source, backupFile, true);
    const std::string copy = server.Location(Unique("meta.fdb"));
    // The restore is a full one, so empty tables can only come from the backup having left the
    // rows out.
    Restore(copy, backupFile);
    auto counts = test::TableRowCounts(copy, server.user, server.password);
    // Checked before the loop, which would pass without testing anything if no table came back.
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [table, rows] : counts) EXPECT_EQ(rows, 0) << table;
}

TEST_F(ServerRunTest, WrongPasswordFailsAtAttachWithTheServersText) {
    try {
        // Neither the database nor the backup file has to exist, because the run ends at the
        // attach.
        RunBackup(backup, view, server.Location("any.fdb"), "x.fbk", server.user,
                  server.password + "-wrong", false, false);
        ADD_FAILURE() << "attached with a wrong password";
    } catch (const EServerError& e) {
        EXPECT_TRUE(e.Message().starts_with("VendrillMain.pFIBBackupService1:\r\n"));
        EXPECT_NE(e.Message().find("user name and password are not defined"), std::string::npos)
            << e.Message();
        EXPECT_TRUE(e.Message().ends_with(".\r\n"));
    }
    // The log is cleared only after a successful attach, so a refused login leaves the user's
    // earlier log in place.
    EXPECT_TRUE(view.calls.empty());
    EXPECT_FALSE(backup.Active());
}

TEST_F(ServerRunTest, UnreachableServerFailsAtAttach) {
    // A port nobody listens on: the private server's own port is taken, one
    // below it is almost certainly free; any refusal must come at attach.
    try {
        // The number after the slash is the port, here port 1 on the local machine.
        RunBackup(backup, view, "localhost/1:/nowhere.fdb", "x.fbk", server.user, server.password,
                  false, false);
        ADD_FAILURE() << "attached to nothing";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find("localhost"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(view.calls.empty());
    EXPECT_FALSE(backup.Active());
}

TEST_F(ServerRunTest, RestoreOntoAnExistingFileLeavesItUntouched) {
    const std::string source = SampleDatabase();
    const std::string backupFile = server.DataPath(Unique("x.fbk")).string();
    Backup(source, backupFile);
    // A file the server holds no cache of, so any change on disk is the restore's.
    const auto target = server.DataPath(Unique("existing.fdb"));
    std::string before(100000, '\0');
    // A varied pattern, so that a partial overwrite shows: the first bytes are 0, 138 and 25, and
    // the sequence repeats every 251 bytes.
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>(i * 7919 % 251);
    // The temporary stream closes at the end of this statement, so all bytes are written before
    // the restore starts.
    std::ofstream(target, std::ios::binary) << before;
    // Drops the backup's calls, so that the first and last calls checked below are the restore's.
    view.calls.clear();
    try {
        Restore(server.host + ":" + target.string(), backupFile);
        ADD_FAILURE() << "restored over an existing file";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find("Error while trying to create file"), std::string::npos)
            << e.Message();
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 100000-byte strings on a
    // failure.
    EXPECT_TRUE(FileBytes(target) == before) << "the existing file was changed";
    EXPECT_FALSE(restore.Active());
    // Unlike a refused login, this error comes after the attach, so the log has been cleared and
    // the cursor must be set back.
    EXPECT_EQ(view.calls.front(), "ClearLog");
    EXPECT_EQ(view.calls.back(), "SetBusyCursor:false");
}

TEST_F(ServerRunTest, TwoRestoresInARowBothWork) {
    const std::string source = SampleDatabase();
    const std::string backupFile = server.DataPath(Unique("x.fbk")).string();
    Backup(source, backupFile);
    // Both passes use the fixture's one restore service, which must be detached and ready again
    // after the first.
    for (const char* name : {"first.fdb", "second.fdb"}) {
        const std::string copy = server.Location(Unique(name));
        Restore(copy, backupFile);
        EXPECT_EQ(test::TableRowCounts(copy, server.user, server.password).at("CUSTOMER"), 250);
    }
}

// No server at all: a plain local path goes to the client library's own
// embedded engine.
TEST(EmbeddedRunTest, BacksUpAndRestoresALocalFileWithoutAServer) {
    test::ScratchDir scratch;
    const std::string database = (scratch.path() / "local.fdb").string();
    // The path carries no server name and the password is empty; the backup and restore below use
    // the same login.
    test::CreateSampleDatabase(database, "SYSDBA", "");
    RecordingView view;
    TpFIBBackupService backup("", "");
    ForwardOutputTo(backup, view);
    const std::string backupFile = (scratch.path() / "local.fbk").string();
    RunBackup(backup, view, database, backupFile, "SYSDBA", "", false, false);
    EXPECT_EQ(view.lines.back(), "");
    EXPECT_GT(view.lines.size(), 10u);

    TpFIBRestoreService restore("", "");
    ForwardOutputTo(restore, view);
    const std::string copy = (scratch.path() / "copy.fdb").string();
    // An empty page size text is accepted and falls back to the run's default.
    RunRestore(restore, view, copy, backupFile, "SYSDBA", "", false, "");
    EXPECT_EQ(test::TableRowCounts(copy, "SYSDBA", ""),
              test::TableRowCounts(database, "SYSDBA", ""));
}

}  // namespace
}  // namespace vendrill
