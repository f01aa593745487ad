// A backup kept on this machine never replaces a database: not the
// database's own file, whatever name or location leads to it, nor any other
// file that holds a database; a previous backup is replaced as ever. Against
// the private server, with the terminal program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "local_backup_fixture.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

class SafeTargetTest : public LocalBackupCliTest {
  protected:
    // A database made by the server, its location and its file.
    struct Database {
        std::string location;
        fs::path file;
    };
    Database MakeDatabase(const std::string& name) {
        const std::string fileName = Unique(name);
        fs::remove(server.DataPath(fileName));
        const std::string location = server.Location(fileName);
        test::CreateSampleDatabase(location, server.user, server.password);
        return {location, server.DataPath(fileName)};
    }
    // The server's location of a database with another host in front: the
    // port of the private server after the host.
    std::string WithHost(const std::string& host, const fs::path& file) const {
        return host + server.host.substr(server.host.find('/')) + ":" + file.string();
    }
    // The names in the file's folder that start as its own does: itself and
    // any partial file beside it. Other tests share the server's folder.
    static std::vector<fs::path> Kin(const fs::path& file) {
        std::vector<fs::path> kin;
        for (const fs::path& name : FilesIn(file.parent_path()))
            if (name.string().starts_with(file.filename().string())) kin.push_back(name);
        return kin;
    }
    // Runs the backup and expects it refused for `reason` with `file` as it
    // was, and nothing left beside it.
    void ExpectRefused(const std::string& command, const fs::path& file, const std::string& named,
                       const std::string& reason) {
        const std::string before = ReadAll(file);
        const auto kinBefore = Kin(file);
        ASSERT_GT(before.size(), 1000u);
        const Outcome outcome = Shell(command);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(outcome.err, "Cannot write the backup to " + named + ": " + reason + ".\n");
        EXPECT_TRUE(ReadAll(file) == before) << "the file was changed";
        EXPECT_EQ(Kin(file), kinBefore);
    }
    static std::string BackupCommand(const std::string& location, const std::string& target) {
        return "CLI backup --database " + ShellQuote(location) + " --local-backup " +
               ShellQuote(target);
    }
};

constexpr char kOwnFile[] = "it is the database's own file";
constexpr char kADatabase[] = "it is a Firebird database, not a backup";

TEST_F(SafeTargetTest, TheDatabasesOwnFileIsRefusedWhateverNameLeadsToIt) {
    const Database db = MakeDatabase("victim.fdb");
    const fs::path links = scratch.path() / "links";
    fs::create_directory(links);
    fs::create_symlink(db.file, links / "symbolic.fbk");
    fs::create_hard_link(db.file, links / "hard.fbk");
    const fs::path folder = db.file.parent_path();
    const std::string dotted =
        (folder / ".." / folder.filename() / "." / db.file.filename()).string();
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    struct Case {
        std::string location;
        std::string target;
    };
    // Every location names a server on this machine. The private server does
    // not listen on IPv6: those give the refusal's text only when it comes
    // before the attach.
    for (const Case& c : {
             Case{db.location, db.file.string()},
             Case{db.location, (links / "symbolic.fbk").string()},
             Case{db.location, (links / "hard.fbk").string()},
             Case{db.location, dotted},
             Case{WithHost("127.0.0.1", db.file), db.file.string()},
             Case{WithHost("[::1]", db.file), db.file.string()},
             Case{"[::1]:" + db.file.string(), (links / "hard.fbk").string()},
             Case{WithHost(host, db.file), db.file.string()},
             Case{WithHost("LocalHost", db.file), (links / "symbolic.fbk").string()},
             Case{db.file.string(), db.file.string()},
             Case{WithHost("localhost", folder / ".." / folder.filename() / db.file.filename()),
                  (links / "hard.fbk").string()},
         }) {
        SCOPED_TRACE(c.location + " -> " + c.target);
        ExpectRefused(BackupCommand(c.location, c.target), db.file, c.target, kOwnFile);
    }
    // Standard output sent to the database's file, which an append leaves whole.
    ExpectRefused(BackupCommand(db.location, "-") + " >>" + ShellQuote(db.file.string()), db.file,
                  "standard output", kOwnFile);
    // The database is still one.
    EXPECT_NE(Contents(db.location).find("CUSTOMER"), std::string::npos);
}

TEST_F(SafeTargetTest, AnotherFileHoldingADatabaseIsRefused) {
    const Database db = MakeDatabase("source.fdb");
    const Database other = MakeDatabase("other.fdb");
    const fs::path copy = scratch.path() / "copy.fbk";
    fs::copy_file(other.file, copy);
    const fs::path link = scratch.path() / "to-copy.fbk";
    fs::create_symlink(copy, link);
    // The server's own database under the name of a backup, a copy of one
    // here, and a link to that copy; a location on another machine as well,
    // since what a file holds needs no server to tell.
    ExpectRefused(BackupCommand(db.location, other.file.string()), other.file, other.file.string(),
                  kADatabase);
    ExpectRefused(BackupCommand(db.location, copy.string()), copy, copy.string(), kADatabase);
    ExpectRefused(BackupCommand("db.example.invalid:/srv/x.fdb", link.string()), copy,
                  link.string(), kADatabase);
    ExpectRefused(BackupCommand(db.location, "-") + " >>" + ShellQuote(copy.string()), copy,
                  "standard output", kADatabase);
    ExpectRefused(BackupCommand(db.location, "-") + " 1<>" + ShellQuote(copy.string()), copy,
                  "standard output", kADatabase);
}

TEST_F(SafeTargetTest, APreviousBackupIsReplacedAsBefore) {
    const Database db = MakeDatabase("kept.fdb");
    const fs::path backup = scratch.path() / "kept.fbk";
    // Its first run makes the file; the second replaces it, by name and on
    // standard output.
    for (const std::string& target : {backup.string(), backup.string(), std::string("-")}) {
        const std::string redirect = target == "-" ? " >" + ShellQuote(backup.string()) : "";
        const Outcome outcome = Shell(BackupCommand(db.location, target) + redirect);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        ASSERT_GT(fs::file_size(backup), 1000u);
    }
    const std::string copy = server.Location(Unique("copy.fdb"));
    fs::remove(server.DataPath(Unique("copy.fdb")));
    const Outcome restored = Shell("CLI restore --database " + ShellQuote(copy) +
                                   " --local-backup " + ShellQuote(backup.string()));
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    ExpectSameDatabase(copy, db.location);
}

}  // namespace
}  // namespace vendrill
