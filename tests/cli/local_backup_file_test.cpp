// What vendrill-cli does with the file a backup kept on this machine goes to:
// its owner and mode, links, folders, devices and FIFOs, a terminal, and the
// sync of its folder; against the private server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <optional>
#include <regex>

#include "child_process.h"
#include "local_backup_fixture.h"

namespace vendrill {
namespace {

// Rights of one file as the tests compare them. The mode holds the permission, set-id and sticky
// bits alone, so it can be checked against an octal number such as 0640.
struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// Follows links, as stat does. A file that cannot be looked up gives ids of -1 and mode 0, so a
// comparison with real rights fails instead of the helper throwing.
Ownership OwnershipOf(const std::filesystem::path& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    // The mask takes the file type off: a regular file with st_mode 0100640 gives 0640.
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Someone else than the user running the tests, when that user may give a
// file away; else the user itself.
Ownership OtherOwner(mode_t mode) {
    // Only root may give a file to someone else. Without root, or without a "daemon" account, the
    // caller gets its own ids, and a chown to those still succeeds.
    if (geteuid() == 0) {
        if (const passwd* daemon = getpwnam("daemon"))
            return {daemon->pw_uid, daemon->pw_gid, mode};
    }
    return {geteuid(), getegid(), mode};
}

// Adds to the common fixture the two steps these tests repeat: making a backup at a target and
// proving by a restore that the bytes there are a whole backup.
class LocalBackupFileTest : public LocalBackupCliTest {
  protected:
    Outcome Backup(const std::string& database, const std::string& target,
                   const std::string& prefix = "") {
        // The prefix stands right before the program, so it can set variables or put a tracer in
        // front; it has to end in a blank. Quoting the database and the target keeps the shell
        // from splitting or expanding them.
        return Shell(prefix + "CLI backup --database " + ShellQuote(database) + " --local-backup " +
                     ShellQuote(target));
    }
    // Restores the backup into a new database and compares it with `source`.
    void ExpectRestoresTo(const std::filesystem::path& backup, const std::string& source,
                          const std::string& copyName) {
        // Unique adds only the test's name, so a test that calls this more than once has to pass a
        // different copyName each time.
        const std::string copy = server.Location(Unique(copyName));
        Outcome outcome = Shell("CLI restore --database " + ShellQuote(copy) + " --local-backup " +
                                ShellQuote(backup.string()));
        // A failed ASSERT leaves only this helper, not the test that called it. It keeps the
        // comparison from running on a database that was never restored.
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        ExpectSameDatabase(copy, source);
    }
};

// What an inotify watch on a folder saw of its partial files: whether one
// got its name, and whether the rights of one changed while it had it.
struct PartialFileEvents {
    bool named = false;
    bool rightsChangedWhileNamed = false;
    // Set when the kernel dropped events. The two flags above then prove nothing, since the
    // missing event may be the one that mattered.
    bool overflowed = false;
};

// Drains the watch and sums up what it saw. The descriptor has to be non-blocking: the loop ends
// when read fails because the queue is empty, and a blocking one would wait there for good.
PartialFileEvents ReadPartialFileEvents(int watch) {
    PartialFileEvents seen;
    // The buffer is read in place as inotify_event records, so it needs their alignment. It also
    // has to have room for at least one record with its name, or read fails.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Records vary in length: the header is followed by len bytes of padded name. Stepping
            // on before the checks below lets `continue` skip an event without looping on it
            // forever.
            at += sizeof(inotify_event) + event->len;
            // An overflow event has no name, so it has to be noted before nameless events are
            // skipped.
            if (event->mask & IN_Q_OVERFLOW) seen.overflowed = true;
            // An unnamed file's events carry a name made of its inode number.
            if (event->len == 0 || std::string(event->name).find(".partial-") == std::string::npos)
                continue;
            // Linking an unnamed file into the folder reports IN_CREATE just as creating a named
            // one does, so either way of getting the name is seen.
            if (event->mask & IN_CREATE) seen.named = true;
            // IN_ATTRIB comes for a chown as well as a chmod, so this covers owner, group and
            // mode.
            if (event->mask & IN_ATTRIB) seen.rightsChangedWhileNamed = true;
        }
    }
    return seen;
}

// Stops a backup halfway with a proxy that holds the server's bytes, reads the rights of the
// partial file at that moment, then lets the backup finish and checks the final file, its checksum
// file and the recorded folder events.
TEST_F(LocalBackupFileTest, AReplacedBackupKeepsItsOwnerGroupAndModeFromTheFirstByte) {
    BigDatabase();
    const auto folder = scratch.path() / "kept";
    std::filesystem::create_directory(folder);
    const auto target = folder / "locked.fbk";
    std::ofstream(target) << "an earlier backup";
    const Ownership locked = OtherOwner(0640);
    ASSERT_EQ(chown(target.c_str(), locked.owner, locked.group), 0);
    ASSERT_EQ(chmod(target.c_str(), locked.mode), 0);
    // The watch is set up before the fork, so the partial file cannot appear unseen. IN_CLOEXEC
    // keeps the descriptor out of the program under test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_ATTRIB), 0);

    // The link holds the server's bytes back a quarter megabyte into the
    // backup of about 600 KB, while the partial file is there and written to.
    const int port = std::stoi(server.host.substr(server.host.find('/') + 1));
    // The port is what follows the slash in the server's host, so "somehost/4000" gives 4000. The
    // limit of 1 << 18 is 262144 bytes, less than half of the backup, so the hold comes well
    // before its end.
    test::LinkProxy proxy(port, 1 << 18, test::LinkProxy::kHold);
    // Goes through the proxy's host instead of the server's own. Unique gives the same name as in
    // BigDatabase, because it depends only on the running test and the argument.
    const std::string database = proxy.Host() + ":" + server.DataPath(Unique("big.fdb")).string();
    // Built before the fork, so the child has nothing left to do but exec. Allocating memory in
    // the child could hang if another thread held the allocator's lock at the fork.
    const test::ExecVectors shell(
        "/bin/sh", {"sh", "-c",
                    ShellLine("CLI backup --database " + ShellQuote(database) + " --local-backup " +
                              ShellQuote(target.string()))});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) shell.Exec();
    const bool held = proxy.WaitUntilQuiet(child);
    EXPECT_TRUE(held) << "the backup ended before the link held it";
    std::optional<Ownership> partial;
    // Polls until a partial file has bytes in it, and does not wait at all when the link never
    // held. The file may vanish between listing and sizing; file_size then returns the largest
    // value, which is above 0, so the error has to be checked too.
    EXPECT_TRUE(held && test::WaitUntil([&] {
                    for (const auto& name : FilesIn(folder)) {
                        std::error_code error;
                        if (name.string().find(".partial-") != std::string::npos &&
                            std::filesystem::file_size(folder / name, error) > 0 && !error) {
                            partial = OwnershipOf(folder / name);
                            return true;
                        }
                    }
                    return false;
                }))
        << "no partial file was written";
    // Has to be reached even when the checks above fail, which is why they are EXPECT and not
    // ASSERT: the held child could not finish otherwise, and the wait below depends on its end.
    proxy.Release();
    const int status = test::WaitForExit(child);
    EXPECT_EQ(test::ExitCode(status), 0) << ReadAll(scratch.path() / "err");
    // The optional is empty when no partial file was caught, and the lines below dereference it.
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->owner, locked.owner);
    EXPECT_EQ(partial->group, locked.group);
    EXPECT_EQ(partial->mode, 0640u);
    // No one saw it with other rights: they never changed under its name.
    const PartialFileEvents events = ReadPartialFileEvents(watch);
    close(watch);
    // Without this, a lost event could pass for rights that never changed. The next check likewise
    // shows that the watch did see the file get its name.
    EXPECT_FALSE(events.overflowed);
    EXPECT_TRUE(events.named);
    EXPECT_FALSE(events.rightsChangedWhileNamed);

    const Ownership replaced = OwnershipOf(target);
    EXPECT_EQ(replaced.owner, locked.owner);
    EXPECT_EQ(replaced.group, locked.group);
    EXPECT_EQ(replaced.mode, 0640u);
    // The earlier file has 17 bytes, so a size above 100000 shows that it really was replaced.
    EXPECT_GT(std::filesystem::file_size(target), 100000u);
    // Its checksum file, new beside it, has the backup's rights as well.
    const Ownership sidecar = OwnershipOf(folder / "locked.fbk.sha256");
    EXPECT_EQ(sidecar.owner, locked.owner);
    EXPECT_EQ(sidecar.group, locked.group);
    EXPECT_EQ(sidecar.mode, 0640u);
    // The exact list also shows that no partial file stayed behind.
    EXPECT_EQ(FilesIn(folder),
              (std::vector<std::filesystem::path>{"locked.fbk", "locked.fbk.sha256"}));
}

TEST_F(LocalBackupFileTest, ALinkLeadsTheBackupToItsTargetAndStays) {
    const std::string source = Sample();
    const auto links = scratch.path() / "links", volume = scratch.path() / "volume";
    std::filesystem::create_directory(links);
    std::filesystem::create_directory(volume);
    std::ofstream(volume / "existing.fbk") << "an earlier backup";
    // `pointsTo` is the text of the link, read relative to the folder "links"; `lands` is the file
    // in "volume" that should receive the backup.
    struct Case {
        const char* link;
        const char* pointsTo;
        const char* lands;
    };
    // The order matters. The first link leads to an existing file, the second to one that its
    // backup has to create, and the third goes through the second link and so replaces the new.fbk
    // of the round before.
    for (const Case& c : {Case{"to-existing.fbk", "../volume/existing.fbk", "existing.fbk"},
                          Case{"to-new.fbk", "../volume/new.fbk", "new.fbk"},
                          Case{"to-link.fbk", "to-new.fbk", "new.fbk"}}) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.pointsTo, links / c.link);
        Outcome outcome = Backup(source, (links / c.link).string());
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // is_symlink looks at the link itself. A rename onto the link's own name would have left a
        // regular file here.
        EXPECT_TRUE(std::filesystem::is_symlink(links / c.link));
        EXPECT_EQ(std::filesystem::read_symlink(links / c.link), c.pointsTo);
        // The link's name also names the copy, so the three rounds restore into different
        // databases.
        ExpectRestoresTo(volume / c.lands, source, c.link);
    }
    EXPECT_EQ(FilesIn(links),
              (std::vector<std::filesystem::path>{"to-existing.fbk", "to-link.fbk", "to-new.fbk"}));
    // The checksum files are beside the files the links lead to.
    EXPECT_EQ(FilesIn(volume),
              (std::vector<std::filesystem::path>{"existing.fbk", "existing.fbk.sha256", "new.fbk",
                                                  "new.fbk.sha256"}));
}

TEST_F(LocalBackupFileTest, TheFolderIsSyncedAfterTheRename) {
    const std::string source = Sample();
    const auto folder = scratch.path() / "synced";
    std::filesystem::create_directory(folder);
    const auto target = folder / "synced.fbk";
    const auto trace = scratch.path() / "trace";
    // Records the system calls with strace, following threads and child processes. Leak detection
    // is off because LeakSanitizer does not work under ptrace, which strace uses.
    Outcome outcome = Backup(source, target.string(),
                             "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq "
                             "-e trace=rename,renameat,renameat2,openat,fsync -o " +
                                 ShellQuote(trace.string()) + " ");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::istringstream lines(ReadAll(trace));
    bool renamed = false;
    std::string folderDescriptor;
    bool folderSynced = false;
    // Captures the descriptor the folder was opened as: a line with the folder's path, O_DIRECTORY
    // and ") = 5" gives "5".
    const std::regex folderOpened("openat\\(.*\"" + folder.string() +
                                  "/?\", [^)]*O_DIRECTORY.*\\) = ([0-9]+)");
    // Walks the trace as three steps that have to come in this order: the rename to the target,
    // the opening of the folder, a successful fsync of that descriptor. A folder opened before the
    // rename does not count. The closing quote in the search keeps the checksum file's longer name
    // from matching as the target.
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.find("rename") != std::string::npos &&
            line.find("\"" + target.string() + "\"") != std::string::npos)
            renamed = true;
        else if (renamed && std::regex_search(line, match, folderOpened))
            folderDescriptor = match[1];
        else if (!folderDescriptor.empty() &&
                 std::regex_search(line, std::regex("fsync\\(" + folderDescriptor + "\\) += 0")))
            folderSynced = true;
    }
    EXPECT_TRUE(renamed) << ReadAll(trace);
    EXPECT_TRUE(folderSynced) << ReadAll(trace);
}

TEST_F(LocalBackupFileTest, AFolderIsRefusedBeforeTheServerIsAsked) {
    // A database that does not exist: the server's error would come first.
    const std::string missing = server.Location(Unique("missing.fdb"));
    const auto folder = scratch.path() / "a-folder.fbk";
    std::filesystem::create_directory(folder);
    Outcome outcome = Backup(missing, folder.string());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(
        outcome.err.find("Cannot write the backup to " + folder.string() + ": Is a directory"),
        std::string::npos)
        << outcome.err;
    EXPECT_TRUE(FilesIn(folder).empty());
    // "err" and "out" come from Shell's redirections; with the folder itself they are all there
    // may be, so no partial file was made beside it.
    EXPECT_EQ(FilesIn(scratch.path()),
              (std::vector<std::filesystem::path>{"a-folder.fbk", "err", "out"}));
}

TEST_F(LocalBackupFileTest, AFifoIsWrittenOnlyWhenItsOwnerIsThisUserOrRoot) {
    // Fails instead of skipping, so a run without root cannot pass as if the refusal had been
    // tested. GTEST_FAIL also returns from the test.
    if (geteuid() != 0) GTEST_FAIL() << "giving a FIFO to another user takes root";
    const std::string source = Sample();
    const passwd* daemon = getpwnam("daemon");
    ASSERT_NE(daemon, nullptr);
    struct Case {
        const char* name;
        uid_t owner;
        bool written;
    };
    // As the test runs as root, geteuid() is 0 and the first two cases have the same owner; the
    // third belongs to "daemon" and has to be refused.
    for (const Case& c : {Case{"own.fifo", geteuid(), true}, Case{"root.fifo", 0, true},
                          Case{"others.fifo", daemon->pw_uid, false}}) {
        SCOPED_TRACE(c.name);
        const auto fifo = scratch.path() / c.name;
        const auto got = scratch.path() / (std::string(c.name) + ".fbk");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        // A group of -1 leaves the group as it is.
        ASSERT_EQ(chown(fifo.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        // The reader ends once a writer has come and gone, or none ever came.
        const std::string quoted = ShellQuote(fifo.string());
        // cat blocks in its open until a writer comes. After a refusal none has, so the shell
        // opens the FIFO for reading and writing, which does not block on Linux, and closes it
        // again to give cat its end of file. The program's status is saved first, since the later
        // commands overwrite $?.
        Outcome outcome = Shell("cat " + quoted + " >" + ShellQuote(got.string()) +
                                " & reader=$!; CLI backup --database " + ShellQuote(source) +
                                " --local-backup " + quoted + "; status=$?; exec 3<>" + quoted +
                                "; exec 3>&-; wait $reader; exit $status");
        if (c.written) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            ExpectRestoresTo(got, source, c.name);
        } else {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_NE(outcome.err.find("Cannot write the backup to " + fifo.string() +
                                       ": the device or FIFO belongs to another user"),
                      std::string::npos)
                << outcome.err;
            EXPECT_TRUE(ReadAll(got).empty()) << ReadAll(got).size() << " bytes in the FIFO";
        }
    }
}

// Shell sends the output to files, so this test starts the program itself, with a pseudo-terminal
// as its input, output and error.
TEST_F(LocalBackupFileTest, StandardOutputOnATerminalIsRefused) {
    const std::string source = Sample();
    const std::string command = "export ISC_USER=" + ShellQuote(server.user) +
                                " ISC_PASSWORD=" + ShellQuote(server.password) + "; exec " +
                                ShellQuote(VENDRILL_CLI_PATH) + " backup --database " +
                                ShellQuote(source) + " --local-backup -";
    int controller = -1;
    const pid_t child = forkpty(&controller, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit leaves without running the test program's exit
        // handlers a second time in the child.
        _exit(127);
    }
    std::string shown;
    char buffer[65536];
    // Reads before waiting, because a child that fills the terminal's buffer would block and never
    // exit. On Linux the read fails with EIO once the child's side is closed, which ends the loop.
    for (ssize_t got; (got = read(controller, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    close(controller);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << shown.size();
    EXPECT_NE(shown.find("Cannot write the backup to standard output: it is a terminal"),
              std::string::npos)
        << shown.substr(0, 200);
    // Messages alone fit in 1000 bytes; a backup of the sample is more than 10000, so this shows
    // that none of it reached the terminal.
    EXPECT_LT(shown.size(), 1000u);
}

TEST_F(LocalBackupFileTest, ANameAsLongAsTheFolderTakesIsWrittenAndReplaced) {
    const std::string source = Sample();
    const auto folder = scratch.path() / "long";
    std::filesystem::create_directory(folder);
    // The longest name one folder entry may have, and one a partial suffix
    // would have made too long.
    for (const std::size_t length : {std::size_t{NAME_MAX}, std::size_t{NAME_MAX - 10}}) {
        SCOPED_TRACE(length);
        // The four characters of ".fbk" count towards the length: with a NAME_MAX of 255 the names
        // are 251 and 241 letters plus the ending, 255 and 245 in all.
        const std::string name = std::string(length - 4, 'b') + ".fbk";
        const auto target = folder / name;
        std::ofstream(target) << "an earlier backup";
        Outcome outcome = Backup(source, target.string());
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        ExpectRestoresTo(target, source, "long-" + std::to_string(length));
        // A checksum file where its name fits in the folder; the log says
        // when it does not.
        const bool fits = name.size() + 7 <= NAME_MAX;
        // ".sha256" adds 7 characters: 255 + 7 = 262 is over the limit of 255, while 245 + 7 = 252
        // fits.
        std::vector<std::filesystem::path> files{name};
        if (fits) files.push_back(name + ".sha256");
        EXPECT_EQ(FilesIn(folder), files);
        // Compares two truths: the message has to be absent when the name fits and present when it
        // does not.
        EXPECT_EQ(
            outcome.out.find("no checksum file: its name would be too long") == std::string::npos,
            fits)
            << outcome.out;
        // Empties the folder, since the next round compares its whole listing.
        for (const auto& file : files) std::filesystem::remove(folder / file);
    }
}

}  // namespace
}  // namespace vendrill
