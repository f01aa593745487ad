// The file dialogs as Qt shows them: what the user sees in Qt's own dialog
// and what comes back from it.
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/pickers/file_dialog.h"
#include "ui_test_support.h"

using namespace vendrill;

// Opens TFileDialog for real and operates the QFileDialog that appears, as a user would. Each test
// sets the fields of a dialog, hands Execute a function that works the open window, and afterwards
// checks what came back in the fields. Execute blocks while the dialog is open, so that function
// runs in the middle of the call. The tests share one temporary folder and only name files in it,
// without creating any.
class FileDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void openDialogShowsTheKindsAndTheFolder();
    void saveDialogAddsTheDefaultSuffixAndReportsTheKind();
    void cancelChangesNothing();
    void typedNameInAMissingFolderIsRefused();

  private:
    // Runs the dialog and, once it is open, lets `user` work it.
    bool Execute(TFileDialog& dialog, std::function<void(QFileDialog&)> user);

    QTemporaryDir dir_;
};

bool FileDialogTest::Execute(TFileDialog& dialog, std::function<void(QFileDialog&)> user) {
    bool opened = false;
    // Has to be queued before the dialog opens, because dialog.Execute blocks in an event loop of
    // its own; the timer fires once that loop runs. The captured locals are still alive then.
    QTimer::singleShot(0, this, [&] {
        auto* qt = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Without an open file dialog the function is not called, and Execute returns false even
        // if the dialog reported a confirmation.
        if (!qt) return;
        opened = true;
        user(*qt);
    });
    const bool confirmed = dialog.Execute(nullptr);
    if (!opened) qWarning("no file dialog opened");
    return confirmed && opened;
}

// The pattern *.fb2 is missing from the visible text, so a test can tell the patterns used for
// matching from the text shown to the user.
TFileDialog OpenDialog() {
    TFileDialog dialog(TFileDialogKind::Open);
    dialog.Filter = {{QStringLiteral("IB/FB Database (*.fdb, *.gdb, *.ib)"),
                      {QStringLiteral("*.fdb"), QStringLiteral("*.fb2"), QStringLiteral("*.gdb"),
                       QStringLiteral("*.ib")}},
                     {QStringLiteral("All Files (*.*)"), {QStringLiteral("*.*")}}};
    return dialog;
}

void FileDialogTest::openDialogShowsTheKindsAndTheFolder() {
    TFileDialog dialog = OpenDialog();
    // Counted from one, so 2 means "All Files (*.*)".
    dialog.FilterIndex = 2;
    dialog.InitialDir = dir_.path();
    QStringList shown, filters;
    QString folder, selected;
    // Starts with the wrong value, so the check for AcceptOpen passes only if the dialog was
    // really looked at.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    const bool confirmed = Execute(dialog, [&](QFileDialog& qt) {
        // fileTypeCombo is the name Qt gives the box in its own dialog; a native dialog would have
        // none, and the list would stay empty.
        for (QComboBox* box : qt.findChildren<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        folder = qt.directory().absolutePath();
        selected = qt.selectedNameFilter();
        filters = qt.nameFilters();
        mode = qt.acceptMode();
        qt.selectFile(QStringLiteral("new.fdb"));  // need not exist
        // QFileDialog makes accept() protected, while it is public in QDialog. Being virtual, it
        // still runs QFileDialog's version with its checks.
        static_cast<QDialog&>(qt).accept();
    });
    QVERIFY(confirmed);
    QCOMPARE(shown, (QStringList{"IB/FB Database (*.fdb, *.gdb, *.ib)", "All Files (*.*)"}));
    QCOMPARE(selected, QStringLiteral("All Files (*.*)"));
    // What Qt matches the names against: every pattern, and "*.*" as every file.
    QCOMPARE(filters, (QStringList{"IB/FB Database (*.fdb, *.gdb, *.ib) (*.fdb *.fb2 *.gdb *.ib)",
                                   "All Files (*.*) (*)"}));
    QCOMPARE(folder, QDir(dir_.path()).absolutePath());
    QCOMPARE(mode, QFileDialog::AcceptOpen);
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(dir_.filePath(QStringLiteral("new.fdb"))));
    QCOMPARE(dialog.FilterIndex, 2);
}

void FileDialogTest::saveDialogAddsTheDefaultSuffixAndReportsTheKind() {
    TFileDialog dialog(TFileDialogKind::Save);
    dialog.Filter = {{QStringLiteral("Text Files (*.txt)"), {QStringLiteral("*.txt")}},
                     {QStringLiteral("Log Files (*.log)"), {QStringLiteral("*.log")}}};
    dialog.DefaultExt = QStringLiteral("txt");
    dialog.OverwritePrompt = true;
    dialog.InitialDir = dir_.path();
    bool confirmsOverwrite = false;
    QVERIFY(Execute(dialog, [&](QFileDialog& qt) {
        confirmsOverwrite = !qt.testOption(QFileDialog::DontConfirmOverwrite);
        // Qt knows the filter by its full text, with the patterns added in brackets after the
        // visible text.
        qt.selectNameFilter(QStringLiteral("Log Files (*.log) (*.log)"));
        qt.selectFile(QStringLiteral("run"));
        static_cast<QDialog&>(qt).accept();
    }));
    QVERIFY(confirmsOverwrite);
    // "run" becomes "run.txt" although the log kind was chosen: the default extension decides, not
    // the kind.
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(dir_.filePath(QStringLiteral("run.txt"))));
    QCOMPARE(dialog.FilterIndex, 2);
}

void FileDialogTest::cancelChangesNothing() {
    TFileDialog dialog = OpenDialog();
    // Both values are set beforehand, so the test can see that a cancelled dialog leaves them
    // alone.
    dialog.FileName = QStringLiteral("/kept/name.fdb");
    dialog.FilterIndex = 1;
    QVERIFY(!Execute(dialog, [](QFileDialog& qt) { qt.reject(); }));
    QCOMPARE(dialog.FileName, QStringLiteral("/kept/name.fdb"));
    QCOMPARE(dialog.FilterIndex, 1);
}

void FileDialogTest::typedNameInAMissingFolderIsRefused() {
    TFileDialog dialog = OpenDialog();
    dialog.InitialDir = dir_.path();
    bool stillOpen = false;
    QVERIFY(Execute(dialog, [&](QFileDialog& qt) {
        qt.selectFile(dir_.filePath(QStringLiteral("missing/x.fdb")));
        // The refusal says why in a message box; close it and look again.
        QTimer::singleShot(0, &qt, [&] {
            // Closes only a window on top of the file dialog, never the file dialog itself.
            if (QWidget* box = QApplication::activeModalWidget(); box && box != &qt) box->close();
            stillOpen = qt.isVisible();
            qt.selectFile(dir_.filePath(QStringLiteral("x.fdb")));
            static_cast<QDialog&>(qt).accept();
        });
        // Comes after the timer is queued because the refusal's message box holds this call until
        // the timer's function closes it. The second accept(), with a name in an existing folder,
        // then ends the dialog.
        static_cast<QDialog&>(qt).accept();
    }));
    QVERIFY(stillOpen);
    QCOMPARE(dialog.FileName, QDir::toNativeSeparators(dir_.filePath(QStringLiteral("x.fdb"))));
}

VENDRILL_UI_TEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
