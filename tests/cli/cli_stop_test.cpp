// vendrill-cli stopped by a signal midway, against the real private servers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database_tools.h"
#include "test_server.h"

// These tests start the command-line program on a large database, interrupt it or its connection
// midway, and check the exit status, the printed text and what is left behind. Start forks the
// program and stores its pid and output stream in the fixture, ReadToAThird waits for the right
// moment, and Finish drains the stream and collects the process. Every Start therefore needs one
// Finish after it, with any signal sent in between, while the pid is still valid. All output
// gathers in one text, which a test that starts the program again must clear.
extern char** environ;

namespace vendrill {
namespace {

// Large enough for a backup to be still under way when a third, 500000 rows, has been counted.
constexpr long kRows = 1500000;

class CliStopTest : public testing::Test {
  protected:
    CliStopTest() : server(test::RequireTestServer()) {}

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

    // Starts the program with its output on a pipe; `ignoreInterrupt` starts
    // it as a script's background job is started, with SIGINT ignored.
    void Start(const std::vector<std::string>& arguments, bool ignoreInterrupt = false) {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        environment.push_back("ISC_USER=" + server.user);
        environment.push_back("ISC_PASSWORD=" + server.password);
        int out[2];
        // The ASSERT macros return from the function on failure, which is why Start returns void;
        // they end Start, not the test that called it.
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // An ignored signal stays ignored through execve, while a handler would be reset.
            if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
            // Both streams share one pipe, so text holds messages and errors together in the order
            // they were written.
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(VENDRILL_CLI_PATH)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& variable : environment) envp.push_back(variable.data());
            envp.push_back(nullptr);
            execve(VENDRILL_CLI_PATH, argv.data(), envp.data());
            _exit(127);
        }
        // While the parent held this end open, the reads in Finish would never meet the end of the
        // output.
        close(out[1]);
        output = fdopen(out[0], "r");
    }
    // Reads the output until a line counts a third of the rows.
    void ReadToAThird() {
        char line[4096];
        while (std::fgets(line, sizeof line, output)) {
            text += line;
            const std::string read(line);
            const auto digit = read.find_first_of("0123456789");
            // The number is read from the first digit in the line, and stol stops at the first
            // character that does not belong to it: "500000 records written" gives 500000, which
            // is just enough. If the output ends first, the test is marked failed but goes on, so
            // the process is still collected.
            if (read.find("records ") != std::string::npos && digit != std::string::npos &&
                std::stol(read.substr(digit)) >= kRows / 3)
                return;
        }
        ADD_FAILURE() << "the output ended before a third: " << text;
    }
    // Reading to the end comes before waiting, since a child blocked on a full pipe would never
    // exit. Death by a signal returns 1000 plus its number: 1002 for SIGINT, which cannot be
    // mistaken for the exit status 130.
    int Finish() {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, output)) > 0) text.append(chunk, got);
        std::fclose(output);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    const test::TestServer& server;
    pid_t pid = -1;
    std::FILE* output = nullptr;
    std::string text;
};

TEST_F(CliStopTest, EachStopSignalEndsTheServersBackupWithItsExitStatus) {
    const std::string location = BigDatabase();
    // The statuses follow the shell's custom of 128 plus the signal number: SIGINT is 2, SIGTERM
    // 15 and SIGHUP 1.
    for (const auto& [signalNumber, exitStatus] :
         {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        const auto file = server.DataPath("cli-stopped-" + std::to_string(signalNumber) + ".fbk");
        // The output pipe holds the whole of this backup's lines: on a busy
        // machine this test may read the third's line only once the server
        // has finished. Such a try stopped nothing and is made again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            text.clear();
            std::filesystem::remove(file);
            // One worker: on Firebird 5 the default's workers end this backup
            // before a stop sent at a third of its lines reaches the server.
            Start({"backup", "--database", location, "--backup-file", file.string(),
                   "--no-progress", "--parallel-workers", "1"});
            ReadToAThird();
            kill(pid, signalNumber);
            const int status = Finish();
            const auto stopped = text.find("Stopped");
            const auto finished = text.find("closing file, committing");
            // find returns npos, the largest value, for a missing text, so a run that finished
            // without printing "Stopped" is also tried again. After three such tries the checks
            // below the loop fail, because the closing line is still in text.
            if (finished != std::string::npos && finished < stopped) continue;
            EXPECT_EQ(status, exitStatus) << text;
            break;
        }
        EXPECT_NE(text.find("Stopped: the server has ended the backup."), std::string::npos)
            << text;
        EXPECT_EQ(text.find("closing file, committing"), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(file)) << signalNumber;
        // No service attachment may remain, which shows that the server's side of the backup has
        // ended as well as the program.
        EXPECT_EQ(test::ServiceAttachments(location, server.user, server.password), 0);
    }
}

TEST_F(CliStopTest, ALocalBackupStoppedBySighupLeavesNoPartialFile) {
    const std::string location = BigDatabase();
    test::ScratchDir scratch;
    const auto file = scratch.path() / "local.fbk";
    Start({"backup", "--database", location, "--local-backup", file.string()});
    // A local backup prints nothing: stop it once its file has grown.
    for (int i = 0; i < 400; ++i) {
        std::uintmax_t size = 0;
        // The sizes of all files in the folder are added, so the wait does not depend on the name
        // the program writes under. It lasts at most 400 steps of 10 ms, about 4 seconds, and then
        // the signal is sent anyway.
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            size += entry.file_size();
        if (size > 10000000) break;
        usleep(10000);
    }
    kill(pid, SIGHUP);
    EXPECT_EQ(Finish(), 129) << text;
    // The whole folder must be empty, so a leftover under a temporary name would fail too.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_EQ(test::ServiceAttachments(location, server.user, server.password), 0);
}

TEST_F(CliStopTest, AnInterruptIgnoredAtTheStartStaysIgnored) {
    const std::string location = BigDatabase();
    const auto file = server.DataPath("cli-ignored.fbk");
    Start({"backup", "--database", location, "--backup-file", file.string(), "--no-progress"},
          true);
    ReadToAThird();
    kill(pid, SIGINT);
    // The signal arrives midway as in the other tests, but here the run must go on to its normal
    // end and keep its file.
    EXPECT_EQ(Finish(), 0) << text;
    EXPECT_NE(text.find("closing file, committing"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CliStopTest, ASilentLinkEndsTheRunWithTheLimitsError) {
    // Called only to make sure the database exists; the address used below leads to the same file
    // through the proxy's port.
    BigDatabase();
    // The port is what follows the slash in the host: "localhost/3051" gives 3051.
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    const test::SilentProxy proxy = test::StartSilentProxy(port, 4000);
    Start({"backup", "--database",
           "localhost/" + std::to_string(proxy.port) + ":" +
               server.DataPath("cli-stop-big.fdb").string(),
           "--backup-file", server.DataPath("cli-silent.fbk").string(), "--no-progress",
           "--silence-limit", "3"});
    // No signal is sent here, so Finish returns only when the program gives up by itself.
    EXPECT_EQ(Finish(), 1) << text;
    EXPECT_NE(text.find("The server has sent nothing for 3 seconds"), std::string::npos) << text;
    // The checks above are EXPECT, which carry on after a failure, so the proxy is stopped in that
    // case too.
    test::StopSilentProxy(proxy);
}

}  // namespace
}  // namespace vendrill
