// vendrill-cli run: jobs of several databases against the private servers.
#include "job_test_support.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Adds a restore to the shared fixture, so a test can compare what a backup holds with the
// database it was made of, by the row count of each table.
class JobRunTest : public JobTest {
  protected:
    // Restores a backup kept here into a new database on `to` and gives its
    // tables' row counts.
    std::map<std::string, long> RestoredCounts(const std::string& backup, const TestServer& to,
                                               const std::string& name) {
        const std::string location = to.Location(Unique(name));
        // Clears a file left under this name, so the restore makes the database anew. Where there
        // is none, remove does nothing.
        fs::remove(to.DataPath(Unique(name)));
        const JobOutcome restore =
            Run({"restore", "--database", location, "--local-backup", backup, "--no-progress"},
                EnvironmentWith({"ISC_USER=" + to.user, "ISC_PASSWORD=" + to.password}));
        // EXPECT, not ASSERT: a failed ASSERT returns without a value, which does not compile in a
        // function that returns a map. After a failed restore the counts are still asked for.
        EXPECT_EQ(restore.exitCode, 0) << restore.err;
        return TableRowCounts(location, to.user, to.password);
    }
};

// Runs one job over two servers and follows each result to where it shows: the report, the logs,
// the backup folder, the hook and at last a restore. One refused login must leave the other two
// backups whole.
TEST_F(JobRunTest, ThreeDatabasesOnTwoServersOneWithAWrongPassword) {
    const TestServer second = SecondServer();
    // Without a host for the second server the locations below would be useless, so the test ends
    // here.
    ASSERT_FALSE(second.host.empty());
    const std::string first = server.Location(Unique("first.fdb"));
    const std::string other = second.Location(Unique("second.fdb"));
    const std::string refused = server.Location(Unique("refused.fdb"));
    CreateSampleDatabase(first, server.user, server.password);
    CreateSampleDatabase(other, second.user, second.password);
    // The refused database exists and has rows, so the wrong password is what makes its backup
    // fail, not a missing file.
    CreateRowsDatabase(refused, server.user, server.password, "ROWS_OF_REFUSED", 10);
    const fs::path hookEnv = scratch.path() / "hook.env";
    const fs::path hookReport = scratch.path() / "hook-report.json";
    // The words after the command text of sh -c become its $0 and $1, so the two paths stay out of
    // the command itself. The backslashes serve three readers in turn: C++, TOML and the shell.
    // The hook saves the VENDRILL_ variables and copies the report while it runs. on_failure is a
    // top-level key, so it must stand before the first table.
    WriteJob(
        "on_failure = [\"/bin/sh\", \"-c\", "
        "\"env | grep ^VENDRILL_ > \\\"$0\\\"; cp \\\"$VENDRILL_JOB_REPORT\\\" \\\"$1\\\"\", " +
        Quoted(hookEnv.string()) + ", " + Quoted(hookReport.string()) + "]\n" + JobHead(2) +
        Database("first", first) + Database("second", other, "password_env = \"SECOND_PW\"\n") +
        Database("refused", refused, "password_env = \"WRONG_PW\"\n"));
    // The job file names only the variables that hold the passwords; their values reach the
    // program through its environment.
    const JobOutcome outcome =
        Run({"run", JobFile().string(), "--report", "json"},
            Environment({"SECOND_PW=" + second.password, "WRONG_PW=not-the-password"}));
    // One failed database is enough for status 1, though the other two went well.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;

    auto report = Report(outcome.out);
    // Three databases and one entry for the job as a whole.
    ASSERT_EQ(report.size(), 4u) << outcome.out;
    for (const std::string name : {"first", "second"}) {
        const json& line = report[name];
        EXPECT_EQ(line["status"], "ok") << line;
        EXPECT_TRUE(line["error"].is_null()) << line;
        const fs::path target = line["target"].get<std::string>();
        EXPECT_EQ(target.parent_path(), Backups());
        ASSERT_TRUE(fs::exists(target)) << line;
        EXPECT_EQ(line["bytes"].get<std::uintmax_t>(), fs::file_size(target));
        // The times are compared as texts, which gives their order only while both are written in
        // the same form. Equal times pass.
        EXPECT_LE(line["start"].get<std::string>(), line["end"].get<std::string>());
        const std::string log = ReadAll(line["log"].get<std::string>());
        EXPECT_EQ(fs::path(line["log"].get<std::string>()).parent_path(), Logs());
        EXPECT_NE(log.find("Vendrill: ok"), std::string::npos) << log;
    }
    // A failed backup still has its target in the report, so the test can look at that path and
    // find no file there. Its size is null, not 0.
    const json& failed = report["refused"];
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_NE(failed["error"].get<std::string>().find("password"), std::string::npos) << failed;
    EXPECT_TRUE(failed["bytes"].is_null());
    EXPECT_FALSE(fs::exists(failed["target"].get<std::string>()));
    const std::string failedLog = ReadAll(failed["log"].get<std::string>());
    EXPECT_NE(failedLog.find("Vendrill: failed"), std::string::npos) << failedLog;
    const json& job = report[""];
    EXPECT_EQ(job["exit_status"], 1);
    EXPECT_EQ(job["counts"]["ok"], 2);
    EXPECT_EQ(job["counts"]["failed"], 1);
    // One log for each database, the refused one included.
    EXPECT_EQ(FileNames(Logs()).size(), 3u);
    // Two backups with their checksum files, nothing else.
    std::vector<std::string> made;
    for (const std::string name : {"first", "second"}) {
        const std::string file = fs::path(report[name]["target"].get<std::string>()).filename();
        made.insert(made.end(), {file, file + ".sha256"});
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(FileNames(Backups()), made);

    // The hook had the report and each database's status.
    const std::string environment = ReadAll(hookEnv);
    // The line break in the searched text matters: without it, "=1" would also match a status such
    // as 130. Databases are numbered from 1 in the job file's order, so the refused one is 3.
    EXPECT_NE(environment.find("VENDRILL_JOB_EXIT_STATUS=1\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("VENDRILL_DATABASE_3_NAME=refused\n"), std::string::npos);
    EXPECT_NE(environment.find("VENDRILL_DATABASE_3_STATUS=failed\n"), std::string::npos);
    EXPECT_NE(environment.find("VENDRILL_DATABASE_2_STATUS=ok\n"), std::string::npos);
    // The copy equals standard output to the byte, so the hook had the whole report and not just a
    // part of it.
    EXPECT_EQ(ReadAll(hookReport), outcome.out);

    // The good backups restore to the databases they were made of.
    EXPECT_EQ(RestoredCounts(report["first"]["target"], server, "first-restored.fdb"),
              TableRowCounts(first, server.user, server.password));
    EXPECT_EQ(RestoredCounts(report["second"]["target"], second, "second-restored.fdb"),
              TableRowCounts(other, second.user, second.password));
}

// Puts backups of known ages beside files that only look like them, then runs the job twice: with
// a wrong password, and with the right one. Only the second run may remove anything.
TEST_F(JobRunTest, RotationRemovesExactlyTheFilesItsRulesName) {
    const std::string location = server.Location(Unique("rotated.fdb"));
    CreateRowsDatabase(location, server.user, server.password, "ROTATED", 20);
    // Older backups of the job, made 1 to 5 days ago; another database's
    // backups by the same template; files of other names.
    const auto now = std::chrono::system_clock::now();
    // The oldest comes last: ours[0] is 1 day old, ours[3] 4 days and ours[4] 5 days. The files
    // themselves are written just now, so only their names carry the age.
    std::vector<std::string> ours;
    for (int day = 1; day <= 5; ++day) {
        const std::time_t when =
            std::chrono::system_clock::to_time_t(now - std::chrono::hours(24 * day));
        std::tm tm{};
        gmtime_r(&when, &tm);
        char name[80];
        std::strftime(name, sizeof name, "sales-%Y-%m-%d-%H-%M-%S.fbk", &tm);
        ours.push_back(name);
    }
    // A kept backup's checksum file stays with it; a removed one's goes too.
    const std::vector<std::string> others = {"stock" + ours[4].substr(5), "sales.fbk",
                                             ours[0] + ".sha256", "notes.txt",
                                             "sales-eu" + ours[4].substr(5)};
    // Kept out of the others, which must all survive: this checksum file has to go together with
    // its backup, ours[3].
    std::ofstream(Backups() / (ours[3] + ".sha256")) << "its checksum";
    for (const auto& name : ours) std::ofstream(Backups() / name) << "old";
    for (const auto& name : others) std::ofstream(Backups() / name) << "other";
    const std::vector<std::string> before = FileNames(Backups());

    // The newest 3 (the new one among them), or younger than 3 days and a half.
    const std::string rules = "keep_last = 3\nkeep_days = 4\n";
    // The success hook, given the report file; it runs only after a job that succeeded.
    const fs::path hooked = scratch.path() / "success";
    // cp copies the report to hooked, so no file there means that the hook did not run. It can
    // copy only a report that is already written, so the order of the two is checked as well.
    const std::string onSuccess = "on_success = [\"/bin/cp\", \"-p\", \"--\", " +
                                  Quoted((scratch.path() / "r.json").string()) + ", " +
                                  Quoted(hooked.string()) + "]\n";
    // A failed run removes none.
    WriteJob(onSuccess + JobHead(1) +
             Database("sales", location, rules + "password_env = \"WRONG\"\n"));
    const JobOutcome failed = Run({"run", JobFile().string()}, Environment({"WRONG=wrong"}));
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    // ours[3] and ours[4] are past both rules even without a new backup, yet they stay, and the
    // failed run leaves no file of its own.
    EXPECT_EQ(FileNames(Backups()), before);
    EXPECT_FALSE(fs::exists(hooked));

    WriteJob(onSuccess + JobHead(1) + Database("sales", location, rules));
    // The report goes to a file here, which leaves standard output to the table for people.
    const JobOutcome outcome = RunJob({"--report-file", (scratch.path() / "r.json").string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadAll(hooked), ReadAll(scratch.path() / "r.json"));
    auto report = Report(ReadAll(scratch.path() / "r.json"));
    const std::string newBackup = fs::path(report["sales"]["target"].get<std::string>()).filename();
    // Days 1 to 3 are younger than 4 days; 4 and 5 are neither young nor
    // among the newest 3.
    std::vector<std::string> expected = {ours[0], ours[1], ours[2], newBackup,
                                         newBackup + ".sha256"};
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    // One rule is enough to keep a backup. The newest 3 are the new one, ours[0] and ours[1].
    // ours[2] is only the fourth, but at 3 days it is under the limit of 4 and stays.
    EXPECT_EQ(FileNames(Backups()), expected);
    // Removed files are told newest first, a checksum file right after its backup. ours[4] had
    // none, so it adds a single path.
    EXPECT_EQ(report["sales"]["removed"],
              json({(Backups() / ours[3]).string(), (Backups() / (ours[3] + ".sha256")).string(),
                    (Backups() / ours[4]).string()}));
    // The human table went to standard output.
    EXPECT_NE(outcome.out.find("sales"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("exit status 0"), std::string::npos) << outcome.out;
}

// Three databases under the same verify rule: a proof that passes, one that cannot, and one of a
// backup on the server. Older backups may go only once the new one is proven.
TEST_F(JobRunTest, AFailedProofKeepsEveryOlderBackupAndEndsWithStatus3) {
    const std::string proven = server.Location(Unique("proven.fdb"));
    const std::string unproven = server.Location(Unique("unproven.fdb"));
    CreateSampleDatabase(proven, server.user, server.password);
    CreateSampleDatabase(unproven, server.user, server.password);
    // The dates in the names put both files far behind the new backups, so keep_last = 1 would
    // remove either of them.
    for (const char* old : {"proven-2020-01-01-00-00-00.fbk", "unproven-2020-01-01-00-00-00.fbk"})
        std::ofstream(Backups() / old) << "older";
    // A backup on the server is proven from there; it has no rotation.
    const std::string onServer = server.DataPath(Unique("{name}-{date}-{time}.fbk")).string();
    // The test restore of one goes to a folder the server cannot create
    // its scratch database in: the backup is made, its proof fails.
    WriteJob(
        JobHead(2) + "verify = true\nkeep_last = 1\n" + Database("proven", proven) +
        Database("unproven", unproven,
                 "verify_into = " + Quoted((scratch.path() / "no-such-folder").string()) + "\n") +
        Database("onserver", proven, "backup_file = " + Quoted(onServer) + "\nkeep_last = 0\n"));
    const JobOutcome outcome = RunJob({"--report", "json"});
    // Status 3 tells a backup that was made but not proven from a backup that failed, which gives
    // 1.
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    auto report = Report(outcome.out);
    EXPECT_EQ(report["proven"]["status"], "ok");
    EXPECT_EQ(report["proven"]["proof"], "passed");
    // The proof reports how many tables it found, which must be the number in the source database.
    EXPECT_EQ(report["proven"]["tables"],
              TableRowCounts(proven, server.user, server.password).size());
    EXPECT_EQ(report["unproven"]["status"], "proof failed");
    EXPECT_EQ(report["unproven"]["proof"], "failed");
    EXPECT_NE(report["unproven"]["error"].get<std::string>().find("test restore"),
              std::string::npos)
        << report["unproven"];
    EXPECT_EQ(report["onserver"]["status"], "ok");
    EXPECT_EQ(report["onserver"]["proof"], "passed");
    EXPECT_FALSE(report["onserver"]["kept_here"]);
    // The server's data folder can be reached from the test, so a backup on the server can be
    // looked at like a local file.
    EXPECT_TRUE(fs::exists(report["onserver"]["target"].get<std::string>()));
    EXPECT_GT(report["onserver"]["bytes"].get<std::uintmax_t>(), 0u);
    EXPECT_EQ(report[""]["status"], "proof failed");
    // The proven one's older backup went; the unproven one's stays, beside its new backup.
    const auto names = FileNames(Backups());
    // keep_last = 1 holds for both databases. The failed proof alone is why the second file is
    // still there.
    EXPECT_EQ(std::count(names.begin(), names.end(), "proven-2020-01-01-00-00-00.fbk"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "unproven-2020-01-01-00-00-00.fbk"), 1);
    EXPECT_TRUE(fs::exists(report["unproven"]["target"].get<std::string>()));
    EXPECT_TRUE(fs::exists(report["proven"]["target"].get<std::string>()));
}

// Errors of [defaults] and of a database are told together, and nothing of the job is begun. The
// database is never created, as the run must not get that far.
TEST_F(JobRunTest, AJobFileWithErrorsRunsNothingAndNamesEachErrorsPlace) {
    const std::string location = server.Location(Unique("never.fdb"));
    WriteJob(JobHead(1) + "keep_days = \"a week\"\n" + Database("never", location, "zip = 1\n") +
             "colour = \"blue\"\n");
    const JobOutcome outcome = RunJob();
    EXPECT_EQ(outcome.exitCode, 2);
    const std::string file = JobFile().string();
    EXPECT_NE(outcome.err.find(file + ":9:13: keep_days needs"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(file + ":14:7: zip needs true or false"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(file + ":15:1: unknown key colour"), std::string::npos)
        << outcome.err;
    // The errors end the run before a backup, a log or a line of the report is written.
    EXPECT_TRUE(FileNames(Backups()).empty());
    EXPECT_TRUE(FileNames(Logs()).empty());
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
}

// The job file itself is well formed, so each status 2 comes from the arguments or from the path
// they name.
TEST_F(JobRunTest, AWrongCommandLineOrAFileThatIsNoJobEndsWithStatus2) {
    WriteJob(JobHead(1) + Database("x", server.Location(Unique("x.fdb"))));
    const std::string job = JobFile().string();
    struct Case {
        std::vector<std::string> arguments;
        const char* words;
    };
    // /dev/zero never ends when read, so the kind of file must be looked at before its content.
    // The last two cases give a report path that cannot be written: one in a folder that does not
    // exist, and one that is itself a folder.
    const Case cases[] = {
        {{"run"}, "run needs a job file"},
        {{"run", job, job}, "is a second"},
        {{"run", job, "--report", "xml"}, "--report takes json"},
        {{"run", job, "--report-file"}, "needs a value"},
        {{"run", job, "--verbose"}, "unknown option for run"},
        {{"run", scratch.path().string()}, "not a regular file"},
        {{"run", "/dev/zero"}, "not a regular file"},
        {{"run", (scratch.path() / "none.toml").string()}, "no such file"},
        {{"run", job, "--report-file", (scratch.path() / "no folder" / "r.json").string()},
         "Cannot write the report to"},
        {{"run", job, "--report-file", scratch.path().string()}, "Cannot write the report to"},
    };
    for (const Case& c : cases) {
        const JobOutcome outcome = Run(c.arguments, Environment());
        EXPECT_EQ(outcome.exitCode, 2) << c.words;
        EXPECT_NE(outcome.err.find(c.words), std::string::npos) << outcome.err;
    }
    // The report's path is tried before the databases start, so even the cases with a good job
    // file leave no backup and no log.
    EXPECT_TRUE(FileNames(Backups()).empty());
    EXPECT_TRUE(FileNames(Logs()).empty());
    // A missing folder for the report is an error; it is not created on the way.
    EXPECT_FALSE(fs::exists(scratch.path() / "no folder"));
}

// Others may read the job file but not write to it, while the password file may not even be read
// by them. Each case breaks one of these rules for the group or for everyone else, and leaves the
// other file at 0600.
TEST_F(JobRunTest, FilesOthersMayChangeOrReadAreRefused) {
    const std::string location = server.Location(Unique("guarded.fdb"));
    const fs::path passwordFile = scratch.path() / "pw";
    // The line break at the end is not taken as part of the password: the last run of this test
    // logs in with this file.
    std::ofstream(passwordFile) << server.password << "\n";
    struct Case {
        mode_t jobMode;
        mode_t passwordMode;
        const char* words;
    };
    const Case cases[] = {
        {0620, 0600, "The job file"},
        {0602, 0600, "The job file"},
        {0600, 0640, "The password file"},
        {0600, 0604, "The password file"},
    };
    for (const Case& c : cases) {
        WriteJob(JobHead(1) + Database("guarded", location,
                                       "password_file = " + Quoted(passwordFile.string()) + "\n"),
                 c.jobMode);
        fs::permissions(passwordFile, static_cast<fs::perms>(c.passwordMode));
        const JobOutcome outcome = RunJob();
        // The modes are printed as decimal numbers, so 0620 shows as 400.
        EXPECT_EQ(outcome.exitCode, 2) << c.jobMode << " " << c.passwordMode << outcome.err;
        EXPECT_NE(outcome.err.find(c.words), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("too open"), std::string::npos) << outcome.err;
        // The modes are checked before the databases start, so a refused run leaves no log.
        EXPECT_TRUE(FileNames(Logs()).empty());
    }
    // Closed to others, the same job runs.
    CreateRowsDatabase(location, server.user, server.password, "GUARDED", 5);
    fs::permissions(passwordFile, static_cast<fs::perms>(0600));
    // 0644 lets everyone read the job file. That is accepted, as the file holds the password
    // file's path and not the password.
    fs::permissions(JobFile(), static_cast<fs::perms>(0644));
    const JobOutcome outcome = RunJob();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// A dry run still has to find what would go wrong: it attaches to learn the server's version and
// checks that the password's variable is set.
TEST_F(JobRunTest, ADryRunAttachesAndTellsWhatWouldRunWithoutBackingUp) {
    const std::string location = server.Location(Unique("dry.fdb"));
    CreateRowsDatabase(location, server.user, server.password, "DRY", 5);
    // Both entries use the same database. The variable that is not set gives status 1 on every
    // server version; zip adds a second reason below Firebird 4.
    WriteJob(JobHead(2) + Database("dry", location, "zip = true\n") +
             Database("unset", location, "password_env = \"NOT_SET_ANYWHERE\"\n"));
    const JobOutcome outcome = RunJob({"--dry-run"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
    // The expected words depend on the server the test runs against, so its version is asked for
    // and not written down here.
    const int major = ServerMajorVersion(server.host, server.user, server.password);
    EXPECT_NE(outcome.out.find("Firebird " + std::to_string(major) + "."), std::string::npos)
        << outcome.out;
    // Zip needs Firebird 4.
    if (major < 4) {
        EXPECT_NE(outcome.out.find("zip"), std::string::npos) << outcome.out;
    }
    EXPECT_NE(outcome.out.find("NOT_SET_ANYWHERE, which is not set"), std::string::npos)
        << outcome.out;
    // Telling is all a dry run does: it leaves neither a backup nor a log.
    EXPECT_TRUE(FileNames(Backups()).empty());
    EXPECT_TRUE(FileNames(Logs()).empty());
}

}  // namespace
}  // namespace vendrill::test
