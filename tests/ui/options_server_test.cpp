// The Options dialog's switches against the private servers: a run whose
// switch the server is too old for ends before the start with the error box
// naming the version needed, and the server makes nothing; a newer server
// takes the switch. A restore the server leaves offline says in the error
// box how to bring the database online.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "database_tools.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TTestServer;

class OptionsServerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aSwitchTheServerLacksStopsTheRunBeforeItStarts_data();
    void aSwitchTheServerLacksStopsTheRunBeforeItStarts();
    void aRestoreLeftOfflineOffersToBringItOnline();

  private:
    std::optional<TTestServer> server_;
    int serverVersion_ = 0;
    QString database_;
    QString plainBackup_;
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void OptionsServerTest::initTestCase() {
    server_ = test::FindTestServer();
    QVERIFY2(server_, "no Firebird server: run the tests through ctest, which starts one");
    serverVersion_ = test::ServerMajorVersion(
        server_->host.toStdString(), server_->user.toStdString(), server_->password.toStdString());
    database_ = server_->DataPath(QStringLiteral("ui_options.fdb"));
    plainBackup_ = server_->DataPath(QStringLiteral("ui_options_plain.fbk"));
    QFile::remove(database_);
    QFile::remove(plainBackup_);
    test::RunIsql(*server_, QStringLiteral("create database '%1';\n"
                                           "create table t (id integer, text_ varchar(80));\n"
                                           "insert into t values (1, 'one');\n"
                                           "commit;\n")
                                .arg(server_->Location(QStringLiteral("ui_options.fdb"))));
    QProcess gbak;
    gbak.start(QStringLiteral("gbak"),
               {QStringLiteral("-b"), QStringLiteral("-user"), server_->user,
                QStringLiteral("-password"), server_->password, QStringLiteral("-se"),
                server_->host + QStringLiteral(":service_mgr"), database_, plainBackup_});
    QVERIFY(gbak.waitForFinished(kPatienceMs));
    QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());
}

void OptionsServerTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));
}

void OptionsServerTest::cleanup() {
    delete log_;
    delete main_;
}

void OptionsServerTest::aSwitchTheServerLacksStopsTheRunBeforeItStarts_data() {
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("target");  // what the run would make
    QTest::addColumn<QString>("needed");
    QTest::newRow("a zipped backup") << true << "ui_options_zip.fbk"
                                     << "zip switch needs Firebird 4.0 or later";
    QTest::newRow("a restore as a replica") << false << "ui_options_replica.fdb"
                                            << "replica mode switch needs Firebird 4.0 or later";
}

void OptionsServerTest::aSwitchTheServerLacksStopsTheRunBeforeItStarts() {
    QFETCH(bool, backup);
    QFETCH(QString, target);
    QFETCH(QString, needed);
    const QString made = server_->DataPath(target);
    QFile::remove(made);
    TBackupSwitches backupSwitches;
    backupSwitches.zip = true;
    TRestoreSwitches restoreSwitches;
    restoreSwitches.replicaMode = TReplicaMode::ReadOnly;
    main_->SetSwitches(backupSwitches, restoreSwitches);
    if (!backup) QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    main_->edDatabase()->setText(backup ? server_->Location(QStringLiteral("ui_options.fdb"))
                                        : server_->Location(target));
    main_->edBackup()->setText(backup ? made : plainBackup_);
    main_->edUser()->setText(server_->user);
    main_->edPassword()->setText(server_->password);

    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    const QString log = log_->Memo1()->toPlainText();
    if (serverVersion_ >= 4 && boxes.texts.isEmpty()) {
        // The server took the switch and made what was asked.
        QVERIFY2(QFile::exists(made), qPrintable(log));
        return;
    }
    // Refused before the start: by the server's version, or by a client
    // library that cannot pass the switch on to a newer server.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(needed) ||
                 (serverVersion_ >= 4 && boxes.texts[0].contains(QLatin1String("client library"))),
             qPrintable(boxes.texts[0]));
    if (serverVersion_ < 4)
        QVERIFY2(boxes.texts[0].contains(QLatin1String("Firebird 3.0")),
                 qPrintable(boxes.texts[0]));
    QVERIFY2(!QFile::exists(made), qPrintable(made));
    // Nothing of the server's work in the log: it never started.
    QVERIFY2(!log.contains(QLatin1String("gbak:")), qPrintable(log));
}

// The server restores all the data but cannot activate an index: its
// expression calls a function that changed after the index was built, so
// the keys are no longer unique. The error box says what happened and how
// to bring the database online.
void OptionsServerTest::aRestoreLeftOfflineOffersToBringItOnline() {
    const QString source = server_->DataPath(QStringLiteral("ui_offline_source.fdb"));
    const QString backup = server_->DataPath(QStringLiteral("ui_offline.fbk"));
    const QString restored = server_->Location(QStringLiteral("ui_offline_restored.fdb"));
    for (const QString& file :
         {source, backup, server_->DataPath(QStringLiteral("ui_offline_restored.fdb"))})
        QFile::remove(file);
    test::RunIsql(*server_,
                  QStringLiteral("create database '%1';\n"
                                 "set term ^;\n"
                                 "create function f(x integer) returns integer as begin "
                                 "return x; end^\n"
                                 "set term ;^\n"
                                 "create table t (id integer); commit;\n"
                                 "create unique index t_f on t computed by (f(id)); commit;\n"
                                 "insert into t values (1); insert into t values (2); commit;\n"
                                 "set term ^;\n"
                                 "alter function f(x integer) returns integer as begin "
                                 "return 0; end^\n"
                                 "set term ;^\ncommit;\n")
                      .arg(server_->Location(QStringLiteral("ui_offline_source.fdb"))));
    QProcess gbak;
    gbak.start(QStringLiteral("gbak"),
               {QStringLiteral("-b"), QStringLiteral("-user"), server_->user,
                QStringLiteral("-password"), server_->password, QStringLiteral("-se"),
                server_->host + QStringLiteral(":service_mgr"), source, backup});
    QVERIFY(gbak.waitForFinished(kPatienceMs));
    QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());

    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    main_->edDatabase()->setText(restored);
    main_->edBackup()->setText(backup);
    main_->edUser()->setText(server_->user);
    main_->edPassword()->setText(server_->password);
    TRecordedBoxes boxes;
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    const QString& text = boxes.texts[0];
    QVERIFY2(text.contains(QLatin1String("maintenance mode")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("vendrill-cli online --database ") + restored),
             qPrintable(text));
    // The log explains it too, in plain words.
    QVERIFY(log_->Memo1()->toPlainText().contains(QLatin1String("the data is all there")));
}

VENDRILL_UI_TEST_MAIN(OptionsServerTest)
#include "options_server_test.moc"
