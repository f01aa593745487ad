// "Verify by test restore" in the real windows, in this process, against the
// private servers: a whole backup and one of the metadata only proved as
// each is; a restore with the box ticked restores only; a backup that fails
// is not proved.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TTestServer;

// Drives the main window as a user would and judges each run by the log text, the recorded error
// boxes and the files left in the server's data folder. One sample database is built before the
// first test and serves as the source for them all, while each test, and each data row, gets a new
// pair of windows. A test fills the fields, sets the boxes and clicks Start. The checks follow
// without a wait, so they count on that click returning only after the run has ended.
class VerifyServerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aTickedBackupIsProvedAsItWasMade_data();
    void aTickedBackupIsProvedAsItWasMade();
    void aRestoreIgnoresTheBox();
    void aBackupThatFailsIsNotProved();

  private:
    void Fill(const QString& location, const QString& backup);
    QString Log() const { return log_->Memo1()->toPlainText(); }

    // Set once in initTestCase. The tests dereference it unchecked, which holds because Qt Test
    // runs no test function after initTestCase has failed.
    std::optional<TTestServer> server_;
    QString backup_;
    // Both windows are made in init and deleted in cleanup, so nothing set in one test carries
    // over to the next.
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void VerifyServerTest::initTestCase() {
    server_ = test::FindTestServer();
    QVERIFY2(server_, "no Firebird server: run the tests through ctest, which starts one");
    // CREATE DATABASE fails on a file that exists, so one left by an earlier run goes first.
    QFile::remove(server_->DataPath(QStringLiteral("ui_verify.fdb")));
    // Three rows in t and one in u give the "2 tables, 4 records" that the whole backup's summary
    // must report.
    test::RunIsql(
        *server_,
        QStringLiteral("create database '%1';\n"
                       "create table t (id integer, text_ varchar(80));\n"
                       "create table u (id integer);\n"
                       "insert into t values (1, 'one'); insert into t values (2, 'two');\n"
                       "insert into t values (3, 'three'); insert into u values (1);\n"
                       "commit;\n")
            .arg(server_->Location(QStringLiteral("ui_verify.fdb"))));
    backup_ = server_->DataPath(QStringLiteral("ui_verify.fbk"));
}

void VerifyServerTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));
}

void VerifyServerTest::cleanup() {
    delete log_;
    delete main_;
}

void VerifyServerTest::Fill(const QString& location, const QString& backup) {
    main_->edDatabase()->setText(location);
    main_->edBackup()->setText(backup);
    main_->edUser()->setText(server_->user);
    main_->edPassword()->setText(server_->password);
}

// The metadata-only summary has no record count, since such a backup carries the table definitions
// without their rows.
void VerifyServerTest::aTickedBackupIsProvedAsItWasMade_data() {
    QTest::addColumn<bool>("metadataOnly");
    QTest::addColumn<QString>("summary");
    QTest::newRow("whole") << false
                           << "Proved by a test restore: 2 tables, 4 records, validation clean";
    QTest::newRow("metadata only")
        << true << "Proved by a test restore (metadata only): 2 tables, validation clean";
}

void VerifyServerTest::aTickedBackupIsProvedAsItWasMade() {
    QFETCH(bool, metadataOnly);
    QFETCH(QString, summary);
    // With the old file gone, the existence check at the end shows that this run made the backup.
    QFile::remove(backup_);
    Fill(server_->Location(QStringLiteral("ui_verify.fdb")), backup_);
    main_->chkVerify()->setChecked(true);
    main_->chkMatadata()->setChecked(metadataOnly);
    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    // The log is joined to the message because a failed run may explain itself there.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n') + Log()));
    const QString log = Log();
    QVERIFY2(log.contains(summary), qPrintable(log));
    // Checks both ways: the note must appear for metadata only and must be absent for a whole
    // backup.
    QCOMPARE(log.contains(QLatin1String("so the test restore proves the metadata only")),
             metadataOnly);
    // The backup's own lines come first, the summary last.
    QVERIFY(log.indexOf(QLatin1String("gbak:closing file")) < log.indexOf(summary));
    // Trimmed first, since a trailing newline would make the last section empty.
    QVERIFY2(log.trimmed().section(QLatin1Char('\n'), -1).startsWith(summary), qPrintable(log));
    QVERIFY(QFile::exists(backup_));
    QCOMPARE(log_->windowTitle(), QStringLiteral("Backup/Restore Log"));
}

// Makes its own backup with the box unticked, so it does not depend on another test having run.
void VerifyServerTest::aRestoreIgnoresTheBox() {
    QFile::remove(backup_);
    Fill(server_->Location(QStringLiteral("ui_verify.fdb")), backup_);
    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QVERIFY(!Log().contains(QLatin1String("test restore")));

    const QString restored = server_->DataPath(QStringLiteral("ui_verify_restored.fdb"));
    QFile::remove(restored);
    // Ticked while still in Backup mode, because Restore mode disables the box.
    main_->chkVerify()->setChecked(true);
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    // The database field now names the file to create, and the backup just made becomes the
    // source.
    Fill(server_->Location(QStringLiteral("ui_verify_restored.fdb")), backup_);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    const QString log = Log();
    QVERIFY2(log.contains(QLatin1String("gbak:finishing, closing, and going home")),
             qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("test restore")), qPrintable(log));
    QVERIFY(QFile::exists(restored));
    QVERIFY(main_->chkVerify()->isChecked());
}

// A backup into a folder the server lacks fails with the server's error;
// nothing is restored for a proof.
void VerifyServerTest::aBackupThatFailsIsNotProved() {
    Fill(server_->Location(QStringLiteral("ui_verify.fdb")),
         server_->DataPath(QStringLiteral("no such folder/ui_verify.fbk")));
    main_->chkVerify()->setChecked(true);
    // Must exist before the click, so that the error box is recorded instead of shown.
    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    // Exactly one box: the failed backup reports itself once, and no second error from a proof
    // follows.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QLatin1String("Cannot open backup file")),
             qPrintable(boxes.texts[0]));
    QVERIFY2(!boxes.texts[0].contains(QLatin1String("test restore")), qPrintable(boxes.texts[0]));
    QVERIFY2(!Log().contains(QLatin1String("test restore")), qPrintable(Log()));
    QVERIFY2(!Log().contains(QLatin1String("Proved")), qPrintable(Log()));
}

VENDRILL_UI_TEST_MAIN(VerifyServerTest)
#include "verify_server_test.moc"
