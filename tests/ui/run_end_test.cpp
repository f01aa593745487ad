// How a run's end shows in the log: a failed attach ends the log with the
// error box's text, a stop question left open by the run's end keeps the
// keystroke meant for it, and the log's Save offers a name of the run's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "errors/qt/app_exception_dm.h"
#include "fake_services_api.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::TFakeFileDialogs;
using vendrill::test::TRecordedBoxes;

namespace {

// A port on this machine where nothing listens: a server that is down.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

QStringList Lines(const std::string& text) {
    QString all = QString::fromStdString(text);
    if (all.endsWith(QStringLiteral("\r\n"))) all.chop(2);
    return all.split(QStringLiteral("\r\n"));
}

}  // namespace

class RunEndTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void aFailedAttachEndsTheLogWithTheBoxText();
    void theKeyForAQuestionTheRunsEndLeftGoesToTheQuestion();
    void saveOffersTheDatabaseAndTheDate_data();
    void saveOffersTheDatabaseAndTheDate();

  private:
    // Fills in a backup of a database on a server that is down.
    QString FillInDownServer(const QString& databaseFile);

    TdmAppException* errors_ = nullptr;
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void RunEndTest::init() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    errors_ = new TdmAppException(qobject_cast<TApplication*>(QCoreApplication::instance()));
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

void RunEndTest::cleanup() {
    delete log_;
    delete main_;
    delete errors_;
}

QString RunEndTest::FillInDownServer(const QString& databaseFile) {
    const int port = ClosedPort();
    const QString server = QStringLiteral("127.0.0.1/%1").arg(port);
    main_->edDatabase()->setText(server + QStringLiteral(":/nowhere/") + databaseFile);
    main_->edBackup()->setText(QStringLiteral("/nowhere/x.fbk"));
    main_->edUser()->setText(QStringLiteral("SYSDBA"));
    main_->edPassword()->setText(QStringLiteral("wrong"));
    return server;
}

void RunEndTest::aFailedAttachEndsTheLogWithTheBoxText() {
    TRecordedBoxes boxes;
    TFakeFileDialogs dialogs;
    const QString server = FillInDownServer(QStringLiteral("x.fdb"));
    main_->show();
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);

    QCOMPARE(boxes.texts.size(), 1);
    const QStringList lines = Lines(log_->LogText());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Connecting to %1...").arg(server));
    // The box's text, every line of it, in one line of the log.
    const QString& box = boxes.texts[0];
    QVERIFY2(box.contains(QLatin1Char('\n')), qPrintable(box));
    qsizetype from = 0;
    for (const QString& part : box.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (part.trimmed().isEmpty()) continue;
        const qsizetype at = lines[1].indexOf(part.trimmed(), from);
        QVERIFY2(at >= from, qPrintable(lines[1] + QStringLiteral(" lacks ") + part));
        from = at + part.trimmed().size();
    }

    // Saved, the log holds both lines.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("failed.txt"));
    dialogs.Confirm(file, 1);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    const auto saved = test::ReadFileBytes(file);
    QVERIFY(saved);
    QCOMPARE(Lines(saved->toStdString()), lines);
}

// The run ends by itself while its stop question is open; the Return the
// user meant for the question's No comes after.
void RunEndTest::theKeyForAQuestionTheRunsEndLeftGoesToTheQuestion() {
    test::FakeServicesManager fake;
    main_->pFIBBackupService1().SetApi(fake.Api());
    fake.bulkChunks = {"gbak:first\n", "", "", "gbak:last\n"};
    // The output goes on to its end once the question is open.
    std::atomic<bool> asked{false};
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query == 0 || query >= 3) return std::nullopt;
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
        while (!asked.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::string("\x3f\x00\x00\x40\x01", 5);
    };
    TRecordedBoxes boxes;
    main_->edDatabase()->setText(QStringLiteral("srv:/db/a.fdb"));
    main_->edBackup()->setText(QStringLiteral("a.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->show();
    bool escaped = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!escaped && log_->LogText().find("gbak:first") != std::string::npos) {
            // Escape in the log window asks.
            escaped = true;
            log_->activateWindow();
            log_->Memo1()->setFocus();
            QTest::keyClick(log_->Memo1(), Qt::Key_Escape);
        }
        if (QApplication::activeModalWidget() != nullptr) asked = true;
    });
    poll.start();
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    poll.stop();
    QVERIFY2(asked, "no question was asked");
    const std::string logged = log_->LogText();
    QVERIFY(logged.ends_with("gbak:last\r\n\r\n"));

    // The Return goes where the keyboard focus is now: in a box still open,
    // or, as a window manager gives it when a box goes, in the window the
    // question was asked from.
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        log_->activateWindow();
        QTRY_VERIFY(log_->isActiveWindow());
    }
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(log_->LogText(), logged);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(boxes.texts.isEmpty());
    // The log stays editable once nothing is open over it.
    log_->activateWindow();
    log_->Memo1()->setFocus();
    QTest::keyClicks(log_->Memo1(), QStringLiteral("note"));
    QVERIFY(log_->LogText().find("note") != std::string::npos);
}

void RunEndTest::saveOffersTheDatabaseAndTheDate_data() {
    QTest::addColumn<bool>("local");
    QTest::newRow("backup file on the server") << false;
    QTest::newRow("backup file on this computer") << true;
}

void RunEndTest::saveOffersTheDatabaseAndTheDate() {
    QFETCH(bool, local);
    TRecordedBoxes boxes;
    TFakeFileDialogs dialogs;
    QTemporaryDir backups;
    const QString backupFolder = backups.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(backupFolder));
    FillInDownServer(QStringLiteral("sales.fdb"));
    main_->chkLocalBackup()->setChecked(local);
    if (local) main_->edBackup()->setText(backupFolder + QStringLiteral("/sales.fbk"));
    main_->show();
    const QDate before = QDate::currentDate();
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    const QDate after = QDate::currentDate();
    QCOMPARE(boxes.texts.size(), 1);

    QTemporaryDir elsewhere;
    dialogs.Confirm(elsewhere.filePath(QStringLiteral("mine.txt")), 1);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 1);
    const QString folder =
        local ? backupFolder : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString offered = dialogs.seen[0].fileName;
    QVERIFY2(
        offered == QDir(folder).filePath(
                       QStringLiteral("sales-backup-%1.txt").arg(before.toString(Qt::ISODate))) ||
            offered == QDir(folder).filePath(
                           QStringLiteral("sales-backup-%1.txt").arg(after.toString(Qt::ISODate))),
        qPrintable(offered));
    QCOMPARE(dialogs.seen[0].initialDir, folder);

    // Saved once, the same log offers that file again.
    dialogs.Cancel();
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 2);
    QCOMPARE(dialogs.seen[1].fileName, elsewhere.filePath(QStringLiteral("mine.txt")));
    QCOMPARE(dialogs.seen[1].startFolder, elsewhere.path());
}

VENDRILL_UI_TEST_MAIN(RunEndTest)
#include "run_end_test.moc"
