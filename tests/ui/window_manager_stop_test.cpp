// Stopping runs of the real program under a real window manager: a server
// that never answers, and a long backup stopped at about a third from the
// Stop button, from Escape and from the close box, with what the server is
// left with afterwards; and the log window brought back at each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "backup_fifo.h"
#include "desktop_session.h"
#include "silent_listener.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// In the windows' client areas: Start on the main window, Stop on the log.
constexpr int kStartX = 106 + 192 + 185 / 2;
constexpr int kStartY = 128 + 69 / 2;
constexpr int kStopX = 95 + 75 / 2;
constexpr int kStopY = 4 + 25 / 2;
constexpr int kRows = 2000000;

enum class TStopWay { StopButton, Escape, CloseBox, HangUp, Terminate };

// The ways that end the program too, once the run has stopped.
bool EndsTheProgram(TStopWay way) {
    return way == TStopWay::CloseBox || way == TStopWay::HangUp || way == TStopWay::Terminate;
}

std::string IsqlAs(const TestServer& server) {
    return "ISC_USER=" + ShellQuote(server.user) + " ISC_PASSWORD=" + ShellQuote(server.password) +
           " isql-fb -q -m";
}

std::string Query(const TestServer& server, const std::string& database, const std::string& sql) {
    return RunCommand(
        "printf '%s' " +
        ShellQuote("connect '" + server.Location(database) + "';\nset list on;\n" + sql + "\n") +
        " | " + IsqlAs(server));
}

// The end of the server's own log, and the connections to its port.
std::string ServerState(const TestServer& server) {
    const fs::path log = server.DataPath("x").parent_path().parent_path() / "firebird.log";
    const std::string port = server.host.substr(server.host.rfind('/') + 1);
    // Debian's Firebird 3 writes to its system-wide log instead.
    return RunCommand("log=" + ShellQuote(log.string()) +
                      "; [ -f \"$log\" ] || log=/var/log/firebird/firebird3.0.log; echo \"$log:\"; "
                      "tail -n 40 \"$log\" 2>&1; echo connections:; ss -tnpo state all "
                      "'( dport = :" +
                      port + " or sport = :" + port + " )' 2>&1");
}

// A second client holding its own attachment to the database all along.
class TOtherClient {
  public:
    TOtherClient(const TestServer& server, const std::string& database) {
        pipe_ = popen((IsqlAs(server) + " >/dev/null 2>&1").c_str(), "w");
        if (pipe_ == nullptr) return;
        std::fprintf(pipe_, "connect '%s';\n", server.Location(database).c_str());
        std::fflush(pipe_);
    }
    ~TOtherClient() {
        if (pipe_ == nullptr) return;
        std::fputs("quit;\n", pipe_);
        pclose(pipe_);
    }
    TOtherClient(const TOtherClient&) = delete;
    TOtherClient& operator=(const TOtherClient&) = delete;

  private:
    FILE* pipe_ = nullptr;
};

class WindowManagerStopTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const TestServer& server = RequireTestServer();
        for (const char* name : {"wm_stop.fdb", "wm_small.fdb"}) fs::remove(server.DataPath(name));
        auto create = [&](const std::string& name, int rows) {
            RunCommand("printf '%s' " +
                       ShellQuote("create database '" + server.Location(name) +
                                  "';\n"
                                  "create table sales (id integer not null primary key, item "
                                  "varchar(40), price numeric(12,2), sold timestamp);\n"
                                  "set term ^;\n"
                                  "execute block as declare i integer = 0; begin\n"
                                  "  while (i < " +
                                  std::to_string(rows) +
                                  ") do begin\n"
                                  "    insert into sales values (:i, 'item ' || mod(:i, 997), :i * "
                                  "0.25, dateadd(:i second to timestamp '2024-01-01 00:00:00'));\n"
                                  "    i = i + 1; end end^\n"
                                  "set term ;^\n"
                                  "commit;\n") +
                       " | " + IsqlAs(server) + " -bail");
        };
        create("wm_stop.fdb", kRows);
        create("wm_small.fdb", 100);
        // The whole backup's size, for "a third" below.
        const fs::path full = server.DataPath("wm_stop_full.fbk");
        fs::remove(full);
        RunCommand(
            "ISC_USER=" + ShellQuote(server.user) + " ISC_PASSWORD=" + ShellQuote(server.password) +
            " gbak -b -g -se " + ShellQuote(server.host + ":service_mgr") + ' ' +
            ShellQuote(server.DataPath("wm_stop.fdb").string()) + ' ' + ShellQuote(full.string()));
        fullSize_ = fs::file_size(full);
        fs::remove(full);
    }

    // Starts the program with its fields filled in, types the password and
    // presses Start; the main window's id in mainWindow.
    pid_t StartRun(const std::string& location, const fs::path& backupFile,
                   std::string& mainWindow) {
        const TestServer& server = RequireTestServer();
        fs::create_directories(config.path() / "Vendrill");
        std::ofstream(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << "\"edDatabase_Text\"=\"" << location << "\"\r\n"
            << "\"edBackup_Text\"=\"" << backupFile.string() << "\"\r\n"
            << "\"edUser_Text\"=\"" << server.user << "\"\r\n";
        const pid_t pid = session.Start(config.path());
        auto window = session.FindWindow(pid, "Vendrill");
        if (!window) return pid;
        mainWindow = *window;
        session.TypeText(mainWindow, server.password);
        session.Click(mainWindow, kStartX, kStartY);
        return pid;
    }

    // A question or error box: the program's window titled as the main
    // window, but another one.
    std::optional<std::string> Box(pid_t pid, const std::string& mainWindow) {
        std::optional<std::string> box;
        TDesktopSession::WaitUntil([&] {
            for (const std::string& window : session.FindWindows(pid, "Vendrill"))
                if (window != mainWindow) box = window;
            return box.has_value();
        });
        return box;
    }

    // Asks to stop the way given, for the ways that ask first; gives the
    // question's window, or nothing for the other ways.
    std::optional<std::string> Ask(TStopWay way, pid_t pid, const std::string& mainWindow) {
        switch (way) {
            case TStopWay::Escape:
                session.Key(mainWindow, "Escape");
                break;
            case TStopWay::CloseBox:
                session.Close(mainWindow);
                break;
            default:
                return std::nullopt;
        }
        const auto question = Box(pid, mainWindow);
        EXPECT_TRUE(question) << "no question whether to stop";
        return question;
    }

    // Stops the run the given way: answers its question with Yes, or stops
    // at once for the ways that do not ask.
    void StopRun(TStopWay way, pid_t pid, const std::string& mainWindow, const std::string& log,
                 const std::optional<std::string>& asked = std::nullopt) {
        switch (way) {
            case TStopWay::StopButton:
                session.Click(log, kStopX, kStopY);
                return;
            case TStopWay::HangUp:
                kill(pid, SIGHUP);
                return;
            case TStopWay::Terminate:
                kill(pid, SIGTERM);
                return;
            case TStopWay::Escape:
            case TStopWay::CloseBox:
                break;
        }
        const auto question = asked ? asked : Ask(way, pid, mainWindow);
        ASSERT_TRUE(question);
        session.Key(*question, "y");
        // The box shows Yes pressed for a moment before it clicks it: a key
        // sent to the box meanwhile would answer in its place.
        ASSERT_TRUE(TDesktopSession::WaitUntil([&] {
            const auto boxes = session.FindWindows(pid, "Vendrill");
            return std::find(boxes.begin(), boxes.end(), *question) == boxes.end();
        })) << "the question stayed";
    }

    bool Saved() const {
        std::ifstream stored(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stored)),
                               std::istreambuf_iterator<char>());
        return text.find("\"NormPos\"=") != std::string::npos;
    }

    // Whether the program has no attachment to the database left, its
    // service's and its stop's own alike; the server's answer in lastOurs_.
    static bool NoneOfOurs() {
        const std::string ours =
            "select count(*) as n from mon$attachments where mon$remote_protocol is not null and "
            "mon$attachment_id <> current_connection and mon$remote_process is distinct from "
            "(select mon$remote_process from mon$attachments where mon$remote_process "
            "containing 'isql' and mon$attachment_id <> current_connection);";
        lastOurs_ = Query(RequireTestServer(), "wm_stop.fdb", ours);
        return lastOurs_.find("N                               0") != std::string::npos;
    }

    static inline std::string lastOurs_;
    static inline std::uintmax_t fullSize_ = 0;
    TDesktopSession session;
    ScratchDir config;
};

class StopWays : public WindowManagerStopTest, public testing::WithParamInterface<TStopWay> {};

// The attach waits for a server that never answers; stopping leaves it at
// once: control comes back, and the program ends cleanly, while the server
// still has not answered (it answers nothing until the test ends).
TEST_P(StopWays, ASilentServerIsLeftAtOnce) {
    ASSERT_FALSE(session.display().empty());
    TSilentListener silent;
    std::string mainWindow;
    const pid_t pid = StartRun("127.0.0.1/" + std::to_string(silent.Port()) + ":/nowhere/x.fdb",
                               "/nowhere/x.fbk", mainWindow);
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear";
    const auto log = session.FindWindow(pid, "Backup/Restore Log");
    ASSERT_TRUE(log) << "no log window during the attach";
    ASSERT_TRUE(TDesktopSession::WaitUntil([&] { return silent.Accepted() > 0; }));

    StopRun(GetParam(), pid, mainWindow, *log);
    // Control is back: the close box closes the idle program (the other ways
    // end it themselves).
    const auto status = EndsTheProgram(GetParam()) ? TDesktopSession::WaitForExit(pid)
                                                   : session.CloseWhenIdle(pid, mainWindow);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Saved());
}

// A long backup stopped at about a third: the run ends, the program goes on
// (or ends, for a confirmed close), and the server's work has ended with it.
TEST_P(StopWays, ALongBackupStoppedAtAThird) {
    ASSERT_FALSE(session.display().empty());
    const TestServer& server = RequireTestServer();
    const fs::path backup = server.DataPath("wm_stop.fbk");
    TOtherClient other(server, "wm_stop.fdb");
    const std::string others =
        "select mon$attachment_id as a from mon$attachments where mon$remote_process "
        "containing 'isql' and mon$attachment_id <> current_connection;";
    std::string otherId;
    ASSERT_TRUE(TDesktopSession::WaitUntil([&] {
        otherId = Query(server, "wm_stop.fdb", others);
        return otherId.find('A') != std::string::npos;
    })) << "the second client did not attach";
    // The server writes the backup into a FIFO of the test's own, which lets
    // it write a third and then holds it: the stop comes at a third however
    // fast the server is.
    TBackupFifo fifo(backup, 1 << 20);
    ASSERT_EQ(fifo.Error(), "");
    fifo.ReadUpTo(fullSize_ / 3);

    std::string mainWindow;
    const pid_t pid = StartRun(server.Location("wm_stop.fdb"), backup, mainWindow);
    ASSERT_FALSE(mainWindow.empty());
    // Its caption carries the progress meanwhile.
    const auto log = session.FindWindow(pid, "Backup/Restore Log.*");
    ASSERT_TRUE(log);
    // The question of the ways that ask is opened at once, the run going on
    // meanwhile, and answered at a third.
    const auto asked = Ask(GetParam(), pid, mainWindow);
    ASSERT_TRUE(fifo.WaitForAllowedOrEnd(kPatience)) << "the backup did not come to a third";
    ASSERT_FALSE(fifo.Ended()) << "the backup ended before it was stopped";
    StopRun(GetParam(), pid, mainWindow, *log, asked);

    // The server goes on once the stop has ended its work there, when no
    // attachment of ours is left (or after the overall limit, so that a
    // fault fails rather than hangs).
    EXPECT_TRUE(TDesktopSession::WaitUntil(NoneOfOurs)) << lastOurs_;
    fifo.ReadAll();
    if (EndsTheProgram(GetParam())) {
        // The confirmed close is carried out once the run has ended.
        EXPECT_EQ(TDesktopSession::WaitForExit(pid), 0);
        EXPECT_TRUE(Saved());
    }
    // The server's work has ended: the backup went no further, its file is
    // gone, no attachment of ours is left; the other client's is still
    // there, the database whole.
    ASSERT_TRUE(fifo.WaitForEnd(kPatience))
        << "the server did not close the backup of " << fullSize_ << " bytes; " << fifo.Holders()
        << "\nour attachments: " << lastOurs_ << "\nthe server's log:\n"
        << ServerState(server);
    EXPECT_LT(fifo.BytesRead(), fullSize_) << "the server went on with the backup";
    EXPECT_TRUE(TDesktopSession::WaitUntil([&] { return !fs::exists(backup); }))
        << "the server left the unfinished backup";
    EXPECT_TRUE(NoneOfOurs()) << lastOurs_;
    EXPECT_EQ(Query(server, "wm_stop.fdb", others), otherId);
    EXPECT_NE(Query(server, "wm_stop.fdb", "select count(*) as n from sales;")
                  .find(std::to_string(kRows)),
              std::string::npos);

    if (!EndsTheProgram(GetParam())) {
        EXPECT_EQ(session.CloseWhenIdle(pid, mainWindow), 0) << "the program did not respond";
        EXPECT_TRUE(Saved());
    }
}

INSTANTIATE_TEST_SUITE_P(, StopWays,
                         testing::Values(TStopWay::StopButton, TStopWay::Escape, TStopWay::CloseBox,
                                         TStopWay::HangUp, TStopWay::Terminate),
                         [](const testing::TestParamInfo<TStopWay>& info) {
                             switch (info.param) {
                                 case TStopWay::StopButton:
                                     return "StopButton";
                                 case TStopWay::Escape:
                                     return "Escape";
                                 case TStopWay::CloseBox:
                                     return "CloseBox";
                                 case TStopWay::HangUp:
                                     return "HangUp";
                                 case TStopWay::Terminate:
                                     return "Terminate";
                             }
                             return "";
                         });

// A log window minimised after one run is restored and raised by the next.
TEST_F(WindowManagerStopTest, TheMinimisedLogComesBackAtTheNextRun) {
    ASSERT_FALSE(session.display().empty());
    const TestServer& server = RequireTestServer();
    // The first run's backup goes to a folder that is not there yet: the
    // server cannot create it, and the error box, which comes once the run
    // has ended, tells that the program is idle again.
    const fs::path folder = server.DataPath("wm_minimised");
    fs::remove_all(folder);
    const fs::path backup = folder / "wm_small.fbk";
    std::string mainWindow;
    const pid_t pid = StartRun(server.Location("wm_small.fdb"), backup, mainWindow);
    ASSERT_FALSE(mainWindow.empty());
    const auto log = session.FindWindow(pid, "Backup/Restore Log");
    ASSERT_TRUE(log);
    const auto box = Box(pid, mainWindow);
    ASSERT_TRUE(box) << "the failed run showed no error box";
    session.Key(*box, "Return");
    ASSERT_TRUE(TDesktopSession::WaitUntil([&] {
        return session.FindWindows(pid, "Vendrill") == std::vector{mainWindow};
    })) << "the error box did not go";

    session.Minimise(*log);
    ASSERT_NE(session.WindowState(*log).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    fs::create_directories(folder);
    session.Click(mainWindow, kStartX, kStartY);
    std::string state;
    bool onTop = false;
    TDesktopSession::WaitUntil([&] {
        state = session.WindowState(*log);
        const auto order = session.StackingOrder();
        onTop = !order.empty() && order.back() == *log;
        return state.find("_NET_WM_STATE_HIDDEN") == std::string::npos && onTop;
    });
    EXPECT_EQ(state.find("_NET_WM_STATE_HIDDEN"), std::string::npos) << state;
    EXPECT_TRUE(onTop) << "the log window is not in front";
    EXPECT_EQ(session.CloseWhenIdle(pid, mainWindow), 0);
    EXPECT_TRUE(fs::exists(backup)) << "the second run made no backup";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vendrill::test
