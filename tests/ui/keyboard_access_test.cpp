// The main window without a mouse: the mode buttons answer Alt and their
// underlined letters, the folder buttons are Tab stops that Space and Enter
// press, and none of these keys types into a field.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::TFakeFileDialogs;

// Drives a real main window with synthetic key events and reads the result back from its widgets.
// Qt Test runs each _data function first, then calls init, the test and cleanup once per row, so
// every row gets fresh windows and no mode or text carries over from the row before.
class KeyboardAccessTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void altLettersChooseTheMode_data();
    void altLettersChooseTheMode();
    void theFolderButtonsAreTabStopsThatKeysPress_data();
    void theFolderButtonsAreTabStopsThatKeysPress();

  private:
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void KeyboardAccessTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    // Focus and Alt shortcuts depend on the active window, so exposure alone would not be enough
    // here.
    QVERIFY(QTest::qWaitForWindowActive(main_));
}

void KeyboardAccessTest::cleanup() {
    delete log_;
    delete main_;
}

void KeyboardAccessTest::altLettersChooseTheMode_data() {
    QTest::addColumn<QString>("field");
    for (const char* field : {"edDatabase", "edBackup", "edUser", "edPassword"})
        QTest::newRow(field) << QString::fromLatin1(field);
}

// Alt+R comes first and Alt+B second, so the second half has to undo what the first one set: the
// page size field is enabled, then disabled again.
void KeyboardAccessTest::altLettersChooseTheMode() {
    QFETCH(QString, field);
    auto* edit = main_->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setText(QStringLiteral("12"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_R, Qt::AltModifier);
    // Retries while events are processed, since the button may become checked only after the key
    // event returns.
    QTRY_VERIFY(main_->btnRestore()->isChecked());
    QVERIFY(!main_->btnBackup()->isChecked());
    QVERIFY(main_->edPageSize()->isEnabled());
    QVERIFY(!main_->chkIgnoreCheckSums()->isEnabled());
    // Asks whether the arrow is shown relative to the main window, whatever the state of the
    // window itself.
    QVERIFY(main_->imgArrowUp()->isVisibleTo(main_));
    QTest::keyClick(edit, Qt::Key_B, Qt::AltModifier);
    QTRY_VERIFY(main_->btnBackup()->isChecked());
    QVERIFY(!main_->edPageSize()->isEnabled());
    QVERIFY(main_->imgArrowDown()->isVisibleTo(main_));
    // The focus stays in the field, which took neither letter.
    QCOMPARE(QApplication::focusWidget(), edit);
    // A letter that reached the field as text would have changed "12".
    QCOMPARE(edit->text(), QStringLiteral("12"));
}

void KeyboardAccessTest::theFolderButtonsAreTabStopsThatKeysPress_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("database, Space") << "edDatabase"
                                     << "btnOpen" << int(Qt::Key_Space);
    // Qt gives the main Enter key and the keypad's different codes, Key_Return and Key_Enter; the
    // rows use one of each.
    QTest::newRow("database, Enter") << "edDatabase"
                                     << "btnOpen" << int(Qt::Key_Return);
    QTest::newRow("backup file, Space") << "edBackup"
                                        << "btnOpen1" << int(Qt::Key_Space);
    QTest::newRow("backup file, keypad Enter") << "edBackup"
                                               << "btnOpen1" << int(Qt::Key_Enter);
}

void KeyboardAccessTest::theFolderButtonsAreTabStopsThatKeysPress() {
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(int, key);
    TFakeFileDialogs dialogs;
    auto* edit = main_->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), button);
    // The answer is set before the key press, because the press is what opens the dialog.
    dialogs.Confirm(QStringLiteral("/picked/by/keys.fdb"), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Exactly one dialog: a key that pressed the button twice would fail here.
    QTRY_COMPARE(dialogs.seen.size(), 1);
    // Compares only the end, so text in front of the picked path is accepted.
    QVERIFY(edit->text().endsWith(QStringLiteral("/picked/by/keys.fdb")));
}

VENDRILL_UI_TEST_MAIN(KeyboardAccessTest)
#include "keyboard_access_test.moc"
