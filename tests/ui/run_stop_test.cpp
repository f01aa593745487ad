// Stopping a run whose server never answers: from the Stop button, Escape and
// the close boxes, with control back while the server still has not answered
// and the windows responding meanwhile.
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fake_services_api.h"
#include "silent_listener.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/background_run.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TSilentListener;

namespace {

enum class TStopWay { StopButton, EscapeInMain, EscapeInLog, CloseLog, CloseMain, NoThenStop };

QMessageBox* OpenQuestion() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// For a fake server's reply: waits until the test says so, or the overall
// limit has passed; whether the test said so.
bool AwaitOnWorker(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

class RunStopTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void aSilentServerIsLeftAtOnce_data();
    void aSilentServerIsLeftAtOnce();
    void aStopOnceTheServerHasAnsweredGoesToTheRunAndShowsNoError();
    void aQuestionLeftOpenGoesWhenTheRunEnds();
    void aBackupKeptHereWaitingForItsFifosReaderEndsWithTheStop();

  private:
    QStringList LogLines();
    // Runs the action once the condition holds, polling from the event loop.
    void When(std::function<bool()> condition, std::function<void()> action);

    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
    QList<QTimer*> polls_;
};

void RunStopTest::init() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

void RunStopTest::cleanup() {
    qDeleteAll(polls_);
    polls_.clear();
    delete log_;
    delete main_;
}

void RunStopTest::When(std::function<bool()> condition, std::function<void()> action) {
    auto* poll = new QTimer;
    polls_.push_back(poll);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, condition, action] {
        if (!condition()) return;
        poll->stop();
        action();
    });
    poll->start();
}

QStringList RunStopTest::LogLines() {
    QString text = QString::fromStdString(log_->LogText());
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

void RunStopTest::aSilentServerIsLeftAtOnce_data() {
    QTest::addColumn<TStopWay>("way");
    QTest::newRow("Stop button") << TStopWay::StopButton;
    QTest::newRow("Escape in the main window") << TStopWay::EscapeInMain;
    QTest::newRow("Escape in the log window") << TStopWay::EscapeInLog;
    QTest::newRow("close box of the log window") << TStopWay::CloseLog;
    QTest::newRow("close box of the main window") << TStopWay::CloseMain;
    QTest::newRow("answered No, then the Stop button") << TStopWay::NoThenStop;
}

void RunStopTest::aSilentServerIsLeftAtOnce() {
    QFETCH(TStopWay, way);
    TRecordedBoxes boxes;
    TSilentListener server;
    const QString serverName = QStringLiteral("127.0.0.1/%1").arg(server.Port());
    main_->edDatabase()->setText(serverName + QStringLiteral(":/nowhere/silent.fdb"));
    main_->edBackup()->setText(QStringLiteral("/nowhere/silent.fbk"));
    main_->edUser()->setText(QStringLiteral("SYSDBA"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));

    struct Seen {
        bool busy = false, logShown = false, stopShown = false;
        QStringList lines;
        QString question;
        bool wentOnAfterNo = false;
        bool stopped = false;
    } seen;
    auto answer = [&](QMessageBox::StandardButton button) {
        When([] { return OpenQuestion() != nullptr; },
             [&, button] {
                 QMessageBox* box = OpenQuestion();
                 seen.question = box->text();
                 if (button == QMessageBox::Yes) seen.stopped = true;
                 QTest::mouseClick(box->button(button), Qt::LeftButton);
             });
    };
    // The client has reached the listener and waits for its answer.
    When([&] { return server.Accepted() > 0 && log_->isVisible(); },
         [&] {
             seen.busy = QGuiApplication::overrideCursor() &&
                         QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
             seen.logShown = log_->isVisible();
             seen.stopShown = log_->btnStop()->isVisible();
             seen.lines = LogLines();
             switch (way) {
                 case TStopWay::StopButton:
                     seen.stopped = true;
                     QTest::mouseClick(log_->btnStop(), Qt::LeftButton);
                     break;
                 case TStopWay::EscapeInMain:
                     QTest::keyClick(main_->edPassword(), Qt::Key_Escape);
                     answer(QMessageBox::Yes);
                     break;
                 case TStopWay::EscapeInLog:
                     QTest::keyClick(log_->Memo1(), Qt::Key_Escape);
                     answer(QMessageBox::Yes);
                     break;
                 case TStopWay::CloseLog:
                     log_->close();
                     answer(QMessageBox::Yes);
                     break;
                 case TStopWay::CloseMain:
                     main_->close();
                     answer(QMessageBox::Yes);
                     break;
                 case TStopWay::NoThenStop:
                     QTest::keyClick(main_->edPassword(), Qt::Key_Escape);
                     answer(QMessageBox::No);
                     // Once the answer has gone and what it set off has been
                     // handled, the run is still going on.
                     When([&] { return !seen.question.isEmpty() && OpenQuestion() == nullptr; },
                          [&] {
                              QTimer::singleShot(0, this, [&] {
                                  seen.wentOnAfterNo = TBackgroundRun::Current() != nullptr &&
                                                       LogLines().size() == 1;
                                  seen.stopped = true;
                                  QTest::mouseClick(log_->btnStop(), Qt::LeftButton);
                              });
                          });
                     break;
             }
         });
    // Should control not come back, the server drops the connection after the
    // overall limit, so that the test fails rather than hangs.
    QTimer hang;
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, this, [&] { server.Close(); });
    hang.start(kPatienceMs);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    hang.stop();

    QVERIFY2(seen.stopped, "the run ended before it was stopped");
    // Control is back while the server still has not answered: the attach
    // still waits on its thread.
    QVERIFY(RunningWorkers() > 0);
    QVERIFY(seen.busy);
    QVERIFY(seen.logShown);
    QVERIFY(seen.stopShown);
    QCOMPARE(seen.lines, QStringList{QStringLiteral("Connecting to %1...").arg(serverName)});
    if (way != TStopWay::StopButton) QCOMPARE(seen.question, QStringLiteral("Stop the backup?"));
    if (way == TStopWay::NoThenStop) QVERIFY(seen.wentOnAfterNo);

    QCOMPARE(LogLines(),
             (QStringList{QStringLiteral("Connecting to %1...").arg(serverName),
                          QStringLiteral("Stopped while connecting to %1.").arg(serverName)}));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!log_->btnStop()->isVisible());
    QVERIFY(!TBackgroundRun::Current());
    // A confirmed close is carried out now that the run has ended.
    QTRY_COMPARE_WITH_TIMEOUT(main_->isVisible(), way != TStopWay::CloseMain, kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(log_->isVisible(), way != TStopWay::CloseLog, kPatienceMs);
    // Input goes through again.
    main_->show();
    main_->edDatabase()->clear();
    QTest::keyClicks(main_->edDatabase(), QStringLiteral("typed"));
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("typed"));

    // Once the silent server drops the connection, the abandoned attach
    // fails on its thread, and its error goes nowhere.
    server.Close();
    QTRY_COMPARE_WITH_TIMEOUT(RunningWorkers(), 0, kPatienceMs);
    // Whatever the worker posted before it ended has been handled.
    QCoreApplication::processEvents();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(LogLines().size(), 2);
}

// A restore whose server has taken the attach: the stop request reaches the
// run, which ends as the engine ends a stopped run, and no error box comes.
void RunStopTest::aStopOnceTheServerHasAnsweredGoesToTheRunAndShowsNoError() {
    test::FakeServicesManager fake;
    main_->pFIBRestoreService1().SetApi(fake.Api());
    // A server quiet after its first line, each reply back at its time-out:
    // only a stop ends the run. Should none come, its output ends after the
    // overall limit, so that the test fails rather than hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    std::atomic<bool> outputEnded{false};
    fake.bulkChunks = {"gbak:opened file b.fbk\n"};
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query == 0) return std::nullopt;
        if (std::chrono::steady_clock::now() > limit) {
            outputEnded = true;
            return std::nullopt;
        }
        QThread::msleep(10);
        return std::string("\x3f\x00\x00\x40\x01", 5);  // nothing, then the time-out item
    };
    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    main_->edDatabase()->setText(QStringLiteral("srv:/db/new.fdb"));
    main_->edBackup()->setText(QStringLiteral("b.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    When([&] { return LogLines().contains(QStringLiteral("gbak:opened file b.fbk")); },
         [&] {
             QTest::keyClick(log_->Memo1(), Qt::Key_Escape);
             When([] { return OpenQuestion() != nullptr; },
                  [] {
                      QCOMPARE(OpenQuestion()->text(), QStringLiteral("Stop the restore?"));
                      QTest::mouseClick(OpenQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
                  });
         });
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);

    // The run heard of the request, ended and raised the stop, which shows no
    // box.
    QVERIFY(!outputEnded);
    // What the stop did follows the server's line.
    QVERIFY2(LogLines().size() > 1, qPrintable(LogLines().join('\n')));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(fake.attachedHandles, 0);
    QCOMPARE(RunningWorkers(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!main_->pFIBRestoreService1().StopRequest);
    // The run's own log, not a line of the abandoned attach's.
    QCOMPARE(LogLines().first(), QStringLiteral("gbak:opened file b.fbk"));
}

// The question still open when the run ends by itself stays as the notice
// that there is nothing left to stop.
void RunStopTest::aQuestionLeftOpenGoesWhenTheRunEnds() {
    test::FakeServicesManager fake;
    main_->pFIBBackupService1().SetApi(fake.Api());
    // The server's output goes on to its end once the question is open.
    std::atomic<bool> asked{false};
    fake.bulkChunks = {"gbak:first\n", "", "gbak:last\n"};
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query != 1) return std::nullopt;
        AwaitOnWorker(asked);
        return std::string("\x3f\x00\x00\x40\x01", 5);
    };
    TRecordedBoxes boxes;
    main_->edDatabase()->setText(QStringLiteral("srv:/db/a.fdb"));
    main_->edBackup()->setText(QStringLiteral("a.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    When([&] { return LogLines().contains(QStringLiteral("gbak:first")); },
         [&] {
             main_->close();
             When([] { return OpenQuestion() != nullptr; }, [&] { asked = true; });
         });
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);

    QVERIFY(asked);
    QMessageBox* notice = OpenQuestion();
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("The backup has ended."));
    QCOMPARE(notice->standardButtons(), QMessageBox::Ok);
    notice->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!OpenQuestion(), kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::topLevelWidgets().count() == 2, kPatienceMs);
    QVERIFY(log_->LogText().ends_with("gbak:last\r\n\r\n"));
    QVERIFY(main_->isVisible());  // the close was never confirmed
    QVERIFY(boxes.texts.isEmpty());
}

// A backup kept here into a FIFO that nobody reads: the Stop button gives
// control back, and the stop also ends the worker's wait for the reader, so
// no thread is left blocked and no partial file stays.
void RunStopTest::aBackupKeptHereWaitingForItsFifosReaderEndsWithTheStop() {
    TRecordedBoxes boxes;
    TSilentListener server;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("backup.fbk"));
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString serverName = QStringLiteral("127.0.0.1/%1").arg(server.Port());
    main_->edDatabase()->setText(serverName + QStringLiteral(":/nowhere/fifo.fdb"));
    main_->chkLocalBackup()->setChecked(true);
    main_->edBackup()->setText(fifo);
    main_->edUser()->setText(QStringLiteral("SYSDBA"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));

    bool stopped = false;
    When([&] { return log_->isVisible() && RunningWorkers() > 0; },
         [&] {
             stopped = true;
             QTest::mouseClick(log_->btnStop(), Qt::LeftButton);
         });
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QVERIFY2(stopped, "the run ended before it was stopped");
    QVERIFY(!TBackgroundRun::Current());
    QTRY_COMPARE_WITH_TIMEOUT(RunningWorkers(), 0, kPatienceMs);
    QCoreApplication::processEvents();
    QCOMPARE(server.Accepted(), 0);
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
             QStringList{QStringLiteral("backup.fbk")});
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
}

VENDRILL_UI_TEST_MAIN(RunStopTest)
#include "run_stop_test.moc"
