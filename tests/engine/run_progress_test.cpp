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

// The sizes of the transcript's database: four tables of one pointer page
// each, which may list one data page or 1,632.
DatabaseWeights TranscriptWeights() {
    DatabaseWeights weights;
    weights.pageSize = 8192;
    for (const char* name : {"CUSTOMER", "Order Lines", "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88"})
        weights.tables.push_back({name, false, 1, 2, 48});
    weights.tables.push_back({"EMPTY_TABLE", false, 1, 1, 4});
    weights.tables.push_back({"V1", true, 0, 2, 44});
    weights.allocatedPages = 400;
    return weights;
}

TEST(RunProgressTest, AFirstBackupWhoseSizesLeaveTheWorkOpenCountsTablesAndRecords) {
    const auto lines = Transcript("backup_verbose.txt");
    RunProgress progress(RunKind::kBackup, PlanFromWeights(TranscriptWeights()));
    Clock::time_point now{};
    const auto reports = Replay(progress, lines, Cost, now);

    // No guess at a percent; 100 once the run has ended.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_FALSE(reports[i].percent.has_value()) << i << ": " << lines[i];
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().phase, RunPhase::kEnded);
    EXPECT_TRUE(progress.Completed());
    // The tables as the data phase meets them, and the records so far.
    std::int64_t lastRecords = 0;
    bool sawOrderLines = false;
    for (const auto& report : reports) {
        EXPECT_GE(report.records, lastRecords);
        lastRecords = report.records;
        if (report.tableName != "Order Lines") continue;
        sawOrderLines = true;
        EXPECT_EQ(report.tableNumber, 3);
        EXPECT_EQ(report.tableCount, 4);
        EXPECT_EQ(report.tablesDone, 2);
    }
    EXPECT_TRUE(sawOrderLines);
    EXPECT_EQ(reports.back().records, 3 * 12345);
    EXPECT_EQ(reports.back().tablesDone, 4);
}

// Whether the sizes bound the work of a first backup closely enough for a
// percent.
TEST(RunProgressTest, APercentFromSizesOnlyWhereTheyBoundTheWork) {
    auto tables = [](int count, std::int64_t pointerPages, std::int64_t columns) {
        std::vector<DatabaseWeights::Table> made;
        for (int i = 0; i < count; ++i)
            made.push_back({"T" + std::to_string(i), false, pointerPages, columns, 4 * columns});
        return made;
    };
    struct Case {
        const char* what;
        DatabaseWeights weights;
        bool percent;
    };
    std::vector<Case> cases = {
        // Metadata is most of the work: the tables cannot hold much.
        {"400 small tables of 40 columns", {8192, tables(400, 1, 40), 3000}, true},
        {"40 tables alike, 10 pointer pages each", {8192, tables(40, 10, 3), 40 * 16320}, true},
        // Records of unknown length, nearly all of the work in one table.
        {"one large table", {8192, tables(1, 10, 3), 20000}, false},
        // Each may list 1 data page or 1,632, in a file that has room for all.
        {"1,000 tables of one pointer page", {8192, tables(1000, 1, 3), 1000 * 1632}, false},
        {"the same, the file's size not known", {8192, tables(1000, 1, 3), 0}, false},
    };
    // Four tables alike: any one of them is a quarter of the work.
    cases.push_back({"four tables alike", {8192, tables(4, 10, 3), 4 * 16320}, false});
    // Beside the 40 alike, one as large as the others together.
    DatabaseWeights oneLarge{8192, tables(40, 10, 3), 0};
    oneLarge.tables.push_back({"LARGE", false, 400, 3, 12});
    oneLarge.allocatedPages = 440 * 1632;
    cases.push_back({"one as large as 40 others", oneLarge, false});
    for (const auto& c : cases) {
        const ProgressPlan plan = PlanFromWeights(c.weights);
        EXPECT_EQ(plan.givesPercent, c.percent) << c.what;
        EXPECT_EQ(plan.tableCount, static_cast<std::int64_t>(c.weights.tables.size())) << c.what;
    }
}

// A first backup of 40 tables alike whose records fill their pages as the
// declared lengths say: the percent follows the work.
TEST(RunProgressTest, ABackupsPercentFromBoundingSizesRisesToHundred) {
    DatabaseWeights weights{8192, {}, 40 * 16320};
    std::vector<std::string> lines = {"gbak:readied database /srv/data/t.fdb for backup "};
    for (int t = 0; t < 40; ++t) {
        weights.tables.push_back({"T" + std::to_string(t), false, 10, 3, 83});
        lines.push_back("gbak:    writing table T" + std::to_string(t) + " ");
    }
    const ProgressPlan plan = PlanFromWeights(weights);
    ASSERT_TRUE(plan.givesPercent);
    const std::int64_t records = plan.tables.at("T0").records;
    for (int t = 0; t < 40; ++t) {
        lines.push_back("gbak:    writing data for table T" + std::to_string(t) + " ");
        for (std::int64_t r = 10000; r < records; r += 10000)
            lines.push_back("gbak:" + std::to_string(r) + " records written ");
        lines.push_back("gbak:" + std::to_string(records) + " records written ");
    }
    lines.push_back("gbak:writing triggers ");
    lines.push_back("gbak:closing file, committing, and finishing. 1234 bytes written ");
    lines.push_back("");
    RunProgress progress(RunKind::kBackup, plan);
    Clock::time_point now{};
    const auto reports = Replay(progress, lines, Cost, now);

    int last = 0;
    for (const auto& report : reports) {
        ASSERT_TRUE(report.percent.has_value());
        EXPECT_GE(*report.percent, last);
        last = *report.percent;
    }
    EXPECT_EQ(last, 100);
    // Half the tables written, about half the work done.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "gbak:    writing data for table T20 ") {
            EXPECT_NEAR(*reports[i].percent, 50, 5);
        }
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
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_FALSE(reports[i].percent.has_value()) << i;
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().tablesDone, 3);
    EXPECT_EQ(reports.back().records, 3 * 12345);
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
    Clock::time_point now{};
    RunProgress whole(RunKind::kBackup, std::nullopt);
    Replay(whole, Transcript("backup_verbose.txt"), Cost, now);
    // Without a percent, and with one from the whole run's history.
    for (auto plan : {PlanFromWeights(TranscriptWeights()),
                      PlanFromHistory(whole.History("srv:/data/cap.fdb"))}) {
        RunProgress progress(RunKind::kBackup, plan);
        const auto reports = Replay(progress, lines, Cost, now);
        EXPECT_FALSE(progress.Completed());
        EXPECT_EQ(reports.back().percent.has_value(), plan.givesPercent);
        EXPECT_LT(reports.back().percent.value_or(0), 100);
    }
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
