// The usage on request, a restore that would read its backup from a
// terminal, and a silence limit below the minimum.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "child_process.h"
#include "local_backup_fixture.h"

namespace vendrill {
namespace {

// Runs the program with arguments it has to answer or refuse by itself, before a server does any
// work. Help and version go through a shell with both output streams caught in files, and must end
// with 0 and leave standard error empty. The refusals need more around them: a pseudo-terminal as
// standard input for the restore, and a proxy in place of the server for the silence limit. In
// both, the message is checked along with a sign that the run went no further.
TEST(CliHelpTest, HelpPrintsTheUsageOnStandardOutput) {
    test::ScratchDir scratch;
    for (const char* arguments : {"--help", "-h", "backup --help", "restore --database a:b -h"}) {
        SCOPED_TRACE(arguments);
        const auto out = scratch.path() / "out", err = scratch.path() / "err";
        const int status = std::system((test::ShellQuote(VENDRILL_CLI_PATH) + " " + arguments +
                                        " </dev/null >" + out.string() + " 2>" + err.string())
                                           .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string usage = ReadAll(out);
        EXPECT_TRUE(usage.starts_with("usage:\n")) << usage;
        EXPECT_EQ(usage.find("unknown"), std::string::npos) << usage;
        EXPECT_TRUE(ReadAll(err).empty()) << ReadAll(err);
        // Each command lists every option it takes.
        for (const char* command : {"vendrill-cli backup ", "vendrill-cli restore "}) {
            const auto from = usage.find(command);
            // An assertion, because substr below would throw if `from` were npos.
            ASSERT_NE(from, std::string::npos) << command;
            // The search starts one character on, or it would find the same command again.
            const auto to = usage.find("vendrill-cli", from + 1);
            // Cuts out the lines of this command alone, so that an option listed only under the
            // other one does not count. For the last command `to` is npos, and the huge length
            // makes substr go to the end of the text.
            const std::string lines = usage.substr(from, to - from);
            for (const char* option :
                 {"--database", "--backup-file", "--local-backup", "--user", "--password-file FILE",
                  "--metadata-only", "--line-by-line", "--client-library", "--no-progress",
                  "--silence-limit", "--parallel-workers"})
                EXPECT_NE(lines.find(option), std::string::npos) << command << option;
        }
    }
}

// The help of a command goes on with its options by group; --version
// prints the version alone, wherever it stands.
TEST(CliHelpTest, CommandHelpAndVersion) {
    test::ScratchDir scratch;
    // Each pair holds the arguments and a text that must appear. The group headings start and end
    // with a line feed, so they have to stand on a line of their own.
    const std::pair<const char*, const char*> cases[] = {
        {"backup --help", "\nWhat is backed up:\n"},
        {"restore -h", "\nThe new database:\n"},
        {"online --help", "\nDatabase and backup:\n"},
        {"--version", "vendrill-cli "},
        {"restore --database a:b --version", "vendrill-cli "},
    };
    for (const auto& [arguments, shown] : cases) {
        SCOPED_TRACE(arguments);
        const auto out = scratch.path() / "out", err = scratch.path() / "err";
        const int status = std::system((test::ShellQuote(VENDRILL_CLI_PATH) + " " + arguments +
                                        " </dev/null >" + out.string() + " 2>" + err.string())
                                           .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string text = ReadAll(out);
        EXPECT_NE(text.find(shown), std::string::npos) << text;
        if (std::string(arguments).ends_with("--version")) {
            // One line feed means one line: with --version no usage may follow, even after a
            // command and its options.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
        EXPECT_TRUE(ReadAll(err).empty()) << ReadAll(err);
    }
}

// Adds nothing to its base class; the tests below get its server and helpers under a suite name of
// their own.
class CliTerminalInputTest : public LocalBackupCliTest {};

TEST_F(CliTerminalInputTest, ARestoreFromStandardInputOnATerminalIsRefused) {
    const std::string target = server.Location(Unique("from-terminal.fdb"));
    // A database left by an earlier run would make the last check fail. Removing a file that does
    // not exist is no error.
    std::filesystem::remove(server.DataPath(Unique("from-terminal.fdb")));
    // exec puts the program in the shell's place under the same process id, so the wait and the
    // kill below reach the program itself.
    const std::string command = "export ISC_USER=" + ShellQuote(server.user) +
                                " ISC_PASSWORD=" + ShellQuote(server.password) + "; exec " +
                                ShellQuote(VENDRILL_CLI_PATH) + " restore --database " +
                                ShellQuote(target) + " --local-backup -";
    int controller = -1;
    // The child's three standard streams are all the terminal, so its messages on standard error
    // arrive through `controller` as well.
    const pid_t child = forkpty(&controller, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell cannot be started. _exit skips the exit handlers and buffers
        // copied from the test process, and 127 differs from the 1 expected below.
        _exit(127);
    }
    // Nothing is typed: the program ends on its own. A program that waits
    // for input instead is ended after two minutes.
    std::string shown;
    bool closed = false;  // the program's side of the terminal, by its end
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        // The time left is worked out anew in each round, so that output does not extend the two
        // minutes.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        pollfd fd{controller, POLLIN, 0};
        // The time is tested first because poll takes a negative timeout as no limit at all. A
        // timeout or an error leaves `closed` false.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(controller, buffer, sizeof buffer);
        // On Linux, reading the controlling side fails with EIO once the other side is closed, so
        // -1 counts as the end just as 0 does.
        if (got <= 0) {
            closed = true;
            break;
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    if (closed) {
        // Waiting without a limit is kept to this branch; a program still sitting at the terminal
        // would never return from it.
        status = test::WaitForExit(child);
    } else {
        ADD_FAILURE() << "the program waited for the terminal: " << shown;
        kill(child, SIGKILL);
        // The killed child still has to be waited for, or it would remain as a zombie.
        waitpid(child, &status, 0);
    }
    // Closed only after the child has ended, since closing it hangs up the terminal and could end
    // the program with SIGHUP.
    close(controller);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(shown.find("Cannot read the backup standard input: it is a terminal"),
              std::string::npos)
        << shown;
    // The server was never asked to make the database.
    EXPECT_FALSE(std::filesystem::exists(server.DataPath(Unique("from-terminal.fdb"))));
}

TEST_F(CliTerminalInputTest, ASilenceLimitBelowTheMinimumIsRefusedBeforeAnythingIsSent) {
    // A silent proxy: a limit taken would end the run with the silence's error.
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    test::LinkProxy proxy(port, 0);
    // 9 is the largest whole number below the minimum of 10, and 1 lies far below it.
    for (const char* limit : {"1", "9"}) {
        SCOPED_TRACE(limit);
        const Outcome outcome =
            Shell(std::string("CLI backup --no-progress --silence-limit ") + limit +
                  " --database " + ShellQuote(proxy.Host() + ":" + Unique("none.fdb")) +
                  " --backup-file " + ShellQuote(server.DataPath(Unique("none.fbk")).string()));
        EXPECT_NE(outcome.exitCode, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("at least 10 seconds"), std::string::npos) << outcome.err;
        // This text belongs to a run whose limit was accepted and then ran out, so its absence
        // shows that the value was refused and not tried.
        EXPECT_EQ(outcome.err.find("sent nothing"), std::string::npos) << outcome.err;
    }
}

}  // namespace
}  // namespace vendrill
