// The "Verify by test restore" box of the main window, without a server: its
// place beside the designed controls, Backup mode only, a backup it cannot
// read back refused before anything is sent, and the stages in the log
// window's caption.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>

#include <QTemporaryDir>
#endif

#include "ui/log_window/log_progress.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/background_run.h"
#include "ui/main_window/backup_proof_run.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::TRecordedBoxes;

class VerifyBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void theBoxLiesInFreeSpace();
    void theBoxIsForBackupsOnlyAndKeepsItsTick();
    void stageNames_data();
    void stageNames();
    void theCaptionFollowsTheStages();
    void aStopAskedDuringTheProofSaysTheBackupIsKept();
    void aDatabaseNamedByAnAliasIsNotProvedAndNothingRuns();
#ifndef _WIN32
    void aBackupIntoAPipeIsNotProvedAndNothingRuns();
#endif

  private:
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void VerifyBoxTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

void VerifyBoxTest::cleanup() {
    delete log_;
    delete main_;
}

// In the panel's free space under Start, covering none of the designed
// controls, none of which moved for it.
void VerifyBoxTest::theBoxLiesInFreeSpace() {
    main_->show();
    QCheckBox* box = main_->chkVerify();
    QWidget* panel = main_->findChild<QWidget*>(QStringLiteral("pnl2"));
    QCOMPARE(box->objectName(), QStringLiteral("chkVerify"));
    QCOMPARE(box->parentWidget(), panel);
    QCOMPARE(box->geometry(), QRect(192, 200, 185, 17));
    QCOMPARE(box->text(), QStringLiteral("Verify by test restore"));
    QVERIFY(!box->isChecked());
    QVERIFY(panel->rect().contains(box->geometry()));
    const QList<QWidget*> others = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QVERIFY(others.size() > 10);
    for (QWidget* other : others)
        if (other != box && other->isVisible())
            QVERIFY2(!other->geometry().intersects(box->geometry()),
                     qPrintable(other->objectName()));
    // The link labels, whose width follows their text, end above it too.
    QVERIFY(main_->lblCopyright()->geometry().top() > box->geometry().bottom());
    // Its whole caption fits.
    QVERIFY(box->sizeHint().width() <= box->width());
}

void VerifyBoxTest::theBoxIsForBackupsOnlyAndKeepsItsTick() {
    main_->show();
    QCheckBox* box = main_->chkVerify();
    QVERIFY(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QVERIFY(!box->isEnabled());
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QTest::mouseClick(main_->btnBackup(), Qt::LeftButton);
    QVERIFY(box->isEnabled());
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
}

void VerifyBoxTest::stageNames_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("caption");
    QTest::newRow("backup") << static_cast<int>(TProofStage::Backup) << "Backup";
    QTest::newRow("test restore") << static_cast<int>(TProofStage::TestRestore) << "Test restore";
    QTest::newRow("validation") << static_cast<int>(TProofStage::Validation) << "Validation";
    QTest::newRow("removal") << static_cast<int>(TProofStage::Removal) << "Removal";
}

void VerifyBoxTest::stageNames() {
    QFETCH(int, stage);
    QFETCH(QString, caption);
    QCOMPARE(QString::fromStdString(StageCaption(static_cast<TProofStage>(stage))), caption);
}

// The backup's own progress follows its stage's name; the next stage comes
// with its percent or without; the designed caption comes back only at the
// run's end, so that it says the run is over.
void VerifyBoxTest::theCaptionFollowsTheStages() {
    const QString designed = log_->windowTitle();
    QCOMPARE(designed, QStringLiteral("Backup/Restore Log"));
    {
        TLogProgress progress(*log_);
        progress.ShowStage("Backup", std::nullopt);
        QCOMPARE(log_->windowTitle(), designed + " - Backup");
        ProgressReport report;
        report.percent = 37;
        report.secondsLeft = 72;
        progress.ShowProgress(report);
        QCOMPARE(log_->windowTitle(), designed + " - Backup - 37% - 1:12 left");
        // The stage stays named until the next one begins.
        progress.EndProgress(true);
        QCOMPARE(log_->windowTitle(), designed + " - Backup");
        progress.ShowStage("Test restore", 0);
        QCOMPARE(log_->windowTitle(), designed + " - Test restore - 0%");
        progress.ShowStage("Test restore", 64);
        QCOMPARE(log_->windowTitle(), designed + " - Test restore - 64%");
        progress.ShowStage("Validation", std::nullopt);
        QCOMPARE(log_->windowTitle(), designed + " - Validation");
    }
    QCOMPARE(log_->windowTitle(), designed);
    // A run without stages shows its progress as it always has.
    TLogProgress plain(*log_);
    ProgressReport report;
    report.percent = 5;
    plain.ShowProgress(report);
    QCOMPARE(log_->windowTitle(), designed + " - 5%");
}

// Escape in the log while the test restore runs: the question says that the
// backup is made and kept, and Yes stops the proof.
void VerifyBoxTest::aStopAskedDuringTheProofSaysTheBackupIsKept() {
    main_->show();
    QString detail;
    bool asked = false;
    {
        TBackgroundRun run(*log_, *main_, RunKind::kBackup, "");
        const TBackgroundRun::TStageReporter stage = run.StageReporter();
        TRunStop& stop = run.StopRequest();
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!log_->windowTitle().contains(QStringLiteral("Test restore"))) return;
            if (!asked) {
                asked = true;
                QTest::keyClick(log_, Qt::Key_Escape);
                return;
            }
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                if (!box || !box->isVisible() || box->objectName() != "StopQuestion") continue;
                detail = box->informativeText();
                box->button(QMessageBox::Yes)->click();
                poll.stop();
            }
        });
        poll.start();
        run.Run([&stop, stage](TRunView& view, ProgressDisplay&) {
            view.ClearLog();
            stage("Backup", std::nullopt);
            view.AddLine("the backup's lines");
            stage("Test restore", 10);
            while (!stop.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw ERunStopped("stopped");
        });
    }
    QVERIFY(asked);
    QVERIFY2(detail.contains(QStringLiteral("The backup is made and is kept")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("scratch database is removed")), qPrintable(detail));
    QCOMPARE(log_->windowTitle(), QStringLiteral("Backup/Restore Log"));
}

// The scratch database goes in the database's own folder, which an alias
// does not tell: refused in the error box before the run shows its log.
void VerifyBoxTest::aDatabaseNamedByAnAliasIsNotProvedAndNothingRuns() {
    TRecordedBoxes boxes;
    main_->show();
    main_->edDatabase()->setText(QStringLiteral("localhost:employee"));
    main_->edBackup()->setText(QStringLiteral("/srv/backups/employee.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->chkVerify()->setChecked(true);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("is named by an alias")),
             qPrintable(boxes.texts[0]));
    QVERIFY(!log_->isVisible());
}

#ifndef _WIN32
// A backup kept here that goes into a pipe passes through and cannot be read
// back: the box refuses it in the error box before the run shows its log.
void VerifyBoxTest::aBackupIntoAPipeIsNotProvedAndNothingRuns() {
    TRecordedBoxes boxes;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("into a pipe.fbk"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    main_->show();
    main_->edDatabase()->setText(QStringLiteral("localhost:/srv/db/sales.fdb"));
    main_->edBackup()->setText(fifo);
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->chkLocalBackup()->setChecked(true);
    main_->chkVerify()->setChecked(true);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("cannot be read back for a test restore")),
             qPrintable(boxes.texts[0]));
    QVERIFY(!log_->isVisible());
    // Without the box the same backup is not refused for it.
    main_->chkVerify()->setChecked(false);
    main_->edDatabase()->setText(QString());
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(!boxes.texts[1].contains(QStringLiteral("test restore")), qPrintable(boxes.texts[1]));
}
#endif

VENDRILL_UI_TEST_MAIN(VerifyBoxTest)
#include "verify_box_test.moc"
