// Runs the real vendrill-cli program.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::ShellQuote;

// What one finished run left behind. `exitCode` stays -1 when the shell did not exit normally, so
// it cannot be mistaken for a real exit code of 0, 1 or 2.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using test::ReadAll;

// Runs the program with the given arguments; `environment` is put before it.
// A run that does not end within two minutes is killed.
Outcome Cli(const std::string& arguments, const std::string& environment = "") {
    // The output goes to files rather than pipes, so a run that writes much to both streams cannot
    // block on one the test is not reading. The files are read in the return expression, while
    // `scratch` still exists.
    test::ScratchDir scratch;
    const auto out = scratch.path() / "out", err = scratch.path() / "err";
    // `env` drops the caller's own credentials first and then applies `environment`, so
    // ISC_PASSWORD=x passed here still takes effect. With /dev/null as standard input a run cannot
    // wait for someone to type.
    const std::string command = "env -u ISC_USER -u ISC_PASSWORD " + environment +
                                " timeout -s KILL 120 " + ShellQuote(VENDRILL_CLI_PATH) + " " +
                                arguments + " </dev/null >" + out.string() + " 2>" + err.string();
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

TEST(CliUsageTest, BadUsageExitsWithTwo) {
    // Each entry breaks one rule on the command line. Some switches belong to the other command:
    // --page-size is refused for a backup, yet a restore below uses it. For the workers, 0, 65, -1
    // and 4x are refused, as are an empty value and a missing one.
    const char* cases[] = {
        "",
        "check --database a:b --backup-file x",
        "backup --backup-file x",
        "backup --database a:b",
        "backup --database",
        "backup --database a:b --backup-file x --password secret",
        "backup --database a:b --backup-file x --page-size 4096",
        "restore --database a:b --backup-file x --ignore-checksums",
        "backup --database a:b --backup-file x --parallel-workers 0",
        "backup --database a:b --backup-file x --parallel-workers 65",
        "restore --database a:b --backup-file x --parallel-workers -1",
        "restore --database a:b --backup-file x --parallel-workers 4x",
        "backup --database a:b --backup-file x --parallel-workers ''",
        "backup --database a:b --backup-file x --parallel-workers",
        "restore --database a:b --backup-file x --zip",
        "backup --database a:b --backup-file x --deactivate-indexes",
        "backup --database a:b --backup-file x --statistics TX",
        "backup --database a:b --backup-file x --verbose-interval 10",
        "restore --database a:b --backup-file x --buffers 0",
        "restore --database a:b --backup-file x --replica-mode rw",
        "restore --database a:b --backup-file x --read-only --read-write",
        "online",
        "online --database a:b --backup-file x",
    };
    for (const char* arguments : cases) {
        Outcome outcome = Cli(arguments);
        // 2 sets a command line that cannot be understood apart from a run that failed, which
        // gives 1. The usage text goes to standard error, so a script that captures the output
        // gets nothing.
        EXPECT_EQ(outcome.exitCode, 2) << arguments;
        EXPECT_NE(outcome.err.find("usage:"), std::string::npos) << arguments;
        EXPECT_TRUE(outcome.out.empty()) << arguments;
    }
}

TEST(CliUsageTest, RunErrorsExitWithOneAndTheirMessage) {
    // The location names no server, so the run ends with no server needed for the test.
    Outcome outcome = Cli("backup --database emp.fdb --backup-file x.fbk");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "Database name decomposition error.\n");
    // A password is given, so a missing one cannot be what ends this run. The message is compared
    // whole, including the space before its line end.
    outcome = Cli("backup --database srv:x --backup-file x --client-library libnothing.so.9",
                  "ISC_PASSWORD=x");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "Can't load library libnothing.so.9 \n");
}

// The program with a terminal of its own as standard input, output and
// error, so the password prompt appears; the test types into it. As a shell
// job, it runs in a process group of its own in the terminal's foreground,
// below a parent that stands for the shell, so that Ctrl-Z stops it.
class TerminalRun {
  public:
    // A session leader's process group is orphaned, as its parent is in another session, and the
    // system does not stop such a group on Ctrl-Z. A test of stopping therefore needs kShellJob;
    // the others can run the program directly as `child_`.
    enum Layout { kSessionLeader, kShellJob };

    // The vectors for the exec are built before the fork, so the child does not have to allocate
    // memory between fork and exec.
    explicit TerminalRun(const std::vector<std::string>& arguments, Layout layout = kSessionLeader)
        : program_vectors_(VENDRILL_CLI_PATH, Arguments(arguments),
                           test::EnvironmentWith({}, {"ISC_PASSWORD", "ISC_USER"})) {
        if (openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        int jobPipe[2];
        if (pipe(jobPipe) != 0) throw std::runtime_error("pipe failed");
        child_ = fork();
        if (child_ == 0) {
            close(jobPipe[0]);
            // Only a session leader without a terminal can take one as its controlling terminal,
            // so this has to come before TIOCSCTTY. From then on the control keys typed into the
            // terminal become signals for its foreground group.
            setsid();
            ioctl(terminal_, TIOCSCTTY, 0);
            for (int fd : {0, 1, 2}) dup2(terminal_, fd);
            close(controller_);
            close(terminal_);
            // Does not return, so the exec below is reached with kSessionLeader only.
            if (layout == kShellJob) RunAsShellJob(jobPipe[1]);
            program_vectors_.Exec();
        }
        close(jobPipe[1]);
        if (layout == kShellJob &&
            read(jobPipe[0], &program_, sizeof program_) != static_cast<ssize_t>(sizeof program_))
            program_ = -1;
        if (layout == kSessionLeader) program_ = child_;
        close(jobPipe[0]);
    }
    ~TerminalRun() {
        if (child_ > 0 && !waited_) {
            if (program_ > 0 && program_ != child_) kill(program_, SIGKILL);
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(controller_);
        if (terminal_ >= 0) close(terminal_);
    }
    // The object owns two descriptors and a child process; a copy would close and kill them twice.
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads what the program writes until `text` has appeared at `from` or
    // after, or it closes the terminal, or test::kHangLimit has passed; gives
    // everything read so far.
    const std::string& ReadUntil(const std::string& text, std::size_t from = 0) {
        // One deadline covers the whole call, however many pieces arrive. The output is searched
        // before each read, so text that came with an earlier read is found at once, and text
        // split between two reads is found as well.
        const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
        while (output_.find(text, from) == std::string::npos && ReadMore(limit)) {
        }
        return output_;
    }
    // Once the program has ended: everything it wrote. The terminal reads
    // to its end once no one holds it open.
    const std::string& ReadToEnd() {
        // The test holds the program's side open too, so this copy must go before the terminal can
        // read to its end. Setting -1 keeps the destructor from closing the descriptor again.
        if (terminal_ >= 0) close(terminal_);
        terminal_ = -1;
        const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
        while (ReadMore(limit)) {
        }
        return output_;
    }
    // The keys pass through the terminal's line handling as if typed, so "\x03" arrives as an
    // interrupt and not as a character. It returns void because ASSERT_EQ requires that; a failure
    // leaves this method but not the calling test.
    void Type(const std::string& keys) {
        ASSERT_EQ(write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int Wait() {
        const int status = test::WaitForExit(child_);
        waited_ = true;
        return status;
    }
    // The terminal's settings, which its controlling side reads as well.
    bool Echoes() const {
        // Echo is a setting of the terminal, not of the program, so it can still be read after the
        // program has ended. If the settings cannot be read, the zeroed flags count as no echo.
        termios settings{};
        tcgetattr(controller_, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }

    pid_t Program() const { return program_; }
    // Whether the program is stopped, waiting for it up to test::kHangLimit.
    bool Stopped() const {
        // The state letter follows the program name in parentheses, as in "123 (vendrill-cli) T
        // 122". The name may itself hold blanks or parentheses, so the last ") " is taken and the
        // letter read two characters on. A missing process gives an empty line, which counts as
        // not stopped.
        return test::WaitUntil([this] {
            std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
            const std::string line{std::istreambuf_iterator<char>(stat), {}};
            const auto state = line.rfind(") ");
            return state != std::string::npos && line.compare(state + 2, 1, "T") == 0;
        });
    }

  private:
    // Adds one piece to `output_`. False means that nothing more is to be had: the time is up, the
    // poll failed or the terminal has ended.
    bool ReadMore(std::chrono::steady_clock::time_point limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        pollfd fd{controller_, POLLIN, 0};
        // The remaining time is tested first because poll takes a negative timeout as waiting
        // without limit.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[512];
        const ssize_t got = read(controller_, chunk, sizeof chunk);
        // On Linux, reading the controlling side fails once nobody holds the other side open, so
        // an error here is the usual end of the output.
        if (got <= 0) return false;
        output_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // The program's path goes first, since by convention a program finds its own name in argv[0].
    static std::vector<std::string> Arguments(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{VENDRILL_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    // The shell's part: starts the job in the foreground, tells the test its
    // process, waits through its stops and ends as it ended. Between the fork
    // and the exec, async-signal-safe calls only.
    [[noreturn]] void RunAsShellJob(int jobPipe) const {
        // Holds the job back until it is in its own group and in the foreground. Started sooner,
        // the program could touch the terminal as a background job and be stopped for it.
        int ready[2];
        if (pipe(ready) != 0) _exit(127);
        const pid_t job = fork();
        if (job == 0) {
            close(ready[1]);
            char go = 0;
            if (read(ready[0], &go, 1) != 1) _exit(127);
            program_vectors_.Exec();
        }
        // Must happen before the job's exec, after which a parent may no longer change its child's
        // group. The job's parent stays in the same session but in another group, so the new group
        // is not orphaned and can be stopped.
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        // The test gets the number before the job is let go. The byte sent to the job is just the
        // string's terminating zero: the job checks that one byte came, not its value.
        if (write(jobPipe, &job, sizeof job) != static_cast<ssize_t>(sizeof job) ||
            write(ready[1], "", 1) != 1)
            _exit(127);
        int status = 0;
        // WUNTRACED makes waitpid return for a stop as well, and the loop then waits again. It is
        // left when the job has exited or been killed.
        while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
        }
        // A job killed by a signal is passed on by dying of the same signal, so the test's
        // WIFSIGNALED holds in both layouts. The default action is restored first so that no
        // handler or ignored signal gets in the way.
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }

    const test::ExecVectors program_vectors_;
    // The test reads and types through `controller_`; `terminal_` is the program's side, kept open
    // here until ReadToEnd() or the destructor.
    int controller_ = -1, terminal_ = -1;
    // The process the test forked, and the only one it can wait for. `program_` equals it for a
    // session leader and is its child for a shell job.
    pid_t child_ = -1;
    pid_t program_ = -1;
    bool waited_ = false;
    // Grows over the whole run and is never cut, so offsets taken from its size stay valid for
    // later searches.
    std::string output_;
};

TEST(CliTerminalTest, LocationIsCheckedBeforeThePasswordIsAsked) {
    const std::vector<std::string> cases[] = {
        {"backup", "--database", "emp.fdb", "--backup-file", "x.fbk"},
        {"restore", "--database", R"(:C:\db\emp.fdb)", "--backup-file", "x.fbk"},
        {"backup", "--database", "srv:db", "--backup-file", "x.fbk", "--client-library",
         "libvendrill-no-such-client.so"},
    };
    // Matched to `cases` by index, so both arrays need the same order and length.
    const char* messages[] = {"Database name decomposition error", "Server Name Missing",
                              "Can't load library libvendrill-no-such-client.so"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TerminalRun run(cases[i]);
        const std::string output = run.ReadUntil("\n");
        int status = run.Wait();
        // No password is given, so a run that asked before checking would show the prompt here.
        EXPECT_EQ(output.find("Password"), std::string::npos) << output;
        EXPECT_NE(output.find(messages[i]), std::string::npos) << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    }
}

TEST(CliTerminalTest, InterruptAtThePromptGivesTheEchoBack) {
    for (const char* key : {"\x03", "\x1c"}) {  // Ctrl-C, Ctrl-backslash
        // The prompt comes before any connection, so no server has to listen at this address.
        TerminalRun run(
            {"backup", "--database", "localhost/1:/nowhere.fdb", "--backup-file", "x.fbk"});
        ASSERT_TRUE(run.Echoes());
        const std::string output = run.ReadUntil("Password: ");
        ASSERT_NE(output.find("Password: "), std::string::npos) << output;
        EXPECT_FALSE(run.Echoes());
        // No line end follows: the signal arrives while the prompt is still reading a half-typed
        // password.
        run.Type("secr");
        run.Type(key);
        int status = run.Wait();
        // The program has to die of the signal rather than exit with a code, so that a calling
        // shell can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_TRUE(run.Echoes()) << "the terminal was left without echo";
    }
}

TEST(CliTerminalTest, StopAtThePromptGivesTheShellItsEchoAndTheRunAsksAgain) {
    TerminalRun run({"backup", "--database", "localhost/1:/nowhere.fdb", "--backup-file", "x.fbk"},
                    TerminalRun::kShellJob);
    // The number is negated for kill below. With -1, for an unreported job, that would signal
    // process 1.
    ASSERT_GT(run.Program(), 0);
    ASSERT_NE(run.ReadUntil("Password: ").find("Password: "), std::string::npos);
    EXPECT_FALSE(run.Echoes());
    run.Type("typed-before");
    run.Type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(run.Stopped());
    EXPECT_TRUE(run.Echoes()) << "the shell got its terminal back without echo";

    // fg: the program goes on, silent again, and asks for the password anew.
    kill(-run.Program(), SIGCONT);
    // The first prompt stays in the collected output, so the second is searched for only from this
    // length on.
    const std::size_t second = run.ReadUntil("").size();
    const std::string asked = run.ReadUntil("Password: ", second);
    ASSERT_NE(asked.find("Password: ", second), std::string::npos) << asked;
    EXPECT_FALSE(run.Echoes());
    run.Type("typed-after\n");
    const int status = run.Wait();
    const std::string output = run.ReadToEnd();
    // Covers both typed texts: neither the one given up at the stop nor the one entered after it
    // may be echoed.
    EXPECT_EQ(output.find("typed-"), std::string::npos) << output;
    // The prompt took the line and the run went on to the server, which is
    // not there.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    // Still readable after ReadToEnd(), which closes the test's hold on the program's side but not
    // the controlling side.
    EXPECT_TRUE(run.Echoes());
}

// Base for the tests that need a real server; `server` is only a reference to it, so the fixture
// does not own it.
class CliServerTest : public testing::Test {
  protected:
    CliServerTest() : server(test::RequireTestServer()) {}
    // Assignments to pass as the `environment` of Cli(), quoted for the shell. Tests that supply
    // the password another way leave them out.
    std::string Credentials() const {
        return "ISC_USER=" + ShellQuote(server.user) +
               " ISC_PASSWORD=" + ShellQuote(server.password);
    }
    const test::TestServer& server;
};

TEST_F(CliServerTest, BacksUpAndRestoresPrintingEveryLine) {
    const std::string database = server.Location("cli-sample.fdb");
    test::CreateSampleDatabase(database, server.user, server.password);
    // Location() gives the name under which a client addresses a database, DataPath() the path by
    // which the test reaches a file in the server's folder.
    const std::string backup = server.DataPath("cli-sample.fbk").string();
    Outcome outcome = Cli("backup --database " + ShellQuote(database) + " --backup-file " +
                              ShellQuote(backup) + " --metadata-only",
                          Credentials());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.empty());
    EXPECT_TRUE(outcome.out.starts_with("gbak:")) << outcome.out;
    // The final empty line of a completed run, after the server's last line.
    EXPECT_TRUE(outcome.out.ends_with("\n\n") && !outcome.out.ends_with("\n\n\n")) << outcome.out;

    // The password may come from the first line of a file; the user from --user.
    test::ScratchDir scratch;
    const auto passwordFile = scratch.path() / "password";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the program reads it. The second line must not become part of the password.
    std::ofstream(passwordFile) << server.password << "\nsecond line\n";
    const std::string copy = server.Location("cli-copy.fdb");
    // Run without Credentials(), so the login can come only from the switches.
    outcome = Cli("restore --database " + ShellQuote(copy) + " --backup-file " +
                  ShellQuote(backup) + " --user " + ShellQuote(server.user) +
                  " --page-size 16384 --password-file " + ShellQuote(passwordFile.string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("gbak:finishing, closing, and going home"), std::string::npos);
    auto counts = test::TableRowCounts(copy, server.user, server.password);
    // A backup of the metadata alone restores the three tables but none of their rows; the same
    // sample backed up in full gives 250 customers.
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts.at("CUSTOMER"), 0);
}

// The workers a run asks for: a server that knows them says it uses them
// (Firebird 5); Firebird 3 and 4 say nothing of workers.
TEST_F(CliServerTest, ParallelWorkersForBackupAndRestore) {
    const std::string database = server.Location("cli-workers.fdb");
    test::CreateSampleDatabase(database, server.user, server.password);
    const std::string backup = server.DataPath("cli-workers.fbk").string();
    const int version = test::ServerMajorVersion(server.host, server.user, server.password);
    struct Run {
        std::string arguments;
        std::string line;  // on Firebird 5
    };
    // The order matters: the restore reads the backup made by the first run. In the third, the
    // shell joins the quoted name and the suffix into one, so 'cli-workers.fbk' becomes
    // cli-workers.fbk-default, a second file. That run names no workers, and the 4 expected is the
    // program's default.
    const Run runs[] = {
        {"backup --database " + ShellQuote(database) + " --backup-file " + ShellQuote(backup) +
             " --parallel-workers 3",
         "gbak:use up to 3 parallel workers\n"},
        {"restore --database " + ShellQuote(server.Location("cli-workers-copy.fdb")) +
             " --backup-file " + ShellQuote(backup) + " --parallel-workers 2",
         "gbak:use up to 2 parallel workers\n"},
        {"backup --database " + ShellQuote(database) + " --backup-file " + ShellQuote(backup) +
             "-default",
         "gbak:use up to 4 parallel workers\n"},
    };
    for (const Run& run : runs) {
        const Outcome outcome = Cli(run.arguments, Credentials());
        ASSERT_EQ(outcome.exitCode, 0) << run.arguments << "\n" << outcome.err;
        // The line break in front makes sure the text starts a line of its own.
        if (version >= 5)
            EXPECT_NE(outcome.out.find("\n" + run.line), std::string::npos) << outcome.out;
        else
            EXPECT_EQ(outcome.out.find("parallel"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("Vendrill:"), std::string::npos) << outcome.out;
    }
}

TEST_F(CliServerTest, NonAsciiDatabaseAndBackupNames) {
    // The names mix Cyrillic, accented Latin and Chinese letters, which no single one-byte
    // character set holds, so the run is given a UTF-8 locale.
    const std::string locale = "LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
    const std::string database = server.Location("база_données_数据.fdb");
    test::CreateSampleDatabase(database, server.user, server.password);
    const std::string backup = server.DataPath("копия_数据.fbk").string();
    Outcome outcome =
        Cli("backup --database " + ShellQuote(database) + " --backup-file " + ShellQuote(backup),
            locale + Credentials());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // file_size throws if there is no file of exactly this name, so a garbled name fails the test
    // as well.
    EXPECT_GT(std::filesystem::file_size(backup), 0u);

    const std::string copy = server.Location("восстановлена_é.fdb");
    outcome = Cli("restore --database " + ShellQuote(copy) + " --backup-file " + ShellQuote(backup),
                  locale + Credentials());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(server.DataPath("восстановлена_é.fdb")));
    EXPECT_EQ(test::TableRowCounts(copy, server.user, server.password).at("CUSTOMER"), 250);
}

TEST_F(CliServerTest, UnreadablePasswordFileIsAnErrorOfItsOwn) {
    test::ScratchDir scratch;
    // The last case would never finish if the program read on until a line end; it has to give up
    // by itself, before Cli() kills it.
    const std::string cases[] = {
        scratch.path().string(),                      // a folder
        (scratch.path() / "missing").string(),        // no such file
        (scratch.path() / "missing" / "x").string(),  // under a missing folder
        "/dev/zero",                                  // a first line without end
    };
    for (const std::string& file : cases) {
        Outcome outcome = Cli("backup --database " + ShellQuote(server.Location("any.fdb")) +
                              " --backup-file x.fbk --password-file " + ShellQuote(file));
        EXPECT_EQ(outcome.exitCode, 1) << file;
        EXPECT_TRUE(outcome.err.starts_with("Cannot read the password file " + file + ": "))
            << outcome.err;
        // The run must stop at the file and not go on without a password, which would end in the
        // server's complaint about missing credentials.
        EXPECT_EQ(outcome.err.find("password are not defined"), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

TEST_F(CliServerTest, ControlCharactersInNamesAreShownOnATerminalAndPassedToPipes) {
    // The name holds terminal commands: one sets the window title, one clears the screen. The last
    // two bytes are the UTF-8 form of the single control character U+009B, so `shown` has one \x9B
    // for them and not two escapes.
    const std::string name = "T\x1b]0;taken\x07\x1b[2J\x7f\xc2\x9b";
    const std::string shown = "T\\x1B]0;taken\\x07\\x1B[2J\\x7F\\x9B";
    const std::string database = server.Location("cli-controls.fdb");
    test::CreateSampleDatabase(database, server.user, server.password);
    test::RunIsql(database, server.user, server.password,
                  "create table \"" + name + "\" (id integer);\ncommit;\n");
    test::ScratchDir scratch;
    const auto passwordFile = scratch.path() / "password";
    std::ofstream(passwordFile) << server.password << "\n";
    const std::string backup = server.DataPath("cli-controls.fbk").string();
    // Each with the server's last words.
    const std::vector<std::vector<std::string>> runs = {
        {"backup", "--database", database, "--backup-file", backup, "bytes written"},
        {"restore", "--database", server.Location("cli-controls-copy.fdb"), "--backup-file", backup,
         "going home"},
    };
    // Taken by value because the last element, the text to wait for, is removed before the rest
    // serves as arguments.
    for (std::vector<std::string> run : runs) {
        const std::string last = run.back();
        run.pop_back();
        std::vector<std::string> arguments = run;
        for (const char* more : {"--user", server.user.c_str(), "--password-file",
                                 passwordFile.c_str(), "--no-progress"})
            arguments.push_back(more);
        TerminalRun terminal(arguments);
        // The output is drained before Wait(): a program writing to a full terminal blocks, and
        // would never end if nobody read.
        terminal.ReadUntil(last);
        const int status = terminal.Wait();
        const std::string output = terminal.ReadToEnd();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run[0] << ": " << output;
        EXPECT_NE(output.find("table " + shown), std::string::npos) << run[0] << ": " << output;
        EXPECT_EQ(output.find_first_of("\x1b\x07\x7f"), std::string::npos) << run[0];
        // Searched for as a pair, since either byte alone may be part of another valid character.
        EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << run[0];
        if (run[0] == "backup") {
            // A pipe gets the names as the server sent them.
            std::filesystem::remove(backup);
            // Cli() sends the output to a file, so the program sees no terminal. The run also
            // makes the backup anew, which the restore in the next round needs.
            Outcome piped = Cli("backup --database " + ShellQuote(database) + " --backup-file " +
                                    ShellQuote(backup),
                                Credentials());
            ASSERT_EQ(piped.exitCode, 0) << piped.err;
            EXPECT_NE(piped.out.find("table " + name), std::string::npos) << piped.out;
        }
    }
}

TEST_F(CliServerTest, WrongPasswordPrintsTheTranslatedMessage) {
    // The shell joins wrong- and the quoted password into one word, so the result always differs
    // from the real password. No user is set.
    Outcome outcome =
        Cli("backup --database " + ShellQuote(server.Location("any.fdb")) + " --backup-file x.fbk",
            "ISC_PASSWORD=wrong-" + ShellQuote(server.password));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.out.empty());
    // The translated text comes first and the server's own wording must still follow it.
    EXPECT_TRUE(outcome.err.starts_with("Неверный логин или пароль\n")) << outcome.err;
    EXPECT_NE(outcome.err.find("user name and password are not defined"), std::string::npos);
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos);
    // The services of the terminal program have no name to put before the text.
    EXPECT_EQ(outcome.err.find("pFIB"), std::string::npos);
}

}  // namespace
}  // namespace vendrill
