// Backups proven by a test restore on the real private servers: the proof
// that passes counts what the database holds, the ones that must fail do,
// and no scratch database is ever left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "database_tools.h"
#include "engine/service/backup_proof.h"
#include "engine/service/scratch_database.h"
#include "recording_view.h"
#include "test_server.h"

namespace vendrill {
namespace {

// Each test makes databases and backups in the private server's data folder, runs ProveBackup or
// RunValidation on them, whole or damaged, and then checks the result, the recorded lines and what
// is left in the folder. Database and Backup prepare the input, Request turns it into a proof
// request that also records the stages, and ScratchFiles lists what a proof left behind. File
// names begin with the running test's name, which keeps one test's files apart from another's. The
// view gathers lines from one run to the next, so a test that loops over several proofs empties it
// before each.
constexpr long kManyRows = 25003;

class BackupProofServerTest : public testing::Test {
  protected:
    // There is no cleanup after a test: its files stay in the folder until the same test starts
    // again. They have to go before anything is made, because the server refuses to create a
    // database where a file already exists.
    BackupProofServerTest() : server(test::RequireTestServer()) {
        // What an earlier run of this test left.
        const std::string stem = Unique("");
        for (const auto& entry : std::filesystem::directory_iterator(server.dataDir))
            if (entry.path().filename().string().starts_with(stem))
                std::filesystem::remove(entry.path());
    }

    // The dash closes the test's name, so a test whose name merely begins like another's does not
    // match the other's files. There must be a running test, as there is in the fixture's
    // constructor and in test bodies; in suite-wide setup current_test_info is null.
    std::string Unique(const std::string& name) const {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->name()) + "-" + name;
    }
    // The sample tables and one of more rows than a verbose interval.
    std::string Database(const std::string& name) {
        const std::string location = server.Location(Unique(name));
        test::CreateSampleDatabase(location, server.user, server.password);
        // The loop inserts ids 0 to 25002. With a progress line every 10000 records the last
        // stretch is 5003 rows, so the real total never coincides with a progress count. The
        // terminator is changed around the block because its body contains semicolons.
        test::RunIsql(location, server.user, server.password,
                      "create table many (id integer, note varchar(20)); commit;\n"
                      "set term ^;\nexecute block as declare i integer = 0; begin\n"
                      "  while (i < " +
                          std::to_string(kManyRows) +
                          ") do begin insert into many values (:i, 'row ' || :i); "
                          "i = i + 1; end end^\nset term ;^\ncommit;\n");
        return location;
    }
    // A backup on the server, with what its lines said it wrote.
    std::string Backup(const std::string& location, TBackupRecordTally* tally = nullptr) {
        // The server writes this file, but the tests also open it directly, so the path has to
        // mean the same file to both.
        const std::string file = server.DataPath(Unique("backup.fbk")).string();
        std::filesystem::remove(file);
        TpFIBBackupService backup("", "");
        ForwardOutputTo(backup, view);
        // The tally is hooked on before the run, since the lines it reads arrive while the backup
        // is running.
        if (tally) TallyOutputLines(backup, *tally);
        backup.ParallelWorkers = kDefaultParallelWorkers;
        RunBackup(backup, view, location, file, server.user, server.password, false, false);
        return file;
    }
    // The scratch folder is left unset, which puts the scratch database beside the proven one,
    // where ScratchFiles looks. The stage callback holds this fixture, so the request must not
    // outlive the test.
    TBackupProofRequest Request(const std::string& location, const std::string& file) {
        TBackupProofRequest request;
        request.databaseLocation = location;
        request.backupFileText = file;
        request.userName = server.user;
        request.password = server.password;
        request.parallelWorkers = kDefaultParallelWorkers;
        request.onStage = [this](TProofStage stage, std::optional<int> percent) {
            // A call with a percentage is progress inside a stage and is dropped; a repeated call
            // for the current stage is merged below. TestRestore, TestRestore at 40, Validation is
            // therefore kept as TestRestore, Validation.
            if (percent) return;
            if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        };
        return request;
    }
    // The files of the server's data folder a proof of this test may have made.
    std::vector<std::string> ScratchFiles() const {
        std::vector<std::string> found;
        const std::string stem = Unique("");
        for (const auto& entry : std::filesystem::directory_iterator(server.dataDir)) {
            const std::string name = entry.path().filename().string();
            // A scratch database for source.fdb is named source.proof-, something new, then .fdb,
            // so the second condition leaves out the test's own databases and backups, which share
            // the stem.
            if (name.starts_with(stem) && name.find(".proof-") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }
    // Every byte of a backup kept here, fed to the restore as it asks.
    static TBackupDataSource StreamOf(std::shared_ptr<std::string> bytes) {
        // The position is shared, as the bytes are, so a copy of the returned source goes on where
        // the other stopped, and both outlive this call. A source can be read through once; each
        // proof needs a new one.
        auto offset = std::make_shared<std::size_t>(0);
        return [bytes, offset](char* buffer, std::size_t size) {
            // The offset never passes the end, so the subtraction cannot wrap around. Ten bytes
            // asked for eight at a time come as 8, 2 and then 0, and the 0 tells the reader that
            // the data is over.
            const std::size_t n = std::min(size, bytes->size() - *offset);
            std::memcpy(buffer, bytes->data() + *offset, n);
            *offset += n;
            return n;
        };
    }
    bool LogHas(const std::string& text) const {
        return std::any_of(view.lines.begin(), view.lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // Declared first, so it is bound before the constructor's body lists the server's folder.
    const test::TestServer& server;
    test::RecordingView view;
    std::vector<TProofStage> stages;
};

TEST_F(BackupProofServerTest, APassingProofCountsWhatTheDatabaseHolds) {
    const std::string source = Database("source.fdb");
    // Counted by a query on the source itself, independently of the backup's output, so the
    // proof's numbers are checked against something it did not produce.
    const std::map<std::string, long> held =
        test::TableRowCounts(source, server.user, server.password);
    TBackupRecordTally written;
    const std::string file = Backup(source, &written);
    // The start value is 0L because accumulate adds up in the type of its start value; a plain 0
    // would sum in int.
    const long all = std::accumulate(held.begin(), held.end(), 0L, [](long sum, const auto& table) {
        return sum + table.second;
    });

    struct Case {
        const char* what;
        bool local;
    } cases[] = {{"a backup on the server, with its lines", false},
                 {"a backup kept here, streamed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the checks on the last line and on the stages would also see the previous
        // case.
        view = {};
        stages.clear();
        TBackupProofRequest request = Request(source, file);
        if (c.local) {
            // A backup is given either as a file on the server or as a stream, so the file's name
            // is cleared when the stream is set.
            request.backupFileText.clear();
            request.localBackup = StreamOf(std::make_shared<std::string>(test::ReadAll(file)));
        } else {
            // Only a pointer is handed over, so the tally has to stay alive until ProveBackup
            // returns. The streamed case passes none, which leaves the proof with no counts from
            // the backup.
            request.backupRecords = &written;
        }
        const TBackupProofSummary summary = ProveBackup(request, view);
        EXPECT_TRUE(summary.Passed());
        EXPECT_EQ(summary.records, all);
        ASSERT_EQ(summary.tables.size(), held.size());
        for (const TTableProof& table : summary.tables) {
            SCOPED_TRACE(table.table);
            // A table the source does not have makes at() throw and fails the test. Together with
            // the equal sizes checked above, this ties the summary's tables to the source's.
            const long count = held.at(table.table);
            // What the summary took each table's records from, it saw.
            if (table.backupRecords) {
                EXPECT_EQ(*table.backupRecords, count);
            }
            if (table.restoredRecords) {
                EXPECT_EQ(*table.restoredRecords, count);
            }
            if (table.countedRecords) {
                EXPECT_EQ(*table.countedRecords, count);
            }
            // A count from the backup alone proves nothing about the restore, so each table needs
            // a number from the restore's output or from the restored database.
            EXPECT_TRUE(table.restoredRecords || table.countedRecords);
            const bool listed = std::count(summary.tablesWithoutBackupCount.begin(),
                                           summary.tablesWithoutBackupCount.end(), table.table);
            // The list and the empty counts must agree in both directions: a table is listed
            // exactly when the backup gave no total for it, and then it must have been counted in
            // the restored database.
            EXPECT_EQ(listed, !table.backupRecords);
            if (!table.backupRecords) {
                EXPECT_TRUE(table.countedRecords);
            }
        }
        if (c.local) {
            EXPECT_EQ(summary.tablesWithoutBackupCount.size(), held.size());
        }
        EXPECT_EQ(view.lines.back(), summary.SummaryLine());
        EXPECT_TRUE(view.lines.back().starts_with(
            "Proved by a test restore: " + std::to_string(held.size()) + " tables"))
            << view.lines.back();
        // The list also proves the order: validation needs the restored database, and the removal
        // has to come last.
        EXPECT_EQ(stages,
                  (std::vector<TProofStage>{TProofStage::TestRestore, TProofStage::Validation,
                                            TProofStage::Removal}));
        EXPECT_TRUE(summary.scratchRemoved);
        EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    }
    // The proof never clears the log of the run before it.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ClearLog"), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(BackupProofServerTest, ABackupThatCannotBeRestoredFailsItsProof) {
    const std::string source = Database("source.fdb");
    const std::string file = Backup(source);
    const std::string whole = test::ReadAll(file);
    // An index the restore cannot activate: its expression calls a function
    // changed after the index was built, so its keys are no longer unique.
    const std::string offline = server.Location(Unique("offline.fdb"));
    // While f returns x, rows 1 and 2 have the keys 1 and 2. After the change f returns 0 for
    // both, so a restore that builds the unique index anew meets the key 0 twice. The script goes
    // through printf '%s' so that nothing in it is taken as a format, and -bail stops at the first
    // error.
    test::RunCommand(
        "printf '%s' " +
        test::ShellQuote("create database '" + offline + "' user '" + server.user + "' password '" +
                         server.password +
                         "';\nset term ^;\ncreate function f(x integer) returns integer as "
                         "begin return x; end^\nset term ;^\n"
                         "create table t (id integer); commit;\n"
                         "create unique index t_f on t computed by (f(id)); commit;\n"
                         "insert into t values (1); insert into t values (2); commit;\n"
                         "set term ^;\nalter function f(x integer) returns integer as begin "
                         "return 0; end^\nset term ;^\ncommit;\n") +
        " | isql-fb -q -bail");
    const std::string offlineFile = server.DataPath(Unique("offline.fbk")).string();
    {
        // This backup succeeds: it stores the index's definition and the rows, not the keys, so
        // the trouble shows only on restoring.
        TpFIBBackupService backup("", "");
        ForwardOutputTo(backup, view);
        RunBackup(backup, view, offline, offlineFile, server.user, server.password, false, false);
    }
    // A few bytes changed in the middle of a backup on the server.
    const std::string damagedFile = server.DataPath(Unique("damaged.fbk")).string();
    {
        std::string damaged = whole;
        // The length is given as a number because the bytes include a zero, where a string copy
        // would stop after two. The file keeps its size; only its content changes.
        std::memcpy(damaged.data() + damaged.size() / 2, "\x13\x37\x00\xff\x42\x42\x42\x42", 8);
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before a proof reads it.
        std::ofstream(damagedFile, std::ios::binary) << damaged;
    }

    // A non-null local selects the streamed form, and file is then empty. Every text in said has
    // to appear in the failure's message.
    struct Case {
        const char* what;
        std::string database;
        std::string file;
        std::shared_ptr<std::string> local;
        std::vector<std::string> said;
    } cases[] = {
        {"an index that cannot be activated",
         offline,
         offlineFile,
         nullptr,
         {"left the database offline", "T_F"}},
        {"bytes changed in the middle", source, damagedFile, nullptr, {"The backup failed"}},
        {"a backup kept here cut short",
         source,
         "",
         std::make_shared<std::string>(whole.substr(0, whole.size() / 2)),
         {"the test restore failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        TBackupProofRequest request = Request(c.database, c.file);
        if (c.local) {
            request.backupFileText.clear();
            request.localBackup = StreamOf(c.local);
        }
        std::string message;
        try {
            ProveBackup(request, view);
            // Reached only when ProveBackup returns normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "the proof passed";
        } catch (const EBackupProofFailed& e) {
            message = e.Message();
            EXPECT_FALSE(e.Summary().Passed());
            EXPECT_FALSE(e.Summary().problems.empty());
            // The summary travels inside the exception, so even a failed proof can report that its
            // scratch database is gone.
            EXPECT_TRUE(e.Summary().scratchRemoved);
        }
        for (const std::string& text : c.said)
            EXPECT_NE(message.find(text), std::string::npos) << message;
        EXPECT_TRUE(view.lines.back().starts_with("Proof by a test restore FAILED: "))
            << view.lines.back();
        EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
        if (!c.file.empty()) {
            EXPECT_TRUE(std::filesystem::exists(c.file));
        }
    }
}

TEST_F(BackupProofServerTest, AScratchNameThatIsTakenIsLeftAlone) {
    const std::string source = Database("source.fdb");
    const std::string file = Backup(source);
    const std::string takenPath = server.DataPath(Unique("taken.fdb")).string();
    const std::string taken = server.Location(Unique("taken.fdb"));
    test::CreateRowsDatabase(taken, server.user, server.password, "KEEP", 10);
    const std::string metadata = test::ExtractedMetadata(taken, server.user, server.password);
    // The inode tells whether the name still leads to the same file, which equal content would not
    // show. If stat fails the zeroed status yields 0, so a file that has disappeared differs from
    // the number taken before.
    const auto inode = [&] {
        struct stat status {};
        stat(takenPath.c_str(), &status);
        return status.st_ino;
    };
    const auto inodeBefore = inode();
    TBackupProofRequest request = Request(source, file);
    int tries = 0;
    // The first try offers the occupied path, the second a free one. The folder arrives with its
    // separator at the end, so the name is simply appended. The free name contains .proof-, so
    // ScratchFiles would find it if it were left behind.
    request.scratchPathInFolder = [&](const std::string& folder) {
        return ++tries == 1 ? takenPath : folder + Unique("free.proof-1.fdb");
    };
    const TBackupProofSummary summary = ProveBackup(request, view);
    EXPECT_TRUE(summary.Passed());
    // Exactly one retry: the occupied name is given up after one refusal, and the next name is
    // used at once.
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(LogHas(takenPath + " exists already")) << view.lines.back();
    // The server's refusal attaches to it to see it is there, which its
    // pages may note; it is neither replaced nor changed in what it holds.
    EXPECT_EQ(inode(), inodeBefore);
    EXPECT_EQ(test::TableRowCounts(taken, server.user, server.password).at("KEEP"), 10);
    EXPECT_EQ(test::ExtractedMetadata(taken, server.user, server.password), metadata);
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
}

TEST_F(BackupProofServerTest, AFolderTheServerCannotUseGetsItsErrorAndLeavesNothing) {
    const std::string source = Database("source.fdb");
    const std::string file = Backup(source);
    // Nothing creates this folder, so the server's attempt to make a file in it must fail.
    const std::filesystem::path folder = server.dataDir / Unique("no-such-folder");
    TBackupProofRequest request = Request(source, file);
    request.scratchFolder = folder.string();
    try {
        ProveBackup(request, view);
        ADD_FAILURE() << "the proof passed";
    } catch (const EBackupProofFailed& e) {
        EXPECT_NE(e.Message().find("Error while trying to create file"), std::string::npos)
            << e.Message();
        // True although nothing was made: the flag says that no scratch database remains, not that
        // one was deleted.
        EXPECT_TRUE(e.Summary().scratchRemoved);
    }
    EXPECT_TRUE(LogHas(" was not made"));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
}

// The first data page of a user table, in a database's file.
std::size_t UserDataPage(const std::string& bytes) {
    // The bytes have to start with a database's header page, which holds the page size at offset
    // 16. The values are copied out with memcpy because the buffer gives no promise of alignment.
    std::uint16_t pageSize = 0;
    std::memcpy(&pageSize, bytes.data() + 16, sizeof pageSize);
    // Only whole pages are looked at: with pages of 8192 bytes, a buffer of 20000 bytes gives
    // pages 0 and 1, and the remaining 3616 bytes are skipped.
    for (std::size_t page = 0; (page + 1) * pageSize <= bytes.size(); ++page) {
        const char* at = bytes.data() + page * pageSize;
        std::uint16_t relation = 0;
        std::memcpy(&relation, at + 20, sizeof relation);
        // Type 5 is a data page, and relation ids below 128 belong to the system tables.
        if (at[0] == 5 && relation >= 128) return page * pageSize;
    }
    // Offset 0 can stand for "none found" because page 0 is the header page and never holds rows.
    return 0;
}

TEST_F(BackupProofServerTest, TheValidationTellsTheErrorsItFinds) {
    const std::string name = Unique("validated.fdb");
    test::CreateRowsDatabase(server.Location(name), server.user, server.password, "T", 2000);
    // The undamaged file has to pass first; otherwise an error in the copy could not be put down
    // to the changed length.
    TValidateService clean("", "");
    EXPECT_NO_THROW(
        RunValidation(clean, view, server.Location(name), server.user, server.password));

    // A record's length on its data page made longer than the record.
    const std::string damagedName = Unique("damaged.fdb");
    std::string bytes = test::ReadAll(server.DataPath(name));
    const std::size_t page = UserDataPage(bytes);
    ASSERT_GT(page, 0u);
    std::uint16_t length = 0;
    // The page's header takes 24 bytes, then come entries of 4 bytes, each an offset and a length
    // of 2 bytes. Skipping two entries and one offset gives 24 + 8 + 2 = 34, the length of the
    // third entry.
    std::memcpy(&length, bytes.data() + page + 24 + 4 * 2 + 2, sizeof length);
    length = static_cast<std::uint16_t>(length + 7);
    std::memcpy(bytes.data() + page + 24 + 4 * 2 + 2, &length, sizeof length);
    // The changed bytes go to a file of their own, so the database that passed stays as it was.
    std::ofstream(server.DataPath(damagedName), std::ios::binary) << bytes;
    TValidateService damaged("", "");
    try {
        RunValidation(damaged, view, server.Location(damagedName), server.user, server.password);
        ADD_FAILURE() << "the validation found nothing";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find("validation errors"), std::string::npos) << e.Message();
    }
}

}  // namespace
}  // namespace vendrill
