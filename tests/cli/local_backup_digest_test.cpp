// The checksum file of a backup kept on this machine, through vendrill-cli
// against the private server: written beside the backup as sha256sum reads
// it, and checked by a restore from this machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "local_backup_fixture.h"

namespace vendrill {
namespace {

// The digest sha256sum gives of a file.
std::string Sha256sumOf(const std::filesystem::path& file) {
    // The tool prints the digest first, as 64 hex digits for 256 bits, then the file's name. Using
    // it gives the tests a digest that vendrill-cli had no part in.
    const std::string line = test::RunCommand("sha256sum " + ShellQuote(file.string()));
    return line.substr(0, 64);
}

// Adds the two steps these tests repeat, keeping a backup and restoring one. Both go through the
// shell as a user would run them.
class LocalBackupDigestTest : public LocalBackupCliTest {
  protected:
    // A backup of the sample kept in the scratch folder under `name`.
    std::filesystem::path KeptBackup(const std::string& source, const std::string& name) {
        const auto file = scratch.path() / name;
        const Outcome outcome = Shell("CLI backup --database " + ShellQuote(source) +
                                      " --local-backup " + ShellQuote(file.string()));
        // Only an EXPECT, since gtest's ASSERT cannot leave a function that returns a value. After
        // a failed backup the test goes on with a path that may name no file.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        last = outcome;
        return file;
    }
    // Returns the outcome unchecked, because many callers want the restore to fail. Input is
    // empty, so the program cannot wait for an answer.
    Outcome Restore(const std::string& target, const std::filesystem::path& file) {
        return Shell("CLI restore --database " + ShellQuote(target) + " --local-backup " +
                     ShellQuote(file.string()) + " </dev/null");
    }
    // The outcome of the latest KeptBackup, for tests that read its log.
    Outcome last;
};

TEST_F(LocalBackupDigestTest, Sha256sumAcceptsTheChecksumFileAndTheLogGivesTheDigest) {
    const std::string source = Sample();
    const auto file = KeptBackup(source, "kept.fbk");
    const std::string digest = Sha256sumOf(file);
    const auto sidecar = scratch.path() / "kept.fbk.sha256";
    // The form sha256sum reads: digest, two spaces, name, newline. The name has no folder, so the
    // pair can be moved together, and the check below must first change into the folder.
    EXPECT_EQ(ReadAll(sidecar), digest + "  kept.fbk\n");
    EXPECT_EQ(test::RunCommand("cd " + ShellQuote(scratch.path().string()) +
                               " && sha256sum -c kept.fbk.sha256"),
              "kept.fbk: OK\n");
    // The log's last line gives the digest, and where it is kept.
    const std::vector<std::string> lines = Lines(last.out);
    // Calling back() on an empty vector is undefined, so an empty log has to stop the test here.
    ASSERT_FALSE(lines.empty()) << last.err;
    EXPECT_EQ(lines.back(), "The backup is on this computer: " + file.string() + " (" +
                                std::to_string(std::filesystem::file_size(file)) +
                                " bytes), SHA-256 " + digest + " in " + sidecar.string());
    // The checksum file is as private as the backup.
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(sidecar).permissions()), 0600u);

    // Standard output gets no checksum file, and the digest still comes.
    const auto piped = scratch.path() / "piped.fbk";
    // Standard output carries the backup itself, so the log has to come on standard error; a
    // single log line among the bytes would change the size and digest compared below.
    const Outcome outcome =
        Shell("CLI backup --database " + ShellQuote(source) + " --local-backup - >" +
              ShellQuote(piped.string()) + " 2>" + ShellQuote((scratch.path() / "err").string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<std::string> errLines = Lines(outcome.err);
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines.back(), "The backup is on this computer: standard output (" +
                                   std::to_string(std::filesystem::file_size(piped)) +
                                   " bytes), SHA-256 " + Sha256sumOf(piped) +
                                   " (no checksum file beside standard output)");
    // Neither the name the shell wrote to, which the program is not told, nor a literal "-" may
    // lead to a checksum file.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "piped.fbk.sha256"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "-.sha256"));
}

TEST_F(LocalBackupDigestTest, ADamagedBackupFailsItsRestoreAndLeavesNoDatabase) {
    // Big enough that the server has made its database long before the end.
    const std::string source = BigDatabase();
    const auto file = KeptBackup(source, "whole.fbk");
    const std::string whole = ReadAll(file);
    const std::string sidecar = ReadAll(scratch.path() / "whole.fbk.sha256");
    std::string changed = whole;
    // Flipping the lowest bit always gives a different byte, whatever stood there: 0x40 becomes
    // 0x41. The length stays the same.
    changed[whole.size() / 2] = static_cast<char>(changed[whole.size() / 2] ^ 0x01);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One case each for the same length, one byte less and one byte more. The last holds the whole
    // backup intact at its start, so bytes after it must count in the digest too.
    const Case cases[] = {
        {"a changed byte", changed},
        {"truncated", whole.substr(0, whole.size() - 1)},
        {"a byte more", whole + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto damaged = scratch.path() / "damaged.fbk";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.bytes;
        // A well-formed checksum file with the digest of the whole backup under the damaged one's
        // name. The refusal must therefore come from the digest and not from the form of the file.
        std::ofstream(scratch.path() / "damaged.fbk.sha256", std::ios::trunc)
            << sidecar.substr(0, 64) << "  damaged.fbk\n";
        // The place of the case in the array, 0 to 2, gives each restore a database name of its
        // own. This works only because c is a reference into the array.
        const std::string name =
            Unique(std::string("damaged-") + std::to_string(&c - cases) + ".fdb");
        const Outcome outcome = Restore(server.Location(name), damaged);
        // A restore that fails its checksum ends with 1; status 3 belongs to the proof.
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
        EXPECT_NE(
            outcome.err.find("The backup " + damaged.string() +
                             " does not match its checksum file " + damaged.string() + ".sha256"),
            std::string::npos)
            << outcome.err;
        // The server may have created the database before the mismatch was known, so its absence
        // shows that it was removed again.
        EXPECT_FALSE(std::filesystem::exists(server.DataPath(name)));
    }
    // Taken before the restore onto the source below, and compared with every later count.
    const auto rows = test::TableRowCounts(source, server.user, server.password);
    // A database that was there before is no database the restore made: the
    // server refuses to replace it, and it stays.
    {
        const auto damaged = scratch.path() / "damaged.fbk";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << changed;
        std::ofstream(scratch.path() / "damaged.fbk.sha256", std::ios::trunc)
            << sidecar.substr(0, 64) << "  damaged.fbk\n";
        // The target is the source database itself. Removing the target after a mismatch, as in
        // the cases above, would destroy it here.
        const Outcome outcome = Restore(source, damaged);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.err.find("does not match its checksum file"), std::string::npos)
            << outcome.err;
        // Both reasons must be told: the damaged backup and the server's refusal.
        EXPECT_NE(outcome.err.find("already exists"), std::string::npos) << outcome.err;
        EXPECT_EQ(test::TableRowCounts(source, server.user, server.password), rows);
    }
    // The backup as it was restores, and so does one without a checksum file.
    const std::string restored = server.Location(Unique("restored.fdb"));
    Outcome outcome = Restore(restored, file);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(server.DataPath(Unique("restored.fdb"))));
    EXPECT_EQ(test::TableRowCounts(restored, server.user, server.password), rows);
    // Without this the restore would be checked against the file left by the block above, and the
    // case without a checksum file would not be tried.
    std::filesystem::remove(scratch.path() / "damaged.fbk.sha256");
    std::ofstream(scratch.path() / "damaged.fbk", std::ios::binary | std::ios::trunc) << whole;
    const std::string unchecked = server.Location(Unique("unchecked.fdb"));
    outcome = Restore(unchecked, scratch.path() / "damaged.fbk");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(test::TableRowCounts(unchecked, server.user, server.password), rows);
}

TEST_F(LocalBackupDigestTest, AMalformedChecksumFileIsRefusedBeforeTheRestore) {
    const std::string source = Sample();
    const auto file = KeptBackup(source, "kept.fbk");
    const auto sidecar = scratch.path() / "kept.fbk.sha256";
    const std::string good = ReadAll(sidecar);
    // In turn: an empty file, a digest one digit short, a digest without a name, a first character
    // that is no hex digit, and two lines where one is allowed. Each is made from the good file,
    // so that a single thing is wrong with it.
    for (const std::string& text : {std::string(), good.substr(0, 63) + "  kept.fbk\n",
                                    good.substr(0, 64) + "\n", "g" + good.substr(1), good + good}) {
        SCOPED_TRACE(text);
        std::ofstream(sidecar, std::ios::trunc) << text;
        // One name serves all the cases, since none of them may create the database; the check at
        // the end of each round would show one that did.
        const std::string name = Unique("malformed.fdb");
        const Outcome outcome = Restore(server.Location(name), file);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.err.find("The checksum file " + sidecar.string() + " is not one line"),
                  std::string::npos)
            << outcome.err;
        // Refused before anything was sent: no line of the server's came.
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_FALSE(std::filesystem::exists(server.DataPath(name)));
    }
}

TEST_F(LocalBackupDigestTest, AFailedBackupLeavesTheEarlierPairAndASuccessfulOneReplacesIt) {
    const std::string source = Sample();
    const auto file = KeptBackup(source, "pair.fbk");
    const auto sidecar = scratch.path() / "pair.fbk.sha256";
    // The pair is given rights of its own; a new pair keeps the backup's.
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    std::filesystem::permissions(sidecar, std::filesystem::perms(0644));
    const std::string backupBefore = ReadAll(file);
    const std::string sidecarBefore = ReadAll(sidecar);
    // The source does not exist, so the backup fails after it was told to write over the existing
    // pair.
    const Outcome failed =
        Shell("CLI backup --database " + ShellQuote(server.Location(Unique("missing.fdb"))) +
              " --local-backup " + ShellQuote(file.string()));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(ReadAll(file), backupBefore);
    EXPECT_EQ(ReadAll(sidecar), sidecarBefore);
    // The files err and out hold the output of the shell runs. Nothing else may be there, so a
    // failed backup must not leave a partial file beside the pair.
    EXPECT_EQ(FilesIn(scratch.path()),
              (std::vector<std::filesystem::path>{"err", "out", "pair.fbk", "pair.fbk.sha256"}));

    // One more row makes the next backup differ from the first, so an old file left in place would
    // be noticed.
    test::RunIsql(source, server.user, server.password,
                  "insert into customer (id, name) values (9999, 'a new one');\ncommit;\n");
    KeptBackup(source, "pair.fbk");
    EXPECT_NE(ReadAll(file), backupBefore);
    // The new checksum file must belong to the new backup; a pair replaced by halves would fail
    // here.
    EXPECT_EQ(ReadAll(sidecar), Sha256sumOf(file) + "  pair.fbk\n");
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(file).permissions()), 0640u);
    // The checksum file had 0644 and now has 0640: it takes the rights of the backup, not those of
    // the checksum file it replaces.
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(sidecar).permissions()), 0640u);
    EXPECT_EQ(FilesIn(scratch.path()),
              (std::vector<std::filesystem::path>{"err", "out", "pair.fbk", "pair.fbk.sha256"}));
}

}  // namespace
}  // namespace vendrill
