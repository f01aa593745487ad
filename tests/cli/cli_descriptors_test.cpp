// vendrill-cli started with standard descriptors closed, and writing into a
// pipe that nobody reads, against the private server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::ShellQuote;

// Starts the command-line program with standard streams closed or leading nowhere and judges it by
// its exit code, its messages and what exists on the server afterwards. Shell leaves the
// redirections to a shell, while IntoClosedPipe forks by itself to give the child a pipe without a
// reader; both return an Outcome, in which an exit code of -1 means that the process did not exit
// normally. Both tests make a sample database first, and the order of their runs matters, as a
// restore reads a backup file made before it.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliDescriptorsTest : public testing::Test {
  protected:
    CliDescriptorsTest() : server(test::RequireTestServer()) {}

    // Runs the program through the shell with the server's credentials and
    // these arguments; `redirections` go last, after standard output and
    // error are caught, so they may close them. Killed after two minutes.
    Outcome Shell(const std::string& arguments, const std::string& redirections) {
        const auto out = scratch.path() / "out", err = scratch.path() / "err";
        // A shell applies redirections from left to right, so a closing one at the end undoes the
        // file named earlier. That file has been created by then, and ReadAll finds it empty.
        const std::string line =
            "ISC_USER=" + ShellQuote(server.user) + " ISC_PASSWORD=" + ShellQuote(server.password) +
            " timeout -s KILL 120 " + ShellQuote(VENDRILL_CLI_PATH) + " " + arguments +
            " </dev/null >" + out.string() + " 2>" + err.string() + " " + redirections;
        const int status = std::system(line.c_str());
        // std::system returns a wait status and not the exit code: on Linux an exit with 1 arrives
        // as 256 and has to be decoded.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadAll(out),
                test::ReadAll(err)};
    }

    // Runs the program with standard output a pipe whose reading end is
    // already closed, as after `| head -3` has taken its lines, and with the
    // system's default for SIGPIPE.
    Outcome IntoClosedPipe(const std::vector<std::string>& arguments) {
        const auto err = scratch.path() / "pipe-err";
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        // Closed before the fork, so that the child inherits no reading end either and its first
        // write to the pipe already fails.
        close(ends[0]);
        std::vector<std::string> argv{VENDRILL_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Arguments and environment are put together before the fork, so that the child has no
        // memory to allocate for them between fork and exec.
        const test::ExecVectors program(
            VENDRILL_CLI_PATH, argv,
            test::EnvironmentWith({"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}));
        const pid_t child = fork();
        if (child == 0) {
            // An ignored signal stays ignored across exec. Without this line a test runner that
            // ignores SIGPIPE would hide a program that dies of it. It is set in the child only,
            // which leaves the runner as it was.
            std::signal(SIGPIPE, SIG_DFL);
            const int input = open("/dev/null", O_RDONLY);
            const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(input, 0);
            dup2(ends[1], 1);
            dup2(error, 2);
            program.Exec();
        }
        // The parent's copy of the writing end would otherwise stay open after each call.
        close(ends[1]);
        const int status = test::WaitForExit(child);
        Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", test::ReadAll(err)};
        // A death by SIGPIPE thus shows as exit code -1 with "(ended by signal 13)" in the
        // failure's text.
        if (WIFSIGNALED(status))
            outcome.err += "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
        return outcome;
    }

    // Creates the database on the test server and returns the location by which the program
    // reaches it.
    std::string Sample(const std::string& name) {
        const std::string location = server.Location(name);
        test::CreateSampleDatabase(location, server.user, server.password);
        return location;
    }

    // Bound once in the constructor; the scratch folder below is new for each test.
    const test::TestServer& server;
    test::ScratchDir scratch;
};

// A new descriptor takes the lowest free number. With standard output closed, the connection to
// the server could become descriptor 1, and the program's lines would then be written into it.
TEST_F(CliDescriptorsTest, ClosedStandardStreamsNeverCarryTheServersConnection) {
    const std::string source = Sample("cli-closed-source.fdb");
    const std::string backup = server.DataPath("cli-closed.fbk").string();
    struct Case {
        const char* what;
        std::string arguments;
        std::string redirections;
        int exitCode;
        std::string message;  // on standard error; none when it is closed
        std::string created;  // the database a run restores, when it should exist
    };
    // The order counts: the third case writes the backup file that the fourth restores. The first
    // two need the closed stream for the backup's own bytes and must fail; the last two would only
    // print to it and must succeed.
    const std::vector<Case> cases = {
        {"a backup to a closed standard output",
         "backup --database " + ShellQuote(source) + " --local-backup -", ">&-", 1,
         "Cannot write the backup to standard output: Bad file descriptor", ""},
        {"a restore from a closed standard input",
         "restore --database " + ShellQuote(server.Location("cli-closed-never.fdb")) +
             " --local-backup -",
         "<&-", 1, "Cannot read the backup standard input: Bad file descriptor", ""},
        {"the lines of a backup to a closed standard output",
         "backup --database " + ShellQuote(source) + " --backup-file " + ShellQuote(backup), ">&-",
         0, "", ""},
        {"a restore with all three closed",
         "restore --database " + ShellQuote(server.Location("cli-closed-copy.fdb")) +
             " --backup-file " + ShellQuote(backup),
         "<&- >&- 2>&-", 0, "", "cli-closed-copy.fdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Shell(c.arguments, c.redirections);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        if (!c.message.empty()) {
            EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        } else if (c.redirections.find("2>&-") == std::string::npos) {
            // Standard error is open here and must have stayed empty. The case that closes it is
            // left out, as its file could not show anything.
            EXPECT_EQ(outcome.err, "");
        }
        if (!c.created.empty()) {
            // With all streams closed the run can report nothing but its exit code, so the
            // restored rows are counted. at() throws if the table is missing.
            EXPECT_EQ(test::TableRowCounts(server.Location(c.created), server.user, server.password)
                          .at("CUSTOMER"),
                      250);
        }
    }
    // Refused before the attach: the server made nothing.
    EXPECT_FALSE(std::filesystem::exists(server.DataPath("cli-closed-never.fdb")));
    // The backup whose lines had nowhere to go still has to hold real content.
    EXPECT_GT(std::filesystem::file_size(backup), 10000u);
}

TEST_F(CliDescriptorsTest, AClosedPipeEndsTheRunWithItsReason) {
    const std::string source = Sample("cli-pipe-source.fdb");
    const std::string backup = server.DataPath("cli-pipe.fbk").string();
    // The backup comes first; what its run leaves under this name need not be complete, so the
    // restore does not rely on it.
    const std::vector<std::vector<std::string>> runs = {
        {"backup", "--database", source, "--backup-file", backup},
        {"restore", "--database", server.Location("cli-pipe-copy.fdb"), "--backup-file", backup},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0]);
        if (run[0] == "restore") {
            // The backup whose restore is cut short, made whole first.
            ASSERT_EQ(Shell("backup --database " + ShellQuote(source) + " --backup-file " +
                                ShellQuote(backup + ".whole"),
                            "")
                          .exitCode,
                      0);
            // The whole backup is made under another name and then takes the place of whatever the
            // first run left.
            std::filesystem::rename(backup + ".whole", backup);
        }
        const Outcome outcome = IntoClosedPipe(run);
        // Exit code 1 together with the message shows that the program outlived SIGPIPE and
        // reported the failed write itself; a death by the signal would give -1.
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_NE(outcome.err.find("Cannot write the output lines: Broken pipe"), std::string::npos)
            << outcome.err;
    }
}

}  // namespace
}  // namespace vendrill
