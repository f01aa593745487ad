// vendrill-cli with the backup kept on this machine, and its two ways of
// reading the server's output, against the private server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "child_process.h"
#include "local_backup_fixture.h"

namespace vendrill {
namespace {

TEST_F(LocalBackupCliTest, BackupToAFileAndToStandardOutputRestoreFromBoth) {
    const std::string source = Sample();
    const std::string file = (scratch.path() / "local.fbk").string();
    Outcome outcome = Shell("CLI backup --database " + ShellQuote(source) + " --local-backup " +
                            ShellQuote(file));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
    // Nothing but the backup and its checksum file is left in the folder: no
    // temporary file.
    EXPECT_EQ(FilesIn(scratch.path()),
              (std::vector<std::filesystem::path>{"err", "local.fbk", "local.fbk.sha256", "out"}));
    // A copy of the whole database is for its owner's eyes only.
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(file).permissions()), 0600u);

    const std::string piped = (scratch.path() / "piped.fbk.gz").string();
    // The status of a pipeline is that of its last command, here gzip. Whether the piped backup is
    // whole is shown by the restore from it further down.
    outcome = Shell("CLI backup --database " + ShellQuote(source) + " --local-backup - | gzip >" +
                    ShellQuote(piped));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());

    const std::string fromFile = server.Location(Unique("from-file.fdb"));
    outcome = Shell("CLI restore --database " + ShellQuote(fromFile) + " --local-backup " +
                    ShellQuote(file));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // A restore from this machine may be verbose: its lines come as usual.
    EXPECT_NE(outcome.out.find("gbak:finishing, closing, and going home"), std::string::npos);
    ExpectSameDatabase(fromFile, source);

    const std::string fromPipe = server.Location(Unique("from-pipe.fdb"));
    // Here the program is last in the pipeline, so the exit code checked below is its own.
    outcome = Shell("gzip -dc " + ShellQuote(piped) + " | CLI restore --database " +
                    ShellQuote(fromPipe) + " --local-backup -");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ExpectSameDatabase(fromPipe, source);
}

TEST_F(LocalBackupCliTest, ATruncatedBackupFailsWithTheServersError) {
    const std::string source = Sample();
    const std::string file = (scratch.path() / "whole.fbk").string();
    ASSERT_EQ(
        Shell("CLI backup --database " + ShellQuote(source) + " --local-backup " + ShellQuote(file))
            .exitCode,
        0);
    const std::string whole = ReadAll(file);
    // An empty file, one cut after 300 bytes and one cut in half, so the data ends at the very
    // start, early on and midway.
    for (std::size_t keep : {std::size_t{0}, std::size_t{300}, whole.size() / 2}) {
        SCOPED_TRACE(keep);
        const auto cut = scratch.path() / "cut.fbk";
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the restore opens it.
        std::ofstream(cut, std::ios::binary) << whole.substr(0, keep);
        // Each length has its own target, so nothing a failed restore leaves behind can be the
        // cause of the next failure.
        const std::string target = server.Location(Unique("cut-" + std::to_string(keep) + ".fdb"));
        // With /dev/null as its input the program finds no data there and cannot wait for any.
        Outcome outcome = Shell("CLI restore --database " + ShellQuote(target) +
                                " --local-backup " + ShellQuote(cut.string()) + " </dev/null");
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
        EXPECT_FALSE(outcome.err.empty());
        // The server's own words, not a message of ours.
        EXPECT_EQ(outcome.err.find("Cannot read the backup"), std::string::npos) << outcome.err;
    }
}

TEST_F(LocalBackupCliTest, FailedBackupsLeaveNothingUnderTheFinalName) {
    const std::string source = Sample();
    // An empty message means that only the exit code and the folder are checked, as the wording is
    // then not fixed by this test.
    struct Case {
        const char* name;
        std::string database;
        std::string target;
        std::string message;
    };
    const auto folder = scratch.path() / "backups";
    std::filesystem::create_directory(folder);
    const Case cases[] = {
        {"no such database", server.Location(Unique("missing.fdb")), (folder / "a.fbk").string(),
         ""},
        {"folder missing", source, (folder / "none" / "b.fbk").string(),
         "Cannot write the backup to " + (folder / "none" / "b.fbk").string() +
             ": No such file or directory"},
        {"disk full", source, "/dev/full",
         "Cannot write the backup to /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Shell("CLI backup --database " + ShellQuote(c.database) +
                                " --local-backup " + ShellQuote(c.target));
        EXPECT_EQ(outcome.exitCode, 1);
        if (!c.message.empty()) {
            EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        }
        // Holds in every round, including the one whose target lies in "none": that missing
        // subfolder must not be created either.
        EXPECT_TRUE(FilesIn(folder).empty());
    }
    // Guards against a program that renames a finished file onto its target: run as root, that
    // would put a regular file in the place of the device.
    EXPECT_FALSE(std::filesystem::is_regular_file("/dev/full"));

    // A backup that ends early keeps an earlier file of the same name whole.
    const auto kept = folder / "kept.fbk";
    // The database is missing again, but now a file already has the final name, so a program that
    // emptied its target before asking the server would be caught.
    std::ofstream(kept) << "an earlier backup";
    Outcome outcome =
        Shell("CLI backup --database " + ShellQuote(server.Location(Unique("missing.fdb"))) +
              " --local-backup " + ShellQuote(kept.string()));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(ReadAll(kept), "an earlier backup");
    // No partial file, and no checksum file beside the old backup, which this run did not write.
    EXPECT_EQ(FilesIn(folder), std::vector<std::filesystem::path>{"kept.fbk"});
}

TEST_F(LocalBackupCliTest, AClosedPipeEndsTheBackupWithAnError) {
    const std::string location = BigDatabase();
    const std::string status = ShellQuote((scratch.path() / "status").string());
    // head leaves after 100 bytes, and the backup is too big to fit in the pipe's buffer, so later
    // writes fail. The pipeline's status would be head's, so the inner group saves the program's
    // own in a file and the last command exits with it.
    Outcome outcome =
        Shell("(CLI backup --database " + ShellQuote(location) + " --local-backup -; echo $? >" +
              status + ") | head -c 100 >/dev/null; exit $(cat " + status + ")");
    // A program killed by SIGPIPE would give 128 + 13 = 141 here, so 1 shows that it met the
    // failed write as an ordinary error.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("Cannot write the backup to standard output: Broken pipe"),
              std::string::npos)
        << outcome.err;
}

TEST_F(LocalBackupCliTest, BothWaysOfReadingPrintTheSameLines) {
    const std::string source = Sample();
    const std::string backup = server.DataPath(Unique("modes.fbk")).string();
    // Index 0 holds the lines read in bulk, index 1 those read with --line-by-line.
    std::vector<std::string> byMode[2];
    for (int lineByLine = 0; lineByLine < 2; ++lineByLine) {
        // Both rounds write the same path, so their messages name the same file and can be
        // compared. The backup of the second round stays for the restores below.
        std::filesystem::remove(backup);
        Outcome outcome = Shell("CLI backup --database " + ShellQuote(source) + " --backup-file " +
                                ShellQuote(backup) + (lineByLine ? " --line-by-line" : ""));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        byMode[lineByLine] = Lines(outcome.out);
    }
    // One-line replies end each line with a blank that bulk text lacks.
    for (std::string& line : byMode[1])
        if (line.ends_with(' ')) line.pop_back();
    EXPECT_EQ(byMode[0], byMode[1]);
    // Two empty outputs would be equal as well. This also makes sure that the index size() - 2
    // below is valid, hence ASSERT.
    ASSERT_GT(byMode[0].size(), 20u);
    // Lines drops the final newline, so one empty last entry means that the output ends in exactly
    // one blank line; the check below rules out a second.
    EXPECT_EQ(byMode[0].back(), "");
    EXPECT_NE(byMode[0][byMode[0].size() - 2], "");

    // The same for a restore.
    for (int lineByLine = 0; lineByLine < 2; ++lineByLine) {
        // A restore needs a new database each time, so the rounds use "copy0" and "copy1", and
        // their names have to be evened out before the comparison.
        const std::string copy = server.Location(Unique("copy" + std::to_string(lineByLine)));
        Outcome outcome = Shell("CLI restore --database " + ShellQuote(copy) + " --backup-file " +
                                ShellQuote(backup) + (lineByLine ? " --line-by-line" : ""));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        byMode[lineByLine] = Lines(outcome.out);
        ExpectSameDatabase(copy, source);
    }
    // Brings the second run's lines to the form of the first: one trailing blank goes, and a name
    // ending in "-copy1" becomes the one ending in "-copy0".
    for (std::string& line : byMode[1]) {
        if (line.ends_with(' ')) line.pop_back();
        // The lines name the database each run restored.
        if (auto at = line.find(Unique("copy1")); at != std::string::npos)
            line.replace(at, Unique("copy1").size(), Unique("copy0"));
    }
    EXPECT_EQ(byMode[0], byMode[1]);
}

TEST_F(LocalBackupCliTest, AnInterruptedBackupLeavesNothingBehind) {
    BigDatabase();
    const auto folder = scratch.path() / "interrupted";
    std::filesystem::create_directory(folder);
    const std::string target = (folder / "big.fbk").string();
    // The link holds back the server's first byte: the program waits on its
    // attach, with the temporary file made before it, until interrupted.
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    // A limit of 0 lets no byte of the server's answer through, so the backup cannot finish before
    // the signal, however fast the machine is.
    test::LinkProxy proxy(port, 0, test::LinkProxy::kHold);
    const std::string database = proxy.Host() + ":" + server.DataPath(Unique("big.fdb")).string();
    // Starts the program without a shell in between, so that the forked pid is the program's own
    // and the signal below goes to it.
    const test::ExecVectors program(
        VENDRILL_CLI_PATH,
        {"vendrill-cli", "backup", "--database", database, "--local-backup", target},
        test::EnvironmentWith({"ISC_USER=" + server.user, "ISC_PASSWORD=" + server.password}));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Detaches the child from the test's input and output, which it would otherwise share.
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        program.Exec();
    }
    // The signal has to wait for the temporary file, or the empty folder at the end would prove
    // nothing. EXPECT lets the test go on to end and collect the child even if no file appears.
    EXPECT_TRUE(test::WaitUntil([&] { return !FilesIn(folder).empty(); }))
        << "the program made no file";
    kill(pid, SIGINT);
    const int status = test::WaitForExit(pid);
    // 130 is 128 + 2, the usual code for an end by SIGINT. It is compared as an exit code, so the
    // program has a chance to clean up first.
    EXPECT_EQ(test::ExitCode(status), 130) << status;
    // front() would be invalid on an empty list, but the message after << is only evaluated when
    // the check fails.
    EXPECT_TRUE(FilesIn(folder).empty()) << FilesIn(folder).front();
}

// A plain TEST without the fixture: these command lines have to be turned down before any server
// is needed.
TEST(LocalBackupUsageTest, BackupFileAndLocalBackupExcludeEachOther) {
    for (const char* arguments :
         {"backup --database a:b --backup-file x --local-backup y",
          "restore --database a:b --local-backup ''", "restore --database a:b --line-by-line"}) {
        const std::string command =
            std::string(VENDRILL_CLI_PATH) + " " + arguments + " </dev/null >/dev/null 2>/dev/null";
        const int status = std::system(command.c_str());
        // Usage errors give 2, apart from the 1 of a backup or restore that failed. The three
        // lines give both backup options at once, an empty path, and a restore with no backup
        // named.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << arguments;
    }
}

}  // namespace
}  // namespace vendrill
