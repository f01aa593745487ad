// Progress of real runs on the private server: one large table and many
// small ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database_tools.h"
#include "engine/progress/database_weights.h"
#include "engine/progress/run_with_progress.h"
#include "engine/service/server_error.h"
#include "test_server.h"

namespace vendrill {
namespace {

using Clock = std::chrono::steady_clock;

// A run's view and display at once: it counts the lines, and keeps each
// report with the time it came and the lines that had come by then.
class RecordingRun : public TRunView, public ProgressDisplay {
  public:
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string&) override { ++lines; }
    void SetBusyCursor(bool) override {}

    struct Shown {
        Clock::time_point at;
        int lines;
        ProgressReport report;
    };
    void ShowProgress(const ProgressReport& report) override {
        shown.push_back({Clock::now(), lines, report});
    }
    void EndProgress(bool completed) override {
        ++ends;
        this->completed = completed;
    }
    int lines = 0;
    std::vector<Shown> shown;
    int ends = 0;
    bool completed = false;

    // The mean distance, in points, between the percent this run showed and
    // the share of `timeline`'s time gone by when the same line came there.
    // Against the run whose history guided this one, the distance does not
    // hang on how fast the server was this time.
    double MeanDistance(const RecordingRun& timeline) const {
        const Clock::time_point start = timeline.shown.front().at;
        const double total =
            std::chrono::duration<double>(timeline.shown.back().at - start).count();
        double sum = 0;
        for (const auto& s : shown) {
            auto there = std::find_if(timeline.shown.begin(), timeline.shown.end(),
                                      [&](const Shown& t) { return t.lines >= s.lines; });
            if (there == timeline.shown.end()) --there;
            const double share = std::chrono::duration<double>(there->at - start).count() / total;
            sum += std::abs(*s.report.percent - 100.0 * share);
        }
        return sum / static_cast<double>(shown.size());
    }
};

const char* const kBigTable = "\"Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88\"";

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
        std::string script = "create database '" + location +
                             "' default character set utf8;\n"
                             "create table " +
                             kBigTable +
                             " (id integer not null primary key, note varchar(2000));\n";
        for (int t = 0; t < 30; ++t)
            script += "create table \"small " + std::to_string(t) +
                      "\" (id integer, a varchar(20), b integer);\n";
        script +=
            "commit;\nset term ^;\nexecute block as declare i integer = 0; begin\n"
            "  while (i < 200000) do begin insert into " +
            std::string(kBigTable) + " values (:i, 'row ' || :i); i = i + 1; end\n";
        for (int t = 0; t < 30; ++t)
            script += "  insert into \"small " + std::to_string(t) + "\" values (1, 'x', 2);\n";
        script += "end^\nset term ;^\ncommit;\n";
        test::RunCommand("printf '%s' " + test::ShellQuote(script) +
                         " | ISC_USER=" + test::ShellQuote(server.user) + " ISC_PASSWORD=" +
                         test::ShellQuote(server.password) + " isql-fb -q -bail -ch utf8");
    }

    // The estimate is judged line by line: one line per query by default
    // here, since this small database's output comes in a handful of bulk
    // replies.
    RecordingRun Backup(const std::string& database, const std::string& file,
                        TOutputReading reading = TOutputReading::LineByLine) {
        std::filesystem::remove(server.DataPath(file));
        TpFIBBackupService service("", "");
        service.OutputReading = reading;
        RecordingRun run;
        ForwardOutputTo(service, run);
        RunBackupWithProgress(service, run, run, settings, database, server.DataPath(file).string(),
                              server.user, server.password, false, false);
        EXPECT_GT(run.lines, 100);  // the lines still reach the view
        return run;
    }

    RecordingRun Restore(const std::string& file, const std::string& database) {
        std::filesystem::remove(server.DataPath(database));
        TpFIBRestoreService service("", "");
        service.OutputReading = TOutputReading::LineByLine;
        RecordingRun run;
        ForwardOutputTo(service, run);
        RunRestoreWithProgress(service, run, run, settings, server.Location(database),
                               server.DataPath(file).string(), server.user, server.password, false,
                               "8192");
        return run;
    }

    static void ExpectRisingToHundred(const RecordingRun& display, std::size_t minShown = 6) {
        ASSERT_GE(display.shown.size(), minShown);
        EXPECT_EQ(display.ends, 1);
        EXPECT_TRUE(display.completed);
        int last = 0;
        for (const auto& s : display.shown) {
            ASSERT_TRUE(s.report.percent.has_value());
            EXPECT_GE(*s.report.percent, last);
            last = *s.report.percent;
        }
        EXPECT_EQ(last, 100);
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

TEST_F(ProgressServerTest, TheFirstRunsHistoryBringsTheSecondEstimateCloser) {
    const std::string database = server.Location("progress.fdb");
    CreateDatabase(database, server);

    const RecordingRun first = Backup(database, "progress-1.fbk");
    ExpectRisingToHundred(first);
    const RunHistoryStore store(settings.historyFolder);
    const auto history = store.Read(RunKind::kBackup, database);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->tables.size() + static_cast<std::size_t>(history->otherTables), 31u);
    EXPECT_EQ(history->tables.front().name, "Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88");
    EXPECT_EQ(history->tables.front().records, 200000);

    const RecordingRun second = Backup(database, "progress-2.fbk");
    ExpectRisingToHundred(second);
    // Both against the first run's times, which its history keeps; how close
    // the second comes to its own times is bench/progress_bench.py's to
    // measure.
    const double firstError = first.MeanDistance(first), secondError = second.MeanDistance(first);
    std::printf(
        "mean distance from the share of the first run's time at the same line: first run "
        "%.1f points, second run %.1f points\n",
        firstError, secondError);
    RecordProperty("first_run_error", std::to_string(firstError));
    RecordProperty("second_run_error", std::to_string(secondError));
    EXPECT_LT(secondError, firstError);
}

TEST_F(ProgressServerTest, ABulkReadBackupRisesToAHundredAndKeepsItsHistory) {
    const std::string database = server.Location("progress-bulk.fdb");
    CreateDatabase(database, server);
    for (const char* file : {"progress-bulk-1.fbk", "progress-bulk-2.fbk"}) {
        // Lines come a reply at a time: fewer reports, the same rules.
        const RecordingRun display = Backup(database, file, TOutputReading::Bulk);
        ExpectRisingToHundred(display, 1);
        const auto history =
            RunHistoryStore(settings.historyFolder).Read(RunKind::kBackup, database);
        ASSERT_TRUE(history.has_value());
        // Lines that come together share their time, so the order of the
        // tables may differ from a line-by-line run; their records do not.
        const auto big = std::find_if(
            history->tables.begin(), history->tables.end(),
            [](const auto& t) { return t.name == "Big \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88"; });
        ASSERT_NE(big, history->tables.end());
        EXPECT_EQ(big->records, 200000);
    }
}

TEST_F(ProgressServerTest, ARestoreHasAPercentOnceItsDatabaseHasAHistory) {
    const std::string database = server.Location("restore-source.fdb");
    CreateDatabase(database, server);
    Backup(database, "restore-source.fbk");

    const RecordingRun first = Restore("restore-source.fbk", "restored.fdb");
    ASSERT_FALSE(first.shown.empty());
    EXPECT_TRUE(first.completed);
    for (const auto& s : first.shown) EXPECT_FALSE(s.report.percent.has_value());
    EXPECT_EQ(first.shown.back().report.tablesDone, 31);

    const RecordingRun second = Restore("restore-source.fbk", "restored.fdb");
    ExpectRisingToHundred(second);
}

TEST_F(ProgressServerTest, AFailedRunEndsTheProgressAndKeepsNoHistory) {
    TpFIBBackupService service("", "");
    RecordingRun view;
    ForwardOutputTo(service, view);
    RecordingRun display;
    const std::string database = server.Location("missing.fdb");
    EXPECT_THROW(RunBackupWithProgress(service, view, display, settings, database,
                                       server.DataPath("missing.fbk").string(), server.user,
                                       server.password + "x", false, false),
                 std::exception);
    EXPECT_EQ(display.ends, 1);
    EXPECT_FALSE(display.completed);
    // The server refuses a database that is not there.
    RecordingRun failed;
    EXPECT_THROW(RunBackupWithProgress(service, view, failed, settings, database,
                                       server.DataPath("missing.fbk").string(), server.user,
                                       server.password, false, false),
                 EServerError);
    EXPECT_EQ(failed.ends, 1);
    EXPECT_FALSE(failed.completed);
    EXPECT_FALSE(std::filesystem::exists(settings.historyFolder) &&
                 !std::filesystem::is_empty(settings.historyFolder));
}

}  // namespace
}  // namespace vendrill
