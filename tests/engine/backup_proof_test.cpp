// The parts of a proof by a test restore that need no server: the totals
// read from a run's verbose output, the comparison of the counts and the
// summary line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/service/backup_proof.h"
#include "engine/service/backup_proof_compare.h"
#include "engine/service/scratch_database.h"

namespace vendrill {
namespace {

// Feeds lines as gbak writes them to TBackupRecordTally, compares the resulting tallies with
// CompareCounts, and checks the summary's wording, the scratch names and the refusal of unusable
// requests, all in memory. The tally has to tell a table's total from a mere progress count, and
// the comparison builds on that: a table without a total must be counted in the restored database.
// TallyOf sets the interval before it adds any line, because the interval decides how a count is
// read; with 0 the cases expect steps of 10000.
TBackupRecordTally TallyOf(const std::vector<std::string>& lines, std::int64_t interval = 0) {
    TBackupRecordTally tally;
    tally.SetVerboseInterval(interval);
    for (const std::string& line : lines) tally.AddLine(line);
    return tally;
}

// What the servers write for a table, and the total that may be read from it.
TEST(BackupRecordTallyTest, OnlyARecognizableTotalCounts) {
    // An empty total means that the lines prove none. Counts of 10000, 20000 and 20003 end off the
    // step, so 20003 is the total; 10000, 20000, 20000 repeats its last count, which makes it one
    // too. After 10000, 20000, 30000 the last may be just another progress line, so nothing is
    // concluded.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::int64_t interval;
        std::optional<std::int64_t> total;
    } cases[] = {
        {"below the interval",
         {"gbak:    writing data for table T", "gbak:5000 records written"},
         0,
         5000},
        {"multiples, then the total (Firebird 3)",
         {"gbak:    writing data for table T", "gbak:10000 records written",
          "gbak:20000 records written", "gbak:20003 records written"},
         0,
         20003},
        {"a total on a multiple comes twice",
         {"gbak:    writing data for table T", "gbak:10000 records written",
          "gbak:20000 records written", "gbak:20000 records written"},
         0,
         20000},
        {"multiples without the total (Firebird 5)",
         {"gbak:    writing data for table T", "gbak:10000 records written",
          "gbak:20000 records written", "gbak:30000 records written"},
         0,
         std::nullopt},
        {"one multiple alone",
         {"gbak:    writing data for table T", "gbak:10000 records written"},
         0,
         std::nullopt},
        {"the run's own interval",
         {"gbak:    writing data for table T", "gbak:500 records written",
          "gbak:1000 records written", "gbak:1200 records written"},
         500,
         1200},
        {"one line of the run's own interval",
         {"gbak:    writing data for table T", "gbak:500 records written"},
         500,
         std::nullopt},
        {"counts out of step are no total",
         {"gbak:    writing data for table T", "gbak:10000 records written",
          "gbak:25000 records written", "gbak:26000 records written"},
         0,
         std::nullopt},
        {"a restore's lines",
         {"gbak:restoring data for table T ", "gbak:   10000 records restored ",
          "gbak:   12345 records restored "},
         0,
         12345},
        {"statistics columns",
         {"gbak:    0.034  0.000      9      0 writing data for table T",
          "gbak:    0.051  0.017     12      0 51 records written"},
         0,
         51},
        {"no count at all", {"gbak:    writing data for table T"}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TBackupRecordTally tally = TallyOf(c.lines, c.interval);
        // The name must come out as plain T from each form of the line, also with the blank that a
        // restore writes after it and with statistics columns in front.
        ASSERT_EQ(tally.Tables(), std::vector<std::string>{"T"});
        // The step matters as much as the count: at an interval of 500, 1200 after 1000 is a total
        // but a lone 500 is not. In 10000, 25000, 26000 the step to 20000 is absent, so even the
        // odd last count is not believed.
        EXPECT_EQ(tally.Records("T"), c.total);
    }
}

TEST(BackupRecordTallyTest, EachTableKeepsItsOwnLines) {
    const TBackupRecordTally tally =
        TallyOf({"gbak:    writing data for table A", "gbak:10000 records written",
                 "gbak:20000 records written", "gbak:    writing data for table B",
                 "gbak:7 records written", "gbak:writing triggers", "gbak:3 records written",
                 "gbak:    writing data for table C"});
    EXPECT_EQ(tally.Tables(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(tally.Records("A"), std::nullopt);
    // The last count seen stays available although it is no total: 20000 is a multiple of the
    // step, so A may hold more records than that.
    EXPECT_EQ(tally.LastCount("A"), 20000);
    // A count after a line of another kind belongs to no table.
    EXPECT_EQ(tally.Records("B"), 7);
    // A table with no count line has an unknown number of records, which is not the same as 0.
    EXPECT_EQ(tally.Records("C"), std::nullopt);
}

TEST(BackupProofCompareTest, CountsThatDifferAreProblemsAndMissingOnesAreCounted) {
    const TBackupRecordTally backup =
        TallyOf({"gbak:    writing data for table SAME", "gbak:12 records written",
                 "gbak:    writing data for table LOST", "gbak:40 records written",
                 "gbak:    writing data for table BIG", "gbak:10000 records written",
                 "gbak:20000 records written"});
    const TBackupRecordTally restored =
        TallyOf({"gbak:restoring data for table SAME ", "gbak:   12 records restored ",
                 "gbak:restoring data for table LOST ", "gbak:   39 records restored ",
                 "gbak:restoring data for table BIG ", "gbak:   10000 records restored ",
                 "gbak:   20000 records restored ", "gbak:   20004 records restored "});
    // BIG makes the counting necessary: its backup lines end at 20000, a multiple of the step, so
    // the backup gives no total to hold against the restore's 20004.
    EXPECT_TRUE(NeedsCounting(&backup, restored, false));
    // EMPTY appears in neither output and is known only from the restored database.
    const std::map<std::string, std::int64_t> counted{
        {"SAME", 12}, {"LOST", 39}, {"BIG", 20004}, {"EMPTY", 0}};
    TBackupProofSummary summary;
    CompareCounts(&backup, restored, counted, summary);
    // LOST is reported once: 40 against 39 is the difference, while the restore's 39 and the
    // counted 39 agree. The unknown total of BIG is not a problem in itself.
    EXPECT_EQ(summary.problems,
              std::vector<std::string>{
                  "table LOST: the backup wrote 40 records, the restore put back 39 records"});
    EXPECT_EQ(summary.tablesWithoutBackupCount, (std::vector<std::string>{"BIG", "EMPTY"}));
    // The sum takes what was restored, so LOST adds 39 and not 40, and the total is 20055.
    EXPECT_EQ(summary.records, 12 + 39 + 20004);
    ASSERT_EQ(summary.tables.size(), 4u);
    // The tables keep the order of the backup's lines, SAME, LOST, BIG, and EMPTY follows them;
    // sorted by name, BIG would come first.
    EXPECT_EQ(summary.tables[2].table, "BIG");
    EXPECT_EQ(summary.tables[2].restoredRecords, 20004);
    EXPECT_EQ(summary.tables[2].countedRecords, 20004);
}

TEST(BackupProofCompareTest, TheDatabasesOwnCountsCheckTheOutputs) {
    const TBackupRecordTally backup =
        TallyOf({"gbak:    writing data for table T", "gbak:5 records written",
                 "gbak:    writing data for table GONE", "gbak:1 records written"});
    const TBackupRecordTally restored =
        TallyOf({"gbak:restoring data for table T ", "gbak:   5 records restored "});
    TBackupProofSummary summary;
    // Backup and restore agree on 5 for T, so only the count of 4 in the restored database reveals
    // the loss. GONE is missing from that map, which is a problem of its own and not a count of 0.
    CompareCounts(&backup, restored, std::map<std::string, std::int64_t>{{"T", 4}}, summary);
    EXPECT_EQ(
        summary.problems,
        (std::vector<std::string>{
            "table T: the restore put back 5 records, the restored database holds 4 records",
            "table GONE: its data was written, but the restored database has no such table"}));
}

TEST(BackupProofCompareTest, OutputsThatAgreeNeedNoCounting) {
    const TBackupRecordTally backup =
        TallyOf({"gbak:    writing data for table T", "gbak:5 records written"});
    const TBackupRecordTally restored =
        TallyOf({"gbak:restoring data for table T ", "gbak:   5 records restored "});
    EXPECT_FALSE(NeedsCounting(&backup, restored, false));
    // Without a tally from the backup, as with a streamed one, there is nothing to compare the
    // restore with, so the tables have to be counted.
    EXPECT_TRUE(NeedsCounting(nullptr, restored, false));
    // The last argument forces the counting even where both outputs agree.
    EXPECT_TRUE(NeedsCounting(&backup, restored, true));
    TBackupProofSummary summary;
    // With no counted map the two outputs are compared with each other alone, and the absence of
    // counts is not reported as a problem.
    CompareCounts(&backup, restored, std::nullopt, summary);
    EXPECT_TRUE(summary.problems.empty());
    EXPECT_TRUE(summary.tablesWithoutBackupCount.empty());
}

TEST(BackupProofSummaryTest, TheLineSaysWhatWasProvenAndWhatWasNot) {
    TBackupProofSummary summary;
    summary.restored = summary.validated = summary.validationClean = true;
    // Blank entries are enough, since the line uses only the number of tables.
    summary.tables.resize(12);
    summary.records = 12345678;
    summary.seconds = 41.4;
    // Passing needs the three flags set above and no problems. The time of 41.4 seconds is shown
    // in whole seconds, while the short 2.25 further down keeps one decimal.
    EXPECT_EQ(summary.SummaryLine(),
              "Proved by a test restore: 12 tables, 12,345,678 records, validation clean (41 s)");
    summary.tablesWithoutBackupCount = {"A", "B"};
    EXPECT_EQ(summary.SummaryLine(),
              "Proved by a test restore: 12 tables, 12,345,678 records, validation clean (41 s); "
              "no count from the backup for A, B, counted in the restored database");
    // Now both of the two tables lack a count from the backup, so the line says so once instead of
    // naming them.
    summary.tables.resize(2);
    EXPECT_NE(summary.SummaryLine().find("no counts from the backup to compare"),
              std::string::npos);
    // A metadata-only backup has no rows to prove, so the records and the remark about missing
    // counts both leave the line.
    summary.metadataOnly = true;
    summary.seconds = 2.25;
    EXPECT_EQ(summary.SummaryLine(),
              "Proved by a test restore (metadata only): 2 tables, validation clean (2.2 s)");
    summary.validationClean = false;
    // Only the first problem fits into the line; the rest are given as a number, here 2 - 1 = 1.
    summary.problems = {"the validation found errors:", "  Number of record level errors : 1"};
    EXPECT_EQ(summary.SummaryLine(),
              "Proof by a test restore FAILED: the validation found errors: (and 1 more lines "
              "above) (2.2 s)");
}

TEST(ScratchDatabaseTest, TheNameIsNewAndBesideTheDatabaseOrInTheFolderGiven) {
    EXPECT_EQ(ScratchFolder("/data/shop.fdb", ""), "/data/");
    EXPECT_EQ(ScratchFolder("C:\\data\\shop.fdb", ""), "C:\\data\\");
    EXPECT_EQ(ScratchFolder("/data/shop.fdb", "/scratch"), "/scratch/");
    EXPECT_EQ(ScratchFolder("/data/shop.fdb", "D:\\scratch"), "D:\\scratch\\");
    // A name without a separator is an alias: the folder of its file cannot be told from it, so
    // there is no result unless a folder is given.
    EXPECT_EQ(ScratchFolder("shop", ""), std::nullopt);
    EXPECT_EQ(ScratchFolder("shop", "/scratch/"), "/scratch/");
    const std::string first = ScratchDatabasePath("/data/", "/data/shop.fdb");
    const std::string second = ScratchDatabasePath("/data/", "/data/shop.fdb");
    EXPECT_TRUE(first.starts_with("/data/shop.proof-")) << first;
    EXPECT_TRUE(first.ends_with(".fdb")) << first;
    // The arguments are the same both times, so the part after .proof- has to differ from call to
    // call; a retry after an occupied name depends on it.
    EXPECT_NE(first, second);
    DatabaseLocation tcp{"db.example/3051", "/data/shop.fdb", TProtocol::TCP};
    // The host and port are taken from the location and its own path is replaced. A local location
    // has no host, so the path stands alone, without a colon in front.
    EXPECT_EQ(LocationOnServer(tcp, "/data/x.fdb"), "db.example/3051:/data/x.fdb");
    DatabaseLocation local{"", "/data/shop.fdb", TProtocol::Local};
    EXPECT_EQ(LocationOnServer(local, "/data/x.fdb"), "/data/x.fdb");
}

TEST(ScratchDatabaseTest, AnAliasWithoutAFolderIsRefusedBeforeAnythingIsSent) {
    TBackupProofRequest request;
    request.databaseLocation = "localhost/3050:employee";
    request.backupFileText = "/data/e.fbk";
    request.userName = "SYSDBA";
    try {
        CheckProofInput(request);
        ADD_FAILURE() << "an alias passed";
    } catch (const EMyException& e) {
        EXPECT_NE(e.Message().find("alias"), std::string::npos) << e.Message();
    }
    // With a folder given, the alias no longer has to tell where the scratch database goes, and
    // the same request is accepted.
    request.scratchFolder = "/scratch";
    EXPECT_NO_THROW(CheckProofInput(request));
    request.backupFileText.clear();
    // The request now names no file and has no stream either, so there is no backup to prove.
    EXPECT_THROW(CheckProofInput(request), EMyException);
}

}  // namespace
}  // namespace vendrill
