// A run stopped midway, and a link that goes silent midway, against the real
// private servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "child_process.h"
#include "database_tools.h"
#include "engine/service/run.h"
#include "engine/service/sql_api.h"
#include "other_client.h"
#include "recording_view.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::OtherClient;
using test::RecordingView;
// A third of this, 500000, is where StopAtAThird asks for the stop, and the tests that count the
// table afterwards expect exactly this number.
constexpr long kRows = 1500000;

// Matches a substring, so callers pass only the telling part of a line.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The count of a "gbak: 150000 records written" line; -1 for other lines.
long RecordCount(const std::string& line) {
    // The trailing space belongs to the filter: a line that ends in "records" gives -1 even if it
    // holds a number.
    if (line.find("records ") == std::string::npos) return -1;
    // In "gbak: 150000 records written" the first digit is at index 6, and stol reads from there
    // up to the space, giving 150000.
    const auto digit = line.find_first_of("0123456789");
    return digit == std::string::npos ? -1 : std::stol(line.substr(digit));
}

// The server writes a run's output into a buffer of 1 KB and waits while
// that is full; a reply brings what it has, up to the client's buffer. With
// replies of kShortReply bytes, the server is never more than these two
// ahead of the line that asks for a stop: it cannot have finished when the
// stop reaches it while more output than that follows the line.
constexpr int kShortReply = 1024;
constexpr std::size_t kServerLead = kShortReply + 1024;

// The bytes of output after the first line that counts a third of the rows.
std::size_t OutputAfterAThird(const std::vector<std::string>& lines) {
    auto third = lines.begin();
    while (third != lines.end() && RecordCount(*third) < kRows / 3) ++third;
    if (third == lines.end()) return 0;
    return std::accumulate(
        third + 1, lines.end(), std::size_t{0},
        [](std::size_t sum, const std::string& line) { return sum + line.size() + 1; });
}

class StopServerTest : public testing::Test {
  protected:
    StopServerTest() : server(test::RequireTestServer()) {}

    // One big database and its backup per server, made once for all tests.
    const std::string& BigDatabase() {
        static const std::string location = [this] {
            const std::string made = server.Location("stop-big.fdb");
            test::CreateBigDatabase(made, server.user, server.password, kRows);
            return made;
        }();
        return location;
    }
    std::string BigDatabasePath() { return server.DataPath("stop-big.fdb").string(); }
    // The backup of the big database, and the lines of its run.
    const std::string& BigBackup() { return BigBackupRun().file; }
    const std::vector<std::string>& BigBackupLines() { return BigBackupRun().lines; }
    // Asks for the stop once the output has passed a third of the rows, with
    // the server held close behind by short replies.
    void StopAtAThird(TServiceObject& service, RecordingView& view) {
        service.BufferSize = kShortReply;
        service.StopRequest = &stop;
        service.OnTextNotify = [this, &view](TServiceObject&, const std::string& text) {
            view.AddLine(text);
            if (RecordCount(text) >= kRows / 3) stop.Request();
        };
    }
    std::string Unique(const std::string& name) {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               name;
    }

    const test::TestServer& server;
    TRunStop stop;

  private:
    struct Run {
        std::string file;
        std::vector<std::string> lines;
    };
    const Run& BigBackupRun() {
        static const Run run = [this] {
            Run made{server.DataPath("stop-big.fbk").string(), {}};
            TpFIBBackupService backup("", "");
            RecordingView quiet;
            ForwardOutputTo(backup, quiet);
            RunBackup(backup, quiet, BigDatabase(), made.file, server.user, server.password, false,
                      false);
            made.lines = quiet.lines;
            return made;
        }();
        return run;
    }
};

TEST_F(StopServerTest, ABackupStoppedAtAThirdEndsTheServersBackup) {
    const std::string location = BigDatabase();
    // What follows a third keeps the server from its end until the stop.
    ASSERT_GT(OutputAfterAThird(BigBackupLines()), kServerLead + 256);
    OtherClient other(location, server);
    const auto file = server.DataPath(Unique("stopped.fbk"));
    TpFIBBackupService backup("", "");
    RecordingView view;
    StopAtAThird(backup, view);
    EXPECT_THROW(RunBackup(backup, view, location, file.string(), server.user, server.password,
                           false, false),
                 ERunStopped);
    EXPECT_TRUE(Contains(view.lines, "Stopped: the server has ended the backup."))
        << view.lines.back();
    EXPECT_FALSE(Contains(view.lines, "closing file, committing, and finishing"));
    EXPECT_FALSE(backup.Active());
    // A finished backup would have left its file; an ended one removes it.
    EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists(file); }))
        << "the server kept its backup file";
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::ServiceAttachments(location, server.user, server.password) == 0; }));
    EXPECT_TRUE(other.Alive()) << "the other client's attachment was ended";
    EXPECT_EQ(test::TableRowCounts(location, server.user, server.password).at("BIG"), kRows);
}

TEST_F(StopServerTest, AStopBeforeTheStartSendsNothingToStart) {
    const auto file = server.DataPath(Unique("never.fbk"));
    TpFIBBackupService backup("", "");
    RecordingView view;
    // The stop is already requested when RunBackup begins, so no output line is needed to trigger
    // it.
    backup.StopRequest = &stop;
    stop.Request();
    ForwardOutputTo(backup, view);
    EXPECT_THROW(RunBackup(backup, view, BigDatabase(), file.string(), server.user, server.password,
                           false, false),
                 ERunStopped);
    // Compares the whole list: a single line from the server would fail it.
    EXPECT_EQ(view.lines, std::vector<std::string>{"Stopped before the backup started."});
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The server lets no one into a database it restores: a restore of a file
// on the server cannot be ended from outside, and it runs to its end. Over
// 3 KB of its lines follow a third, as of a backup.
TEST_F(StopServerTest, ARestoreOfAServerFileStoppedEndsOnlyOurConnection) {
    const std::string backupFile = BigBackup();
    const std::string target = server.Location(Unique("restored.fdb"));
    TpFIBRestoreService restore("", "");
    RecordingView view;
    StopAtAThird(restore, view);
    EXPECT_THROW(
        RunRestore(restore, view, target, backupFile, server.user, server.password, false, ""),
        ERunStopped);
    EXPECT_TRUE(Contains(view.lines, "Stopped our connection only: the server lets no one else"));
    EXPECT_TRUE(Contains(view.lines, "The server may finish the restore on its own."));
    // What is left: the whole database, once the server has finished; until
    // then the server lets no one in.
    long rows = -1;
    EXPECT_TRUE(test::WaitUntil([&] {
        try {
            rows = test::TableRowCounts(target, server.user, server.password).at("BIG");
        } catch (const std::exception&) {
        }
        return rows == kRows;
    })) << rows;
}

// A restore fed from this machine ends when its input does; the server leaves
// the half-made database, and the log names it.
TEST_F(StopServerTest, ARestoreFromThisMachineStoppedLeavesANamedUnfinishedDatabase) {
    const std::string backupFile = BigBackup();
    const auto targetPath = server.DataPath(Unique("half.fdb"));
    std::ifstream source(backupFile, std::ios::binary);
    TpFIBRestoreService restore("", "");
    // A short read at the end of the file still hands over its bytes through gcount; the call
    // after it gives 0, which tells the service that the input is over.
    restore.LocalBackupSource = [&source](char* buffer, std::size_t size) {
        source.read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(source.gcount());
    };
    RecordingView view;
    StopAtAThird(restore, view);
    EXPECT_THROW(RunRestore(restore, view, server.host + ":" + targetPath.string(), "", server.user,
                            server.password, false, ""),
                 ERunStopped);
    EXPECT_TRUE(Contains(view.lines, "Stopped: the server has ended the restore."));
    EXPECT_TRUE(Contains(view.lines, "It leaves the unfinished database " + targetPath.string()));
    EXPECT_TRUE(std::filesystem::exists(targetPath));
    EXPECT_FALSE(restore.Active());
}

TEST_F(StopServerTest, ALinkThatGoesSilentEndsTheRunWithTheLimitsError) {
    const std::string path = BigDatabasePath();
    BigDatabase();
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    test::LinkProxy proxy(port, 4000);
    TpFIBBackupService backup("", "");
    // The shortest limit taken.
    backup.SilenceLimitSeconds = TServiceObject::kMinSilenceLimitSeconds;
    // Short replies: whole ones carry lines before the link goes silent.
    backup.BufferSize = kShortReply;
    RecordingView view;
    ForwardOutputTo(backup, view);
    try {
        RunBackup(backup, view, proxy.Host() + ":" + path,
                  server.DataPath(Unique("silent.fbk")).string(), server.user, server.password,
                  false, false);
        ADD_FAILURE() << "the run went on through a silent link";
    } catch (const EServerSilent& e) {
        EXPECT_NE(
            e.Message().find("nothing for " +
                             std::to_string(TServiceObject::kMinSilenceLimitSeconds) + " seconds"),
            std::string::npos)
            << e.Message();
    }
    // The run ended for the silence of the link, not of a slow server.
    EXPECT_TRUE(proxy.Quieted());
    EXPECT_GT(view.lines.size(), 10u);
    // Through the proxy the server sees other addresses: ours cannot be told apart.
    EXPECT_TRUE(Contains(view.lines, "The server may finish the backup on its own."));
    EXPECT_FALSE(backup.Active());
}

// The server ends its backup on its own (its attachment gone, its file
// complete) just before the stop reaches it: the log tells that, not a stop.
// Read line by line, the end of the output comes in a reply of its own after
// the last line, so the stop asked for at that line finds the run going on.
TEST_F(StopServerTest, ABackupThatEndedJustBeforeTheStopIsToldAsEnded) {
    const std::string location = BigDatabase();
    const auto file = server.DataPath(Unique("ended.fbk"));
    TpFIBBackupService backup("", "");
    backup.OutputReading = TOutputReading::LineByLine;
    backup.StopRequest = &stop;
    RecordingView view;
    backup.OnTextNotify = [&](TServiceObject&, const std::string& text) {
        view.AddLine(text);
        if (text.find("closing file, committing, and finishing") == std::string::npos) return;
        EXPECT_TRUE(test::WaitUntil([&] {
            return test::ServiceAttachments(location, server.user, server.password) == 0;
        })) << "the server did not end its backup";
        stop.Request();
    };
    EXPECT_THROW(RunBackup(backup, view, location, file.string(), server.user, server.password,
                           false, false),
                 ERunStopped);
    EXPECT_TRUE(Contains(view.lines,
                         "The backup had already ended on the server when the stop came: its "
                         "file on the server is complete."))
        << view.lines.back();
    EXPECT_FALSE(Contains(view.lines, "Stopped: the server has ended the backup."));
    EXPECT_FALSE(Contains(view.lines, "Stopped our connection only"));
    EXPECT_EQ(std::filesystem::file_size(file), std::filesystem::file_size(BigBackup()));
    EXPECT_FALSE(backup.Active());
}

TEST(SilenceLimitTest, ALimitBelowTheMinimumIsRefusedBeforeTheAttach) {
    constexpr int kMin = TServiceObject::kMinSilenceLimitSeconds;
    for (const auto& [limit, refused] :
         {std::pair{-1, true}, std::pair{1, true}, std::pair{kMin - 1, true}, std::pair{0, false},
          std::pair{kMin, false}, std::pair{600, false}}) {
        SCOPED_TRACE(limit);
        TpFIBBackupService backup("", "");
        backup.DatabaseName = "/nowhere/none.fdb";
        backup.SilenceLimitSeconds = limit;
        if (refused) {
            try {
                backup.CheckBeforeAttach();
                ADD_FAILURE() << "taken";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find("at least " + std::to_string(kMin) + " seconds"),
                          std::string::npos)
                    << e.Message();
            }
            // Attach refuses it before it loads or sends anything.
            EXPECT_THROW(backup.Attach(), Exception);
            EXPECT_FALSE(backup.Active());
        } else {
            EXPECT_NO_THROW(backup.CheckBeforeAttach());
        }
    }
}

}  // namespace
}  // namespace vendrill
