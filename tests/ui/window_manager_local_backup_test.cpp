// The real program under a window manager with the private server: a backup
// kept on this computer and a restore from it, driven through the main
// window, with the restored data compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "database_tools.h"
#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Middles of Start and Restore, in the main window's client area.
constexpr int kStartX = 106 + 192 + 185 / 2;
constexpr int kStartY = 128 + 69 / 2;
constexpr int kRestoreX = 8 + 89 / 2;
constexpr int kRestoreY = 156 + 29 / 2;

class WindowManagerLocalBackupTest : public testing::Test {
  protected:
    WindowManagerLocalBackupTest() : server(RequireTestServer()) {}

    std::string Location(const std::string& name) const {
        return server.Location("wm-local-" + name);
    }
    void WriteSettings(const std::string& database, const std::string& backup) {
        fs::create_directories(config.path() / "Vendrill");
        std::ofstream(SettingsFile(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << "\"edDatabase_Text\"=\"" << database << "\"\r\n"
            << "\"edBackup_Text\"=\"" << backup << "\"\r\n"
            << "\"edUser_Text\"=\"" << server.user << "\"\r\n"
            << "\"chkLocalBackup_Checked\"=\"True\"\r\n";
    }
    fs::path SettingsFile() const { return config.path() / "Vendrill" / "VendrillMain.reg"; }
    std::string Contents(const std::string& location) const {
        return RunIsql(location, server.user, server.password,
                       "select * from customer order by id;\n"
                       "select id, customer_id, amount, cast(note as varchar(200)) from orders "
                       "order by id;\n");
    }
    // Starts the program, types the password, picks the mode and presses
    // Start; the main window's id, empty when it did not appear.
    std::string StartRun(pid_t& pid, bool restore) {
        pid = session.Start(config.path());
        const auto window = session.FindWindow(pid, "Vendrill");
        if (!window) return {};
        session.TypeText(*window, server.password);
        if (restore) session.Click(*window, kRestoreX, kRestoreY);
        session.Click(*window, kStartX, kStartY);
        return *window;
    }
    // A close during the run asks whether to stop, and the question becomes
    // a notice once the run has ended; each is answered with Escape (No,
    // then OK) until the program ends.
    void CloseAndExpectCleanExit(pid_t pid, const std::string& window) {
        TDesktopSession::WaitUntil([&] {
            if (TDesktopSession::Ended(pid)) return true;
            try {
                for (const std::string& box : session.FindWindows(pid, "Vendrill"))
                    if (box != window) session.Key(box, "Escape");
                session.Close(window);
            } catch (const std::exception&) {
                // A window has gone meanwhile.
            }
            return TDesktopSession::Ended(pid).has_value();
        });
        EXPECT_EQ(TDesktopSession::WaitForExit(pid, 1), std::optional<int>(0));
    }

    const TestServer& server;
    TDesktopSession session;
    ScratchDir config;
    ScratchDir files;
};

TEST_F(WindowManagerLocalBackupTest, ABackupOnThisComputerRestoresToTheSameData) {
    const std::string source = Location("source.fdb");
    fs::remove(server.DataPath("wm-local-source.fdb"));
    fs::remove(server.DataPath("wm-local-copy.fdb"));
    CreateSampleDatabase(source, server.user, server.password);
    const fs::path backup = files.path() / "kept here.fbk";

    WriteSettings(source, backup.string());
    pid_t pid = 0;
    std::string window = StartRun(pid, false);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    CloseAndExpectCleanExit(pid, window);
    // The backup takes its name only once the server has sent all of it.
    ASSERT_TRUE(fs::exists(backup)) << "no backup came";
    EXPECT_GT(fs::file_size(backup), 10000u);
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Beside it only its checksum file, as private as the backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::status(backup.string() + ".sha256").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The choice is remembered with the ten values of the fields and place.
    EXPECT_NE(ReadAll(SettingsFile()).find("\"chkLocalBackup_Checked\"=\"True\""),
              std::string::npos);

    const std::string copy = Location("copy.fdb");
    const std::string expected = Contents(source);
    WriteSettings(copy, backup.string());
    window = StartRun(pid, true);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    // The restored database is looked at once the run has ended: an
    // attachment of the test's during the restore's last steps makes the
    // restore fail.
    CloseAndExpectCleanExit(pid, window);
    EXPECT_EQ(Contents(copy), expected);
    EXPECT_EQ(ExtractedMetadata(copy, server.user, server.password),
              ExtractedMetadata(source, server.user, server.password));
}

}  // namespace
}  // namespace vendrill::test
