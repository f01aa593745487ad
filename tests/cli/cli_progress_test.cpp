// vendrill-cli's status line, seen on a pseudo-terminal as a user sees it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::ShellQuote;

constexpr std::string_view kErase = "\r\x1b[K";

struct TerminalOutcome {
    int exitCode = -1;
    std::string terminal;  // every byte the terminal received
};

// Runs a shell command with its standard output and error on a new
// pseudo-terminal (the redirections of the command may move them).
TerminalOutcome OnTerminal(const std::string& command) {
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    TerminalOutcome outcome;
    if (child < 0) return outcome;
    char buffer[65536];
    while (true) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        outcome.terminal.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// What the terminal shows in the end: each status redraw is erased by the
// next line, so only the output lines stay.
std::vector<std::string> ShownLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < terminal.size();) {
        if (terminal.compare(i, kErase.size(), kErase) == 0) {
            current.clear();
            i += kErase.size();
        } else if (terminal.compare(i, 2, "\r\n") == 0) {
            lines.push_back(current);
            current.clear();
            i += 2;
        } else {
            current += terminal[i++];
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

class CliProgressTest : public testing::Test {
  protected:
    CliProgressTest() : server(test::RequireTestServer()) {}

    std::string Command(const std::string& arguments) const {
        return "env ISC_USER=" + ShellQuote(server.user) +
               " ISC_PASSWORD=" + ShellQuote(server.password) +
               " XDG_STATE_HOME=" + ShellQuote((scratch.path() / "state").string()) + " " +
               ShellQuote(VENDRILL_CLI_PATH) + " " + arguments;
    }
    std::string BackupArguments(const std::string& file) const {
        std::filesystem::remove(server.DataPath(file));
        return "backup --database " + ShellQuote(database) + " --backup-file " +
               ShellQuote(server.DataPath(file).string());
    }

    static void SetUpTestSuite() {
        const auto& server = test::RequireTestServer();
        database = server.Location("cli-progress.fdb");
        std::filesystem::remove(server.DataPath("cli-progress.fdb"));
        test::CreateSampleDatabase(database, server.user, server.password);
    }

    const test::TestServer& server;
    test::ScratchDir scratch;
    static std::string database;
};
std::string CliProgressTest::database;

TEST_F(CliProgressTest, TheStatusLineStaysBelowTheLinesAndGoesAtTheEnd) {
    const TerminalOutcome outcome = OnTerminal(Command(BackupArguments("cli-progress-1.fbk")));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.terminal;
    // The status was drawn (a first backup of this database without a
    // percent until the end), and erased last.
    EXPECT_NE(outcome.terminal.find(std::string(kErase) + "metadata"), std::string::npos)
        << outcome.terminal;
    EXPECT_NE(outcome.terminal.find("100%"), std::string::npos);
    EXPECT_TRUE(outcome.terminal.ends_with(kErase)) << outcome.terminal.substr(
        outcome.terminal.size() - std::min<std::size_t>(outcome.terminal.size(), 200));

    // Once drawn over, the screen holds the server's lines as they came.
    const auto lines = ShownLines(outcome.terminal);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_TRUE(lines.front().starts_with("gbak:")) << lines.front();
    EXPECT_EQ(lines.back(), "");  // the run's last, empty line
    for (const auto& line : lines)
        EXPECT_EQ(line.find('%'), std::string::npos) << line;  // no status left over
    const auto data =
        std::find(lines.begin(), lines.end(), "gbak:    writing data for table ORDERS");
    EXPECT_NE(data, lines.end());

    // The completed run left its history for the next one.
    EXPECT_FALSE(std::filesystem::is_empty(scratch.path() / "state" / "Vendrill"));
}

TEST_F(CliProgressTest, NoStatusLineWithNoProgressOrWhenStandardErrorIsNoTerminal) {
    const std::string cases[] = {
        Command(BackupArguments("cli-progress-2.fbk") + " --no-progress"),
        Command(BackupArguments("cli-progress-3.fbk")) + " 2>" +
            ShellQuote((scratch.path() / "err").string()),
    };
    for (const auto& command : cases) {
        const TerminalOutcome outcome = OnTerminal(command);
        ASSERT_EQ(outcome.exitCode, 0) << command << "\n" << outcome.terminal;
        EXPECT_EQ(outcome.terminal.find('\x1b'), std::string::npos) << command;
        EXPECT_EQ(outcome.terminal.find('%'), std::string::npos) << command;
        EXPECT_TRUE(outcome.terminal.starts_with("gbak:")) << command;
        EXPECT_TRUE(outcome.terminal.ends_with("\r\n\r\n")) << command;
    }
    // Nothing of the kind was kept either.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "state" / "Vendrill"));
}

TEST_F(CliProgressTest, WithTheLinesInAFileOnlyTheStatusLineIsOnTheTerminal) {
    const auto file = scratch.path() / "out.txt";
    const TerminalOutcome outcome = OnTerminal(Command(BackupArguments("cli-progress-4.fbk")) +
                                               " >" + ShellQuote(file.string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.terminal;
    std::ifstream in(file, std::ios::binary);
    const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file has the server's lines only, the terminal the status only.
    EXPECT_TRUE(lines.starts_with("gbak:")) << lines;
    EXPECT_TRUE(lines.ends_with("\n\n") && !lines.ends_with("\n\n\n")) << lines;
    EXPECT_EQ(lines.find('\x1b'), std::string::npos);
    EXPECT_EQ(outcome.terminal.find("gbak:"), std::string::npos) << outcome.terminal;
    EXPECT_NE(outcome.terminal.find("100%"), std::string::npos) << outcome.terminal;
    EXPECT_TRUE(outcome.terminal.ends_with(kErase));
}

TEST_F(CliProgressTest, AnErrorErasesTheStatusLineBeforeItsMessage) {
    const TerminalOutcome outcome =
        OnTerminal(Command("backup --database " + ShellQuote(database) + " --backup-file " +
                           ShellQuote("/no folder/x.fbk")));
    EXPECT_EQ(outcome.exitCode, 1);
    const auto erase = outcome.terminal.rfind(kErase);
    const auto message = outcome.terminal.find("Cannot open backup file");
    ASSERT_NE(message, std::string::npos) << outcome.terminal;
    ASSERT_NE(erase, std::string::npos) << outcome.terminal;
    EXPECT_LT(erase, message);
    EXPECT_EQ(outcome.terminal.find('%', erase), std::string::npos) << outcome.terminal;
}

}  // namespace
}  // namespace vendrill
