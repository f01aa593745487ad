// The real program under a window manager with the private server: a backup
// proved by a test restore when "Verify by test restore" is ticked, on the
// server and kept on this computer, the tick remembered across a restart; a
// proof that fails shows the error box; a stop during the test restore
// leaves no scratch database. What the log said is read from the file its
// Save button writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "database_tools.h"
#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// In the windows' client areas: Start and the box on the main window, Save
// and Stop on the log.
constexpr int kStartX = 106 + 192 + 185 / 2;
constexpr int kStartY = 128 + 69 / 2;
constexpr int kVerifyX = 106 + 192 + 40;
constexpr int kVerifyY = 200 + 17 / 2;
constexpr int kSaveX = 12 + 75 / 2;
constexpr int kSaveY = 4 + 25 / 2;
constexpr int kStopX = 95 + 75 / 2;
constexpr int kStopY = 4 + 25 / 2;
const std::string kLogTitle = "Backup/Restore Log";

class WindowManagerVerifyTest : public testing::Test {
  protected:
    WindowManagerVerifyTest() : server(RequireTestServer()) {}

    std::string Location(const std::string& name) const {
        return server.Location("wm-verify-" + name);
    }
    fs::path DataPath(const std::string& name) const {
        return server.DataPath("wm-verify-" + name);
    }
    fs::path SettingsFile() const { return config.path() / "Vendrill" / "VendrillMain.reg"; }
    void WriteSettings(const std::string& database, const std::string& backup, bool local,
                       const std::string& more = {}) {
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << "\"edDatabase_Text\"=\"" << database << "\"\r\n"
            << "\"edBackup_Text\"=\"" << backup << "\"\r\n"
            << "\"edUser_Text\"=\"" << server.user << "\"\r\n"
            << "\"chkLocalBackup_Checked\"=\"" << (local ? "True" : "False") << "\"\r\n"
            << more;
    }
    // The scratch databases of this test's proofs in the server's data
    // folder; other tests prove their own backups there at the same time.
    std::vector<std::string> ScratchDatabases() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(server.DataPath("x").parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wm-verify-") && name.find(".proof-") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    // Starts the program, types the password, ticks the box if asked and
    // presses Start; the main window, empty when it did not appear.
    std::string StartBackup(pid_t& pid, bool tick) {
        pid = session.Start(config.path());
        const auto window = session.FindWindow(pid, "Vendrill");
        if (!window) return {};
        // The focus is in the password field at opening; a click on the box
        // takes it there.
        session.TypeText(*window, server.password);
        if (tick) session.Click(*window, kVerifyX, kVerifyY);
        session.Click(*window, kStartX, kStartY);
        return *window;
    }
    // The boxes the program shows besides its main window.
    std::vector<std::string> Boxes(pid_t pid, const std::string& mainWindow) const {
        std::vector<std::string> boxes = session.FindWindows(pid, "Vendrill");
        boxes.erase(std::remove(boxes.begin(), boxes.end(), mainWindow), boxes.end());
        return boxes;
    }
    // Once the run has ended, the log's Save works (during the run the log
    // drops every click but Stop's): the log's text as saved. A box that
    // comes first (the error box) is counted and dismissed with Enter.
    std::string SavedLog(pid_t pid, const std::string& mainWindow, const std::string& name,
                         int& boxesSeen) {
        const auto log = session.FindWindow(pid, kLogTitle + ".*");
        if (!log) return {};
        std::optional<std::string> dialog;
        std::vector<std::string> dismissed;
        TDesktopSession::WaitUntil([&] {
            for (const std::string& box : Boxes(pid, mainWindow)) {
                if (std::find(dismissed.begin(), dismissed.end(), box) != dismissed.end()) continue;
                dismissed.push_back(box);
                try {
                    session.Key(box, "Return");
                } catch (const std::exception&) {
                    // Gone meanwhile.
                }
            }
            session.Click(*log, kSaveX, kSaveY);
            const auto dialogs = session.FindWindows(pid, "Save As");
            if (!dialogs.empty()) dialog = dialogs.front();
            return dialog.has_value() || TDesktopSession::Ended(pid).has_value();
        });
        boxesSeen = static_cast<int>(dismissed.size());
        if (!dialog) return {};
        const fs::path file = files.path() / name;
        session.PressKeys(*dialog, "ctrl+a");
        session.TypeText(*dialog, file.string());
        session.PressKeys(*dialog, "Return");
        TDesktopSession::WaitUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; });
        return ReadAll(file);
    }
    // Closes the program once idle; its exit status.
    std::optional<int> Close(pid_t pid, const std::string& mainWindow) {
        return session.CloseWhenIdle(pid, mainWindow);
    }

    const TestServer& server;
    TDesktopSession session;
    ScratchDir config;
    ScratchDir files;
};

TEST_F(WindowManagerVerifyTest, ATickedBackupIsProvedOnTheServerAndHereAndTheTickRemembered) {
    const std::string source = Location("source.fdb");
    fs::remove(DataPath("source.fdb"));
    const fs::path onServer = DataPath("source.fbk");
    fs::remove(onServer);
    CreateSampleDatabase(source, server.user, server.password);
    const auto counts = TableRowCounts(source, server.user, server.password);

    // A settings file of before the box: it is off, and ticked by hand.
    WriteSettings(source, onServer.string(), false);
    pid_t pid = 0;
    std::string window = StartBackup(pid, true);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    int boxes = 0;
    std::string log = SavedLog(pid, window, "server.txt", boxes);
    EXPECT_EQ(boxes, 0) << log;
    EXPECT_EQ(Close(pid, window), 0);
    // The stages in the log, in their order, and the summary last but for
    // the removal.
    const auto restoreAt = log.find("Vendrill: test restore of the backup into the scratch");
    const auto validationAt = log.find("Vendrill: validation of the scratch database");
    const auto summaryAt = log.find("Proved by a test restore: 3 tables, 500 records");
    ASSERT_NE(restoreAt, std::string::npos) << log;
    ASSERT_NE(validationAt, std::string::npos) << log;
    ASSERT_NE(summaryAt, std::string::npos) << log;
    EXPECT_LT(restoreAt, validationAt);
    EXPECT_LT(validationAt, summaryAt);
    EXPECT_NE(log.find("validation clean"), std::string::npos) << log;
    EXPECT_EQ(counts.at("CUSTOMER") + counts.at("ORDERS"), 500);
    EXPECT_GT(fs::file_size(onServer), 10000u);
    EXPECT_TRUE(ScratchDatabases().empty());
    const std::string stored = ReadAll(SettingsFile());
    EXPECT_NE(stored.find("\"chkVerify_Checked\"=\"True\""), std::string::npos) << stored;

    // The next start has the box ticked: a backup kept here is proved,
    // streamed back to the server, with no click on the box.
    const fs::path here = files.path() / "kept here.fbk";
    std::string settings = stored;
    const std::string backupLine = "\"edBackup_Text\"=\"" + onServer.string() + "\"";
    ASSERT_NE(settings.find(backupLine), std::string::npos);
    settings.replace(settings.find(backupLine), backupLine.size(),
                     "\"edBackup_Text\"=\"" + here.string() + "\"");
    const std::string localLine = "\"chkLocalBackup_Checked\"=\"False\"";
    ASSERT_NE(settings.find(localLine), std::string::npos);
    settings.replace(settings.find(localLine), localLine.size(),
                     "\"chkLocalBackup_Checked\"=\"True\"");
    std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << settings;
    window = StartBackup(pid, false);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    log = SavedLog(pid, window, "here.txt", boxes);
    EXPECT_EQ(boxes, 0) << log;
    EXPECT_EQ(Close(pid, window), 0);
    EXPECT_NE(log.find("The backup is on this computer: " + here.string()), std::string::npos)
        << log;
    EXPECT_NE(log.find("Proved by a test restore: 3 tables, 500 records"), std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(here));
    EXPECT_TRUE(ScratchDatabases().empty());
    EXPECT_EQ(ServiceAttachments(source, server.user, server.password), 0);
}

// The server restores all the data but cannot activate an index: its
// expression calls a function that changed after the index was built, so
// its keys are no longer unique. The backup itself succeeds and is kept.
TEST_F(WindowManagerVerifyTest, AProofThatFailsShowsTheErrorBoxAndKeepsTheBackup) {
    const std::string source = Location("offline.fdb");
    fs::remove(DataPath("offline.fdb"));
    const fs::path backup = DataPath("offline.fbk");
    fs::remove(backup);
    RunCommand("printf '%s' " +
               ShellQuote("create database '" + source +
                          "';\n"
                          "set term ^;\n"
                          "create function f(x integer) returns integer as begin return x; end^\n"
                          "set term ;^\n"
                          "create table t (id integer); commit;\n"
                          "create unique index t_f on t computed by (f(id)); commit;\n"
                          "insert into t values (1); insert into t values (2); commit;\n"
                          "set term ^;\n"
                          "alter function f(x integer) returns integer as begin return 0; end^\n"
                          "set term ;^\ncommit;\n") +
               " | ISC_USER=" + ShellQuote(server.user) +
               " ISC_PASSWORD=" + ShellQuote(server.password) + " isql-fb -q -bail -m");

    WriteSettings(source, backup.string(), false, "\"chkVerify_Checked\"=\"True\"\r\n");
    pid_t pid = 0;
    const std::string window = StartBackup(pid, false);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    int boxes = 0;
    const std::string log = SavedLog(pid, window, "failed.txt", boxes);
    EXPECT_EQ(boxes, 1) << log;
    EXPECT_EQ(Close(pid, window), 0);
    // The log's last line is the error box's text.
    std::string last = log.substr(0, log.find_last_not_of("\r\n") + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    EXPECT_NE(last.find("The backup failed its proof by a test restore"), std::string::npos) << log;
    // What went wrong, with the server's words for the index.
    EXPECT_NE(last.find("left the database offline"), std::string::npos) << log;
    EXPECT_NE(last.find("unique index \"T_F\""), std::string::npos) << log;
    EXPECT_NE(log.find("Proof by a test restore FAILED"), std::string::npos) << log;
    EXPECT_GT(fs::file_size(backup), 1000u);
    EXPECT_TRUE(ScratchDatabases().empty());
}

// The ways to stop a run, each while the test restore goes on as the
// caption tells: the log's Stop button, Escape in the log and its close box
// (each asks first, answered Yes), and the main window's close box, which
// then ends the program; and the Stop button while a backup kept on this
// computer streams back to the server for its test restore.
enum class TStopWay { StopButton, EscapeInLog, CloseLog, CloseMain, StopButtonKeptHere };

class VerifyStopWays : public WindowManagerVerifyTest,
                       public testing::WithParamInterface<TStopWay> {
  protected:
    static void SetUpTestSuite() {
        const TestServer& server = RequireTestServer();
        fs::remove(server.DataPath("wm-verify-big.fdb"));
        // A test restore of some seconds, so that it is still going on when
        // the question has been answered.
        CreateBigDatabase(server.Location("wm-verify-big.fdb"), server.user, server.password,
                          2000000);
    }
    // The stop's question, once it is there.
    std::optional<std::string> Question(pid_t pid, const std::string& mainWindow) {
        std::optional<std::string> box;
        TDesktopSession::WaitUntil([&] {
            const auto boxes = Boxes(pid, mainWindow);
            if (!boxes.empty()) box = boxes.front();
            return box.has_value();
        });
        return box;
    }
};

TEST_P(VerifyStopWays, AStopDuringTheTestRestoreLeavesNoScratchDatabase) {
    const std::string source = Location("big.fdb");
    const bool here = GetParam() == TStopWay::StopButtonKeptHere;
    const fs::path backup = here ? files.path() / "big here.fbk" : DataPath("big.fbk");
    fs::remove(backup);
    WriteSettings(source, backup.string(), here, "\"chkVerify_Checked\"=\"True\"\r\n");
    pid_t pid = 0;
    const std::string window = StartBackup(pid, false);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    const auto log = session.FindWindow(pid, kLogTitle + " - Test restore.*");
    ASSERT_TRUE(log) << "the caption never named the test restore";
    switch (GetParam()) {
        case TStopWay::StopButton:
        case TStopWay::StopButtonKeptHere:
            session.Click(*log, kStopX, kStopY);
            break;
        case TStopWay::EscapeInLog:
            session.Key(*log, "Escape");
            break;
        case TStopWay::CloseLog:
            session.Close(*log);
            break;
        case TStopWay::CloseMain:
            session.Close(window);
            break;
    }
    if (GetParam() != TStopWay::StopButton && !here) {
        const auto question = Question(pid, window);
        ASSERT_TRUE(question) << "no question whether to stop";
        session.Key(*question, "y");
        // The box shows Yes pressed for a moment before it clicks it.
        ASSERT_TRUE(TDesktopSession::WaitUntil([&] {
            const auto boxes = Boxes(pid, window);
            return std::find(boxes.begin(), boxes.end(), *question) == boxes.end();
        })) << "the question stayed";
    }
    if (GetParam() == TStopWay::CloseMain) {
        EXPECT_EQ(TDesktopSession::WaitForExit(pid, 300), 0) << "the program did not end";
    } else if (GetParam() == TStopWay::CloseLog) {
        // The log closes once the run has stopped.
        EXPECT_TRUE(TDesktopSession::WaitUntil([&] {
            return session.FindWindows(pid, kLogTitle + ".*").empty();
        })) << "the log stayed";
        EXPECT_EQ(Close(pid, window), 0);
    } else {
        int boxes = 0;
        const std::string text = SavedLog(pid, window, "stopped.txt", boxes);
        EXPECT_EQ(boxes, 0) << text;
        EXPECT_EQ(Close(pid, window), 0);
        EXPECT_EQ(text.find("Proved by a test restore"), std::string::npos) << text;
        EXPECT_NE(text.find(".fdb is removed"), std::string::npos) << text;
    }
    EXPECT_TRUE(ScratchDatabases().empty());
    EXPECT_EQ(ServiceAttachments(source, server.user, server.password), 0);
    // The backup itself was whole before its proof began: it is kept.
    EXPECT_GT(fs::file_size(backup), 1000000u);
}

INSTANTIATE_TEST_SUITE_P(, VerifyStopWays,
                         testing::Values(TStopWay::StopButton, TStopWay::EscapeInLog,
                                         TStopWay::CloseLog, TStopWay::CloseMain,
                                         TStopWay::StopButtonKeptHere),
                         [](const testing::TestParamInfo<TStopWay>& info) {
                             switch (info.param) {
                                 case TStopWay::StopButton:
                                     return "StopButton";
                                 case TStopWay::EscapeInLog:
                                     return "EscapeInLog";
                                 case TStopWay::CloseLog:
                                     return "CloseLog";
                                 case TStopWay::CloseMain:
                                     return "CloseMain";
                                 case TStopWay::StopButtonKeptHere:
                                     return "StopButtonKeptHere";
                             }
                             return "";
                         });

}  // namespace
}  // namespace vendrill::test
