// The Options button and its dialog: the switches of the current mode, each
// control bound to its own switch, OK, Cancel and Defaults, and the count
// of chosen switches under the button.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui/options/options_dialog.h"
#include "ui_test_support.h"

using namespace vendrill;

namespace {

// Every switch away from its default.
TBackupSwitches AllBackup() {
    // The values go in by position, so they must follow the order of the struct's fields. Nine
    // flags, seven texts and the interval 100 make the 17 switches the tests count on.
    return {true,  true,  true,   true, true, true, true, true,  true,
            "S.*", "I.*", "TDRW", 100,  "KH", "KN", "CP", "ROLE"};
}
TRestoreSwitches AllRestore() {
    // Also filled by position: six flags, two numbers, two modes and nine texts, 19 in all. A new
    // field in the struct needs a value here and a new count wherever 19 is expected.
    return {true,
            true,
            true,
            true,
            true,
            true,
            4096,
            TAccessMode::ReadOnly,
            TReplicaMode::ReadWrite,
            "WIN1251",
            "WIN1252",
            "S",
            "I",
            "TD",
            9,
            "KH",
            "KN",
            "CP",
            "ROLE"};
}

// Changes the one control from its default: a tick, a text, a number, the
// last entry of a list.
void Change(QWidget* control) {
    // The tick is flipped, not set, so a box that starts ticked changes too. The four casts name
    // unrelated widget classes, so at most one of these lines acts on a given control.
    if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(!box->isChecked());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(QStringLiteral("X"));
    // setValue clamps to the spin box's range, so the step of 3 has an effect only where the
    // default lies below the maximum.
    if (auto* spin = qobject_cast<QSpinBox*>(control)) spin->setValue(spin->value() + 3);
    if (auto* list = qobject_cast<QComboBox*>(control)) list->setCurrentIndex(list->count() - 1);
}

// Gathers the editable controls at every depth of the dialog. A spin box holds a line edit of its
// own for typing; that inner edit is passed over, or one number would be counted as two controls.
QList<QWidget*> SwitchControls(const QDialog& dialog) {
    QList<QWidget*> controls;
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
            (qobject_cast<QLineEdit*>(w) && !qobject_cast<QSpinBox*>(w->parentWidget())) ||
            qobject_cast<QSpinBox*>(w))
            controls << w;
    return controls;
}

}  // namespace

// Each test function, and each row of a data-driven one, runs between its own init and cleanup, so
// switches set in one run never reach the next. The tests work on real windows: they set switches
// or click, then read back the main window's switches and label.
class OptionsDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void everySwitchShowsAndComesBack();
    void eachControlChangesOneSwitchOfItsOwn_data();
    void eachControlChangesOneSwitchOfItsOwn();
    void theMainWindowsBoxesAreNotRepeated();
    void eachControlHasAnExplanation();
    void theCountUnderTheButtonFollowsTheMode_data();
    void theCountUnderTheButtonFollowsTheMode();
    void okKeepsCancelDropsDefaultsClears();
    void theButtonLiesInFreeSpace();

  private:
    // Clicks the Options button and, once its dialog is up, does the work.
    void WithDialog(const std::function<void(TOptionsDialog&)>& work);

    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void OptionsDialogTest::init() {
    main_ = new TVendrillMain;
    // The global pointers are set as soon as each window exists and before the main window is
    // shown, so code that reaches the windows through them finds this test's pair.
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
}

void OptionsDialogTest::cleanup() {
    delete log_;
    delete main_;
}

// The work must close the dialog itself, by Return or Escape for instance, since the click below
// comes back only when the dialog is gone. Checks made inside the work return from the work alone,
// not from the test that called it.
void OptionsDialogTest::WithDialog(const std::function<void(TOptionsDialog&)>& work) {
    bool done = false;
    // Queued before the click because the click does not return while the modal dialog is up; the
    // timer fires in the dialog's own event loop. Capturing by reference is sound as long as that
    // happens before this function ends.
    QTimer::singleShot(0, main_, [&] {
        auto* dialog = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        work(*dialog);
        done = true;
    });
    QTest::mouseClick(main_->btnOptions(), Qt::LeftButton);
    // Catches the case where no dialog came up: the check in the timer's lambda leaves only the
    // lambda, and done stays false.
    QVERIFY(done);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void OptionsDialogTest::everySwitchShowsAndComesBack() {
    // A round trip: the constructor fills the controls from the switches and the getter reads them
    // back, so a field lost either way breaks the equality. The default sets below show that
    // untouched controls add nothing.
    QVERIFY(TOptionsDialog(AllBackup()).BackupSwitches() == AllBackup());
    QVERIFY(TOptionsDialog(AllRestore()).RestoreSwitches() == AllRestore());
    QVERIFY(TOptionsDialog(TBackupSwitches{}).BackupSwitches() == TBackupSwitches{});
    QVERIFY(TOptionsDialog(TRestoreSwitches{}).RestoreSwitches() == TRestoreSwitches{});
    QCOMPARE(CountChosenSwitches(AllBackup()), 17);
    QCOMPARE(CountChosenSwitches(AllRestore()), 19);
}

void OptionsDialogTest::eachControlChangesOneSwitchOfItsOwn_data() {
    QTest::addColumn<bool>("backup");
    QTest::newRow("backup") << true;
    QTest::newRow("restore") << false;
}

// A control bound to no switch, or two controls bound to one, show here:
// each changed alone sets exactly one switch, and a different one each, save
// the statistics boxes, which share one.
void OptionsDialogTest::eachControlChangesOneSwitchOfItsOwn() {
    QFETCH(bool, backup);
    QStringList names;
    {
        // This dialog serves only to list the object names and is gone at the end of the block.
        // The names are then looked up in a new dialog for each control.
        const TOptionsDialog empty =
            backup ? TOptionsDialog(TBackupSwitches{}) : TOptionsDialog(TRestoreSwitches{});
        for (QWidget* control : SwitchControls(empty)) names << control->objectName();
    }
    // The least number follows from the switches: 17 for a backup, less the one for statistics,
    // plus its four boxes, is 20; 19 for a restore gives 22 the same way.
    QVERIFY(names.size() >= (backup ? 20 : 22));
    QList<QString> results;
    int statistics = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        QVERIFY2(!name.isEmpty(), "a control without a name");
        // A new dialog each time round, so that the change made below is the only one in it.
        TOptionsDialog dialog =
            backup ? TOptionsDialog(TBackupSwitches{}) : TOptionsDialog(TRestoreSwitches{});
        Change(dialog.findChild<QWidget*>(name));
        const int chosen = backup ? CountChosenSwitches(dialog.BackupSwitches())
                                  : CountChosenSwitches(dialog.RestoreSwitches());
        // Zero means the control is bound to nothing or did not move; two or more means it sets
        // several switches.
        QVERIFY2(chosen == 1, qPrintable(name));
        // The four boxes write to the same switch, so they would fail the check for duplicates.
        // They are left out of the results and counted instead.
        if (name.startsWith(QLatin1String("statistics"))) {
            ++statistics;
            continue;
        }
        // What the switches are now, told apart by the count of each kind.
        QString result;
        if (backup) {
            const TBackupSwitches s = dialog.BackupSwitches();
            const bool flags[] = {
                s.ignoreLimbo,   s.nonTransportable,   s.oldDescriptions, s.convertExternalTables,
                s.noCompression, s.noDatabaseTriggers, s.collectGarbage,  s.zip,
                s.directIo};
            for (bool f : flags) result += f ? '1' : '0';
            // The bar after each text keeps the fields apart. With the others empty, X in skipData
            // gives "X||||||" and X in includeData "|X|||||"; without bars both would read X.
            for (const std::string* t :
                 {&s.skipData, &s.includeData, &s.keyHolder, &s.keyName, &s.cryptPlugin, &s.role})
                result += QString::fromStdString(*t) + '|';
            result += QString::number(s.verboseInterval);
        } else {
            const TRestoreSwitches s = dialog.RestoreSwitches();
            const bool flags[] = {s.deactivateIndexes, s.noShadow,    s.noValidity,
                                  s.oneAtATime,        s.useAllSpace, s.directIo};
            for (bool f : flags) result += f ? '1' : '0';
            for (const std::string* t :
                 {&s.fixFssData, &s.fixFssMetadata, &s.skipData, &s.includeData, &s.keyHolder,
                  &s.keyName, &s.cryptPlugin, &s.role})
                result += QString::fromStdString(*t) + '|';
            // Bars are needed between the numbers as well: 1 and 23 would otherwise read the same
            // as 12 and 3.
            result += QString::number(s.pageBuffers) + '|' + QString::number(s.verboseInterval) +
                      '|' + QString::number(int(s.accessMode)) + '|' +
                      QString::number(int(s.replicaMode));
        }
        // The same result twice means that two controls changed the same field. A switch added to
        // the dialog must also be added to the lists above, or its result will not show what it
        // changed.
        QVERIFY2(!results.contains(result), qPrintable(name + " sets the switch of another"));
        results << result;
    }
    // Guards the skip by name above: a box renamed or missing, or another control whose name
    // starts the same way, changes this count.
    QCOMPARE(statistics, 4);
}

void OptionsDialogTest::theMainWindowsBoxesAreNotRepeated() {
    for (bool backup : {true, false}) {
        TOptionsDialog dialog =
            backup ? TOptionsDialog(TBackupSwitches{}) : TOptionsDialog(TRestoreSwitches{});
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            // The ampersand marks the shortcut letter and may stand in the middle of a word, where
            // it would hide a match; lower case makes the search blind to capitals.
            const QString text = button->text().remove(QLatin1Char('&')).toLower();
            QVERIFY2(!text.contains(QLatin1String("metadata only")) &&
                         !text.contains(QLatin1String("checksum")) &&
                         !text.contains(QLatin1String("page size")) &&
                         !text.contains(QLatin1String("replace")),
                     qPrintable(text));
        }
    }
}

void OptionsDialogTest::eachControlHasAnExplanation() {
    TOptionsDialog dialog{TRestoreSwitches{}};
    const QList<QLabel*> explanations = dialog.findChildren<QLabel*>(QStringLiteral("explanation"));
    // One each, the four statistics boxes sharing one.
    QCOMPARE(explanations.size(), SwitchControls(dialog).size() - 3);
    for (QLabel* label : explanations) {
        QVERIFY(!label->text().isEmpty());
        QVERIFY2(!label->text().contains(QLatin1Char('\n')), qPrintable(label->text()));
    }
}

void OptionsDialogTest::theCountUnderTheButtonFollowsTheMode_data() {
    QTest::addColumn<int>("backupChosen");
    QTest::addColumn<int>("restoreChosen");
    QTest::addColumn<QString>("backupText");
    QTest::addColumn<QString>("restoreText");
    QTest::newRow("none") << 0 << 0 << ""
                          << "";
    QTest::newRow("one of the backup") << 1 << 0 << "1 option set"
                                       << "";
    QTest::newRow("two of the restore") << 0 << 2 << ""
                                        << "2 options set";
    // These totals must match AllBackup and AllRestore, which the test picks by the numbers 17 and
    // 19.
    QTest::newRow("every one") << 17 << 19 << "17 options set"
                               << "19 options set";
}

void OptionsDialogTest::theCountUnderTheButtonFollowsTheMode() {
    QFETCH(int, backupChosen);
    QFETCH(int, restoreChosen);
    QFETCH(QString, backupText);
    QFETCH(QString, restoreText);
    TBackupSwitches backup;
    // The counts pick prepared sets and are not built up switch by switch: only 0, 1 and 17 mean
    // something for a backup, and 0, 2 and 19 for a restore. Another number in a row would leave
    // the defaults in place.
    if (backupChosen == 1) backup.statistics = "T";
    if (backupChosen == 17) backup = AllBackup();
    TRestoreSwitches restore;
    if (restoreChosen == 2) {
        restore.accessMode = TAccessMode::ReadOnly;
        restore.pageBuffers = 1;
    }
    if (restoreChosen == 19) restore = AllRestore();
    main_->SetSwitches(backup, restore);
    // Read before any click, so this also relies on a new main window starting in backup mode.
    QCOMPARE(main_->lblOptionsSet()->text(), backupText);
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QCOMPARE(main_->lblOptionsSet()->text(), restoreText);
    QTest::mouseClick(main_->btnBackup(), Qt::LeftButton);
    QCOMPARE(main_->lblOptionsSet()->text(), backupText);
}

void OptionsDialogTest::okKeepsCancelDropsDefaultsClears() {
    WithDialog([](TOptionsDialog& dialog) {
        QCOMPARE(dialog.objectName(), QStringLiteral("BackupOptions"));
        dialog.findChild<QCheckBox*>(QStringLiteral("chkZip"))->click();
        dialog.findChild<QLineEdit*>(QStringLiteral("edSkipData"))->setText(QStringLiteral("A"));
        // Return is sent to the dialog itself and has to act as OK, as the kept switches checked
        // below show.
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QVERIFY(main_->BackupSwitches().zip);
    QCOMPARE(main_->BackupSwitches().skipData, std::string("A"));
    QCOMPARE(main_->lblOptionsSet()->text(), QStringLiteral("2 options set"));

    WithDialog([](TOptionsDialog& dialog) {
        QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("chkZip"))->isChecked());
        dialog.findChild<QCheckBox*>(QStringLiteral("chkIgnoreLimbo"))->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // The tick made before Escape must not reach the main window; the two switches kept earlier
    // still stand, so the count stays at 2.
    QVERIFY(!main_->BackupSwitches().ignoreLimbo);
    QCOMPARE(main_->lblOptionsSet()->text(), QStringLiteral("2 options set"));

    // In restore mode the restore's switches, which the backup's leave alone.
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    WithDialog([](TOptionsDialog& dialog) {
        QCOMPARE(dialog.objectName(), QStringLiteral("RestoreOptions"));
        QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("chkZip")));
        dialog.findChild<QCheckBox*>(QStringLiteral("chkDeactivateIndexes"))->click();
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QVERIFY(main_->RestoreSwitches().deactivateIndexes);
    QCOMPARE(main_->lblOptionsSet()->text(), QStringLiteral("1 option set"));
    QTest::mouseClick(main_->btnBackup(), Qt::LeftButton);
    WithDialog([](TOptionsDialog& dialog) {
        dialog.findChild<QPushButton*>(QStringLiteral("btnDefaults"))->click();
        // Defaults resets the controls while the dialog stays open; Return is still needed to hand
        // the cleared switches to the main window.
        QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("chkZip"))->isChecked());
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QVERIFY(main_->BackupSwitches() == TBackupSwitches{});
    QCOMPARE(main_->lblOptionsSet()->text(), QString());
    // Clearing the backup's switches must leave the restore's tick from the step before.
    QVERIFY(main_->RestoreSwitches().deactivateIndexes);
}

// Beside the designed controls, none of which it covers.
void OptionsDialogTest::theButtonLiesInFreeSpace() {
    QWidget* panel = main_->findChild<QWidget*>(QStringLiteral("pnl1"));
    // The parents are checked first because geometry is relative to the parent: the comparisons
    // below mean something only when both widgets sit directly on this panel.
    QCOMPARE(main_->btnOptions()->parentWidget(), panel);
    QCOMPARE(main_->lblOptionsSet()->parentWidget(), panel);
    // The button takes up rows 200 to 224 and the label 229 to 241, which leaves four free rows
    // between them.
    QCOMPARE(main_->btnOptions()->geometry(), QRect(8, 200, 89, 25));
    QCOMPARE(main_->lblOptionsSet()->geometry(), QRect(8, 229, 89, 13));
    QCOMPARE(main_->btnOptions()->text(), QStringLiteral("&Options..."));
    QCOMPARE(main_->btnOptions()->focusPolicy(), Qt::NoFocus);
    for (QWidget* added : {static_cast<QWidget*>(main_->btnOptions()),
                           static_cast<QWidget*>(main_->lblOptionsSet())}) {
        QVERIFY(panel->rect().contains(added->geometry()));
        // Only direct children share the panel's coordinates; deeper ones are placed relative to
        // their own parents. The button and the label are also compared with each other, as each
        // skips only itself.
        for (QWidget* other : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != added)
                QVERIFY2(!other->geometry().intersects(added->geometry()),
                         qPrintable(other->objectName()));
    }
}

VENDRILL_UI_TEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
