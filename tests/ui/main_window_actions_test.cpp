// What the main window does: Start, the input blocked during a run, closing,
// the file pickers and the link labels.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <unistd.h>

#include <QDirIterator>
#endif

#include "fake_services_api.h"
#include "ui/links/shell_open.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui/openers/shell_open_desktop.h"
#include "ui/program/input_blocker.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::TFakeFileDialogs;
using vendrill::test::TRecordedBoxes;

// Works the main window through its buttons, fields and labels and checks what comes of it in the
// other window, in message boxes and in the requests made outside. Recorders take the place of
// file dialogs, message boxes and, in most link tests, the desktop shell, so their answers are
// queued or set before the click that needs them. A run is played either by a restore against a
// fake services API, which shows that waiting does not freeze the windows, or by a
// TUserInputBlocker alone. The POSIX link tests start the real xdg-open in an environment without
// programs and count child processes to learn when it has ended. Both windows are made anew for
// each test and published through the globals.
class MainWindowActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startDispatchesByMode();
    void startRespondsToSpaceAndEnterOnly();
    void enterAndEscapeInFieldsStartNothing();
    void noInputWhileBlocked();
    void aQuietServerLeavesTheWindowsResponding();
    void closingTheMainWindowEndsTheProgramWithTheLogOpen();

    void databasePickerOnEmptyField();
    void backupPickerAfterDatabasePick();
    void databasePickerWithServerPrefix();
    void backupPickerOnASlashPath();
    void filterEntrySetAnewAtEachOpening();
    void cancelledPickersChangeNothing();
    void pickerFileKinds();
    void backupPickerOnThisComputer_data();
    void backupPickerOnThisComputer();

    void linkLabelsOpenTheirOwnHint();
    void shellFailureCodesReachTheErrorBox_data();
    void shellFailureCodesReachTheErrorBox();
#ifndef _WIN32
    // The desktop's URL opener; Windows has ShellExecute (tests/windows).
    void desktopOpenerMapsOutcomesOntoShellCodes();
    void desktopOpenerExitStatuses_data();
    void desktopOpenerExitStatuses();
    void linkWithoutABrowserShowsTheBoxOnceTheOpenerFails();
#endif

  private:
    // Both windows belong to the fixture and are deleted in cleanup(); the globals only point at
    // them.
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void MainWindowActionsTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

void MainWindowActionsTest::cleanup() {
    // The log goes first, the reverse of the order in init().
    delete log_;
    delete main_;
    // Deleting a window must clear its global. Otherwise code run by the next test could follow a
    // pointer to a window that is gone.
    QVERIFY(VendrillMain == nullptr && VendrillLog == nullptr);
}

void MainWindowActionsTest::startDispatchesByMode() {
    TRecordedBoxes boxes;
    // Watching the actions and not the button shows which of the two the same Start button sets
    // off.
    QSignalSpy backups(main_->actBackup, &QAction::triggered);
    QSignalSpy restores(main_->actRestore, &QAction::triggered);
    main_->show();
    // An empty location fails before anything is sent or shown.
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(backups.count(), 1);
    QCOMPARE(restores.count(), 0);
    // Changes the mode only. The counts after the next click show that backups stay at 1 while
    // restores go to 1.
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
    QCOMPARE(backups.count(), 1);
    QCOMPARE(restores.count(), 1);
    // Two equal entries, one from each Start: both modes check the location in the same way.
    QCOMPARE(boxes.texts, QStringList(2, QStringLiteral("Database name decomposition error.")));
    QVERIFY(!log_->isVisible());
    // An override cursor left behind would show a busy pointer over the whole program after the
    // failed start.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(main_->isVisible());
}

void MainWindowActionsTest::startRespondsToSpaceAndEnterOnly() {
    TRecordedBoxes boxes;
    QSignalSpy backups(main_->actBackup, &QAction::triggered);
    main_->show();
    // Key events go to the button directly, but it can hold the focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(main_, kPatienceMs));
    main_->btnStart()->setFocus();
    QTest::keyClick(main_->btnStart(), Qt::Key_Space);
    QCOMPARE(backups.count(), 1);
    QTest::keyClick(main_->btnStart(), Qt::Key_Return);
    QCOMPARE(backups.count(), 2);
    // The count stays at 2, so Escape on the focused button neither starts a run nor repeats the
    // last one.
    QTest::keyClick(main_->btnStart(), Qt::Key_Escape);
    QCOMPARE(backups.count(), 2);
}

void MainWindowActionsTest::enterAndEscapeInFieldsStartNothing() {
    TRecordedBoxes boxes;
    QSignalSpy backups(main_->actBackup, &QAction::triggered);
    QSignalSpy restores(main_->actRestore, &QAction::triggered);
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_, kPatienceMs));
    for (QLineEdit* edit :
         {main_->edDatabase(), main_->edBackup(), main_->edUser(), main_->edPassword()}) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        // Key_Return is the main key and Key_Enter the one on the number pad. Qt reports them
        // separately, so both are tried.
        QTest::keyClick(edit, Qt::Key_Enter);
        QTest::keyClick(edit, Qt::Key_Escape);
    }
    QTest::keyClick(main_->chkMatadata(), Qt::Key_Return);
    // One sum for both actions: a default button would raise either of the two, depending on the
    // mode.
    QCOMPARE(backups.count() + restores.count(), 0);
    QVERIFY(main_->isVisible());
    QVERIFY(boxes.texts.isEmpty());
}

void MainWindowActionsTest::aQuietServerLeavesTheWindowsResponding() {
    // A restore whose server writes a line, then nothing for four replies (each
    // back at its time-out), then the rest. Its first quiet reply posts
    // something for the windows to handle and comes back only once they have
    // (or after the overall limit, so that a fault fails rather than hangs):
    // the windows respond while no line comes.
    test::FakeServicesManager fake;
    // Must come before Start, so that the restore talks to the fake and not to a real server.
    main_->pFIBRestoreService1().SetApi(fake.Api());
    // The four empty chunks match kQuietReplies: query 0 has the first line, queries 1 to 4 are
    // quiet and query 5 has the last line.
    fake.bulkChunks = {"gbak:opened file b.fbk\n", "", "", "", "", "gbak:finishing\n"};
    constexpr int kFirstQuiet = 1, kQuietReplies = 4;
    // Written on the windows' thread and read by the query that waits for it, hence atomic. -1
    // stands for not handled yet; a query count is never negative.
    std::atomic<int> handledAtQuery{-1};
    std::optional<std::string> logWhenHandled;
    // An empty optional leaves the answer to the fake's own chunks. That is so for query 0 and
    // from query 5 on.
    fake.rawReply = [&](int query) -> std::optional<std::string> {
        if (query < kFirstQuiet || query >= kFirstQuiet + kQuietReplies) return std::nullopt;
        if (query == kFirstQuiet) {
            // With main_ as context the function runs on the main window's thread once its event
            // loop comes to it. If the query itself blocked that thread, the function could not
            // run before the limit below.
            QTimer::singleShot(0, main_, [&] {
                // Stored before handledAtQuery, because that second store is what lets the waiting
                // query go on and bring further lines.
                logWhenHandled = log_->LogText();
                handledAtQuery = fake.queries;
            });
            // A steady clock, so that a change of the system time can neither cut the wait short
            // nor stretch it.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (handledAtQuery < 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The length is given because the reply holds zero bytes; built from the plain literal,
        // the string would end after its first byte.
        return std::string("\x3f\x00\x00\x40\x01", 5);  // nothing, then the time-out item
    };
    TRecordedBoxes boxes;
    main_->show();
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    main_->edDatabase()->setText(QStringLiteral("srv:/db/new.fdb"));
    main_->edBackup()->setText(QStringLiteral("b.fbk"));
    main_->edPassword()->setText(QStringLiteral("pw"));
    main_->edPageSize()->setText(QStringLiteral("4096"));
    // The click comes back only after the run, so the checks below can read the finished log at
    // once.
    QTest::mouseClick(main_->btnStart(), Qt::LeftButton);

    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    // The last line has its own break and an empty line follows it, hence two CR LF pairs.
    QVERIFY(log_->LogText().ends_with("gbak:finishing\r\n\r\n"));  // the run went to its end
    QVERIFY2(handledAtQuery >= 0, "the windows handled nothing while the server was quiet");
    // Handled while the server was quiet, before its next line.
    QCOMPARE(handledAtQuery.load(), kFirstQuiet + 1);
    QVERIFY(logWhenHandled.has_value());
    QVERIFY2(logWhenHandled->find("gbak:finishing") == std::string::npos, logWhenHandled->c_str());
}

void MainWindowActionsTest::noInputWhileBlocked() {
    TRecordedBoxes boxes;
    QSignalSpy backups(main_->actBackup, &QAction::triggered);
    main_->show();
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowActive(log_, kPatienceMs));
    {
        // Blocks input from here to the end of the inner scope, as a run would; its destructor
        // lets input through again.
        TUserInputBlocker blocker;
        QTest::mouseClick(main_->btnStart(), Qt::LeftButton);
        QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
        QTest::keyClicks(main_->edDatabase(), QStringLiteral("typed"));
        QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
        // Closing is blocked as well as clicks and keys, for both windows; the checks on
        // isVisible() below depend on that.
        main_->close();
        log_->close();
        QCOMPARE(backups.count(), 0);
        // The backup mode is still set, so the click on btnRestore above was lost and not just
        // without a visible effect.
        QVERIFY(main_->btnBackup()->isChecked());
        QVERIFY(main_->edDatabase()->text().isEmpty());
        QVERIFY(main_->isVisible());
        QVERIFY(log_->isVisible());
    }
    // Nothing was kept back to arrive afterwards.
    QCoreApplication::processEvents();
    // A blocker that merely delayed events would deliver the click and the typed text in the pass
    // just made.
    QCOMPARE(backups.count(), 0);
    QVERIFY(main_->edDatabase()->text().isEmpty());
    // And input works again.
    QTest::keyClicks(main_->edDatabase(), QStringLiteral("typed"));
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("typed"));
    log_->close();
    QVERIFY(!log_->isVisible());
}

void MainWindowActionsTest::closingTheMainWindowEndsTheProgramWithTheLogOpen() {
    main_->show();
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowExposed(log_, kPatienceMs));
    bool logOpenAtClose = false;
    // Runs once exec() has started its loop. A request to quit made before that would be lost, and
    // exec() would run on.
    QTimer::singleShot(0, main_, [&] {
        // Inside the lambda a failed QVERIFY leaves only the lambda. logOpenAtClose then stays
        // false, and the last check of the test reports it.
        QVERIFY(main_->close());
        // The log is still open here, so the program's end has to come from the main window and
        // not from Qt's rule about the last window closed.
        logOpenAtClose = log_->isVisible();
    });
    // Should the program not end, this ends the loop with another code.
    QTimer stuck;
    // Exit code 1 differs from the 0 expected of exec(), so a program that does not end by itself
    // fails instead of hanging.
    connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(kPatienceMs);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(logOpenAtClose);
}

void MainWindowActionsTest::databasePickerOnEmptyField() {
    TFakeFileDialogs dialogs;
    dialogs.Confirm(QStringLiteral("C:\\data\\db.fdb"), 1);
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.seen[0].kind, TFileDialogKind::Open);
    QCOMPARE(dialogs.seen[0].filterIndex, 1);
    // An empty field gives no folder to ask for, and the dialog then starts in the current one.
    QCOMPARE(dialogs.seen[0].initialDir, QString());
    QCOMPARE(dialogs.seen[0].startFolder, QDir::currentPath());
    QCOMPARE(dialogs.seen[0].fileName, QString());
    // The path picked here has no server in it, so the field gets localhost: put in front.
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("localhost:C:\\data\\db.fdb"));
    QVERIFY(main_->edBackup()->text().isEmpty());
}

void MainWindowActionsTest::backupPickerAfterDatabasePick() {
    TFakeFileDialogs dialogs;
    dialogs.Confirm(QStringLiteral("C:\\data\\db.fdb"), 1);
    dialogs.Confirm(QStringLiteral("D:\\keep\\db.fbk"), 2);
    main_->edBackup()->setText(QStringLiteral("D:\\old\\x.fbk"));
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 2);
    // The dialog counts kinds from 1 and the list from 0, so filterIndex 2 and filter.value(1) are
    // the same entry.
    QCOMPARE(dialogs.seen[1].filterIndex, 2);
    QCOMPARE(dialogs.seen[1].filter.value(1).text, QStringLiteral("Backup File (*.fbk, *.gbk)"));
    // The database's backup, in the backup field's folder.
    QCOMPARE(dialogs.seen[1].fileName, QStringLiteral("D:\\old\\db.fbk"));
    QCOMPARE(dialogs.seen[1].initialDir, QStringLiteral("D:\\old"));
    // The pick replaces the whole field and, unlike a picked database, gets no server in front.
    QCOMPARE(main_->edBackup()->text(), QStringLiteral("D:\\keep\\db.fbk"));
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("localhost:C:\\data\\db.fdb"));
}

void MainWindowActionsTest::backupPickerOnThisComputer_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("saveDialog");
    QTest::addColumn<QString>("label");
    const QString server = QStringLiteral("Backup File (must be on the Database server!)");
    const QString here = QStringLiteral("Backup File (on this computer)");
    QTest::newRow("backup on the server") << false << false << false << server;
    QTest::newRow("restore on the server") << true << false << false << server;
    // Of the four rows only a backup to this computer creates a file here, so it alone expects a
    // save dialog; a restore has to open one that exists. The label depends on the place alone.
    QTest::newRow("backup here") << false << true << true << here;
    QTest::newRow("restore here") << true << true << false << here;
}

void MainWindowActionsTest::backupPickerOnThisComputer() {
    QFETCH(bool, restore);
    QFETCH(bool, local);
    QFETCH(bool, saveDialog);
    QFETCH(QString, label);
    main_->show();
    if (restore) QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    // A click flips the box, so this relies on it being clear in a new window.
    if (local) QTest::mouseClick(main_->chkLocalBackup(), Qt::LeftButton);
    QCOMPARE(main_->chkLocalBackup()->isChecked(), local);
    auto* caption = main_->findChild<QLabel*>(QStringLiteral("lblBackup"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), label);
    // The two labels differ in length; the width must follow the text, or the longer one would be
    // cut off.
    QCOMPARE(caption->width(), caption->sizeHint().width());
#ifdef _WIN32
    const QString folder = QStringLiteral("C:\\dba");
    const QString picked = QStringLiteral("C:\\dba\\shop.fbk");
#else
    const QString folder = QStringLiteral("/home/dba");
    const QString picked = QStringLiteral("/home/dba/shop.fbk");
#endif
    TFakeFileDialogs dialogs;
    dialogs.Confirm(picked, 2);
    // The field gets the platform's own separator, so the folder part can be compared with the
    // plain folder name below.
    main_->edBackup()->setText(folder + QDir::separator() + QStringLiteral("old.fbk"));
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.seen[0].kind, saveDialog ? TFileDialogKind::Save : TFileDialogKind::Open);
    QCOMPARE(dialogs.seen[0].filterIndex, 2);
    // The folder comes from the field without its file name or a separator at the end.
    QCOMPARE(dialogs.seen[0].initialDir, folder);
    // A save dialog that would replace a file asks first.
    if (saveDialog) QVERIFY(dialogs.seen[0].overwritePrompt);
    QCOMPARE(main_->edBackup()->text(), picked);
}

void MainWindowActionsTest::databasePickerWithServerPrefix() {
    TFakeFileDialogs dialogs;
    main_->edDatabase()->setText(QStringLiteral("localhost:C:\\data\\db.fdb"));
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    // The folder is cut off after its last part and keeps the server in front. value(0) gives an
    // empty record if no dialog came, so the test fails rather than reading past the end of the
    // list.
    QCOMPARE(dialogs.seen.value(0).initialDir, QStringLiteral("localhost:C:\\data"));
    // A folder that does not exist here: the dialog falls back on the
    // current folder.
    QCOMPARE(dialogs.seen.value(0).startFolder, QDir::currentPath());
}

void MainWindowActionsTest::backupPickerOnASlashPath() {
#ifdef _WIN32
    QSKIP("paths start with a drive here");
#else
    TFakeFileDialogs dialogs;
    QTemporaryDir root;
    const QString sub = root.filePath(QStringLiteral("backups/sub"));
    // Here the folder exists, so the dialog really starts in it, unlike in
    // databasePickerWithServerPrefix(), where it falls back.
    QVERIFY(QDir().mkpath(sub));
    main_->edBackup()->setText(sub + QStringLiteral("/x.fbk"));
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.value(0).initialDir, sub);
    QCOMPARE(dialogs.seen.value(0).startFolder, sub);
#endif
}

void MainWindowActionsTest::filterEntrySetAnewAtEachOpening() {
    TFakeFileDialogs dialogs;
    // Kind 3 is confirmed by both buttons, and still each opening starts from its own kind: 1 for
    // the database and 2 for the backup.
    dialogs.Confirm(QStringLiteral("/srv/a.ib"), 3);
    dialogs.Confirm(QStringLiteral("/srv/a.fbk"), 3);
    dialogs.Cancel();
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 3);
    QCOMPARE(dialogs.seen[0].filterIndex, 1);
    QCOMPARE(dialogs.seen[1].filterIndex, 2);
    QCOMPARE(dialogs.seen[2].filterIndex, 1);
    // The name box offers the name chosen last, by either button.
    QCOMPARE(dialogs.seen[2].fileName, QStringLiteral("/srv/a.fbk"));
}

void MainWindowActionsTest::cancelledPickersChangeNothing() {
    TFakeFileDialogs dialogs;
    dialogs.Cancel();
    dialogs.Cancel();
    main_->edDatabase()->setText(QStringLiteral("srv:/db/x.fdb"));
    main_->edBackup()->setText(QStringLiteral("/db/x.fbk"));
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 2);
    // From srv:/db/x.fdb only the part up to the colon is asked for as the folder. A backup path
    // that begins with a slash gives its whole folder, as backupPickerOnASlashPath() shows.
    QCOMPARE(dialogs.seen[0].initialDir, QStringLiteral("srv:"));
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("srv:/db/x.fdb"));
    QCOMPARE(main_->edBackup()->text(), QStringLiteral("/db/x.fbk"));
    // The dialog's own name must stay empty too, since it is what the next opening offers in the
    // name box.
    QVERIFY(main_->dlgOpen1.FileName.isEmpty());
}

void MainWindowActionsTest::pickerFileKinds() {
    TFakeFileDialogs dialogs;
    QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
    const QList<TFileKind> kinds = dialogs.seen.value(0).filter;
    QCOMPARE(kinds.size(), 3);
    QCOMPARE(kinds[0].text, QStringLiteral("IB/FB Database (*.fdb, *.gdb, *.ib)"));
    // The patterns include *.fb2, which the text of the entry does not list; both are compared
    // exactly.
    QCOMPARE(kinds[0].patterns, (QStringList{"*.fdb", "*.fb2", "*.gdb", "*.ib"}));
    QCOMPARE(kinds[1].text, QStringLiteral("Backup File (*.fbk, *.gbk)"));
    QCOMPARE(kinds[1].patterns, (QStringList{"*.fbk", "*.gbk"}));
    QCOMPARE(kinds[2].text, QStringLiteral("All Files (*.*)"));
    QCOMPARE(kinds[2].patterns, QStringList{"*.*"});
    // No extension is added to a name typed here, whereas the log's save dialog adds txt.
    QVERIFY(dialogs.seen[0].defaultExt.isEmpty());
}

namespace {

#ifndef _WIN32
// The processes this one has started and not yet waited for, ended ones
// included: the desktop opener, once it has ended and been waited for, is
// no longer among them.
int ChildProcesses() {
    const QString parent = QString::number(::getpid());
    int count = 0;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        bool isProcess = false;
        // Only the folders named by a number are processes; /proc holds others, such as sys.
        processes.fileName().toInt(&isProcess);
        if (!isProcess) continue;
        QFile stat(folder + QStringLiteral("/stat"));
        // A process can end between the listing and this call. Its folder is gone then, and it is
        // passed over.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QString text = QString::fromUtf8(stat.readAll());
        // Starts two characters after the last bracket, past the blank. From "12 (a) b) S 7 ..."
        // this leaves "S 7 ...", so field 0 is the state and field 1 the parent.
        const QStringList fields =
            text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.value(1) == parent) ++count;
    }
    return count;
}
#endif

// Stands in for the desktop shell: keeps each request and answers a code.
class TFakeShell : public TShellOpener {
  public:
    // Registers itself for the whole process, and the destructor takes it out again, so an object
    // of this class must live as long as the clicks it is to catch.
    TFakeShell() { SetShellOpener(this); }
    ~TFakeShell() override { SetShellOpener(nullptr); }
    std::intptr_t Open(TWindowHandle owner, const std::string& target) override {
        owners << owner;
        targets << QString::fromStdString(target);
        return code;
    }
    // Above 32, which the shell's convention takes as success; a test sets another value before
    // its click.
    std::intptr_t code = 42;
    QList<TWindowHandle> owners;
    QStringList targets;
};

// xdg-open as on a desktop without a desktop environment, whose only
// browser is the program given (none installed: "no method available").
class TBareDesktop {
  public:
    explicit TBareDesktop(const QByteArray& browser) {
        // Saves the old values before anything is changed. Whether a variable was set is kept
        // apart from its value, as an empty variable and a missing one look alike in the value.
        for (const char* name :
             {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // With these gone xdg-open cannot recognise a desktop environment, so it uses its general
        // way, which looks at BROWSER.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID"})
            qunsetenv(name);
        // No program is registered for any kind of address.
        qputenv("XDG_DATA_HOME", empty_.path().toUtf8());
        qputenv("XDG_DATA_DIRS", empty_.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", empty_.path().toUtf8());
        qputenv("BROWSER", browser);
    }
    ~TBareDesktop() {
        // Puts each variable back as it was, or removes it if it was not there, so later tests and
        // the programs they start see the old environment.
        for (const auto& [name, value, set] : saved_) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

  private:
    struct Saved {
        // Points at the string literals in the constructor, which live as long as the program.
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
    // Made before the constructor's body needs its path, and removed after the destructor's body
    // has restored the variables that point to it.
    QTemporaryDir empty_;
};

}  // namespace

void MainWindowActionsTest::linkLabelsOpenTheirOwnHint() {
    TRecordedBoxes boxes;
    TFakeShell shell;
    main_->show();
    const QString copyright = main_->lblCopyright()->toolTip();
    const QString site = main_->lblOstrand()->toolTip();
    // Two equal hints would hide labels that had been swapped, so the test first makes sure that
    // they differ.
    QVERIFY(copyright != site);
    QTest::mouseClick(main_->lblOstrand(), Qt::LeftButton);
    QTest::mouseClick(main_->lblCopyright(), Qt::LeftButton);
    // The site comes first because its label is clicked first. The target handed over is the
    // label's hint itself.
    QCOMPARE(shell.targets, (QStringList{site, copyright}));
    QCOMPARE(shell.owners.value(0), static_cast<TWindowHandle>(main_->winId()));
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(main_->isVisible());
}

void MainWindowActionsTest::shellFailureCodesReachTheErrorBox_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("shown");
    // Codes up to 32 are failures by the shell's convention, but only 31 and 2 have a text here;
    // 1, 4, 20 and 25 stay silent. 33 is the lowest success.
    QTest::newRow("31") << 31
                        << QStringList{
                               "There is no application associated with the given filename "
                               "extension."};
    QTest::newRow("2") << 2 << QStringList{"The specified file was not found."};
    QTest::newRow("1") << 1 << QStringList{};
    QTest::newRow("4") << 4 << QStringList{};
    QTest::newRow("20") << 20 << QStringList{};
    QTest::newRow("25") << 25 << QStringList{};
    QTest::newRow("33") << 33 << QStringList{};
}

void MainWindowActionsTest::shellFailureCodesReachTheErrorBox() {
    QFETCH(int, code);
    QFETCH(QStringList, shown);
    TRecordedBoxes boxes;
    TFakeShell shell;
    shell.code = code;
    main_->show();
    main_->edDatabase()->setText(QStringLiteral("kept"));
    QTest::mouseClick(main_->lblCopyright(), Qt::LeftButton);
    QCOMPARE(shell.targets.size(), 1);
    QCOMPARE(boxes.texts, shown);
    QCOMPARE(main_->edDatabase()->text(), QStringLiteral("kept"));
    // The window is still usable afterwards.
    QTest::mouseClick(main_->lblOstrand(), Qt::LeftButton);
    QCOMPARE(shell.targets.size(), 2);
}

#ifndef _WIN32
void MainWindowActionsTest::desktopOpenerMapsOutcomesOntoShellCodes() {
    const QUrl site = DesktopUrlForTarget(main_->lblOstrand()->toolTip());
    QCOMPARE(site, QUrl(main_->lblOstrand()->toolTip()));
    // Collects the codes that arrive after OpenWithDesktop() has returned. It must outlive the
    // openers started here, as the callback holds a reference to it.
    QList<std::intptr_t> late;
    const auto record = [&late](std::intptr_t code) { late << code; };
    {
        // A browser that opens the page.
        TBareDesktop desktop("true");
        // Above 32 means only that the opener was started; how it ends is not known yet.
        QVERIFY(OpenWithDesktop(site, record) > 32);
    }
    {
        // None at all: xdg-open starts and fails; that is told afterwards.
        TBareDesktop desktop("vendrill-no-such-browser");
        QVERIFY(OpenWithDesktop(site, record) > 32);
        // Keeps handling events while it waits, which the late answer needs to get through.
        QTRY_COMPARE_WITH_TIMEOUT(late.size(), 1, kPatienceMs);
        QCOMPARE(late.first(), kShellNoAssociation);
    }

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    // A missing file is found before anything is started, so the failure is the return value
    // itself and the callback is not used.
    QCOMPARE(OpenWithDesktop(DesktopUrlForTarget(missing), record), kShellFileNotFound);
    QCOMPARE(OpenWithDesktop(DesktopUrlForTarget(QStringLiteral("  ")), record),
             kShellFileNotFound);
    // The successful opener has ended and been waited for, and told nothing.
    QTRY_COMPARE_WITH_TIMEOUT(ChildProcesses(), 0, kPatienceMs);
    // Still the one code from the missing browser: neither the success nor the two failures told
    // at once may be reported a second time.
    QCOMPARE(late.size(), 1);
}

void MainWindowActionsTest::desktopOpenerExitStatuses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("code");
    QTest::newRow("opened") << 0 << qint64{kShellSuccess};
    QTest::newRow("syntax") << 1 << qint64{kShellNoAssociation};
    QTest::newRow("file missing") << 2 << qint64{kShellFileNotFound};
    QTest::newRow("no method") << 3 << qint64{kShellNoAssociation};
    QTest::newRow("program failed") << 4 << qint64{kShellAssociationIncomplete};
    QTest::newRow("no read permission") << 5 << qint64{kShellAccessDenied};
    // 9 stands for a status outside the rows above, which falls back to the same code as a missing
    // program.
    QTest::newRow("unknown") << 9 << qint64{kShellNoAssociation};
}

void MainWindowActionsTest::desktopOpenerExitStatuses() {
    QFETCH(int, status);
    QFETCH(qint64, code);
    QCOMPARE(qint64{ShellCodeForOpenerExit(status)}, code);
}

// The real platform opener behind the label on a desktop without a browser:
// the box comes once xdg-open has given up, and not during a run.
void MainWindowActionsTest::linkWithoutABrowserShowsTheBoxOnceTheOpenerFails() {
    TRecordedBoxes boxes;
    TBareDesktop desktop("vendrill-no-such-browser");
    main_->show();
    QTest::mouseClick(main_->lblOstrand(), Qt::LeftButton);
    // An opener that has already ended still counts until it is waited for, so this holds even if
    // it gives up very quickly.
    QVERIFY2(ChildProcesses() > 0, "no opener started");
    {
        // A run that begins meanwhile holds the box back until it ends: the
        // opener gives up and is waited for, and no box comes.
        TUserInputBlocker run;
        // Waiting for no children proves that the failure is already known while the run still
        // blocks; without it the missing box could just mean a slow opener.
        QTRY_COMPARE_WITH_TIMEOUT(ChildProcesses(), 0, kPatienceMs);
        QCoreApplication::processEvents();
        QVERIFY(boxes.texts.isEmpty());
    }
    // The box held back must now come by itself, and once: a count of 1, not one from each
    // attempt.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, kPatienceMs);
    QCOMPARE(boxes.texts.first(),
             QStringLiteral("There is no application associated with the given filename "
                            "extension."));
}
#endif

VENDRILL_UI_TEST_MAIN(MainWindowActionsTest)
#include "main_window_actions_test.moc"
