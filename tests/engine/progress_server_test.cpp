// Progress of real runs on the private server: one large table and many
// small ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database_tools.h"
#include "engine/progress/database_weights.h"
#include "engine/progress/line_parser.h"
#include "engine/progress/run_with_progress.h"
#include "engine/service/server_error.h"
#include "test_server.h"

namespace vendrill {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the place of the log window: it drops the text and counts the lines, which is enough to
// show that the progress code still passes them on.
class SilentView : public TRunView {
  public:
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string&) override { ++lines; }
    void SetBusyCursor(bool) override {}
    int lines = 0;
};

class LinesView : public SilentView {
  public:
    void AddLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Keeps a copy of each report with the moment it arrived, so that the course of a run can be
// judged after it has ended.
class RecordingDisplay : public ProgressDisplay {
  public:
    struct Shown {
        // A steady clock, so a change of the system time during a run cannot distort the shares
        // worked out from it.
        Clock::time_point at;
        ProgressReport report;
    };
    void ShowProgress(const ProgressReport& report) override {
        shown.push_back({Clock::now(), report});
    }
    void EndProgress(bool completed) override {
        // A count and not a flag, so that ending the progress twice is noticed as well as not
        // ending it.
        ++ends;
        // The parameter hides the member of the same name, hence this->.
        this->completed = completed;
    }
    std::vector<Shown> shown;
    int ends = 0;
    bool completed = false;

    // The mean distance, in points, between the percent shown and the share
    // of the run's real time gone by then.
    double MeanError() const {
        // The time runs from the first report to the last, not from the start of the service. The
        // caller needs at least two reports at different times, and a percent in each of them: an
        // empty list, a span of zero or a missing percent has no meaning here.
        const double total =
            std::chrono::duration<double>(shown.back().at - shown.front().at).count();
        double sum = 0;
        for (const auto& s : shown) {
            // For example, a report 2 s into a span of 8 s has a share of 0.25; if it showed 40
            // percent, it adds 15 points to the sum.
            const double share =
                std::chrono::duration<double>(s.at - shown.front().at).count() / total;
            // The absolute value keeps reports that run ahead from cancelling those that lag
            // behind.
            sum += std::abs(*s.report.percent - 100.0 * share);
        }
        return sum / static_cast<double>(shown.size());
    }
};

const char* const kBigTable = "\"Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88\"";
const char* const kBigName = "Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88";
constexpr std::int64_t kBigRows = 200000;

class ProgressServerTest : public testing::Test {
  protected:
    ProgressServerTest() : server(test::RequireTestServer()) {
        settings.historyFolder = scratch.path() / "Vendrill";
        // A report at the end of each reply: one a line, read line by line.
        settings.updateInterval = std::chrono::milliseconds(0);
    }

    // Declared wide and filled short, the large table fools the estimate of
    // a first run, which has only the sizes of the system tables to go by.
    static void CreateDatabase(const std::string& location, const test::TestServer& server) {
        // The location stands between single quotes in the script, so it must not contain one
        // itself.
        std::string script = "create database '" + location +
                             "' default character set utf8;\n"
                             "create table " +
                             kBigTable +
                             " (id integer not null primary key, note varchar(2000));\n";
        for (int t = 0; t < 30; ++t)
            script += "create table \"small " + std::to_string(t) +
                      "\" (id integer, a varchar(20), b integer);\n";
        // The block contains semicolons of its own, so isql's terminator is ^ while it is read. A
        // single block also lets the server do the 200000 inserts without a statement sent for
        // each row.
        script +=
            "commit;\nset term ^;\nexecute block as declare i integer = 0; begin\n"
            "  while (i < 200000) do begin insert into " +
            std::string(kBigTable) + " values (:i, 'row ' || :i); i = i + 1; end\n";
        for (int t = 0; t < 30; ++t)
            script += "  insert into \"small " + std::to_string(t) + "\" values (1, 'x', 2);\n";
        script += "end^\nset term ;^\ncommit;\n";
        // The script is an argument of printf and not its format, so a percent sign or backslash
        // in it would pass unchanged. -bail makes isql stop at the first error instead of going on
        // with half a database.
        test::RunCommand("printf '%s' " + test::ShellQuote(script) +
                         " | ISC_USER=" + test::ShellQuote(server.user) + " ISC_PASSWORD=" +
                         test::ShellQuote(server.password) + " isql-fb -q -bail -ch utf8");
    }

    // The estimate is judged by when each line arrives: one line per query by
    // default here, since this small database's output comes in a handful of
    // bulk replies.
    RecordingDisplay Backup(const std::string& database, const std::string& file,
                            TOutputReading reading = TOutputReading::LineByLine) {
        std::filesystem::remove(server.DataPath(file));
        TpFIBBackupService service("", "");
        service.OutputReading = reading;
        SilentView view;
        ForwardOutputTo(service, view);
        RecordingDisplay display;
        RunBackupWithProgress(service, view, display, settings, database,
                              server.DataPath(file).string(), server.user, server.password, false,
                              false);
        // Column lines and table lines alone pass this limit: 30 small tables with 3 columns and
        // the large one with 2 make 92 columns, and 31 tables bring the sum to 123.
        EXPECT_GT(view.lines, 100);  // the lines still reach the view
        return display;
    }

    RecordingDisplay Restore(const std::string& file, const std::string& database) {
        // One test restores twice to the same name, so the database of the first run has to go
        // before the second starts.
        std::filesystem::remove(server.DataPath(database));
        TpFIBRestoreService service("", "");
        service.OutputReading = TOutputReading::LineByLine;
        SilentView view;
        ForwardOutputTo(service, view);
        RecordingDisplay display;
        // The target's location is also what the history is kept under, so only a later restore to
        // the same name finds it.
        RunRestoreWithProgress(service, view, display, settings, server.Location(database),
                               server.DataPath(file).string(), server.user, server.password, false,
                               "8192");
        return display;
    }

    // A run whose plan gives no percent: what it shows is the tables and
    // records done, rising, and 100 percent once it has ended.
    static void ExpectCountsWithoutPercent(const RecordingDisplay& display, std::int64_t tables,
                                           std::int64_t records) {
        ASSERT_GE(display.shown.size(), 2u);
        EXPECT_EQ(display.ends, 1);
        EXPECT_TRUE(display.completed);
        std::int64_t lastTables = 0, lastRecords = 0;
        for (std::size_t i = 0; i + 1 < display.shown.size(); ++i) {
            const ProgressReport& report = display.shown[i].report;
            EXPECT_FALSE(report.percent.has_value()) << i;
            EXPECT_GE(report.tablesDone, lastTables);
            EXPECT_GE(report.records, lastRecords);
            lastTables = report.tablesDone;
            lastRecords = report.records;
        }
        const ProgressReport& last = display.shown.back().report;
        EXPECT_EQ(last.percent, 100);
        EXPECT_EQ(last.tablesDone, tables);
        EXPECT_EQ(last.records, records);
    }

    // The ASSERTs leave only this helper and not the test that called it. Bulk runs pass a smaller
    // minShown because they give fewer reports.
    static void ExpectRisingToHundred(const RecordingDisplay& display, std::size_t minShown = 6) {
        ASSERT_GE(display.shown.size(), minShown);
        EXPECT_EQ(display.ends, 1);
        EXPECT_TRUE(display.completed);
        // Equal neighbours are allowed, a step back is not. Starting at 0 also catches a negative
        // first percent.
        int last = 0;
        for (const auto& s : display.shown) {
            ASSERT_TRUE(s.report.percent.has_value());
            EXPECT_GE(*s.report.percent, last);
            last = *s.report.percent;
        }
        EXPECT_EQ(last, 100);
        // Only the last report may say 100. Writing i + 1 < size() avoids size() - 1, which would
        // wrap round on an empty list.
        for (std::size_t i = 0; i + 1 < display.shown.size(); ++i)
            EXPECT_LT(*display.shown[i].report.percent, 100) << i;
    }

    const test::TestServer& server;
    test::ScratchDir scratch;
    ProgressSettings settings;
};

TEST_F(ProgressServerTest, ReadsTheSizesOfTheTablesBeforeABackup) {
    const std::string database = server.Location("weights.fdb");
    CreateDatabase(database, server);
    const auto weights =
        ReadDatabaseWeights(DefaultClientLibraryName(), database, server.user, server.password);
    ASSERT_TRUE(weights.has_value());
    EXPECT_EQ(weights->pageSize, 8192);
    // The pages of the file, which hold the tables' pages.
    EXPECT_EQ(weights->allocatedPages,
              static_cast<std::int64_t>(std::filesystem::file_size(server.DataPath("weights.fdb")) /
                                        8192));
    ASSERT_EQ(weights->tables.size(), 31u);
    const auto big = std::find_if(
        weights->tables.begin(), weights->tables.end(),
        [](const auto& t) { return t.name == "Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88"; });
    ASSERT_NE(big, weights->tables.end());
    EXPECT_EQ(big->columns, 2);
    EXPECT_GE(big->recordLength, 2004);
    EXPECT_GE(big->pointerPages, 1);
    const auto small = std::find_if(weights->tables.begin(), weights->tables.end(),
                                    [](const auto& t) { return t.name == "small 7"; });
    ASSERT_NE(small, weights->tables.end());
    EXPECT_EQ(small->columns, 3);
    EXPECT_FALSE(small->view);

    EXPECT_FALSE(ReadDatabaseWeights(DefaultClientLibraryName(), database, server.user,
                                     server.password + "x")
                     .has_value());
    EXPECT_FALSE(ReadDatabaseWeights(DefaultClientLibraryName(), server.Location("none.fdb"),
                                     server.user, server.password)
                     .has_value());
    EXPECT_FALSE(
        ReadDatabaseWeights("libnothing.so.9", database, server.user, server.password).has_value());
}

// A first backup has only the sizes of the system tables to go by. Its
// lines replayed one by one, with a clock of the test's own: while the large
// table, nearly all of the work, is read, a percent shown must not run ahead
// of the share of its records written.
TEST_F(ProgressServerTest, AFirstBackupsPercentDoesNotRunAheadOfItsRecords) {
    const std::string database = server.Location("first-estimate.fdb");
    CreateDatabase(database, server);
    const auto weights =
        ReadDatabaseWeights(DefaultClientLibraryName(), database, server.user, server.password);
    ASSERT_TRUE(weights.has_value());
    const ProgressPlan plan = PlanFromWeights(*weights);

    std::filesystem::remove(server.DataPath("first-estimate.fbk"));
    TpFIBBackupService service("", "");
    LinesView view;
    ForwardOutputTo(service, view);
    RunBackup(service, view, database, server.DataPath("first-estimate.fbk").string(), server.user,
              server.password, false, false);

    RunProgress progress(RunKind::kBackup, plan);
    Clock::time_point now{};
    progress.Start(now);
    std::int64_t bigRecords = 0, shownDuringBig = 0;
    bool inBig = false;
    for (const auto& line : view.lines) {
        const ProgressLine parsed = ParseProgressLine(line);
        if (parsed.kind == ProgressLineKind::kTableData) inBig = parsed.name == kBigName;
        if (parsed.kind == ProgressLineKind::kRecords && inBig) bigRecords = parsed.count;
        now += std::chrono::milliseconds(1);
        progress.OnLine(line, now);
        const ProgressReport report = progress.Report(now);
        // The names the size query read are the names in the server's lines.
        if (report.phase == RunPhase::kData && !report.tableName.empty()) {
            EXPECT_TRUE(plan.tables.contains(report.tableName)) << report.tableName;
        }
        if (!inBig) continue;
        // What is known is shown: the records so far, the small tables' too.
        EXPECT_GE(report.records, bigRecords);
        EXPECT_EQ(report.tableCount, 31);
        if (!report.percent) continue;
        ++shownDuringBig;
        const double share = 100.0 * static_cast<double>(bigRecords) / kBigRows;
        EXPECT_LE(*report.percent, share + 15) << bigRecords << " records: " << line;
    }
    EXPECT_EQ(bigRecords, kBigRows);
    std::printf("reports with a percent while the large table was read: %lld\n",
                static_cast<long long>(shownDuringBig));
}

TEST_F(ProgressServerTest, AFirstBackupCountsItsTablesAndItsHistoryGivesTheNextAPercent) {
    const std::string database = server.Location("progress.fdb");
    CreateDatabase(database, server);

    // One table is nearly all of the work, and its records are far shorter
    // than declared: no percent the sizes could stand behind.
    const RecordingDisplay first = Backup(database, "progress-1.fbk");
    ExpectCountsWithoutPercent(first, 31, kBigRows + 30);
    for (const auto& s : first.shown) EXPECT_EQ(s.report.tableCount, 31);
    const RunHistoryStore store(settings.historyFolder);
    const auto history = store.Read(RunKind::kBackup, database);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->tables.size() + static_cast<std::size_t>(history->otherTables), 31u);
    EXPECT_EQ(history->tables.front().name, kBigName);
    EXPECT_EQ(history->tables.front().records, kBigRows);

    const RecordingDisplay second = Backup(database, "progress-2.fbk");
    ExpectRisingToHundred(second);
    const double secondError = second.MeanError();
    std::printf("mean distance from the real share of the time: second run %.1f points\n",
                secondError);
    RecordProperty("second_run_error", std::to_string(secondError));
}

TEST_F(ProgressServerTest, ABulkReadBackupRisesToAHundredAndKeepsItsHistory) {
    const std::string database = server.Location("progress-bulk.fdb");
    CreateDatabase(database, server);
    for (const char* file : {"progress-bulk-1.fbk", "progress-bulk-2.fbk"}) {
        const bool first = file == std::string("progress-bulk-1.fbk");
        // Lines come a reply at a time: fewer reports, the same rules.
        const RecordingDisplay display = Backup(database, file, TOutputReading::Bulk);
        if (first) {
            EXPECT_TRUE(display.completed);
            ASSERT_FALSE(display.shown.empty());
            EXPECT_EQ(display.shown.back().report.percent, 100);
            EXPECT_EQ(display.shown.back().report.records, kBigRows + 30);
        } else {
            ExpectRisingToHundred(display, 1);
        }
        const auto history =
            RunHistoryStore(settings.historyFolder).Read(RunKind::kBackup, database);
        ASSERT_TRUE(history.has_value());
        // Lines that come together share their time, so the order of the
        // tables may differ from a line-by-line run; their records do not.
        const auto big = std::find_if(history->tables.begin(), history->tables.end(),
                                      [](const auto& t) { return t.name == kBigName; });
        ASSERT_NE(big, history->tables.end());
        EXPECT_EQ(big->records, kBigRows);
    }
}

TEST_F(ProgressServerTest, ARestoreHasAPercentOnceItsDatabaseHasAHistory) {
    const std::string database = server.Location("restore-source.fdb");
    CreateDatabase(database, server);
    Backup(database, "restore-source.fbk");

    const RecordingDisplay first = Restore("restore-source.fbk", "restored.fdb");
    ExpectCountsWithoutPercent(first, 31, kBigRows + 30);

    const RecordingDisplay second = Restore("restore-source.fbk", "restored.fdb");
    ExpectRisingToHundred(second);
}

TEST_F(ProgressServerTest, AFailedRunEndsTheProgressAndKeepsNoHistory) {
    TpFIBBackupService service("", "");
    SilentView view;
    ForwardOutputTo(service, view);
    RecordingDisplay display;
    const std::string database = server.Location("missing.fdb");
    // Any standard exception will do here, as the kind of error for a wrong password is not what
    // is tested. The same service is used again below, so this failure must leave it fit for
    // another run.
    EXPECT_THROW(RunBackupWithProgress(service, view, display, settings, database,
                                       server.DataPath("missing.fbk").string(), server.user,
                                       server.password + "x", false, false),
                 std::exception);
    EXPECT_EQ(display.ends, 1);
    EXPECT_FALSE(display.completed);
    // The server refuses a database that is not there.
    RecordingDisplay failed;
    EXPECT_THROW(RunBackupWithProgress(service, view, failed, settings, database,
                                       server.DataPath("missing.fbk").string(), server.user,
                                       server.password, false, false),
                 EServerError);
    EXPECT_EQ(failed.ends, 1);
    EXPECT_FALSE(failed.completed);
    // The folder may be missing or empty, but must hold no file. The order of the two conditions
    // matters, since is_empty throws for a path that does not exist.
    EXPECT_FALSE(std::filesystem::exists(settings.historyFolder) &&
                 !std::filesystem::is_empty(settings.historyFolder));
}

}  // namespace
}  // namespace vendrill
