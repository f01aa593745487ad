// vendrill-cli stopped by a signal midway, against the real private servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

// Large enough for a backup to be still under way when a third, 500000 rows, has been counted.
constexpr long kRows = 1500000;

class CliStopTest : public testing::Test {
  protected:
    CliStopTest() : server(test::RequireTestServer()) {}
    // A run that a failed assertion left behind.
    ~CliStopTest() override {
        if (output >= 0) close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            test::WaitForExit(pid);
        }
    }

    // The static is filled by the first test that asks, and the later ones in the same process
    // reuse that database, so tests must not change it.
    const std::string& BigDatabase() {
        static const std::string location = [this] {
            const std::string made = server.Location("cli-stop-big.fdb");
            test::CreateBigDatabase(made, server.user, server.password, kRows);
            return made;
        }();
        return location;
    }

    // Starts the program with its output on a socket that holds only a few
    // lines, so that the program waits on it while the test does not read:
    // with --line-by-line the program asks for a line only once the last has
    // gone out, and the server, whose output buffer holds 1 KB, stays that
    // close behind. Over 3 KB of lines follow a third of the rows, so a
    // signal sent at a third's line finds the server before its end.
    // `ignoreInterrupt` starts it as a script's background job is started,
    // with SIGINT ignored.
    // `input` and `backupOutput`, when given, become its standard input and
    // output (its lines then go to standard error only).
    void Start(const std::vector<std::string>& arguments, bool ignoreInterrupt = false,
               int input = -1, int backupOutput = -1) {
        std::vector<std::string> argv{VENDRILL_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const test::ExecVectors program(
            VENDRILL_CLI_PATH, argv,
            test::EnvironmentWith({"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}));
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const int smallest = 1;
        ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
            if (input >= 0) dup2(input, 0);
            dup2(backupOutput >= 0 ? backupOutput : ends[1], 1);
            dup2(ends[1], 2);
            program.Exec();
        }
        close(ends[1]);
        output = ends[0];
    }
    // Reads the output until a line counts a third of the rows.
    void ReadToAThird() {
        for (std::size_t from = 0;;) {
            const std::size_t end = text.find('\n', from);
            if (end == std::string::npos) {
                if (!ReadMore()) break;
                continue;
            }
            const std::string line = text.substr(from, end - from);
            from = end + 1;
            const auto digit = line.find_first_of("0123456789");
            if (line.find("records ") != std::string::npos && digit != std::string::npos &&
                std::stol(line.substr(digit)) >= kRows / 3)
                return;
        }
        ADD_FAILURE() << "the output ended before a third: " << text;
    }
    // Reads the rest of the output; gives the exit code.
    int Finish() {
        while (ReadMore()) {
        }
        close(output);
        output = -1;
        const int status = test::WaitForExit(pid);
        pid = -1;
        return test::ExitCode(status);
    }

    int ServerPort() const { return std::stoi(server.host.substr(server.host.find('/') + 1)); }
    // The run waits to open the FIFO at `path`: a thread of it sleeps in the
    // kernel's wait for the FIFO's other end, or it holds the FIFO open.
    bool WaitsOnFifo(const std::filesystem::path& path) const {
        std::error_code error;
        const std::string process = "/proc/" + std::to_string(pid);
        for (const auto& task : std::filesystem::directory_iterator(process + "/task", error))
            if (test::ReadAll(task.path() / "wchan") == "wait_for_partner") return true;
        for (const auto& fd : std::filesystem::directory_iterator(process + "/fd", error))
            if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
        return false;
    }

    const test::TestServer& server;
    pid_t pid = -1;
    int output = -1;
    std::string text;

  private:
    bool ReadMore() {
        char chunk[4096];
        const ssize_t got = read(output, chunk, sizeof chunk);
        if (got <= 0) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
};

TEST_F(CliStopTest, EachStopSignalEndsTheServersBackupWithItsExitStatus) {
    const std::string location = BigDatabase();
    for (const auto& [signalNumber, exitStatus] :
         {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signalNumber);
        const auto file = server.DataPath("cli-stopped-" + std::to_string(signalNumber) + ".fbk");
        std::filesystem::remove(file);
        text.clear();
        // One worker: with more, Firebird 5 reads on while its output waits,
        // and the output no longer holds the server back.
        Start({"backup", "--database", location, "--backup-file", file.string(), "--no-progress",
               "--line-by-line", "--parallel-workers", "1"});
        ReadToAThird();
        kill(pid, signalNumber);
        EXPECT_EQ(Finish(), exitStatus) << text;
        EXPECT_NE(text.find("Stopped: the server has ended the backup."), std::string::npos)
            << text;
        EXPECT_EQ(text.find("closing file, committing"), std::string::npos) << text;
        // A finished backup would have left its file; an ended one removes it.
        EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists(file); }));
        EXPECT_TRUE(test::WaitUntil(
            [&] { return test::ServiceAttachments(location, server.user, server.password) == 0; }));
    }
}

TEST_F(CliStopTest, ALocalBackupStoppedBySighupLeavesNoPartialFile) {
    const std::string location = BigDatabase();
    // A local backup prints nothing: the link holds the server's bytes back
    // once a megabyte of the backup has come, with the partial file made.
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    test::LinkProxy proxy(port, 1 << 20, test::LinkProxy::kHold);
    test::ScratchDir scratch;
    const auto file = scratch.path() / "local.fbk";
    Start({"backup", "--database",
           proxy.Host() + ":" + server.DataPath("cli-stop-big.fdb").string(), "--local-backup",
           file.string()});
    ASSERT_TRUE(proxy.WaitUntilQuiet(pid)) << "the backup ended before the link held it";
    ASSERT_TRUE(test::WaitUntil([&] { return !std::filesystem::is_empty(scratch.path()); }));
    kill(pid, SIGHUP);
    proxy.Release();
    EXPECT_EQ(Finish(), 129) << text;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    // Through the proxy our connection only is ended; the server's backup
    // runs to its end, without its reader.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::ServiceAttachments(location, server.user, server.password) == 0; }));
}

TEST_F(CliStopTest, AnInterruptIgnoredAtTheStartStaysIgnored) {
    const std::string location = BigDatabase();
    const auto file = server.DataPath("cli-ignored.fbk");
    std::filesystem::remove(file);
    Start({"backup", "--database", location, "--backup-file", file.string(), "--no-progress",
           "--line-by-line", "--parallel-workers", "1"},
          true);
    ReadToAThird();
    kill(pid, SIGINT);
    EXPECT_EQ(Finish(), 0) << text;
    EXPECT_NE(text.find("closing file, committing"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CliStopTest, ASilentLinkEndsTheRunWithTheLimitsError) {
    BigDatabase();
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    test::LinkProxy proxy(port, 4000);
    // Far above the second a live server takes to answer, however busy.
    Start({"backup", "--database",
           proxy.Host() + ":" + server.DataPath("cli-stop-big.fdb").string(), "--backup-file",
           server.DataPath("cli-silent.fbk").string(), "--no-progress", "--silence-limit", "10"});
    EXPECT_EQ(Finish(), 1) << text;
    EXPECT_NE(text.find("The server has sent nothing for 10 seconds"), std::string::npos) << text;
    // The run ended for the silence of the link, not of a slow server.
    EXPECT_TRUE(proxy.Quieted());
}

// The start request has gone to the server, whose answer never comes: the
// server's backup may have begun, and the log says so. Through the proxy the
// server sees other addresses, so the stop can end our connection only; the
// server's backup then runs on, as told.
TEST_F(CliStopTest, AStopBeforeTheStartsAnswerCameSaysTheBackupMayRunOn) {
    const std::string location = BigDatabase();
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int exitStatus;
        const char* line;
    };
    for (const Case& c :
         {Case{"interrupt", {}, 130, "The server may finish the backup on its own."},
          Case{"silence", {"--silence-limit", "10"}, 1, "The server has sent nothing for 10"}}) {
        SCOPED_TRACE(c.name);
        // The attach, then the start: the link goes silent once it has left.
        test::LinkProxy proxy(ServerPort(), 2, test::LinkProxy::kSilent,
                              test::LinkProxy::kClientRequests);
        const auto file = server.DataPath(std::string("cli-unanswered-") + c.name + ".fbk");
        std::filesystem::remove(file);
        text.clear();
        std::vector<std::string> arguments{
            "backup",
            "--database",
            proxy.Host() + ":" + server.DataPath("cli-stop-big.fdb").string(),
            "--backup-file",
            file.string(),
            "--no-progress",
            "--parallel-workers",
            "1"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        Start(arguments);
        ASSERT_TRUE(proxy.WaitUntilQuiet(pid)) << "the start request did not go through";
        if (c.extra.empty()) kill(pid, SIGINT);
        EXPECT_EQ(Finish(), c.exitStatus) << text;
        EXPECT_EQ(text.find("Stopped before the backup started."), std::string::npos) << text;
        EXPECT_NE(text.find("may have begun on the server"), std::string::npos) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(text.find("The server may finish the backup on its own."), std::string::npos)
            << text;
        // As told: the server made its backup.
        EXPECT_TRUE(test::WaitUntil([&] { return std::filesystem::exists(file); }));
        EXPECT_TRUE(test::WaitUntil(
            [&] { return test::ServiceAttachments(location, server.user, server.password) == 0; }));
        EXPECT_GT(std::filesystem::file_size(file), 0u);
    }
}

// The first signal ends the run however this computer's side of a backup
// kept here waits: a FIFO without a reader or a writer, a pipe that takes
// nothing, a pipe that brings nothing.
class CliStopLocalWaitTest : public CliStopTest {
  protected:
    void SetUp() override { BigDatabase(); }
    // Ends the run with SIGINT; checks its stop status, the line that says
    // what the stop did, and that no work of ours is left on the server's
    // database (a restore's own is the server's until it ends).
    void StopAndCheck(const char* line, const std::string& database = {}) {
        kill(pid, SIGINT);
        EXPECT_EQ(Finish(), 130) << text;
        EXPECT_NE(text.find(line), std::string::npos) << text;
        if (database.empty()) return;
        EXPECT_TRUE(test::WaitUntil(
            [&] { return test::ServiceAttachments(database, server.user, server.password) == 0; }));
    }
    test::ScratchDir scratch;
};

TEST_F(CliStopLocalWaitTest, ABackupIntoAFifoWithoutReader) {
    const auto fifo = scratch.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Start({"backup", "--database", BigDatabase(), "--local-backup", fifo.string()});
    ASSERT_TRUE(test::WaitUntil([&] { return WaitsOnFifo(fifo) || test::Ended(pid); }));
    StopAndCheck("Stopped before the backup started.", BigDatabase());
}

TEST_F(CliStopLocalWaitTest, ABackupIntoAPipeThatTakesNothing) {
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    // A pipe of one page: once the run has written into it, it is full, and
    // the run waits on it from its next write on.
    ASSERT_GT(fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096), 0);
    Start({"backup", "--database", BigDatabase(), "--local-backup", "-"}, false, -1, pipeEnds[1]);
    close(pipeEnds[1]);
    ASSERT_TRUE(test::WaitUntil([&] {
        int queued = 0;
        ioctl(pipeEnds[0], FIONREAD, &queued);
        return queued > 0 || test::Ended(pid);
    }));
    StopAndCheck("Stopped: the server has ended the backup.", BigDatabase());
    close(pipeEnds[0]);
}

// A restore's wait comes once the server has asked for its input: the proxy
// only watches the start request go through.
TEST_F(CliStopLocalWaitTest, ARestoreFromAFifoWithoutWriterOrAPipeThatBringsNothing) {
    for (const bool fromFifo : {true, false}) {
        SCOPED_TRACE(fromFifo ? "FIFO" : "pipe");
        test::LinkProxy proxy(ServerPort(), 2, test::LinkProxy::kWatch,
                              test::LinkProxy::kClientRequests);
        const auto fifo = scratch.path() / "restore-fifo";
        std::filesystem::remove(fifo);
        const std::string target =
            server
                .DataPath(std::string("cli-stop-waiting-") + (fromFifo ? "fifo" : "pipe") + ".fdb")
                .string();
        std::filesystem::remove(target);
        int pipeEnds[2] = {-1, -1};
        if (fromFifo) {
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        }
        text.clear();
        Start({"restore", "--database", proxy.Host() + ":" + target, "--local-backup",
               fromFifo ? fifo.string() : "-", "--parallel-workers", "1"},
              false, pipeEnds[0]);
        ASSERT_TRUE(proxy.WaitUntilQuiet(pid)) << "the start request did not go through";
        StopAndCheck("Stopped: the server has ended the restore.");
        EXPECT_NE(text.find("It leaves the unfinished database " + target), std::string::npos)
            << text;
        for (int end : pipeEnds)
            if (end >= 0) close(end);
    }
}

}  // namespace
}  // namespace vendrill
