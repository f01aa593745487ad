// The desktop program against the private server: a backup kept on this
// computer whose file is the database's own, picked with the folder buttons
// as a user would, is refused in the error box before anything is sent, and
// the database stays whole.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <optional>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::ReadFileBytes;
using vendrill::test::RunIsql;
using vendrill::test::TFakeFileDialogs;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TTestServer;

class SafeTargetDesktopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theDatabasesOwnFileIsRefusedInTheErrorBox_data();
    void theDatabasesOwnFileIsRefusedInTheErrorBox();

  private:
    std::optional<TTestServer> server_;
    QString database_;
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void SafeTargetDesktopTest::initTestCase() {
    server_ = test::FindTestServer();
    QVERIFY2(server_, "no Firebird server: run the tests through ctest, which starts one");
    database_ = server_->DataPath(QStringLiteral("ui-victim.fdb"));
    QFile::remove(database_);
    RunIsql(*server_, QStringLiteral("create database '%1';\n"
                                     "create table kept (id integer, name varchar(40));\n"
                                     "insert into kept values (1, 'still here');\n"
                                     "commit;\n")
                          .arg(server_->Location(QStringLiteral("ui-victim.fdb"))));
}

void SafeTargetDesktopTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
}

void SafeTargetDesktopTest::cleanup() {
    delete log_;
    delete main_;
}

void SafeTargetDesktopTest::theDatabasesOwnFileIsRefusedInTheErrorBox_data() {
    // The location as the database button leaves it (a local server on its
    // default port), and as typed for the private server, where a backup
    // that went ahead would replace the database.
    QTest::addColumn<bool>("typed");
    QTest::newRow("picked") << false;
    QTest::newRow("typed") << true;
}

void SafeTargetDesktopTest::theDatabasesOwnFileIsRefusedInTheErrorBox() {
    QFETCH(bool, typed);
    const std::optional<QByteArray> before = ReadFileBytes(database_);
    QVERIFY(before && before->size() > 1000);
    TRecordedBoxes boxes;
    TFakeFileDialogs dialogs;
    dialogs.Confirm(database_, 1);
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("localhost:") + database_);
    if (typed) main_->edDatabase()->setText(server_->Location(QStringLiteral("ui-victim.fdb")));
    QTest::mouseClick(main_->chkLocalBackup(), Qt::LeftButton);
    QVERIFY(main_->chkLocalBackup()->isChecked());
    // The save dialog offers the database's backup; the user names the
    // database itself all the same.
    dialogs.Confirm(database_, 2);
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.value(1).kind, TFileDialogKind::Save);
    QCOMPARE(dialogs.seen.value(1).fileName, server_->DataPath(QStringLiteral("ui-victim.fbk")));
    QCOMPARE(main_->edBackup()->text(), database_);
    main_->edUser()->setText(server_->user);
    main_->edPassword()->setText(server_->password);

    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    // A run that went ahead ends with its line in the log instead.
    QTRY_VERIFY_WITH_TIMEOUT(
        !boxes.texts.isEmpty() || QString::fromStdString(log_->LogText())
                                      .contains(QStringLiteral("The backup is on this computer")),
        120000);
    QCOMPARE(boxes.texts, QStringList(QStringLiteral("Cannot write the backup to %1: it is the "
                                                     "database's own file.")
                                          .arg(database_)));
    // Refused before the log window showed or the server was asked.
    QVERIFY(!log_->isVisible());
    QCOMPARE(ReadFileBytes(database_), before);
    QVERIFY(RunIsql(*server_, QStringLiteral("connect '%1';\nselect name from kept;\n")
                                  .arg(server_->Location(QStringLiteral("ui-victim.fdb"))))
                .contains(QStringLiteral("still here")));
}

VENDRILL_UI_TEST_MAIN(SafeTargetDesktopTest)
#include "safe_target_desktop_test.moc"
