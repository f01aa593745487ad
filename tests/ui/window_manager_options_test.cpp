// The real desktop program under a real window manager: switches chosen in
// the Options dialog with the keyboard are remembered from one start of the
// program to the next.
#include <gtest/gtest.h>

#include <string>

#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Restore's middle, in the main window's client area.
constexpr int kRestoreX = 8 + 89 / 2;
constexpr int kRestoreY = 156 + 29 / 2;

class WindowManagerOptionsTest : public testing::Test {
  protected:
    std::string Stored() const { return ReadAll(config.path() / "Vendrill" / "VendrillMain.reg"); }
    bool Holds(const std::string& line) const {
        return Stored().find(line + "\r\n") != std::string::npos;
    }

    // Starts the program; its main window, empty when it did not appear.
    std::string Start(pid_t& pid) {
        pid = session.Start(config.path());
        return session.FindWindow(pid, "Vendrill").value_or(std::string());
    }
    // Opens the Options dialog with Alt+O, presses the keys in it and waits
    // for it to go.
    void ChooseOptions(pid_t pid, const std::string& window, const std::string& title,
                       const std::string& keys) {
        session.Key(window, "alt+o");
        const auto dialog = session.FindWindow(pid, title);
        ASSERT_TRUE(dialog) << "no " << title << " dialog";
        session.Key(*dialog, keys);
        ASSERT_TRUE(TDesktopSession::WaitUntil([&] {
            return session.FindWindows(pid, title).empty();
        })) << "the dialog did not go";
    }
    void Close(pid_t pid, const std::string& window) {
        session.Close(window);
        ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);
    }

    TDesktopSession session;
    ScratchDir config;
};

TEST_F(WindowManagerOptionsTest, ChoicesMadeInTheDialogAreRememberedAcrossStarts) {
    ASSERT_FALSE(session.display().empty());
    pid_t pid = 0;
    std::string window = Start(pid);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    // Ignore limbo and zip, then OK by Enter. A box's underlined letter
    // would press it for a moment, during which Escape only lets it go:
    // the test ticks boxes with Space, from the first field (Alt+S) on.
    ChooseOptions(pid, window, "Backup Options", "alt+s Tab Tab space Tab Tab Tab space Return");
    // A restore's switch is the restore's own: deactivate indexes.
    session.Click(window, kRestoreX, kRestoreY);
    ChooseOptions(pid, window, "Restore Options", "alt+s Tab Tab space Return");
    // A dialog left with Escape changes nothing: no shadow.
    ChooseOptions(pid, window, "Restore Options", "alt+s Tab Tab Tab space Escape");
    Close(pid, window);
    EXPECT_TRUE(Holds("\"BackupZip_Checked\"=\"True\"")) << Stored();
    EXPECT_TRUE(Holds("\"BackupIgnoreLimbo_Checked\"=\"True\"")) << Stored();
    EXPECT_TRUE(Holds("\"RestoreDeactivateIndexes_Checked\"=\"True\"")) << Stored();
    // Switches left at their defaults are not written.
    EXPECT_EQ(Stored().find("RestoreNoShadow"), std::string::npos) << Stored();
    EXPECT_EQ(Stored().find("BackupNonTransportable"), std::string::npos) << Stored();

    // The next start shows them ticked: Space on zip now unticks it, and
    // ignore limbo, left alone, stays.
    window = Start(pid);
    ASSERT_FALSE(window.empty()) << "the main window did not appear again";
    ChooseOptions(pid, window, "Backup Options", "alt+s Tab Tab Tab Tab Tab space Return");
    Close(pid, window);
    EXPECT_TRUE(Holds("\"BackupZip_Checked\"=\"False\"")) << Stored();
    EXPECT_TRUE(Holds("\"BackupIgnoreLimbo_Checked\"=\"True\"")) << Stored();
    EXPECT_TRUE(Holds("\"RestoreDeactivateIndexes_Checked\"=\"True\"")) << Stored();

    // A third start that only opens and closes keeps what the second left.
    window = Start(pid);
    ASSERT_FALSE(window.empty()) << "the main window did not appear a third time";
    Close(pid, window);
    EXPECT_TRUE(Holds("\"BackupZip_Checked\"=\"False\"")) << Stored();
    EXPECT_TRUE(Holds("\"BackupIgnoreLimbo_Checked\"=\"True\"")) << Stored();
    EXPECT_TRUE(Holds("\"RestoreDeactivateIndexes_Checked\"=\"True\"")) << Stored();
}

}  // namespace
}  // namespace vendrill::test
