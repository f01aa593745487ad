// The log window: appending, clearing, showing and saving byte for byte.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::ReadFileBytes;
using vendrill::test::TFakeFileDialogs;
using vendrill::test::TRecordedBoxes;

// Drives a log window the way a run and a user do: lines arrive through AddLine(), edits as key
// events on Memo1, and saves as clicks on btnSave with the file dialog's answer queued beforehand.
// Results are read back as bytes, from LogText() or from the saved file, because line ends and
// stray bytes must survive. Each test and each data row gets a new window and a new temporary
// folder, so nothing carries over but process-wide settings. Qt Test runs the slots in the order
// they are declared, which the first one depends on. Failed saves are seen through the recorded
// message boxes.
class LogWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void saveDialogOpensInTheCurrentFolderOnlyAfterAPicker();
    void windowAtStart();

    void appendedLines_data();
    void appendedLines();
    void appendsAtTheEndWhateverTheCaret();
    void lineAfterUserRemovedTheLastLineBreak();
    void viewFollowsTheNewestLine();
    void undoTakesBackTheUsersTypingOnly();
    void clearEmptiesTheLog();
    void showIsNotModalAndCloseOnlyHides();

    void saveWritesTheTextByteForByte_data();
    void saveWritesTheTextByteForByte();
    void savedUserEditsKeepTheirLineBreaks();
    void saveDialogSettingsAndReuse();
    void saveAddsTheDefaultExtension();
    void cancelledSaveWritesNothing();
    void saveToAMissingFolderFails();
#ifndef _WIN32
    // POSIX devices and locks; Windows builds leave them out.
    void saveToAFullDeviceFails();
    void saveOfAnEmptyLogToAFullDeviceWorks();
    void saveToAFileHeldByAnotherWriterFails();
#endif

  private:
    // The full device under a name with an extension, as a save dialog gives it.
#ifndef _WIN32
    QString FullDevice();
#endif

    // Owned by the fixture: made in init(), deleted in cleanup(), and also reachable through the
    // global VendrillLog in between.
    TVendrillLog* log_ = nullptr;
    // Resetting the pointer destroys the QTemporaryDir, which removes the folder with the files
    // saved in it.
    std::unique_ptr<QTemporaryDir> folder_;
};

// Qt Test calls this before each test function and each data row, so a row never finds the file or
// the text of the row before.
void LogWindowTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

// Runs after a failed test too, so a window left open by an early return does not reach the next
// one. VendrillLog is not reset here; main_window_actions_test.cpp checks that deleting the window
// clears it.
void LogWindowTest::cleanup() {
    delete log_;
    folder_.reset();
}

#ifndef _WIN32
// Opening /dev/full works, but writing to it fails for lack of space. The link's .txt ending keeps
// the save from adding an extension and so writing to an ordinary file beside it.
QString LogWindowTest::FullDevice() {
    const QString link = folder_->filePath(QStringLiteral("full.txt"));
    // QVERIFY cannot be used in a function that returns a value, as it leaves with a bare return;
    // qFatal ends the program instead.
    if (!QFile::link(QStringLiteral("/dev/full"), link)) qFatal("cannot link to /dev/full");
    return link;
}
#endif

// Runs first: the process-wide setting is still off.
void LogWindowTest::saveDialogOpensInTheCurrentFolderOnlyAfterAPicker() {
    TFakeFileDialogs dialogs;
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    TVendrillMain main;
    // This is the second dialog, so seen[1] belongs to the main window's picker, and seen[0] and
    // seen[2] are the log's saves before and after it.
    QTest::mouseClick(main.btnOpen(), Qt::LeftButton);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 3);
    QVERIFY(dialogs.seen[0].initialDir.isEmpty());
    // The same log window asks both times, so the different start folder comes from the picker
    // opened in between and not from the log's own state.
    QVERIFY(dialogs.seen[0].startFolder != QDir::currentPath());
    QCOMPARE(dialogs.seen[2].startFolder, QDir::currentPath());
}

void LogWindowTest::windowAtStart() {
    QCOMPARE(log_->objectName(), QStringLiteral("VendrillLog"));
    QCOMPARE(log_->windowTitle(), QStringLiteral("Backup/Restore Log"));
    QVERIFY(!log_->isVisible());
    // Before the window is shown the position is already the designed one; the frame can be judged
    // only after the window is on the screen.
    QCOMPARE(log_->pos(), QPoint(210, 419));
    QVERIFY(log_->isWindow());
    QVERIFY(log_->minimumSize() != log_->maximumSize());  // resizable
    log_->ShowLog();
    // The window system adds the frame when it maps the window, so frameGeometry() means little
    // before this wait.
    QVERIFY(QTest::qWaitForWindowExposed(log_, kPatienceMs));
    // The outer size, frame included, where the screen holds it; else as
    // much of it as the screen holds, all of it on the screen.
    const QRect designed(210, 419, 1100, 359);
    // The available area leaves out task bars and the like. The designed window ends at 210 + 1100
    // = 1310 across and 419 + 359 = 778 down, so a screen of 1280 by 1024 already takes the second
    // branch.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.contains(designed)) {
        QCOMPARE(log_->frameGeometry(), designed);
    } else {
        QVERIFY(screen.contains(log_->frameGeometry()));
        // boundedTo() takes the smaller width and the smaller height separately: on 1024 by 768
        // the expected size is 1024 by 359.
        QCOMPARE(log_->frameGeometry().size(), designed.size().boundedTo(screen.size()));
    }
    const Qt::WindowFlags flags = log_->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(!flags.testFlag(Qt::CustomizeWindowHint));  // all the usual boxes
    auto* panel = log_->findChild<QWidget*>(QStringLiteral("pnl1"));
    // The panel takes the top 33 pixels over the full width, and the memo below starts at 33 and
    // takes the rest, so the two must change together.
    QCOMPARE(panel->geometry(), QRect(0, 0, log_->width(), 33));
    QCOMPARE(log_->btnSave()->parentWidget(), panel);
    QCOMPARE(log_->btnSave()->geometry(), QRect(12, 4, 75, 25));
    QCOMPARE(log_->btnSave()->text(), QStringLiteral("Save"));
    const QIcon icon = log_->btnSave()->icon();
    QVERIFY(!icon.isNull());
    // Compared as images, because an icon without a picture of its own for the disabled state is
    // not null either.
    QVERIFY(icon.pixmap(16, 16, QIcon::Normal).toImage() !=
            icon.pixmap(16, 16, QIcon::Disabled).toImage());
    QPlainTextEdit* memo = log_->Memo1();
    QCOMPARE(memo->objectName(), QStringLiteral("Memo1"));
    QCOMPARE(memo->geometry(), QRect(0, 33, log_->width(), log_->height() - 33));
    QVERIFY(memo->toPlainText().isEmpty());
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The bars are hidden, but the view still scrolls: viewFollowsTheNewestLine() reads the range
    // of the hidden bar.
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Without this the Tab key would type a tab into the editable memo and the focus check below
    // would fail.
    QVERIFY(memo->tabChangesFocus());
    // This is the family asked for, not the one the system found, so the check holds where the
    // font is not installed.
    QCOMPARE(memo->font().families().value(0), QStringLiteral("MS Sans Serif"));
    QVERIFY(log_->toolTip().isEmpty() && memo->toolTip().isEmpty());
    // Without the focus the selection is not to be seen.
    const QPalette colours = memo->palette();
    // The inactive selection has the colour of the background, while the active one must differ
    // from it.
    QCOMPARE(colours.color(QPalette::Inactive, QPalette::Highlight),
             colours.color(QPalette::Inactive, QPalette::Base));
    QVERIFY(colours.color(QPalette::Active, QPalette::Highlight) !=
            colours.color(QPalette::Active, QPalette::Base));
    // Focus order: the memo, then the button.
    QVERIFY(QTest::qWaitForWindowActive(log_, kPatienceMs));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), log_->btnSave());
    QTest::keyClick(log_->btnSave(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), memo);
}

void LogWindowTest::appendedLines_data() {
    // Byte arrays instead of QString, since some rows are not valid UTF-8 and could not pass
    // through a QString unchanged.
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one line") << QList<QByteArray>{"gbak:readied database"}
                              << QByteArray("gbak:readied database\r\n");
    QTest::newRow("an empty line on an empty log") << QList<QByteArray>{""} << QByteArray("\r\n");
    QTest::newRow("lines with an empty one between and at the end")
        << QList<QByteArray>{"a", "", "b", ""} << QByteArray("a\r\n\r\nb\r\n\r\n");
    // The second line is not valid UTF-8. Decoding it and encoding it again would put replacement
    // characters in place of its bytes.
    QTest::newRow("UTF-8 and stray bytes unchanged")
        << QList<QByteArray>{"\xd0\xa2\xd0\xb0\xd0\xb1", "\xd2\xe0\xe1 \xff"}
        << QByteArray("\xd0\xa2\xd0\xb0\xd0\xb1\r\n\xd2\xe0\xe1 \xff\r\n");
    // Only the end that AddLine() adds is CR LF; breaks inside the line keep the form they came
    // in, so the log must not unify them.
    QTest::newRow("lone CR and LF inside a line")
        << QList<QByteArray>{"a\rb\nc"} << QByteArray("a\rb\nc\r\n");
    // The pair inside the line must be neither doubled nor split, which leaves the same text as
    // three separate lines would.
    QTest::newRow("CR LF inside a line")
        << QList<QByteArray>{"a\r\nb", "c"} << QByteArray("a\r\nb\r\nc\r\n");
    // QTextDocument::toPlainText() turns a no-break space into an ordinary blank, so this row
    // fails if the log's text is taken straight from there.
    QTest::newRow("blanks, tabs and a no-break space")
        << QList<QByteArray>{"  x\ty \xc2\xa0z  "} << QByteArray("  x\ty \xc2\xa0z  \r\n");
}

void LogWindowTest::appendedLines() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, text);
    // The conversion goes by length and not by a closing zero, so each line reaches the log with
    // the bytes of the row.
    for (const QByteArray& line : lines) log_->AddLine(line.toStdString());
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), text);
    // The caret is after the inserted text.
    QVERIFY(log_->Memo1()->textCursor().atEnd());
}

void LogWindowTest::appendsAtTheEndWhateverTheCaret() {
    log_->AddLine("first");
    log_->AddLine("second");
    QTextCursor caret = log_->Memo1()->textCursor();
    caret.setPosition(1);
    // The anchor stays at 1 and the caret goes to 4. Text inserted at this cursor would replace
    // the selection, so the expected result shows that appending uses neither the caret nor the
    // selection.
    caret.setPosition(4, QTextCursor::KeepAnchor);  // "irs" selected
    log_->Memo1()->setTextCursor(caret);
    log_->AddLine("third");
    QCOMPARE(QByteArray::fromStdString(log_->LogText()),
             QByteArray("first\r\nsecond\r\nthird\r\n"));
    QVERIFY(log_->Memo1()->textCursor().atEnd());
    QVERIFY(!log_->Memo1()->textCursor().hasSelection());
}

void LogWindowTest::lineAfterUserRemovedTheLastLineBreak() {
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowActive(log_, kPatienceMs));
    log_->AddLine("a");
    log_->AddLine("b");
    log_->Memo1()->setFocus();
    QTest::keyClick(log_->Memo1(), Qt::Key_End, Qt::ControlModifier);
    // After two lines the text is "a", "b" and an empty last block. Backspace there removes the
    // break after "b", so the "!" typed next lands right behind it.
    QTest::keyClick(log_->Memo1(), Qt::Key_Backspace);
    QTest::keyClicks(log_->Memo1(), QStringLiteral("!"));
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("a\r\nb!"));
    // The text no longer ends in a line break, so the break goes before the new line instead of
    // after it. "c" therefore has no break behind it, and "d" is added in the same way.
    log_->AddLine("c");
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("a\r\nb!\r\nc"));
    log_->AddLine("d");
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("a\r\nb!\r\nc\r\nd"));
}

void LogWindowTest::viewFollowsTheNewestLine() {
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowExposed(log_, kPatienceMs));
    QPlainTextEdit* memo = log_->Memo1();
    // Starts from the top, so that the view has to be moved by the appending itself.
    memo->moveCursor(QTextCursor::Start);
    for (int i = 0; i < 500; ++i) log_->AddLine("line " + std::to_string(i));
    QCoreApplication::processEvents();
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);  // more lines than fit
    QVERIFY(memo->viewport()->rect().contains(memo->cursorRect()));
    // Blocks count from 0, so the 500 lines fill blocks 0 to 499, and the break after the last one
    // leaves an empty block 500 where the caret stands.
    const QTextCursor newest(memo->document()->findBlockByNumber(499));
    QCOMPARE(newest.block().text(), QStringLiteral("line 499"));
    QVERIFY(memo->viewport()->rect().contains(memo->cursorRect(newest)));
    const QTextCursor oldest(memo->document()->findBlockByNumber(0));
    QVERIFY(!memo->viewport()->rect().intersects(memo->cursorRect(oldest)));
    // Maps the middle of the caret's rectangle back to a text position, which must be the empty
    // last block and not the last line with text.
    QCOMPARE(memo->cursorForPosition(memo->cursorRect().center()).block().blockNumber(), 500);
}

void LogWindowTest::undoTakesBackTheUsersTypingOnly() {
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowActive(log_, kPatienceMs));
    log_->AddLine("server");
    QPlainTextEdit* memo = log_->Memo1();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("note"));
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("server\r\nnote"));
    // The four letters typed in a row are one undo step, so a single Ctrl+Z removes the whole
    // note.
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("server\r\n"));
    // A second undo finds nothing to take back: the server's line must not be on the undo stack,
    // or this would remove it.
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("server\r\n"));
}

void LogWindowTest::clearEmptiesTheLog() {
    log_->AddLine("old run");
    // The empty line leaves a break in the log, so clearing has to remove breaks as well as words.
    // The next line then starts without one before it.
    log_->AddLine("");
    log_->ClearLog();
    QCOMPARE(log_->LogText(), std::string());
    log_->AddLine("new run");
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("new run\r\n"));
}

void LogWindowTest::showIsNotModalAndCloseOnlyHides() {
    log_->AddLine("kept");
    log_->ShowLog();
    QVERIFY(log_->isVisible());
    QVERIFY(!log_->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // close() reports that the window agreed to close. The object has to outlive this, as the text
    // is read and the window shown again below.
    QVERIFY(log_->close());
    QVERIFY(!log_->isVisible());
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("kept\r\n"));
    log_->ShowLog();
    QVERIFY(log_->isVisible());
}

// On Windows the file holds the text in the ANSI code page (windows-1251 in
// the tests' Wine prefix), or in UTF-8 after a byte-order mark when the code
// page lacks one of its characters (windowsFile); elsewhere the text itself.
void LogWindowTest::saveWritesTheTextByteForByte_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    // A null array means that Windows writes the same bytes as elsewhere; the test asks isNull()
    // and not isEmpty(), so the two stay apart.
    QTest::addColumn<QByteArray>("windowsFile");
    QTest::newRow("a run's lines")
        << QList<QByteArray>{"gbak:readied database", "gbak:closing", ""} << QByteArray();
    QTest::newRow("an empty line") << QList<QByteArray>{""} << QByteArray();
    // With no lines the save must still replace the older file, leaving it with a length of 0.
    QTest::newRow("an empty log") << QList<QByteArray>{} << QByteArray();
    // On Windows the mark goes in front and the log's bytes follow unchanged, those that are not
    // valid UTF-8 included.
    QTest::newRow("bytes of every kind")
        << QList<QByteArray>{"\xd0\xa2\xd0\xb0\xd0\xb1", "\xd2\xe0\xe1 \xff\x80", "tab\there",
                             "a\rb"}
        << QByteArray(
               "\xEF\xBB\xBF\xd0\xa2\xd0\xb0\xd0\xb1\r\n\xd2\xe0\xe1 \xff\x80\r\ntab\there\r\n"
               "a\rb\r\n");
    // The memo wraps at its own width, so this line covers many rows on the screen. None of those
    // soft breaks may reach the file.
    QTest::newRow("a line wider than the window")
        << QList<QByteArray>{QByteArray(5000, 'w'), "end"} << QByteArray();
    QTest::newRow("Cyrillic") << QList<QByteArray>{QStringLiteral("Базы данных").toUtf8(), "ok"}
                              << QByteArray("\xC1\xE0\xE7\xFB \xE4\xE0\xED\xED\xFB\xF5\r\nok\r\n");
    QTest::newRow("a character the code page lacks")
        << QList<QByteArray>{QStringLiteral("Базы \u2713").toUtf8(), "ok"}
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("Базы \u2713\r\nok\r\n").toUtf8();
}

void LogWindowTest::saveWritesTheTextByteForByte() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, windowsFile);
    QByteArray expected;
    for (const QByteArray& line : lines) {
        log_->AddLine(line.toStdString());
        expected += line + "\r\n";
    }
    const QString path = folder_->filePath(QStringLiteral("saved.txt"));
    // A save that wrote over the file without cutting it first would leave the tail of this text
    // behind the shorter logs.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older and longer file that must not shine through");
    old.close();
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    // The answer has to be queued before the click, since the dialog opens and returns within it.
    // The number is the file kind the user picks, counted from 1.
    dialogs.Confirm(path, 1);
    log_->ShowLog();
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    // Any box here is an error message, so its text is printed as the reason for the failure.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
#ifdef _WIN32
    QCOMPARE(ReadFileBytes(path).value_or("unreadable"),
             windowsFile.isNull() ? expected : windowsFile);
#else
    QCOMPARE(ReadFileBytes(path).value_or("unreadable"), expected);
#endif
    // Saving leaves the log as it was.
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), expected);
}

void LogWindowTest::savedUserEditsKeepTheirLineBreaks() {
    log_->ShowLog();
    QVERIFY(QTest::qWaitForWindowActive(log_, kPatienceMs));
    log_->AddLine("server line");
    QPlainTextEdit* memo = log_->Memo1();
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    // Each letter is sent as the text of a key event, because the memo inserts that text whatever
    // the key code is.
    for (const QChar c : QStringLiteral("Заметка"))
        QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("x"));
    // Shift+Return puts a line separator into the block instead of starting a new one. The file
    // must have CR LF for it, the same as for the plain Return above.
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);  // a line break inside the block
    QTest::keyClicks(memo, QStringLiteral("y"));
    const QString path = folder_->filePath(QStringLiteral("edited.log"));
    TFakeFileDialogs dialogs;
    dialogs.Confirm(path, 2);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
#ifdef _WIN32
    const QByteArray note("\xC7\xE0\xEC\xE5\xF2\xEA\xE0");  // windows-1251
#else
    const QByteArray note = QStringLiteral("Заметка").toUtf8();
#endif
    // Nothing follows the "y": no break is added to a last line that the user left open.
    QCOMPARE(ReadFileBytes(path).value_or("unreadable"),
             QByteArray("server line\r\n") + note + "\r\nx\r\ny");
}

void LogWindowTest::saveDialogSettingsAndReuse() {
    TFakeFileDialogs dialogs;
    const QString first = folder_->filePath(QStringLiteral("first.log"));
    dialogs.Confirm(first, 2);
    // The second dialog is cancelled: the test needs only what it was opened with, which shows
    // what the first save left behind.
    dialogs.Cancel();
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(dialogs.seen.size(), 2);
    const auto& seen = dialogs.seen[0];
    QCOMPARE(seen.kind, TFileDialogKind::Save);
    // File kinds count from 1, so 1 is the text entry, which is filter[0] in the list.
    QCOMPARE(seen.filterIndex, 1);
    QVERIFY(seen.fileName.isEmpty());
    QCOMPARE(seen.defaultExt, QStringLiteral("txt"));
    QVERIFY(seen.overwritePrompt);
    QCOMPARE(seen.filter.size(), 3);
    QCOMPARE(seen.filter[0].text, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(seen.filter[0].patterns, QStringList{"*.txt"});
    QCOMPARE(seen.filter[1].text, QStringLiteral("Log Files (*.log)"));
    QCOMPARE(seen.filter[1].patterns, QStringList{"*.log"});
    QCOMPARE(seen.filter[2].text, QStringLiteral("AllFiles (*.*)"));
    QCOMPARE(seen.filter[2].patterns, QStringList{"*.*"});
    // The second time: the name and the file kind of the last confirmed save.
    QCOMPARE(dialogs.seen[1].fileName, first);
    QCOMPARE(dialogs.seen[1].filterIndex, 2);
    QCOMPARE(dialogs.seen[1].startFolder, folder_->path());
}

void LogWindowTest::saveAddsTheDefaultExtension() {
    TFakeFileDialogs dialogs;
    // The name without an extension gets .txt and the one ending in .log stays as it is, though
    // both are confirmed with the text kind chosen.
    dialogs.Confirm(folder_->filePath(QStringLiteral("plain")), 1);
    dialogs.Confirm(folder_->filePath(QStringLiteral("named.log")), 1);
    log_->AddLine("x");
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QCOMPARE(ReadFileBytes(folder_->filePath(QStringLiteral("plain.txt"))), QByteArray("x\r\n"));
    // The bare name must not appear either, not even as an empty file left from a first try.
    QVERIFY(!QFileInfo::exists(folder_->filePath(QStringLiteral("plain"))));
    QCOMPARE(ReadFileBytes(folder_->filePath(QStringLiteral("named.log"))), QByteArray("x\r\n"));
}

void LogWindowTest::cancelledSaveWritesNothing() {
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    dialogs.Cancel();
    log_->AddLine("x");
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    // Makes sure that the dialog was really opened; otherwise an empty folder would prove nothing.
    QCOMPARE(dialogs.seen.size(), 1);
    QVERIFY(QDir(folder_->path()).isEmpty());
    QVERIFY(boxes.texts.isEmpty());
}

void LogWindowTest::saveToAMissingFolderFails() {
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    const QString path = folder_->filePath(QStringLiteral("no-such-folder/out.txt"));
    dialogs.Confirm(path, 1);
    log_->AddLine("x");
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
#ifdef _WIN32
    // The system's own text, here of the Russian Windows of the Wine prefix.
    const QString reason = QStringLiteral("Путь не найден.");
#else
    const QString reason = QStringLiteral("No such file or directory.");
#endif
    // The box names the full path and then the system's reason. The log keeps its line, so the
    // user can save again elsewhere.
    QCOMPARE(boxes.texts, QStringList{"Cannot create file \"" + path + "\". " + reason});
    QCOMPARE(QByteArray::fromStdString(log_->LogText()), QByteArray("x\r\n"));
}

#ifndef _WIN32
void LogWindowTest::saveToAFullDeviceFails() {
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    dialogs.Confirm(FullDevice(), 1);
    log_->AddLine("lost");
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    // The device opens without complaint and the error comes with the first bytes, hence the
    // message about writing and not the one about creating the file.
    QCOMPARE(boxes.texts, QStringList{"Stream write error."});
}

void LogWindowTest::saveOfAnEmptyLogToAFullDeviceWorks() {
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    dialogs.Confirm(FullDevice(), 1);
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    QVERIFY(boxes.texts.isEmpty());  // nothing to write, so nothing fails
}

void LogWindowTest::saveToAFileHeldByAnotherWriterFails() {
    const QString path = folder_->filePath(QStringLiteral("held.txt"));
    QFile held(path);
    QVERIFY(held.open(QIODevice::WriteOnly));
    held.write("the other writer's text");
    // Moves the text out of QFile's buffer into the file, so that the check at the end has
    // something to find there.
    held.flush();
    // flock() ties a lock to the open file description, so this second descriptor stands for
    // another program even within one process. Reading access is enough to take the lock.
    const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(other >= 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    TFakeFileDialogs dialogs;
    TRecordedBoxes boxes;
    dialogs.Confirm(path, 1);
    log_->AddLine("x");
    QTest::mouseClick(log_->btnSave(), Qt::LeftButton);
    ::close(other);
    QCOMPARE(boxes.texts,
             QStringList{"Cannot create file \"" + path + "\". Resource temporarily unavailable."});
    // The old text has to be intact: a save that cut the file before finding the lock would leave
    // it empty.
    QCOMPARE(ReadFileBytes(path), QByteArray("the other writer's text"));
}
#endif

VENDRILL_UI_TEST_MAIN(LogWindowTest)
#include "log_window_test.moc"
