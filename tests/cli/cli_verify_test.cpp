// vendrill-cli proving backups by a test restore against the real private
// servers: the exit status and the words of a proof that passes and of each
// that must fail, a stop at each stage, and never a scratch database left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "child_process.h"
#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::ShellQuote;

// Rows for the test that stops the program at each stage. The work has to outlast the moment
// between reading a stage's first line and sending the signal.
constexpr long kBigRows = 1500000;

// What one finished run left behind. The exit code stays -1 when the program did not end by an
// exit of its own, which no case expects.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program in two ways. Cli waits for the end and returns the whole output. Start, ReadTo
// and Finish drive a live process, so that a test can act in the middle of a stage. The live
// process is held in pid and output, where -1 means there is none; whoever closes or reaps one
// must set it back to -1, or the destructor does it a second time.
class CliVerifyTest : public testing::Test {
  protected:
    // Clears what an earlier run of the same test left in the server's folder, so that a leftover
    // database cannot block a new one and a leftover scratch file cannot fail ScratchFiles. Other
    // tests' files begin with another stem and stay.
    CliVerifyTest() : server(test::RequireTestServer()) {
        const std::string stem = Unique("");
        for (const auto& entry : std::filesystem::directory_iterator(server.dataDir))
            if (entry.path().filename().string().starts_with(stem))
                std::filesystem::remove(entry.path());
    }
    // Does the work only when a failed ASSERT left the test before Finish. The check for pid > 0
    // is essential: kill with -1 would signal every process the user may signal, and with 0 the
    // test's own group. Waiting after the kill reaps the child.
    ~CliVerifyTest() override {
        if (output >= 0) close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            test::WaitForExit(pid);
        }
    }

    // Puts the running test's name in front, as in "cli-TheDigestAloneNeedsNoServer-local.fbk".
    // With an empty name it gives the prefix that all files of the test share, which the
    // constructor and ScratchFiles look for.
    std::string Unique(const std::string& name) const {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string("cli-") + info->name() + "-" + name;
    }
    // Takes shell text, not a list of words, so callers must quote paths and locations with
    // ShellQuote. The credentials go through the environment, input is empty so that nothing can
    // wait for a typed answer, and a run that hangs is killed after 600 seconds.
    Outcome Cli(const std::string& arguments) const {
        test::ScratchDir scratch;
        const auto out = scratch.path() / "out", err = scratch.path() / "err";
        const std::string command = "env ISC_USER=" + ShellQuote(server.user) +
                                    " ISC_PASSWORD=" + ShellQuote(server.password) +
                                    " timeout -s KILL 600 " + ShellQuote(VENDRILL_CLI_PATH) + " " +
                                    arguments + " </dev/null >" + out.string() + " 2>" +
                                    err.string();
        const int status = std::system(command.c_str());
        // The exit status means something only if the process exited; after a signal it is
        // reported as -1. Both files are read while the scratch folder still exists.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadAll(out),
                test::ReadAll(err)};
    }
    // The files a proof of this test may have left in the server's folder.
    std::vector<std::string> ScratchFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(server.dataDir)) {
            const std::string name = entry.path().filename().string();
            // The sources and backups of a test share its prefix too, so ".proof-" is what tells a
            // scratch database from them.
            if (name.starts_with(Unique("")) && name.find(".proof-") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }
    static std::string LastLine(const std::string& text) {
        // Drops the newlines at the end first, then cuts after the last one left: "a\nb\n" gives
        // "b". Text without a newline comes back whole and empty text stays empty, because npos +
        // 1 wraps to 0 in both searches.
        std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
        return trimmed.substr(trimmed.rfind('\n') + 1);
    }

    // Starts the program with its output on a socket that holds only a few
    // lines: with --line-by-line the program asks for a line only once the
    // last has gone out, so while the test reads nothing the server waits.
    void Start(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{VENDRILL_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Built before the fork, so that the child has little left to do but set its output and
        // start the program.
        const test::ExecVectors program(
            VENDRILL_CLI_PATH, argv,
            test::EnvironmentWith({"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}));
        int ends[2];
        // Close-on-exec keeps the program from inheriting either end under its own number; the
        // copies made by dup2 do not carry the flag and stay open. The program therefore holds no
        // reading end, and its writes fail once the test closes the only one.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const int smallest = 1;
        // The system raises so small a value to its own minimum. It is set on the program's end,
        // since that is the side whose unread output has to block.
        ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Both streams share the socket, so text holds messages and errors in the order they
            // were written.
            dup2(ends[1], 1);
            dup2(ends[1], 2);
            program.Exec();
        }
        // While the test kept this end open, reading would never reach an end of file, and Finish
        // would wait forever.
        close(ends[1]);
        output = ends[0];
    }
    // Reads the output until a line holds `mark`; false when it ended first.
    bool ReadTo(const std::string& mark) {
        for (;;) {
            const std::size_t at = text.find(mark, searched);
            // A mark whose line is still incomplete does not count yet; more is read until its
            // newline has come, so a failure message shows the whole line.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                // The next search begins after this line, so the same mark is not found twice.
                searched = text.find('\n', at) + 1;
                return true;
            }
            if (!ReadMore()) return false;
        }
    }
    // Reads to the end before waiting: a program blocked on the full socket could never exit while
    // nobody reads. Both members are reset, which leaves the destructor nothing to do.
    int Finish() {
        while (ReadMore()) {
        }
        close(output);
        output = -1;
        const int status = test::WaitForExit(pid);
        pid = -1;
        return test::ExitCode(status);
    }

    const test::TestServer& server;
    pid_t pid = -1;
    int output = -1;
    // All output read since the last clear, including what came after the mark.
    std::string text;
    // Where the next ReadTo starts in text. It must be set to 0 whenever text is cleared.
    std::size_t searched = 0;

  private:
    // Waits for output and appends it. An end of file and a read error both give false, so callers
    // treat either as the end of the output.
    bool ReadMore() {
        char chunk[4096];
        const ssize_t got = read(output, chunk, sizeof chunk);
        if (got <= 0) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
};

// Writes a number with commas as the program's summary does. In 1234567 a comma goes in where six
// and three digits remain, giving 1,234,567; the test for i > 0 keeps 123 from becoming ",123".
std::string Grouped(long number) {
    std::string digits = std::to_string(number), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

TEST_F(CliVerifyTest, EachProofEndsWithItsStatusAndSaysWhy) {
    const std::string source = server.Location(Unique("source.fdb"));
    test::CreateSampleDatabase(source, server.user, server.password);
    // Counted in the source itself, so the expected summary follows the sample database when that
    // changes.
    const std::map<std::string, long> held =
        test::TableRowCounts(source, server.user, server.password);
    const long all = std::accumulate(held.begin(), held.end(), 0L, [](long sum, const auto& table) {
        return sum + table.second;
    });
    const std::string file = server.DataPath(Unique("source.fbk")).string();
    const std::string local = (server.dataDir / Unique("local.fbk")).string();
    const std::string cut = (server.dataDir / Unique("cut.fbk")).string();
    const std::string damaged = server.DataPath(Unique("damaged.fbk")).string();
    // With 3 tables and 1234 records this reads "3 tables, 1,234 records". Matching both counts
    // shows that the restore held all the rows, not merely that it ended.
    const std::string proved = "Proved by a test restore: " + std::to_string(held.size()) +
                               " tables, " + Grouped(all) + " records, validation clean";
    // The backups the later cases prove.
    ASSERT_EQ(Cli("backup --database " + ShellQuote(source) + " --backup-file " + ShellQuote(file))
                  .exitCode,
              0);
    ASSERT_EQ(
        Cli("backup --database " + ShellQuote(source) + " --local-backup " + ShellQuote(local))
            .exitCode,
        0);
    {
        std::string bytes = test::ReadAll(file);
        // Overwrites eight bytes in the middle and keeps the length, so the damage is in the
        // content and not in the size. The length is given because the bytes include a zero, which
        // would end a C string.
        std::memcpy(bytes.data() + bytes.size() / 2, "\x13\x37\x00\xff\x42\x42\x42\x42", 8);
        std::ofstream(damaged, std::ios::binary) << bytes;
        const std::string whole = test::ReadAll(local);
        // Half the backup, with no checksum file written beside it. Its failure is thus expected
        // from the test restore and not from a comparison of digests.
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    }

    struct Case {
        const char* what;
        std::string arguments;
        int exitCode;
        std::string said;  // in the last line of the output, or in the error
    } cases[] = {
        {"a backup just made", "backup --verify --backup-file " + ShellQuote(file + ".2"), 0,
         proved},
        {"one made earlier on the server", "verify --backup-file " + ShellQuote(file), 0, proved},
        {"one kept here", "verify --local-backup " + ShellQuote(local), 0, proved},
        {"one kept here, just made", "backup --verify --local-backup " + ShellQuote(local + ".2"),
         0, proved},
        {"the metadata only",
         "backup --verify --metadata-only --backup-file " + ShellQuote(file + ".m"), 0,
         "Proved by a test restore (metadata only): " + std::to_string(held.size()) + " tables"},
        {"bytes changed in the middle", "verify --backup-file " + ShellQuote(damaged), 3,
         "The backup failed its proof by a test restore"},
        {"a backup kept here cut short", "verify --local-backup " + ShellQuote(cut), 3,
         "the test restore failed"},
        {"a folder the server cannot write",
         "verify --backup-file " + ShellQuote(file) + " --verify-into " +
             ShellQuote((server.dataDir / Unique("no-such-folder")).string()),
         3, "Error while trying to create file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome =
            Cli(c.arguments + " --database " + ShellQuote(source) + " --no-progress");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        // A success must say so in its very last line; the reason for a failure may stand anywhere
        // in the errors.
        const std::string& where = c.exitCode == 0 ? LastLine(outcome.out) : outcome.err;
        EXPECT_NE(where.find(c.said), std::string::npos) << where;
        if (c.exitCode != 0) {
            EXPECT_TRUE(LastLine(outcome.out).starts_with("Proof by a test restore FAILED"))
                << outcome.out;
        }
        // Checked after each case, so that a leftover is blamed on the proof that made it.
        EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    }
    // The proof keeps the backups, the damaged ones too.
    for (const std::string& kept : {file, local, damaged, cut})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_EQ(test::ServiceAttachments(source, server.user, server.password), 0);
}

TEST_F(CliVerifyTest, ADatabaseWhoseRestoreStaysOfflineFailsItsProof) {
    const std::string source = server.Location(Unique("source.fdb"));
    // Builds a database that can be backed up but not fully restored. The unique index is made
    // while f returns its argument, so rows 1 and 2 have the keys 1 and 2. Then f is changed to
    // return 0 for both. The restore builds the index anew, meets 0 twice and cannot activate it.
    // The -bail option ends the script at its first error.
    test::RunCommand("printf '%s' " +
                     ShellQuote("create database '" + source + "' user '" + server.user +
                                "' password '" + server.password +
                                "';\ncreate table u (id integer); commit;\n"
                                "set term ^;\ncreate function f(x integer) returns integer as "
                                "begin return x; end^\nset term ;^\n"
                                "create unique index u_f on u computed by (f(id)); commit;\n"
                                "insert into u values (1); insert into u values (2); commit;\n"
                                "set term ^;\nalter function f(x integer) returns integer as begin "
                                "return 0; end^\nset term ;^\ncommit;\n") +
                     " | isql-fb -q -bail");
    const std::string file = server.DataPath(Unique("source.fbk")).string();
    const Outcome outcome = Cli("backup --verify --no-progress --database " + ShellQuote(source) +
                                " --backup-file " + ShellQuote(file));
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("left the database offline"), std::string::npos) << outcome.err;
    // The index is created as u_f without quotes, and Firebird stores such names in capitals.
    EXPECT_NE(outcome.err.find("U_F"), std::string::npos) << outcome.err;
    // The scratch database is dropped, not brought online.
    EXPECT_EQ(outcome.out.find("vendrill-cli online"), std::string::npos) << outcome.out;
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CliVerifyTest, TheDigestAloneNeedsNoServer) {
    const std::string source = server.Location(Unique("source.fdb"));
    test::CreateRowsDatabase(source, server.user, server.password, "T", 100);
    const std::string local = (server.dataDir / Unique("local.fbk")).string();
    ASSERT_EQ(
        Cli("backup --database " + ShellQuote(source) + " --local-backup " + ShellQuote(local))
            .exitCode,
        0);
    // No database: nothing is asked of a server, not even the password.
    Outcome outcome = Cli("verify --local-backup " + ShellQuote(local));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("matches its checksum file"), std::string::npos) << outcome.out;
    {
        // Opened for reading and writing, since opening for writing alone would empty the file.
        // One byte is replaced in place, so the size stays as it was and only the digest can tell.
        std::fstream file(local, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(local) / 2));
        file.put('\x5a');
    }
    outcome = Cli("verify --local-backup " + ShellQuote(local));
    // A digest that does not match is a failed proof, with the same status 3 as a failed test
    // restore.
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_NE(outcome.err.find("does not match its checksum file"), std::string::npos)
        << outcome.err;
    // With the database, the changed byte stops the proof before its restore.
    outcome = Cli("verify --no-progress --local-backup " + ShellQuote(local) + " --database " +
                  ShellQuote(source));
    EXPECT_EQ(outcome.exitCode, 3);
    // The line that opens the restore stage must be absent, which shows the order: digest first,
    // server work after.
    EXPECT_EQ(outcome.out.find("Vendrill: test restore"), std::string::npos) << outcome.out;
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
}

// A stop at each stage ends with the signal's status, leaves no scratch
// database and no attachment of a service to the database.
TEST_F(CliVerifyTest, AStopAtEachStageLeavesNoScratchDatabase) {
    const std::string source = server.Location(Unique("big.fdb"));
    test::CreateBigDatabase(source, server.user, server.password, kBigRows);
    const std::string file = server.DataPath(Unique("big.fbk")).string();
    // The output of the backup and of the restore holds them while the test
    // reads nothing, so their stop comes while they run; the validation
    // writes nothing, and may be over when its stop comes.
    struct Case {
        const char* stage;
        std::vector<std::string> arguments;
        std::string mark;  // the line the stage starts with
        bool heldByItsOutput;
    } cases[] = {
        {"backup",
         {"backup", "--verify", "--backup-file", file + ".stopped"},
         "writing data for table BIG",
         true},
        {"test restore", {"verify", "--backup-file", file}, "Vendrill: test restore", true},
        {"validation", {"verify", "--backup-file", file}, "Vendrill: validation", false},
    };
    // The verify cases read this backup. The stopped backup writes to a name of its own and cannot
    // spoil it.
    ASSERT_EQ(Cli("backup --database " + ShellQuote(source) + " --backup-file " + ShellQuote(file))
                  .exitCode,
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // The fixture serves all cases. Output kept from the run before could satisfy ReadTo or
        // the search for the proof's summary.
        text.clear();
        searched = 0;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(),
                         {"--database", source, "--line-by-line", "--no-progress"});
        Start(arguments);
        // Once the mark's line is here, the stage has begun; only then is the signal sent.
        ASSERT_TRUE(ReadTo(c.mark)) << text;
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        // A stop by SIGTERM (15) must end with 143. Finish also reads on, which frees a program
        // blocked on its output so that it can clean up.
        EXPECT_EQ(Finish(), 128 + SIGTERM) << text;
        // A validation that was already over may have printed its summary before the signal came,
        // so the absence of one is asked only of the stages held by their output.
        if (c.heldByItsOutput) {
            EXPECT_EQ(text.find("Proved by a test restore"), std::string::npos) << text;
        }
        EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
        // The server may need a moment to let go of a service after the program has ended, so this
        // waits instead of looking once.
        EXPECT_TRUE(test::WaitUntil(
            [&] { return test::ServiceAttachments(source, server.user, server.password) == 0; }));
    }
}

// Output that can no longer be written ends the proof as an error, and its
// scratch database is removed all the same.
TEST_F(CliVerifyTest, AClosedOutputLeavesNoScratchDatabase) {
    const std::string source = server.Location(Unique("source.fdb"));
    test::CreateRowsDatabase(source, server.user, server.password, "T", 200000);
    const std::string file = server.DataPath(Unique("source.fbk")).string();
    ASSERT_EQ(Cli("backup --database " + ShellQuote(source) + " --backup-file " + ShellQuote(file))
                  .exitCode,
              0);
    Start(
        {"verify", "--backup-file", file, "--database", source, "--line-by-line", "--no-progress"});
    ASSERT_TRUE(ReadTo("Vendrill: test restore")) << text;
    // Closes the only reading end in the middle of the restore, so whatever the program writes
    // next fails.
    close(output);
    // The number may be given to another file later; the destructor must not close it again.
    output = -1;
    // Finish cannot be used here, because it would read from the closed output.
    const int status = test::WaitForExit(pid);
    pid = -1;
    // Status 1 and not 3: the proof was broken off, which says nothing about the backup.
    EXPECT_EQ(test::ExitCode(status), 1);
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace vendrill
