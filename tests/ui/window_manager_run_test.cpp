// Runs under a real window manager with the private server: the log window's
// outer size once the window manager has framed it, and a session end that
// comes while a backup runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Start's middle, in the main window's client area.
constexpr int kStartX = 106 + 192 + 185 / 2;
constexpr int kStartY = 128 + 69 / 2;

class WindowManagerRunTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const TestServer& server = RequireTestServer();
        fs::remove(server.DataPath("wm_run.fdb"));
        // Enough rows that the backup runs for a while.
        RunCommand(
            "printf '%s' " +
            ShellQuote(
                "create database '" + server.Location("wm_run.fdb") +
                "';\n"
                "create table rows_ (id integer not null primary key, text_ varchar(200));\n"
                "set term ^;\n"
                "execute block as declare i integer = 0; begin\n"
                "  while (i < 150000) do begin\n"
                "    insert into rows_ values (:i, lpad('', 200, 'row ' || :i)); i = i + 1;\n"
                "  end end^\n"
                "set term ;^\n"
                "commit;\n") +
            " | ISC_USER=" + ShellQuote(server.user) +
            " ISC_PASSWORD=" + ShellQuote(server.password) + " isql-fb -q -bail -m");
    }

    // Starts the program with the database, backup and user fields filled
    // in, types the password and presses Start.
    pid_t StartBackup(std::string& mainWindow) {
        const TestServer& server = RequireTestServer();
        fs::remove(backup);
        fs::create_directories(config.path() / "Vendrill");
        std::ofstream(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << "\"edDatabase_Text\"=\"" << server.Location("wm_run.fdb") << "\"\r\n"
            << "\"edBackup_Text\"=\"" << backup.string() << "\"\r\n"
            << "\"edUser_Text\"=\"" << server.user << "\"\r\n";
        const pid_t pid = session.Start(config.path());
        auto window = session.FindWindow(pid, "Vendrill");
        if (!window) return pid;
        mainWindow = *window;
        // The focus is in the password field at opening.
        session.TypeText(mainWindow, server.password);
        session.Click(mainWindow, kStartX, kStartY);
        return pid;
    }

    // Starts a backup and sends the signal as soon as the log window shows.
    pid_t StartRunAndSignal(int signal) {
        std::string mainWindow;
        const pid_t pid = StartBackup(mainWindow);
        EXPECT_FALSE(mainWindow.empty()) << "the main window did not appear";
        EXPECT_TRUE(session.FindWindow(pid, "Backup/Restore Log"))
            << "the run showed no log window";
        kill(pid, signal);
        return pid;
    }

    // Whether the close saved the window's place and fields.
    bool Saved() const {
        std::ifstream stored(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stored)),
                               std::istreambuf_iterator<char>());
        return text.find("\"NormPos\"=") != std::string::npos &&
               text.find("\"PixelsPerInch\"=") != std::string::npos;
    }

    TDesktopSession session;
    ScratchDir config;
    fs::path backup = RequireTestServer().DataPath("wm_run.fbk");
};

TEST_F(WindowManagerRunTest, BothWindowsHaveTheirDesignedOuterSizes) {
    ASSERT_FALSE(session.display().empty());
    std::string mainWindow;
    const pid_t pid = StartBackup(mainWindow);
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear";
    const auto log = session.FindWindow(pid, "Backup/Restore Log");
    ASSERT_TRUE(log) << "the run showed no log window";

    const auto logPlace = session.WaitForGeometry(*log, [](const TWindowGeometry& g) {
        return g.frameWidth == 1100 && g.frameHeight == 359;
    });
    ASSERT_TRUE(logPlace);
    EXPECT_EQ(logPlace->frameWidth, 1100) << logPlace->Describe();
    EXPECT_EQ(logPlace->frameHeight, 359) << logPlace->Describe();
    // Moved left by what the 1280 pixels wide screen cuts off.
    EXPECT_EQ(logPlace->frameX, 180) << logPlace->Describe();
    EXPECT_EQ(logPlace->frameY, 419) << logPlace->Describe();

    // The main window's designed size is its client area's; the frame comes on top.
    const auto mainPlace = session.Geometry(mainWindow);
    ASSERT_TRUE(mainPlace);
    EXPECT_EQ(mainPlace->clientWidth, 495) << mainPlace->Describe();
    EXPECT_EQ(mainPlace->clientHeight, 260) << mainPlace->Describe();
    EXPECT_EQ(mainPlace->frameWidth, 495 + mainPlace->left + mainPlace->right);

    // While the run goes on the close box only asks whether to stop, and the
    // question goes unanswered; once the run has ended it closes the program.
    EXPECT_EQ(session.CloseWhenIdle(pid, mainWindow), 0);
}

// A terminal hanging up while a backup runs: the program closes as by its
// close box once the run has stopped.
TEST_F(WindowManagerRunTest, AHangUpDuringARunEndsTheProgram) {
    ASSERT_FALSE(session.display().empty());
    const pid_t pid = StartRunAndSignal(SIGHUP);
    EXPECT_EQ(TDesktopSession::WaitForExit(pid, 300), 0) << "the program did not end";
    EXPECT_TRUE(Saved());
}

// A session end while a backup runs: the run is stopped and the program
// then closes as by its close box, whatever box the run left.
TEST_F(WindowManagerRunTest, ATerminationSignalDuringARunEndsTheProgram) {
    ASSERT_FALSE(session.display().empty());
    const pid_t pid = StartRunAndSignal(SIGTERM);
    EXPECT_EQ(TDesktopSession::WaitForExit(pid, 300), 0) << "the program did not end";
    EXPECT_TRUE(Saved());
}

}  // namespace
}  // namespace vendrill::test
