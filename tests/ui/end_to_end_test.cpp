// The desktop program against the private Firebird server: fill the fields,
// press Start, watch the log.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <optional>

#include "backup_fifo.h"

#include "engine/service/run.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/background_run.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::ReadFileBytes;
using vendrill::test::RunIsql;
using vendrill::test::TBackupFifo;
using vendrill::test::TFakeFileDialogs;
using vendrill::test::TRecordedBoxes;
using vendrill::test::TTestServer;

class EndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupShowsTheServersLinesAndSavesThem();
    void restoreThenRestoreAgainCreatesDatabases();
    void refusedLoginShowsTheServersErrorAfterTheConnectingLine();
    void nonAsciiNamesTypedIntoTheFields();
    void theLogsCaptionCarriesTheProgressWhileARunLasts();
    void aFailedRunGivesTheLogItsDesignedCaptionBack();

  private:
    // What Firebird's own gbak prints for the same verbose backup, without the
    // blank its one-line replies put at the end of each line; the size of
    // the backup it wrote in size.
    QStringList GbakLines(const QString& database, const QString& backup, qint64& size);
    QStringList LogLines();
    void Fill(const QString& database, const QString& backup, const QString& password);

    // Stays empty when no server is found. initTestCase then fails and QtTest runs none of the
    // tests, so they use it without checking.
    std::optional<TTestServer> server_;
    // The path on the server without the host. The tests put the host and a colon in front for the
    // program; gbak gets the bare path, since its -se switch names the server.
    QString database_;
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void EndToEndTest::initTestCase() {
    server_ = test::FindTestServer();
    QVERIFY2(server_, "no Firebird server: run the tests through ctest, which starts one");
    database_ = server_->DataPath(QStringLiteral("ui_end_to_end.fdb"));
    // Firebird refuses to create a database over an existing file, so one left from an earlier run
    // has to go first.
    QFile::remove(database_);
    // The block inserts 2500 rows, with i going from 0 to 2499; the restore test counts them
    // again, so the two numbers must change together. The terminator becomes ^ for a while because
    // the block's body has semicolons of its own.
    RunIsql(*server_, QStringLiteral("create database '%1';\n"
                                     "create table customers (id integer not null primary key,\n"
                                     "  name varchar(40), city varchar(30));\n"
                                     "create index customers_city on customers (city);\n"
                                     "set term ^;\n"
                                     "execute block as declare i integer = 0; begin\n"
                                     "  while (i < 2500) do begin\n"
                                     "    insert into customers values (:i, 'name ' || :i, 'city ' "
                                     "|| mod(:i, 17)); i = i + 1; end end^\n"
                                     "set term ;^\n"
                                     "commit;\n")
                          .arg(server_->host + QLatin1Char(':') + database_));
}

void EndToEndTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));
}

// QtTest calls this after a failed test as well, so a check that leaves a test early does not
// leave its windows behind for the next one.
void EndToEndTest::cleanup() {
    delete log_;
    delete main_;
}

QStringList EndToEndTest::GbakLines(const QString& database, const QString& backup, qint64& size) {
    QFile::remove(backup);
    QProcess gbak;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), server_->user);
    env.insert(QStringLiteral("ISC_PASSWORD"), server_->password);
    gbak.setProcessEnvironment(env);
    gbak.start(
        QStringLiteral("gbak"),
        {QStringLiteral("-b"), QStringLiteral("-v"), QStringLiteral("-g"), QStringLiteral("-se"),
         server_->host + QStringLiteral(":service_mgr"), database, backup});
    if (!gbak.waitForFinished(kPatienceMs) || gbak.exitCode() != 0) return {};
    size = QFileInfo(backup).size();
    QFile::remove(backup);
    QStringList lines = QString::fromUtf8(gbak.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (lines.value(lines.size() - 1).isEmpty()) lines.removeLast();
    // gbak -se asks for one line per query, and those replies end each line
    // with a blank; the program reads in bulk, whose text has none.
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char(' '))) line.chop(1);
    return lines;
}

// Takes off the final CR LF and splits at the others, so "a\r\n\r\n" gives "a" and "": a run that
// closes with an empty line has an empty last element. A log without a final line break, an empty
// one included, gives a single marker line that makes the comparison fail with a readable reason.
QStringList EndToEndTest::LogLines() {
    const QByteArray text = QByteArray::fromStdString(log_->LogText());
    if (!text.endsWith("\r\n")) return {QStringLiteral("<no final line break>")};
    QStringList lines = QString::fromUtf8(text.chopped(2)).split(QStringLiteral("\r\n"));
    return lines;
}

// Puts the texts in as they are, so the caller adds the host to the database. The user is the
// server's own each time; only the password can be varied, which the refused login needs.
void EndToEndTest::Fill(const QString& database, const QString& backup, const QString& password) {
    main_->edDatabase()->setText(database);
    main_->edBackup()->setText(backup);
    main_->edUser()->setText(server_->user);
    main_->edPassword()->setText(password);
}

void EndToEndTest::backupShowsTheServersLinesAndSavesThem() {
    const QString backup = server_->DataPath(QStringLiteral("ui_end_to_end.fbk"));
    qint64 fullSize = 0;
    QStringList expected = GbakLines(database_, backup, fullSize);
    QVERIFY2(expected.size() > 20, "gbak gave no verbose output");
    // gbak runs it serially; the program asks a server that knows them for
    // its default number of workers, and Firebird 5 says how many it uses.
    expected.replaceInStrings(
        QRegularExpression(QStringLiteral("^gbak:use up to 1 parallel workers$")),
        QStringLiteral("gbak:use up to %1 parallel workers")
            .arg(vendrill::kDefaultParallelWorkers));
    TRecordedBoxes boxes;
    QSignalSpy backups(main_->actBackup, &QAction::triggered);
    Fill(server_->host + QLatin1Char(':') + database_, backup, server_->password);
    main_->chkIgnoreCheckSums()->setChecked(false);

    // The server writes the backup into a FIFO of the test's own, and is held
    // once the pipe is full: the run cannot end before the test reads on,
    // which it does once the window shows the server's lines during the run.
    TBackupFifo fifo(backup.toStdString());
    QVERIFY2(fifo.Error().empty(), fifo.Error().c_str());
    // Watches the windows while the run goes on: at the first moment after the
    // click, and then as the server's lines come in.
    struct During {
        bool ran = false, busy = false, active = false, logShown = false, linesShown = false;
        QStringList first;
        qsizetype lines = 0;
    } during;
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!TBackgroundRun::Current()) return;
        during.active = during.active || main_->pFIBBackupService1().Active();
        during.lines = std::max<qsizetype>(during.lines, log_->Memo1()->blockCount());
        if (!during.linesShown && during.lines > 2) {
            during.linesShown = true;
            fifo.ReadAll();
        }
        if (during.ran) return;
        during.ran = true;
        during.busy = QGuiApplication::overrideCursor() &&
                      QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        during.logShown = log_->isVisible();
        during.first = LogLines();
        // The user tries everything at once; none of it may get through, and
        // the close only asks whether to stop, a question left unanswered.
        QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
        QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
        QTest::keyClicks(main_->edDatabase(), QStringLiteral("typed"));
        main_->close();
        log_->close();
    });
    // Should the lines never come, the server is let go all the same, so that
    // the test fails rather than hangs.
    QTimer hang;
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, this, [&] { fifo.ReadAll(); });
    hang.start(kPatienceMs);
    watch.start();
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    watch.stop();
    hang.stop();

    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));
    QVERIFY(during.ran);
    QVERIFY(during.busy);
    QVERIFY(during.active);
    QVERIFY(during.logShown);
    QCOMPARE(during.first, QStringList{QStringLiteral("Connecting to %1...").arg(server_->host)});
    // The server's lines were on the screen while the run went on.
    QVERIFY2(during.linesShown, qPrintable(QString::number(during.lines)));
    QCOMPARE(backups.count(), 1);
    QVERIFY(main_->btnBackup()->isChecked());
    QCOMPARE(main_->edDatabase()->text(), server_->host + QLatin1Char(':') + database_);
    QVERIFY(main_->isVisible());
    QVERIFY(log_->isVisible());

    // The server's lines in order, then the empty line that ends every run.
    QCOMPARE(LogLines(), expected + QStringList{QString()});
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!main_->pFIBBackupService1().Active());
    // All of the backup came, as much as gbak's own.
    QVERIFY(fifo.WaitForEnd(std::chrono::milliseconds(kPatienceMs)));
    QCOMPARE(static_cast<qint64>(fifo.BytesRead()), fullSize);

    const QByteArray shown = QByteArray::fromStdString(log_->LogText());
    TFakeFileDialogs dialogs;
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("run.txt"));
    dialogs.Confirm(saved, 1);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(ReadFileBytes(saved).value_or("unreadable"), shown);
    QVERIFY(boxes.texts.isEmpty());
}

// Makes a backup of its own first, so it does not depend on the other tests, then restores it
// twice in the same windows to show that a second run is not disturbed by the first.
void EndToEndTest::restoreThenRestoreAgainCreatesDatabases() {
    const QString backup = server_->DataPath(QStringLiteral("ui_restore_source.fbk"));
    QFile::remove(backup);
    TRecordedBoxes boxes;
    Fill(server_->host + QLatin1Char(':') + database_, backup, server_->password);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));

    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    // A typed page size must be used as it stands; with the field left empty the new database must
    // have pages of 8192 bytes.
    const struct {
        const char* file;
        const char* pageSize;
        int expectedPageSize;
    } restores[] = {{"ui_restored_4096.fdb", "4096", 4096}, {"ui_restored_default.fdb", "", 8192}};
    for (const auto& restore : restores) {
        const QString target = server_->DataPath(QString::fromLatin1(restore.file));
        QFile::remove(target);
        Fill(server_->host + QLatin1Char(':') + target, backup, server_->password);
        main_->edPageSize()->setText(QString::fromLatin1(restore.pageSize));
        log_->close();  // the run shows it again
        QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
        QVERIFY(log_->isVisible());
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));
        const QStringList lines = LogLines();
        // Each run's log starts afresh: nothing of the backup's output is left.
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("writing data for table")));
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("restoring data for table")));
        QCOMPARE(lines.last(), QString());
        QVERIFY(!main_->pFIBRestoreService1().Active());
        QVERIFY(!QGuiApplication::overrideCursor());
        // Asks the restored database itself. With "set list on" isql prints one name and value to
        // a line, such as "N" and "2500" with blanks between, which is what the two patterns look
        // for.
        const QString facts =
            RunIsql(*server_, QStringLiteral("connect '%1';\n"
                                             "set list on;\n"
                                             "select count(*) as n from customers;\n"
                                             "select mon$page_size as p from mon$database;\n")
                                  .arg(server_->host + QLatin1Char(':') + target));
        QVERIFY2(facts.contains(QRegularExpression(QStringLiteral("N\\s+2500"))),
                 qPrintable(facts));
        QVERIFY2(facts.contains(
                     QRegularExpression(QStringLiteral("P\\s+%1").arg(restore.expectedPageSize))),
                 qPrintable(facts));
    }
}

void EndToEndTest::refusedLoginShowsTheServersErrorAfterTheConnectingLine() {
    TRecordedBoxes boxes;
    Fill(server_->host + QLatin1Char(':') + database_,
         server_->DataPath(QStringLiteral("never.fbk")), server_->password + QStringLiteral("x"));
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("VendrillMain.pFIBBackupService1:")),
             qPrintable(boxes.texts[0]));
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("user name and password")),
             qPrintable(boxes.texts[0]));
    // The log showed from the click on; the server answered before the run's
    // own lines began, and the log ends with the box's text in one line.
    QVERIFY(log_->isVisible());
    const QStringList lines = LogLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Connecting to %1...").arg(server_->host));
    QVERIFY2(lines[1].startsWith(QStringLiteral("VendrillMain.pFIBBackupService1: ")),
             qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(QStringLiteral("user name and password")), qPrintable(lines[1]));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!main_->pFIBBackupService1().Active());
    QVERIFY(!QFileInfo::exists(server_->DataPath(QStringLiteral("never.fbk"))));
}

// Names typed with letters outside ASCII reach the server as the user typed
// them, in both directions.
void EndToEndTest::nonAsciiNamesTypedIntoTheFields() {
    // The three names mix Cyrillic, accented Latin and Chinese letters, which no single 8-bit code
    // page covers.
    const QString backup = server_->DataPath(QStringLiteral("копия_données_数据.fbk"));
    const QString restored = server_->DataPath(QStringLiteral("база_восстановлена_é.fdb"));
    const QString second = server_->DataPath(QStringLiteral("вторая_копия.fbk"));
    for (const QString& file : {backup, restored, second}) QFile::remove(file);
    TRecordedBoxes boxes;
    // Key presses that carry the text, one per character, as a keyboard
    // layout of those letters gives them.
    auto type = [&](QLineEdit* edit, const QString& text) {
        // Walks through UTF-16 units, so the text must not hold characters that need two of them.
        // The comparison shows that the field took every letter; if it fails, it leaves this
        // function only, but the test is still marked as failed.
        edit->clear();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        QCOMPARE(edit->text(), text);
    };
    // The order matters: the first run writes the backup that the second restores, and the third
    // backs up the database the second made.
    const struct {
        bool restore;
        QString database, backupFile;
    } runs[] = {{false, database_, backup}, {true, restored, backup}, {false, restored, second}};
    for (const auto& run : runs) {
        QTest::mouseClick(run.restore ? main_->btnRestore() : main_->btnBackup(), Qt::LeftButton);
        // Sets the user and the password only; the two names are typed afterwards.
        Fill(QString(), QString(), server_->password);
        type(main_->edDatabase(), server_->host + QLatin1Char(':') + run.database);
        type(main_->edBackup(), run.backupFile);
        QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));
        QCOMPARE(LogLines().last(), QString());
        // Looks for the file under exactly the name that was typed, the database after a restore
        // and the backup file otherwise.
        QVERIFY(QFileInfo(run.restore ? run.database : run.backupFile).size() > 0);
    }
}

void EndToEndTest::theLogsCaptionCarriesTheProgressWhileARunLasts() {
    const QString backup = server_->DataPath(QStringLiteral("ui_progress.fbk"));
    QFile::remove(backup);
    TRecordedBoxes boxes;
    const QString designed = log_->windowTitle();
    Fill(server_->host + QLatin1Char(':') + database_, backup, server_->password);
    // A first backup leaves the history that gives the next one its percent.
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QFile::remove(backup);
    QStringList captions;
    connect(log_, &QWidget::windowTitleChanged, this,
            [&](const QString& caption) { captions << caption; });
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('\n'))));

    QVERIFY2(captions.size() >= 3, qPrintable(captions.join(QLatin1Char('\n'))));
    const QRegularExpression during(
        QStringLiteral("^Backup/Restore Log - (\\d+)%( - \\d+:\\d\\d left)?$"));
    int last = -1;
    for (qsizetype i = 0; i + 1 < captions.size(); ++i) {
        const auto match = during.match(captions[i]);
        QVERIFY2(match.hasMatch(), qPrintable(captions[i]));
        QVERIFY(match.captured(1).toInt() >= last);
        last = match.captured(1).toInt();
    }
    QCOMPARE(last, 100);
    QCOMPARE(captions.last(), designed);
    QCOMPARE(log_->windowTitle(), QStringLiteral("Backup/Restore Log"));
    // The log holds the server's lines only.
    QVERIFY(!QString::fromStdString(log_->LogText()).contains(QStringLiteral("%")));
}

void EndToEndTest::aFailedRunGivesTheLogItsDesignedCaptionBack() {
    TRecordedBoxes boxes;
    QStringList captions;
    connect(log_, &QWidget::windowTitleChanged, this,
            [&](const QString& caption) { captions << caption; });
    // The server takes the attach and the database, then cannot create the file.
    Fill(server_->host + QLatin1Char(':') + database_,
         server_->DataPath(QStringLiteral("no folder/ui_never.fbk")), server_->password);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(log_->isVisible());
    // One progress caption and the designed one are enough here, as the run fails early.
    QVERIFY2(captions.size() >= 2, qPrintable(captions.join(QLatin1Char('\n'))));
    QVERIFY2(captions.first().startsWith(QStringLiteral("Backup/Restore Log - ")),
             qPrintable(captions.first()));
    QCOMPARE(captions.last(), QStringLiteral("Backup/Restore Log"));
    QCOMPARE(log_->windowTitle(), QStringLiteral("Backup/Restore Log"));
}

VENDRILL_UI_TEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
