// The progress of runs replayed from the lines of real backups and restores,
// with a clock of the test's own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/progress/progress_model.h"

namespace vendrill {
namespace {

using Clock = RunProgress::Clock;
using std::chrono::milliseconds;

std::vector<std::string> Transcript(const std::string& name) {
    std::ifstream in(std::string(VENDRILL_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.push_back("");  // the run's last, empty line
    return lines;
}

// Replays a transcript, each line taking the time `cost` gives it; returns
// the report after each line.
template <typename Cost>
std::vector<ProgressReport> Replay(RunProgress& progress, const std::vector<std::string>& lines,
                                   Cost cost, Clock::time_point& now) {
    std::vector<ProgressReport> reports;
    progress.Start(now);
    for (const auto& line : lines) {
        now += cost(line);
        progress.OnLine(line, now);
        reports.push_back(progress.Report(now));
    }
    progress.Finish(now);
    reports.push_back(progress.Report(now));
    return reports;
}

// Record lines take long, so the data phase dominates as in a real run.
milliseconds Cost(const std::string& line) {
    return milliseconds(line.find("records") != std::string::npos ? 400 : 5);
}

TEST(RunProgressTest, ABackupsPercentOnlyRisesAndEndsAtHundred) {
    const auto lines = Transcript("backup_verbose.txt");
    DatabaseWeights weights;
    weights.pageSize = 8192;
    for (const char* name : {"CUSTOMER", "Order Lines", "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88"})
        weights.tables.push_back({name, false, 1, 2, 48});
    weights.tables.push_back({"EMPTY_TABLE", false, 1, 1, 4});
    weights.tables.push_back({"V1", true, 0, 2, 44});
    RunProgress progress(RunKind::kBackup, PlanFromWeights(weights));
    Clock::time_point now{};
    const auto reports = Replay(progress, lines, Cost, now);

    int last = 0;
    for (const auto& report : reports) {
        ASSERT_TRUE(report.percent.has_value());
        EXPECT_GE(*report.percent, last);
        last = *report.percent;
    }
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().phase, RunPhase::kEnded);
    EXPECT_TRUE(progress.Completed());
    // Before the end the percent stays below 100, however the plan was off.
    EXPECT_LE(*reports[reports.size() - 2].percent, 99);
    // The tables as the data phase meets them.
    bool sawOrderLines = false;
    for (const auto& report : reports)
        if (report.tableName == "Order Lines") {
            sawOrderLines = true;
            EXPECT_EQ(report.tableNumber, 3);
            EXPECT_EQ(report.tableCount, 4);
        }
    EXPECT_TRUE(sawOrderLines);
}

TEST(RunProgressTest, TheHistoryOfOneRunGuidesTheNext) {
    const auto lines = Transcript("backup_verbose.txt");
    Clock::time_point now{};
    RunProgress first(RunKind::kBackup, std::nullopt);
    Replay(first, lines, Cost, now);
    ASSERT_TRUE(first.Completed());
    const RunHistory history = first.History("srv:/data/cap.fdb");
    ASSERT_EQ(history.tables.size(), 4u);
    // The longest first: two record lines, two index lines and the next table's line.
    EXPECT_EQ(history.tables[0].name, "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88");
    EXPECT_EQ(history.tables[0].records, 12345);
    EXPECT_NEAR(history.tables[0].seconds, 0.815, 1e-9);
    EXPECT_EQ(history.tables.back().name, "EMPTY_TABLE");
    EXPECT_GT(history.metadataLines, 30);

    // A second run that takes the same time per line: the percent follows
    // the time that has passed, and so does the time left.
    RunProgress second(RunKind::kBackup, PlanFromHistory(history));
    const Clock::time_point start = now;
    const auto reports = Replay(second, lines, Cost, now);
    const double total = std::chrono::duration<double>(now - start).count();
    double elapsed = 0;
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        elapsed += std::chrono::duration<double>(Cost(lines[i])).count();
        const double actual = 100.0 * elapsed / total;
        // Within a table the percent moves with the record lines only.
        EXPECT_NEAR(*reports[i].percent, actual, 20.0) << i << ": " << lines[i];
        if (reports[i].secondsLeft) {
            EXPECT_NEAR(*reports[i].secondsLeft, total - elapsed, 0.25 * total) << i;
        }
    }
    EXPECT_EQ(reports.back().percent, 100);
}

TEST(RunProgressTest, ARestoreWithoutHistoryCountsTablesAndRecords) {
    const auto lines = Transcript("restore_verbose.txt");
    RunProgress progress(RunKind::kRestore, std::nullopt);
    Clock::time_point now{};
    const auto reports = Replay(progress, lines, Cost, now);
    for (const auto& report : reports) EXPECT_FALSE(report.percent.has_value());
    EXPECT_EQ(reports.back().tablesDone, 3);
    EXPECT_GT(reports.back().recordsPerSecond, 0);
    EXPECT_TRUE(progress.Completed());
    const RunHistory history = progress.History("srv:/data/cap2.fdb");
    EXPECT_EQ(history.kind, RunKind::kRestore);
    EXPECT_EQ(history.indexCount, 3);
    // The privileges between the data and the indexes are a phase of their own,
    // not the last table's time.
    EXPECT_EQ(history.privilegeLines, 35);
    EXPECT_GT(history.privilegeSeconds, 0);
    EXPECT_NEAR(history.tables.back().seconds, 0.805,
                1e-9);  // two record lines and the first privilege line
    EXPECT_GT(history.indexSeconds, 0);
    EXPECT_GT(history.finishingLines, 0);

    // With that history a restore has a percent, through the index phase too.
    RunProgress second(RunKind::kRestore, PlanFromHistory(history));
    const auto guided = Replay(second, lines, Cost, now);
    int last = 0;
    for (const auto& report : guided) {
        ASSERT_TRUE(report.percent.has_value());
        EXPECT_GE(*report.percent, last);
        last = *report.percent;
    }
    EXPECT_EQ(last, 100);
}

TEST(RunProgressTest, ARunCutShortNeitherEndsNorReachesHundred) {
    auto lines = Transcript("backup_verbose.txt");
    lines.resize(lines.size() / 2);
    lines.push_back("gbak:ERROR:connection lost to database");
    lines.push_back("");
    RunProgress progress(RunKind::kBackup,
                         PlanFromWeights({8192, {{"CUSTOMER", false, 1, 2, 48}}}));
    Clock::time_point now{};
    const auto reports = Replay(progress, lines, Cost, now);
    EXPECT_FALSE(progress.Completed());
    EXPECT_LT(*reports.back().percent, 100);
}

TEST(RunProgressTest, TimeLeftWaitsUntilTheRateMeansSomething) {
    RunHistory history;
    history.metadataSeconds = 10;
    history.metadataLines = 100;
    RunProgress progress(RunKind::kBackup, PlanFromHistory(history));
    Clock::time_point now{};
    progress.Start(now);
    now += milliseconds(1500);
    for (int i = 0; i < 50; ++i) progress.OnLine("gbak:writing domain X", now);
    EXPECT_FALSE(progress.Report(now).secondsLeft.has_value());  // too early
    now += milliseconds(1500);
    const auto report = progress.Report(now);
    ASSERT_TRUE(report.secondsLeft.has_value());
    EXPECT_EQ(report.percent, 50);
    EXPECT_DOUBLE_EQ(*report.secondsLeft, 3.0);  // half done in 3 s
}

TEST(RunProgressTest, TheIndexBeingBuiltIsNotDoneAndItsTimeMovesThePercent) {
    // The last run took 10 s for two indexes; the server names each before
    // it builds it.
    RunHistory history;
    history.kind = RunKind::kRestore;
    history.indexSeconds = 10;
    history.indexCount = 2;
    RunProgress progress(RunKind::kRestore, PlanFromHistory(history));
    const Clock::time_point start{};
    progress.Start(start);
    progress.OnLine("gbak:creating indexes ", start);
    progress.OnLine("gbak:    activating and creating deferred index SMALL ", start);
    progress.OnLine("gbak:    activating and creating deferred index LARGE ",
                    start + std::chrono::seconds(1));
    // Seconds since the phase began, and the percent then: from the first
    // index done, along the last run's time, never the whole phase.
    const std::pair<int, int> cases[] = {{1, 50}, {6, 60}, {9, 90}, {30, 99}};
    for (const auto& [seconds, percent] : cases) {
        const auto report = progress.Report(start + std::chrono::seconds(seconds));
        EXPECT_EQ(report.percent, percent) << seconds << " s";
        if (seconds == 6) {
            EXPECT_NEAR(report.secondsLeft.value_or(0), 4.0, 1e-9);
        }
    }
    progress.OnLine("gbak:fixing views dbkey length ", start + std::chrono::seconds(31));
    progress.OnLine("gbak:finishing, closing, and going home ", start + std::chrono::seconds(31));
    progress.Finish(start + std::chrono::seconds(31));
    EXPECT_EQ(progress.Report(start + std::chrono::seconds(31)).percent, 100);
}

TEST(RunProgressTest, ClockTimes) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},     {7.4, "0:07"},     {72, "1:12"},      {599.6, "10:00"},
        {3599, "59:59"}, {3600, "1:00:00"}, {7500, "2:05:00"}, {-5, "0:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatClockTime(seconds), text) << seconds;
}

}  // namespace
}  // namespace vendrill
