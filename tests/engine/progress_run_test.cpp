// A run with progress on a scripted Services Manager: the lines still reach
// the view, the service's own handler comes back, a history only after a
// completed run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "engine/progress/run_with_progress.h"
#include "fake_services_api.h"
#include "recording_view.h"
#include "test_server.h"

namespace vendrill {
namespace {

class RecordingDisplay : public ProgressDisplay {
  public:
    void ShowProgress(const ProgressReport& report) override { shown.push_back(report); }
    void EndProgress(bool completed) override { ends.push_back(completed); }
    std::vector<ProgressReport> shown;
    std::vector<bool> ends;
};

std::vector<std::string> RestoreTranscript() {
    std::ifstream in(std::string(VENDRILL_TEST_DATA_DIR) + "/restore_verbose.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The run's empty last line is the end of the output, which the script adds.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    EXPECT_GT(lines.size(), 50u);
    return lines;
}

class ProgressRunTest : public testing::Test {
  protected:
    ProgressRunTest() {
        restore.SetApi(fake.Api());
        ForwardOutputTo(restore, view);
        settings.historyFolder = scratch.path() / "Vendrill";
        settings.updateInterval = std::chrono::milliseconds(0);
        fake.outputLines = transcript;
    }
    // Each run reads the script from its start.
    void Run(RecordingDisplay& display) {
        fake.queries = 0;
        RunRestoreWithProgress(restore, view, display, settings, "srv:/db/new.fdb", "b.fbk",
                               "SYSDBA", "pw", false, "8192");
    }

    const std::vector<std::string> transcript = RestoreTranscript();
    test::ScratchDir scratch;
    test::FakeServicesManager fake;
    test::RecordingView view;
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
    ProgressSettings settings;
};

TEST_F(ProgressRunTest, ACompletedRunKeepsItsHistoryAndTheServicesHandler) {
    RecordingDisplay first;
    Run(first);
    // Every line in order, then the empty last one, as without progress.
    auto expected = transcript;
    expected.push_back("");
    ASSERT_EQ(view.lines.size(), expected.size());
    EXPECT_EQ(view.lines, expected);
    EXPECT_EQ(first.ends, std::vector<bool>{true});
    ASSERT_FALSE(first.shown.empty());
    EXPECT_FALSE(first.shown.front().percent.has_value());  // a restore without history
    EXPECT_EQ(first.shown.back().tablesDone, 3);
    const auto history =
        RunHistoryStore(settings.historyFolder).Read(RunKind::kRestore, "srv:/db/new.fdb");
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->tables.size(), 3u);

    // The service's own handler is back: a plain run still reaches the view.
    view.lines.clear();
    fake.queries = 0;
    RunRestore(restore, view, "srv:/db/new.fdb", "b.fbk", "SYSDBA", "pw", false, "8192");
    EXPECT_EQ(view.lines, expected);

    // The next run with progress goes by that history.
    RecordingDisplay second;
    Run(second);
    ASSERT_TRUE(second.shown.back().percent.has_value());
    EXPECT_EQ(second.shown.back().percent, 100);
}

TEST_F(ProgressRunTest, AFailedRunKeepsNoHistory) {
    const std::string cases[] = {"query", "cut"};
    for (const auto& failure : cases) {
        RecordingDisplay display;
        if (failure == "query") {
            fake.failQueryAt = 10;
            EXPECT_THROW(Run(display), Exception);
        } else {
            // Output that ends before the server's last line: not completed.
            fake.failQueryAt = -1;
            fake.outputLines.resize(20);
            Run(display);
        }
        EXPECT_EQ(display.ends, std::vector<bool>{false}) << failure;
        for (const auto& report : display.shown) EXPECT_NE(report.percent, 100) << failure;
        EXPECT_FALSE(std::filesystem::exists(settings.historyFolder)) << failure;
    }
    // The handler is back after a failure too.
    view.lines.clear();
    fake.queries = 0;
    RunRestore(restore, view, "srv:/db/new.fdb", "b.fbk", "SYSDBA", "pw", false, "8192");
    EXPECT_EQ(view.lines.size(), 21u);
}

TEST_F(ProgressRunTest, RepliesWithoutLinesStillLetTheDisplayHearOfTheRun) {
    // The same output in bulk replies, once as it comes and once with three
    // replies that bring nothing, as from a server busy with a large table.
    std::vector<std::string> chunks;
    for (const auto& line : transcript) chunks.push_back(line + "\n");
    fake.outputLines.clear();
    fake.bulkChunks = chunks;
    RecordingDisplay steady;
    Run(steady);
    const auto steadyLines = view.lines;

    constexpr int kQuietFrom = 10, kQuietReplies = 3;
    chunks.insert(chunks.begin() + kQuietFrom, kQuietReplies, "");
    fake.bulkChunks = chunks;
    fake.rawReply = [](int query) -> std::optional<std::string> {
        if (query < kQuietFrom || query >= kQuietFrom + kQuietReplies) return std::nullopt;
        return std::string("\x3f\x00\x00\x40\x01", 5);  // nothing, then the time-out item
    };
    view.lines.clear();
    RecordingDisplay quiet;
    Run(quiet);
    EXPECT_EQ(view.lines, steadyLines);
    EXPECT_EQ(quiet.shown.size(), steady.shown.size() + kQuietReplies);
    EXPECT_EQ(quiet.ends, std::vector<bool>{true});
}

TEST_F(ProgressRunTest, TheDisplayHearsOfAReplyWithAllItsLines) {
    // Half the output in one bulk reply, then a reply without lines, then
    // the rest.
    const std::size_t half = transcript.size() / 2;
    std::string first, rest;
    for (std::size_t i = 0; i < transcript.size(); ++i)
        (i < half ? first : rest) += transcript[i] + "\n";
    std::int64_t tablesInFirst = 0;
    for (std::size_t i = 0; i < half; ++i)
        tablesInFirst += transcript[i].starts_with("gbak:restoring data for table ");
    ASSERT_GT(tablesInFirst, 0);
    // With no interval each reply's end is due for a report; with one
    // longer than the run none is, and only the start and the completed run
    // are shown.
    for (const auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600000)}) {
        SCOPED_TRACE(interval.count());
        settings.updateInterval = interval;
        fake.outputLines.clear();
        fake.bulkChunks = {first, "", rest};
        fake.rawReply = [](int query) -> std::optional<std::string> {
            if (query == 1) return std::string("\x3f\x00\x00\x40\x01", 5);
            return std::nullopt;
        };
        RecordingDisplay display;
        Run(display);
        const bool everyReply = interval.count() == 0;
        ASSERT_EQ(display.shown.size(),
                  everyReply ? static_cast<std::size_t>(fake.queries) + 2 : 2u);
        // After the first reply as a whole: the table its last lines name.
        if (everyReply) {
            EXPECT_EQ(display.shown[1].tableNumber, tablesInFirst);
        }
        EXPECT_EQ(display.shown.back().tablesDone, 3);
        EXPECT_EQ(display.ends, std::vector<bool>{true});
    }
}

}  // namespace
}  // namespace vendrill
