// Stopping a run whose server never answers: from the Stop button, Escape and
// the close boxes, with control back at once and the windows responding
// meanwhile.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "fake_services_api.h"
#include "silent_listener.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/background_run.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TSilentListener;

namespace {

// Generous: the machine is shared; the program itself needs no time at all.
constexpr qint64 kControlBackMs = 3000;

enum class TStopWay { StopButton, EscapeInMain, EscapeInLog, CloseLog, CloseMain, NoThenStop };

QMessageBox* OpenQuestion() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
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
    QVERIFY(QTest::qWaitForWindowExposed(main_));

    struct Seen {
        bool busy = false, logShown = false, stopShown = false;
        QStringList lines;
        QString question;
        bool wentOnAfterNo = false;
    } seen;
    QElapsedTimer sinceStop;
    auto answer = [&](QMessageBox::StandardButton button) {
        When([] { return OpenQuestion() != nullptr; },
             [&, button] {
                 QMessageBox* box = OpenQuestion();
                 seen.question = box->text();
                 if (button == QMessageBox::Yes) sinceStop.start();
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
                     sinceStop.start();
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
                     QTimer::singleShot(500, this, [&] {
                         seen.wentOnAfterNo = TBackgroundRun::Current() != nullptr;
                         sinceStop.start();
                         QTest::mouseClick(log_->btnStop(), Qt::LeftButton);
                     });
                     break;
             }
         });
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);

    QVERIFY2(sinceStop.isValid(), "the run ended before it was stopped");
    QVERIFY2(sinceStop.elapsed() < kControlBackMs,
             qPrintable(QString::number(sinceStop.elapsed())));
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
    QTRY_COMPARE(main_->isVisible(), way != TStopWay::CloseMain);
    QTRY_COMPARE(log_->isVisible(), way != TStopWay::CloseLog);
    // Input goes through again.
    main_->show();
    main_->edDatabase()->clear();
    QTest::keyClicks(main_->edDatabase(), QStringLiteral("typed"));
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("typed"));

    // Once the silent server drops the connection, the abandoned attach
    // fails on its thread, and its error goes nowhere.
    server.Close();
    QTRY_COMPARE_WITH_TIMEOUT(RunningWorkers(), 0, 30000);
    QTest::qWait(50);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(LogLines().size(), 2);
}

// A restore whose server has taken the attach: the stop request reaches the
// run, which ends as the engine ends a stopped run, and no error box comes.
void RunStopTest::aStopOnceTheServerHasAnsweredGoesToTheRunAndShowsNoError() {
    test::FakeServicesManager fake;
    main_->pFIBRestoreService1().SetApi(fake.Api());
    // A server quiet after its first line until the fiftieth reply, when its
    // output ends: only a stop ends the run before.
    constexpr int kOutputEnd = 50;
    fake.bulkChunks = {"gbak:opened file b.fbk\n"};
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query == 0 || query >= kOutputEnd) return std::nullopt;
        QThread::msleep(100);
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
    QVERIFY(fake.queries < kOutputEnd);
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
    fake.bulkChunks = {"gbak:first\n", "", "", "gbak:last\n"};
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query == 0 || query >= 3) return std::nullopt;
        QThread::msleep(300);
        return std::string("\x3f\x00\x00\x40\x01", 5);
    };
    TRecordedBoxes boxes;
    main_->edDatabase()->setText(QStringLiteral("srv:/db/a.fdb"));
    main_->edBackup()->setText(QStringLiteral("a.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    bool asked = false;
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
    QTRY_VERIFY(!OpenQuestion());
    QVERIFY(log_->LogText().ends_with("gbak:last\r\n\r\n"));
    QVERIFY(main_->isVisible());  // the close was never confirmed
    QVERIFY(boxes.texts.isEmpty());
}

VENDRILL_UI_TEST_MAIN(RunStopTest)
#include "run_stop_test.moc"
