// vendrill-cli run stopped by a signal while databases run side by side.
#include <memory>

#include "job_test_support.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Rows enough for a backup of several megabytes: more than a link lets
// through before it holds the server's bytes back.
constexpr long kRows = 200000;

class JobStopTest : public JobTest {};

TEST_F(JobStopTest, AStopEndsTheRunningDatabasesAndStartsNoOther) {
    const std::string name = Unique("big.fdb");
    const std::string location = server.Location(name);
    CreateBigDatabase(location, server.user, server.password, kRows);
    // Each running database reaches the server through a link of its own
    // that holds the server's bytes back once a megabyte of the backup has
    // come: both are midway when the signal comes, however fast the server.
    LinkProxy firstLink(PortOf(server), 1 << 20, LinkProxy::kHold);
    LinkProxy secondLink(PortOf(server), 1 << 20, LinkProxy::kHold);
    const std::string path = server.DataPath(name).string();
    std::ofstream(Backups() / "big1-2020-01-01-00-00-00.fbk") << "an older backup";
    const std::vector<std::string> before = FileNames(Backups());
    WriteJob(JobHead(2) + "keep_last = 1\n" + Database("big1", firstLink.Host() + ":" + path) +
             Database("big2", secondLink.Host() + ":" + path) + Database("later", location));
    const fs::path reportFile = scratch.path() / "report.json";
    Start({"run", JobFile().string(), "--report-file", reportFile.string()}, Environment());
    ASSERT_TRUE(firstLink.WaitUntilQuiet(pid)) << "the first backup ended before its link held it";
    ASSERT_TRUE(secondLink.WaitUntilQuiet(pid))
        << "the second backup ended before its link held it";
    kill(pid, SIGINT);
    firstLink.Release();
    secondLink.Release();
    const JobOutcome outcome = Finish();
    EXPECT_EQ(outcome.exitCode, 130) << outcome.err;

    // No partial file, and the older backup is still there.
    EXPECT_EQ(FileNames(Backups()), before);
    // No server keeps working for the job.
    EXPECT_TRUE(
        WaitUntil([&] { return ServiceAttachments(location, server.user, server.password) == 0; }));

    auto report = Report(ReadAll(reportFile));
    ASSERT_EQ(report.size(), 4u) << ReadAll(reportFile);
    for (const std::string stopped : {"big1", "big2"}) {
        EXPECT_EQ(report[stopped]["status"], "stopped") << report[stopped];
        EXPECT_TRUE(report[stopped]["start"].is_string());
        EXPECT_TRUE(report[stopped]["removed"].empty());
        // Its log tells what the stop did on the server, and how it ended.
        const std::string log = ReadAll(report[stopped]["log"].get<std::string>());
        EXPECT_NE(log.find("Vendrill: stopped"), std::string::npos) << log;
    }
    EXPECT_EQ(report["later"]["status"], "not run");
    EXPECT_TRUE(report["later"]["start"].is_null());
    EXPECT_EQ(report[""]["stop_signal"], SIGINT);
    EXPECT_EQ(report[""]["exit_status"], 130);
    EXPECT_EQ(report[""]["counts"]["not run"], 1);
    // The summary table says the same to a person.
    EXPECT_NE(outcome.out.find("not run"), std::string::npos) << outcome.out;
}

// Whether `signalNumber` waits to be taken by the process or any of its
// threads: a second one sent meanwhile would be merged into it.
bool SignalPending(pid_t process, int signalNumber) {
    const unsigned long long bit = 1ull << (signalNumber - 1);
    const auto pendingIn = [&](const fs::path& status, const std::string& field) {
        std::istringstream lines(ReadAll(status));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(field + ":"))
                return (std::stoull(line.substr(field.size() + 1), nullptr, 16) & bit) != 0;
        return false;
    };
    const fs::path folder = "/proc/" + std::to_string(process);
    if (pendingIn(folder / "status", "ShdPnd")) return true;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(folder / "task", error))
        if (pendingIn(task.path() / "status", "SigPnd")) return true;
    return false;
}

TEST_F(JobStopTest, ASecondSignalRemovesThePartialFileOfEveryRunningDatabase) {
    const std::string name = Unique("small.fdb");
    const std::string location = server.Location(name);
    CreateBigDatabase(location, server.user, server.password, 10);
    const std::string path = server.DataPath(name).string();
    // Each database's link holds the server's answer to its attach: the
    // attaches stay under way together, so the first signal can cut none of
    // them (none can tell its socket from the others'), and the orderly stop
    // cannot end before the second signal comes. No silence limit ends them
    // either. Each backup's partial file is made before its attach.
    constexpr int kDatabases = 3;
    std::vector<std::unique_ptr<LinkProxy>> links;
    std::string databases;
    for (int i = 0; i < kDatabases; ++i) {
        links.push_back(std::make_unique<LinkProxy>(PortOf(server), 1, LinkProxy::kHold,
                                                    LinkProxy::kClientRequests));
        databases += Database("db" + std::to_string(i), links.back()->Host() + ":" + path,
                              "silence_limit = 0\n");
    }
    WriteJob(JobHead(kDatabases) + databases);
    Start({"run", JobFile().string()}, Environment());
    for (const auto& link : links)
        ASSERT_TRUE(link->WaitUntilQuiet(pid)) << "a database ended before its link held it";
    ASSERT_TRUE(WaitUntil([&] { return FileNames(Backups()).size() == kDatabases; }))
        << testing::PrintToString(FileNames(Backups()));

    kill(pid, SIGINT);
    // The first signal is taken before the second is sent.
    ASSERT_TRUE(WaitUntil([&] { return !SignalPending(pid, SIGINT) || Ended(pid); }));
    ASSERT_FALSE(Ended(pid)) << "the first signal ended the job";
    kill(pid, SIGINT);
    const int status = WaitForExit(pid);
    pid = -1;
    // Ended by the signal itself: the orderly stop had not finished.
    ASSERT_TRUE(WIFSIGNALED(status))
        << "exit status " << ExitCode(status) << ": " << ReadAll(scratch.path() / "err");
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(FileNames(Backups()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vendrill::test
