// The desktop program's run channel: the worker's calls reach the GUI thread
// in the order it made them, and once the GUI side has left (the window is
// closed while the worker still runs) nothing more reaches it.
#include "ui/main_window/run_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/service/service.h"
#include "silent_listener.h"
#include "ui/main_window/local_backup_run.h"
#include "wait_limit.h"

using namespace vendrill;

namespace {

constexpr int kHangLimitMs = static_cast<int>(
    std::chrono::duration_cast<std::chrono::milliseconds>(vendrill::test::kHangLimit).count());

// A gate the worker waits at until the test opens it.
class TGate {
  public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What the GUI side heard, as text: "clear", "line:x", "bytes:n", "end", "end:error text".
std::string Describe(const TViewCall& call) {
    if (std::holds_alternative<view_call::ClearLog>(call)) return "clear";
    if (std::holds_alternative<view_call::ShowLog>(call)) return "show";
    if (const auto* line = std::get_if<view_call::AddLine>(&call)) return "line:" + line->text;
    if (const auto* busy = std::get_if<view_call::SetBusyCursor>(&call))
        return busy->busy ? "busy" : "idle";
    if (const auto* bytes = std::get_if<view_call::ShowBytes>(&call))
        return "bytes:" + std::to_string(bytes->bytes);
    if (std::holds_alternative<view_call::EndProgress>(call)) return "end-progress";
    if (const auto* finished = std::get_if<view_call::Finished>(&call)) {
        if (!finished->error) return "end";
        try {
            std::rethrow_exception(finished->error);
        } catch (const std::exception& e) {
            return std::string("end:") + e.what();
        }
    }
    return "other";
}

bool WaitForWorkers() {
    return QTest::qWaitFor([] { return RunningWorkers() == 0; }, kHangLimitMs);
}

}  // namespace

class RunChannelTest : public QObject {
    Q_OBJECT

  private slots:
    void CallsArriveInTheOrderMade() {
        auto channel = TRunChannel::Open();
        std::vector<std::string> heard;
        bool finished = false;
        channel->Connect([&](TViewCall& call) {
            heard.push_back(Describe(call));
            finished = finished || std::holds_alternative<view_call::Finished>(call);
        });
        std::vector<std::string> made;
        StartWorker(channel, [](TRunView& view, ProgressDisplay& display) {
            view.ClearLog();
            view.SetBusyCursor(true);
            // Many, so that several batches are delivered while it posts.
            for (int i = 0; i < 2000; ++i) {
                view.AddLine(std::to_string(i));
                if (i % 100 == 0) display.ShowBytes(static_cast<std::uint64_t>(i), std::nullopt);
            }
            view.SetBusyCursor(false);
            view.ShowLog();
        });
        QVERIFY(QTest::qWaitFor([&] { return finished; }, kHangLimitMs));
        made = {"clear", "busy"};
        for (int i = 0; i < 2000; ++i) {
            made.push_back("line:" + std::to_string(i));
            if (i % 100 == 0) made.push_back("bytes:" + std::to_string(i));
        }
        for (const char* last : {"idle", "show", "end"}) made.push_back(last);
        QCOMPARE(heard, made);
        QVERIFY(channel->Attached());
        QVERIFY(WaitForWorkers());
    }

    void WhatTheRunRaisedComesLast() {
        auto channel = TRunChannel::Open();
        std::vector<std::string> heard;
        channel->Connect([&](TViewCall& call) { heard.push_back(Describe(call)); });
        StartWorker(channel, [](TRunView& view, ProgressDisplay&) {
            view.AddLine("before");
            throw std::runtime_error("the run failed");
        });
        QVERIFY(QTest::qWaitFor([&] { return heard.size() == 2; }, kHangLimitMs));
        QCOMPARE(heard, (std::vector<std::string>{"line:before", "end:the run failed"}));
        QVERIFY(WaitForWorkers());
    }

    // The window goes while the worker still runs: its receiver (and what
    // it points to) is gone, the worker's later calls go nowhere, and the
    // worker still ends, releasing what it holds.
    void AWindowClosedWhileTheWorkerRuns() {
        auto channel = TRunChannel::Open();
        TGate posted, closed;
        auto heard = std::make_unique<std::vector<std::string>>();
        channel->Connect(
            [list = heard.get()](TViewCall& call) { list->push_back(Describe(call)); });
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> heldByRun = held;
        StartWorker(channel,
                    [&posted, &closed, held = std::move(held)](TRunView& view, ProgressDisplay&) {
                        view.ClearLog();
                        view.AddLine("first");
                        posted.Open();
                        closed.Wait();
                        view.AddLine("after the window closed");
                    });
        posted.Wait();
        QVERIFY(QTest::qWaitFor([&] { return heard->size() == 2; }, kHangLimitMs));
        channel->Disconnect();
        heard.reset();
        closed.Open();
        QVERIFY(WaitForWorkers());
        // Deliveries the worker queued run now, against the left channel.
        QCoreApplication::processEvents();
        QVERIFY(heldByRun.expired());
    }

    // A stop before the server has taken the attach leaves the run at once;
    // after it, the run is left to stop the server's work and end.
    void AStopLeavesOnlyARunNotYetAttached() {
        for (const bool attached : {false, true}) {
            auto channel = TRunChannel::Open();
            TGate posted, release;
            std::vector<std::string> heard;
            channel->Connect([&](TViewCall& call) { heard.push_back(Describe(call)); });
            StartWorker(channel, [&posted, &release, attached](TRunView& view, ProgressDisplay&) {
                if (attached) view.ClearLog();
                posted.Open();
                release.Wait();
                view.AddLine("late");
            });
            posted.Wait();
            QVERIFY(QTest::qWaitFor([&] { return channel->Attached() == attached; }, kHangLimitMs));
            QCOMPARE(channel->StopOrLeave(), !attached);
            QVERIFY(channel->Stop.Requested());
            release.Open();
            if (attached) {
                QVERIFY(QTest::qWaitFor([&] { return !heard.empty() && heard.back() == "end"; },
                                        kHangLimitMs));
                QCOMPARE(heard, (std::vector<std::string>{"clear", "line:late", "end"}));
            }
            QVERIFY(WaitForWorkers());
            QCoreApplication::processEvents();
            if (!attached) QVERIFY(heard.empty());
            channel->Disconnect();
        }
    }

    // The program ends while a backup kept here waits on a server that took
    // the attach and never answers: the worker's clean-up never runs, so the
    // partial file it made goes at the end, and only the partial file.
    void AProgramEndingWhileABackupWaitsRemovesItsPartialFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString earlier = folder.filePath(QStringLiteral("earlier.fbk"));
        QFile kept(earlier);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("an earlier backup");
        kept.close();
        vendrill::test::TSilentListener server;
        TpFIBBackupService service("backup", "test");
        auto channel = TRunChannel::Open();
        bool finished = false;
        channel->Connect([&](TViewCall& call) {
            finished = finished || std::holds_alternative<view_call::Finished>(call);
        });
        const std::string location =
            "127.0.0.1/" + std::to_string(server.Port()) + ":/nowhere/db.fdb";
        const std::string file = folder.filePath(QStringLiteral("new.fbk")).toStdString();
        StartWorker(channel, [&service, location, file](TRunView& view, ProgressDisplay& display) {
            RunLocalBackup(service, view, display, location, file, "SYSDBA", "masterkey", false,
                           false);
        });
        const auto names = [&] {
            return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        };
        QVERIFY(QTest::qWaitFor([&] { return server.Accepted() > 0; }, kHangLimitMs));
        // The attach waits; the partial file is there beside the earlier backup.
        QCOMPARE(names().size(), 2);
        QVERIFY(RunningWorkers() > 0);
        RemoveMarkedPartialFiles();
        QCOMPARE(names(), QStringList{QStringLiteral("earlier.fbk")});
        // The server goes; the run ends with its error, and nothing more is made.
        server.Close();
        QVERIFY(QTest::qWaitFor([&] { return finished; }, kHangLimitMs));
        QVERIFY(WaitForWorkers());
        QCOMPARE(names(), QStringList{QStringLiteral("earlier.fbk")});
        channel->Disconnect();
    }
};

QTEST_GUILESS_MAIN(RunChannelTest)
#include "run_channel_test.moc"
