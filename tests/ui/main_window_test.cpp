// The main window as designed: its controls, fonts, pictures, focus order,
// mode switch and page-size filter.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <utility>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;
using vendrill::test::TRecordedBoxes;

// Checks the opening look of the main window and its answers to mouse, key and input-method
// events, working on a real TVendrillMain with a TVendrillLog beside it. QtTest runs init() before
// and cleanup() after every test function, and again for each data row, so no window state passes
// from one check to the next. The window is built but not shown, so tests that need visibility or
// focus call show() themselves. Tests that type into the page-size field first click btnRestore,
// because the field is disabled in the opening mode. The clipboard outlives a test, so those that
// depend on it fill it first.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void controlsAtOpening_data();
    void controlsAtOpening();
    void windowAtOpening();
    void fonts();
    void passwordShowsStars();
    void pictures();
    void focusAtOpening();
    void focusOrder_data();
    void focusOrder();
    void mouseOnlyControlsTakeNoFocus();

    void restoreThenBackupKeepsEveryTextAndTick();
    void clickOnTheButtonThatIsDownChangesNothing();

    void heldKeysOnStartRepeatNoRun();
    void pageSizeKeyFilter_data();
    void pageSizeKeyFilter();
    void pageSizeFilterLeavesPasteAlone();
    void pageSizeFilterAppliesToInputMethodText();

    void chordsTypeNothing_data();
    void chordsTypeNothing();
    void ctrlAltIsAltGrOnWindowsOnly();
    void editingKeysWorkInEveryField();

  private:
    // Both windows are parentless and owned here: init() creates them and cleanup() deletes them.
    // The globals VendrillMain and VendrillLog hold the same pointers while a test runs.
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void MainWindowTest::init() {
    main_ = new TVendrillMain;
    // The globals are assigned here by hand, and the main window's before the log window is
    // constructed.
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
}

// QtTest calls this even when the test has failed, so the windows are freed either way. They go in
// the reverse order of their creation. Nothing here resets the globals: the check relies on the
// two deletes doing so, and it fails if either is left pointing at a destroyed window.
void MainWindowTest::cleanup() {
    delete log_;
    delete main_;
    QVERIFY(VendrillMain == nullptr && VendrillLog == nullptr);
}

// One row per control. Geometry is x, y, width, height relative to the panel, not the window, so a
// control moved to the other panel needs new coordinates as well as a new panel name.
void MainWindowTest::controlsAtOpening_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("checked");
    // A null string for the picture labels, equal to the empty result TextOf() gives for a widget
    // that is neither a line edit nor a button.
    const QString none;
    auto row = [](const char* name, const char* panel, QRect geometry, QString text, bool enabled,
                  bool visible, bool checked) {
        // The values must be streamed in the order of the addColumn() calls above. The row name
        // doubles as the object name that the test looks up.
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(panel) << geometry
                            << text << enabled << visible << checked;
    };
    row("Image1", "pnl1", {8, 12, 90, 89}, none, true, true, false);
    row("btnBackup", "pnl1", {8, 120, 89, 29}, "&Backup", true, true, true);
    row("btnRestore", "pnl1", {8, 156, 89, 29}, "&Restore", true, true, false);
    row("edDatabase", "pnl2", {12, 20, 341, 21}, "", true, true, false);
    row("btnOpen", "pnl2", {352, 20, 23, 22}, none, true, true, false);
    // The two arrows lie on the same rectangle, so just one may be visible at a time. The opening
    // mode is backup, which shows the one pointing down; restoreThenBackupKeepsEveryTextAndTick()
    // follows the swap.
    row("imgArrowDown", "pnl2", {148, 48, 128, 20}, none, true, true, false);
    row("imgArrowUp", "pnl2", {148, 48, 128, 20}, none, true, false, false);
    row("edBackup", "pnl2", {12, 88, 341, 21}, "", true, true, false);
    row("btnOpen1", "pnl2", {352, 88, 23, 22}, none, true, true, false);
    row("edUser", "pnl2", {16, 132, 145, 21}, "SYSDBA", true, true, false);
    row("edPassword", "pnl2", {16, 172, 145, 21}, "", true, true, false);
    row("chkMatadata", "pnl2", {16, 200, 97, 17}, "Matadata Only", true, true, false);
    row("chkIgnoreCheckSums", "pnl2", {16, 216, 121, 17}, "Ignore Checksums", true, true, false);
    // Disabled at opening because the page size can be edited in restore mode only.
    row("edPageSize", "pnl2", {16, 234, 57, 21}, "8192", false, true, false);
    row("btnStart", "pnl2", {192, 128, 185, 69}, "Start !", true, true, false);
    row("chkLocalBackup", "pnl2", {192, 110, 185, 17}, "Backup File on this computer", true, true,
        false);
    row("chkVerify", "pnl2", {192, 200, 185, 17}, "Verify by test restore", true, true, false);
}

namespace {

// Reads the text of a control whatever its class. QAbstractButton covers push buttons, tool
// buttons and check boxes alike; labels fall through to the null string.
QString TextOf(QWidget* w) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return {};
}

}  // namespace

void MainWindowTest::controlsAtOpening() {
    QFETCH(QString, name);
    QFETCH(QString, panel);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(bool, checked);
    // isVisible() is false for a child until its window is shown, so without this the rows that
    // expect a visible control would all fail.
    main_->show();
    auto* control = main_->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), panel);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(control->isVisible(), visible);
    // Controls that are not buttons have no checked state, so the column's value goes unused for
    // them.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->isChecked(), checked);
}

void MainWindowTest::windowAtOpening() {
    QCOMPARE(main_->objectName(), QStringLiteral("VendrillMain"));
    QCOMPARE(main_->windowTitle(), QStringLiteral("Vendrill"));
    // Read before show(), so this is the position the window was given, not one a window manager
    // may have chosen.
    QCOMPARE(main_->pos(), QPoint(350, 229));
    QCOMPARE(main_->size(), QSize(495, 260));
    // Minimum, maximum and actual size being equal is what keeps the user from resizing the
    // window.
    QCOMPARE(main_->minimumSize(), QSize(495, 260));
    QCOMPARE(main_->maximumSize(), QSize(495, 260));
    const Qt::WindowFlags flags = main_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The panels stand side by side and fill the window: 106 + 389 = 495 wide, both 260 high.
    // Changing one width means changing the other panel's too.
    QCOMPARE(main_->findChild<QWidget*>("pnl1")->geometry(), QRect(0, 0, 106, 260));
    QCOMPARE(main_->findChild<QWidget*>("pnl2")->geometry(), QRect(106, 0, 389, 260));
    QCOMPARE(main_->btnOpen()->toolTip(), QStringLiteral("Select file"));
    QCOMPARE(main_->btnOpen1()->toolTip(), QStringLiteral("Select File"));
    // The log window exists from start-up but stays hidden.
    QVERIFY(!log_->isVisible());
    QCOMPARE(main_->actBackup->text(), QStringLiteral("Backup"));
    QCOMPARE(main_->actRestore->text(), QStringLiteral("Restore"));
    // No widget carries the action, so no menu, button or shortcut of a widget reaches it.
    QVERIFY(main_->actBackup->associatedObjects().isEmpty());

    // Caption labels: above their field, the page size's to its right, greyed.
    const struct {
        const char* label;
        const char* text;
        QPoint at;
        bool enabled;
    } captions[] = {{"lblDatabase", "Database", {12, 4}, true},
                    {"lblBackup", "Backup File (must be on the Database server!)", {12, 72}, true},
                    {"lblUser", "User", {16, 116}, true},
                    {"lblPassword", "Password", {16, 156}, true},
                    {"lblPageSize", " Page Size", {76, 238}, false}};
    // Uses QVERIFY2 with the label's name, since the loop has no data rows to tell which caption
    // was not found.
    for (const auto& caption : captions) {
        auto* label = main_->findChild<QLabel*>(caption.label);
        QVERIFY2(label, caption.label);
        QCOMPARE(label->text(), QString::fromLatin1(caption.text));
        QCOMPARE(label->pos(), caption.at);
        QCOMPARE(label->isEnabled(), caption.enabled);
    }

    // The link labels: right edge at 377, 13 high, navy, underlined, a hand.
    for (QLabel* link : {main_->lblCopyright(), main_->lblOstrand()}) {
        // Added up by hand because QRect::right() gives x + width - 1, which would be 376 here.
        // Only the right edge is fixed; the width is free to follow the text and font.
        QCOMPARE(link->x() + link->width(), 377);
        QCOMPARE(link->height(), 13);
        QVERIFY(link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(link->toolTip().startsWith(QStringLiteral("https://")));
        QVERIFY(!link->text().isEmpty());
        QVERIFY(link->alignment().testFlag(Qt::AlignRight));
        // Showing the window polishes its widgets, the step in which Qt applies style and style
        // sheet colours, so the palette is read after it. On the second pass the window is already
        // shown and the call changes nothing.
        main_->show();
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
    }
    QCOMPARE(main_->lblCopyright()->y(), 220);
    QCOMPARE(main_->lblOstrand()->y(), 236);
}

// QFont tells which families were asked for, QFontInfo which one the system really supplied, so
// the first checks hold on any machine while the Liberation Sans check depends on the fonts
// installed. The last loop allows a check box to want 8 pixels more than it has: chkMatadata is 97
// wide, so its size hint may reach 105.
void MainWindowTest::fonts() {
    const QFont window = main_->font();
    QCOMPARE(window.families().value(0), QStringLiteral("MS Sans Serif"));
    QVERIFY(window.families().size() > 1);  // something stands in where it is missing
    QCOMPARE(window.pointSize(), 8);
    QCOMPARE(main_->edDatabase()->font().families().value(0), QStringLiteral("MS Sans Serif"));
    const QFont start = main_->btnStart()->font();
    QCOMPARE(start.families().value(0), QStringLiteral("Arial"));
    QVERIFY(start.families().size() > 1);
    QCOMPARE(start.pointSize(), 14);
    QVERIFY(start.bold());
    // The set-up installs the metric-compatible stand-in the fallbacks name
    // first, so the controls come out at the sizes they were drawn for.
    for (QWidget* control :
         {static_cast<QWidget*>(main_->btnStart()), static_cast<QWidget*>(main_->edDatabase()),
          static_cast<QWidget*>(main_->chkMatadata())})
        QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("Liberation Sans"));
    // Whatever family stands in, the captions must fit their controls.
    for (QCheckBox* box : {main_->chkMatadata(), main_->chkIgnoreCheckSums()})
        QVERIFY2(box->sizeHint().width() <= box->width() + 8, qPrintable(box->text()));
}

void MainWindowTest::passwordShowsStars() {
    QLineEdit* password = main_->edPassword();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The masking character comes from the style, not from the line edit. The field is passed
    // along so that a style which answers per widget is asked about this one.
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
             int('*'));
}

void MainWindowTest::pictures() {
    const QPixmap logo = main_->findChild<QLabel*>("Image1")->pixmap();
    QCOMPARE(logo.size(), QSize(90, 89));
    QCOMPARE(main_->imgArrowDown()->pixmap().size(), QSize(128, 20));
    QCOMPARE(main_->imgArrowUp()->pixmap().size(), QSize(128, 20));
    // Compared as images because QPixmap has no equality operator. The check catches the same
    // picture being loaded for both arrows, which the equal sizes above would not show.
    QVERIFY(main_->imgArrowDown()->pixmap().toImage() != main_->imgArrowUp()->pixmap().toImage());
    QVERIFY(main_->imgArrowDown()->pixmap().hasAlphaChannel());
    for (QToolButton* folder : {main_->btnOpen(), main_->btnOpen1()}) {
        QVERIFY(!folder->icon().isNull());
        QCOMPARE(folder->icon().availableSizes().value(0), QSize(16, 16));
    }
    // Reads the resource itself instead of the label's pixmap, which no longer knows its file
    // format. An image count of 1 means a still picture, not an animation.
    QImageReader reader(QStringLiteral(":/pictures/logo.gif"));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QCOMPARE(reader.imageCount(), 1);
    // A missing or unreadable file yields a null QImage of size 0 x 0, so the size check also
    // proves that each picture is there.
    for (const int size : {16, 32, 48, 256})
        QCOMPARE(QImage(QStringLiteral(":/pictures/vendrill_%1.png").arg(size)).size(),
                 QSize(size, size));
}

// QApplication::focusWidget() is null until the window is active, hence the wait. The focus starts
// in the password field although edDatabase comes first in the tab order.
void MainWindowTest::focusAtOpening() {
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_, kPatienceMs));
    QCOMPARE(QApplication::focusWidget(), main_->edPassword());
}

// Each list ends with the name it began with, which proves that the tab chain closes: 11 stops in
// backup mode, 10 in restore mode. Switching to restore drops chkIgnoreCheckSums, which is then
// disabled, and chkVerify, and brings in edPageSize between btnStart and chkLocalBackup.
void MainWindowTest::focusOrder_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("order");
    // The designed order, and the place of the backup file after it.
    QTest::newRow("backup") << false
                            << QStringList{"edDatabase",         "btnOpen",     "edBackup",
                                           "btnOpen1",           "edUser",      "edPassword",
                                           "chkIgnoreCheckSums", "chkMatadata", "btnStart",
                                           "chkLocalBackup",     "chkVerify",   "edDatabase"};
    QTest::newRow("restore") << true << QStringList{"edDatabase",     "btnOpen",   "edBackup",
                                                    "btnOpen1",       "edUser",    "edPassword",
                                                    "chkMatadata",    "btnStart",  "edPageSize",
                                                    "chkLocalBackup", "edDatabase"};
}

void MainWindowTest::focusOrder() {
    QFETCH(bool, restore);
    QFETCH(QStringList, order);
    main_->show();
    // The focus widget is dereferenced below, and it would be null in a window that is not active.
    QVERIFY(QTest::qWaitForWindowActive(main_, kPatienceMs));
    if (restore) QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    // btnRestore takes no focus when clicked, so the starting point is set explicitly for both
    // modes.
    main_->edDatabase()->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < order.size(); ++i) {
        // Tab goes to whichever widget has the focus at that moment, as a real key would. Twelve
        // names take eleven presses, since the first is the starting point.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

// NoFocus rules out focus by click as well as by Tab. That is why a click on a mode button leaves
// the caret where it was, and why focusOrder() meets none of these controls.
void MainWindowTest::mouseOnlyControlsTakeNoFocus() {
    // The pointers have different static types, so the list's element type has to be spelled out;
    // a bare braced list would not deduce one.
    for (QWidget* w : std::initializer_list<QWidget*>{main_->btnBackup(), main_->btnRestore(),
                                                      main_->imgArrowDown(), main_->lblCopyright(),
                                                      main_->lblOstrand()})
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::restoreThenBackupKeepsEveryTextAndTick() {
    main_->show();
    main_->edDatabase()->setText(QStringLiteral("srv:C:\\db.fdb"));
    main_->edBackup()->setText(QStringLiteral("C:\\db.fbk"));
    main_->edUser()->setText(QStringLiteral("ADMIN"));
    main_->edPassword()->setText(QStringLiteral("secret"));
    // The field is disabled in backup mode, but that blocks only the user's input, not setText().
    main_->edPageSize()->setText(QStringLiteral("4096"));
    main_->chkMatadata()->setChecked(true);
    main_->chkIgnoreCheckSums()->setChecked(true);
    // Collects texts and ticks in one list, with a tick as "1" or "0", so a single comparison
    // covers them all and a failure points to the entry that differs.
    auto snapshot = [this] {
        return QStringList{main_->edDatabase()->text(),
                           main_->edBackup()->text(),
                           main_->edUser()->text(),
                           main_->edPassword()->text(),
                           main_->edPageSize()->text(),
                           QString::number(main_->chkMatadata()->isChecked()),
                           QString::number(main_->chkIgnoreCheckSums()->isChecked())};
    };
    const QStringList before = snapshot();

    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    // Exactly one mode button is down at a time. The arrow, the checksum box and the page-size
    // field with its label must all follow it.
    QVERIFY(main_->btnRestore()->isChecked() && !main_->btnBackup()->isChecked());
    QVERIFY(!main_->imgArrowDown()->isVisible() && main_->imgArrowUp()->isVisible());
    QVERIFY(!main_->chkIgnoreCheckSums()->isEnabled());
    QVERIFY(main_->edPageSize()->isEnabled());
    QVERIFY(main_->findChild<QLabel*>("lblPageSize")->isEnabled());
    QCOMPARE(snapshot(), before);  // the disabled box keeps its tick

    // Going back matters as much as going there: a control that is switched in one direction only
    // would pass the first half.
    QTest::mouseClick(main_->btnBackup(), Qt::LeftButton);
    QVERIFY(main_->btnBackup()->isChecked() && !main_->btnRestore()->isChecked());
    QVERIFY(main_->imgArrowDown()->isVisible() && !main_->imgArrowUp()->isVisible());
    QVERIFY(main_->chkIgnoreCheckSums()->isEnabled());
    QVERIFY(!main_->edPageSize()->isEnabled());
    QVERIFY(!main_->findChild<QLabel*>("lblPageSize")->isEnabled());
    QCOMPARE(snapshot(), before);
}

void MainWindowTest::clickOnTheButtonThatIsDownChangesNothing() {
    main_->show();
    // btnBackup is down from the start, so even the first click lands on a pressed button. A plain
    // checkable button would pop up on it and leave neither mode chosen.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(main_->btnBackup(), Qt::LeftButton);
        QVERIFY(main_->btnBackup()->isChecked());
        QVERIFY(!main_->btnRestore()->isChecked());
        QVERIFY(main_->imgArrowDown()->isVisible() && !main_->imgArrowUp()->isVisible());
    }
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QVERIFY(main_->btnRestore()->isChecked());
    QVERIFY(!main_->btnBackup()->isChecked());
    QVERIFY(main_->edPageSize()->isEnabled());
}

// Every row starts from "8192" with the caret between 1 and 9. Typing 5 gives "81592" with the
// caret at 3, Backspace removes the 1 for "892" at 1, and Delete removes the 9 for "812" with the
// caret still at 2.
void MainWindowTest::pageSizeKeyFilter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");  // after the key, from "8192" with the caret at 2
    QTest::addColumn<int>("cursor");
    // Held as int because the columns are int; pageSizeKeyFilter() turns them back into Qt's
    // types.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << "8192" << 2;
    QTest::newRow("blank") << int(Qt::Key_Space) << none << "8192" << 2;
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << "8192" << 2;
    QTest::newRow("plus") << int(Qt::Key_Plus) << none << "8192" << 2;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "8192" << 2;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "8192" << 2;
    QTest::newRow("digit at the caret") << int(Qt::Key_5) << none << "81592" << 3;
    QTest::newRow("keypad digit") << int(Qt::Key_0) << int(Qt::KeypadModifier) << "81092" << 3;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "892" << 1;
    QTest::newRow("ctrl+backspace") << int(Qt::Key_Backspace) << ctrl << "8192" << 2;
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << "812" << 2;
    QTest::newRow("left") << int(Qt::Key_Left) << none << "8192" << 1;
    QTest::newRow("home") << int(Qt::Key_Home) << none << "8192" << 0;
    QTest::newRow("end") << int(Qt::Key_End) << none << "8192" << 4;
    // Ctrl chords are swallowed whole in this field, so the usual editing shortcuts have no
    // effect, unlike in the fields that editingKeysWorkInEveryField() covers.
    QTest::newRow("ctrl+v pastes nothing") << int(Qt::Key_V) << ctrl << "8192" << 2;
    QTest::newRow("ctrl+x cuts nothing") << int(Qt::Key_X) << ctrl << "8192" << 2;
    QTest::newRow("ctrl+a selects nothing") << int(Qt::Key_A) << ctrl << "8192" << 2;
    // This paste key does get past the filter, and the clipboard's "x-7" goes in with its letter
    // and sign: three characters at caret 2 give "81x-792" and leave the caret at 5.
    QTest::newRow("shift+insert pastes unfiltered")
        << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "81x-792" << 5;
}

// A key held on the Start button (Enter that dismissed an error box, kept
// down) repeats; the repeats never press the button.
void MainWindowTest::heldKeysOnStartRepeatNoRun() {
    TRecordedBoxes boxes;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));
    QPushButton* start = main_->btnStart();
    start->setFocus();
    // Counts emissions of clicked(), so a press that only changed how the button looks would not
    // be counted.
    QSignalSpy clicks(start, &QPushButton::clicked);
    for (const auto& [key, text] : {std::pair{Qt::Key_Return, "\r"}, std::pair{Qt::Key_Enter, "\r"},
                                    std::pair{Qt::Key_Space, " "}}) {
        for (int repeat = 0; repeat < 4; ++repeat) {
            // The final true marks the event as an auto-repeat. The events are built by hand
            // because QTest::keyClick() offers no way to set that flag.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text), true);
            QApplication::sendEvent(start, &press);
            // The release is sent too because Qt clicks a button for Space on release, not on
            // press; with presses alone the Space case would prove nothing.
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text),
                              true);
            QApplication::sendEvent(start, &release);
        }
    }
    QCOMPARE(clicks.count(), 0);
    QVERIFY(boxes.texts.isEmpty());
    // A key pressed anew still presses the button.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Guards against a filter that drops too much: the same key without the repeat flag must give
    // exactly one click.
    QApplication::sendEvent(start, &press);
    QCOMPARE(clicks.count(), 1);
}

void MainWindowTest::pageSizeKeyFilter() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    TRecordedBoxes boxes;
    // Holds a letter, a sign and a digit, so the outcomes can be told apart: nothing pasted, only
    // the 7 let through, or the text taken whole.
    QApplication::clipboard()->setText(QStringLiteral("x-7"));
    main_->show();
    // Restore mode enables the field, without which no row could change it.
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QLineEdit* pageSize = main_->edPageSize();
    pageSize->setFocus();
    pageSize->setCursorPosition(2);
    QTest::keyClick(pageSize, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(pageSize->text(), text);
    QCOMPARE(pageSize->cursorPosition(), cursor);
    // Catches Ctrl+A, which would change neither the text nor the clipboard. The clipboard check
    // after it does the same for a cut or copy that got through.
    QVERIFY(!pageSize->hasSelectedText());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x-7"));
    QVERIFY(boxes.texts.isEmpty());
}

void MainWindowTest::pageSizeFilterLeavesPasteAlone() {
    main_->show();
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QLineEdit* pageSize = main_->edPageSize();
    pageSize->setFocus();
    // No length limit: digits go on being inserted.
    QTest::keyClicks(pageSize, QStringLiteral("1234567890123"));
    // The caret stands behind the opening "8192", so the 13 digits are appended and make 17
    // characters.
    QCOMPARE(pageSize->text(), QStringLiteral("81921234567890123"));
    // The context menu's Paste inserts whatever the clipboard holds.
    QApplication::clipboard()->setText(QStringLiteral(" abc"));
    // Moves the caret to the end and, with false, drops any selection that the paste would
    // otherwise replace.
    pageSize->end(false);
    // Calling paste() directly sends no key event, so the key filter has no say. The field can
    // therefore hold blanks and letters, and code that reads it must not count on a number.
    pageSize->paste();
    QCOMPARE(pageSize->text(), QStringLiteral("81921234567890123 abc"));
}

// An input method commits text without key presses, so the key filter alone would miss it. Of "4
// x-5" only the digits 4 and 5 stay, inserted at caret 2: "8192" becomes "814592" and the caret
// moves to 4.
void MainWindowTest::pageSizeFilterAppliesToInputMethodText() {
    main_->show();
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QLineEdit* pageSize = main_->edPageSize();
    pageSize->setFocus();
    pageSize->setCursorPosition(2);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("4 x-5"));
    QCoreApplication::sendEvent(pageSize, &composed);
    QCOMPARE(pageSize->text(), QStringLiteral("814592"));
    QCOMPARE(pageSize->cursorPosition(), 4);
}

namespace {

// Gives null when no child has that name or the child is not a line edit, so callers verify the
// result before using it.
QLineEdit* Field(TVendrillMain* main, const QString& name) {
    return main->findChild<QLineEdit*>(name);
}

// A key press as the platform delivers it, with the text it attaches.
void Press(QWidget* widget, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers) {
    // Click stands for a press followed by its release. The text is passed explicitly because
    // chords must be tried with a printable character attached, which is the case where a field
    // might type it.
    QTest::sendKeyEvent(QTest::Click, widget, key, text, modifiers);
}

}  // namespace

// Crosses 7 chords with 5 fields into 35 rows, named like "edUser alt+5". Each chord carries the
// character its key would type alone, so a field that looks only at the event's text would insert
// it.
void MainWindowTest::chordsTypeNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    struct Chord {
        const char* name;
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
    };
    const Chord chords[] = {
        {"alt+s", Qt::Key_S, "s", Qt::AltModifier},
        {"alt+shift+x", Qt::Key_X, "X", Qt::AltModifier | Qt::ShiftModifier},
        {"alt+5", Qt::Key_5, "5", Qt::AltModifier},
        {"alt+keypad 7", Qt::Key_7, "7", Qt::AltModifier | Qt::KeypadModifier},
        {"ctrl+e", Qt::Key_E, "e", Qt::ControlModifier},
        {"ctrl+keypad 5", Qt::Key_5, "5", Qt::ControlModifier | Qt::KeypadModifier},
        {"ctrl+shift+q", Qt::Key_Q, "Q", Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const char* field : {"edDatabase", "edBackup", "edUser", "edPassword", "edPageSize"})
        for (const Chord& chord : chords)
            QTest::addRow("%s %s", field, chord.name)
                << QString::fromLatin1(field) << int(chord.key) << QString::fromLatin1(chord.text)
                << int(chord.modifiers);
}

void MainWindowTest::chordsTypeNothing() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    main_->show();
    // Needed for edPageSize, which is disabled otherwise; the other four fields accept input in
    // both modes.
    QTest::mouseClick(main_->btnRestore(), Qt::LeftButton);
    QLineEdit* edit = Field(main_, field);
    QVERIFY(edit);
    // Digits, so that one starting text suits the page-size field as well as the others.
    edit->setText(QStringLiteral("12"));
    edit->setFocus();
    Press(edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit->text(), QStringLiteral("12"));
    // The same key without the chord types as ever.
    Press(edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers) & Qt::KeypadModifier);
    // edPageSize refuses letters even without a chord, so for them only the first half of the test
    // counts there. With "alt+keypad 7" the chord leaves "12" and the plain key, which keeps its
    // keypad flag, makes it "127".
    if (field != QLatin1String("edPageSize") || text.at(0).isDigit())
        QCOMPARE(edit->text(), QStringLiteral("12") + text);
}

// Windows reports AltGr as Ctrl+Alt, and AltGr+Q is how some keyboard layouts type "@". Blocking
// that pair there would make such characters impossible to enter; on other platforms it is a chord
// like the rest.
void MainWindowTest::ctrlAltIsAltGrOnWindowsOnly() {
    main_->show();
    QLineEdit* backup = main_->edBackup();
    backup->setFocus();
    Press(backup, Qt::Key_Q, QStringLiteral("@"), Qt::ControlModifier | Qt::AltModifier);
#ifdef Q_OS_WIN
    QCOMPARE(backup->text(), QStringLiteral("@"));
#else
    QCOMPARE(backup->text(), QString());
#endif
}

void MainWindowTest::editingKeysWorkInEveryField() {
    main_->show();
    // Each editing key as the platform binds it, carrying its letter as text.
    auto press = [](QLineEdit* edit, QKeySequence::StandardKey standard) {
        // Takes the platform's first binding for the action, so the test does not assume Ctrl as
        // the modifier.
        const QKeyCombination combination = QKeySequence::keyBindings(standard).value(0)[0];
        // Turns the key into its lower-case letter, such as "a" for Select All. If a field typed
        // it instead of obeying the shortcut, the text checks below would fail.
        const QString letter = QKeySequence(combination.key()).toString().toLower();
        Press(edit, combination.key(), letter, combination.keyboardModifiers());
    };
    // edPageSize is left out because its filter swallows these shortcuts, as the rows of
    // pageSizeKeyFilter_data() show.
    for (const char* name : {"edDatabase", "edBackup", "edUser", "edPassword"}) {
        QLineEdit* edit = Field(main_, QString::fromLatin1(name));
        QVERIFY(edit);
        // setText() also clears the undo history, so the steps undone below are those made by this
        // loop.
        edit->setText(QStringLiteral("srv:db"));
        edit->setFocus();
        // A known value, so the copy check cannot pass on what an earlier field left in the
        // clipboard.
        QApplication::clipboard()->setText(QStringLiteral("none"));
        press(edit, QKeySequence::SelectAll);
        QCOMPARE(edit->selectedText(), QStringLiteral("srv:db"));
        // Qt copies nothing out of a password field, so copying is checked for plain fields only.
        // Cutting still has to empty the field in both cases.
        if (edit->echoMode() == QLineEdit::Normal) {
            press(edit, QKeySequence::Copy);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("srv:db"));
        }
        press(edit, QKeySequence::Cut);
        QCOMPARE(edit->text(), QString());
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        press(edit, QKeySequence::Paste);
        QCOMPARE(edit->text(), QStringLiteral("pasted"));
        // Takes back the paste alone: the field returns to the empty text left by the cut, not to
        // "srv:db".
        press(edit, QKeySequence::Undo);
        QCOMPARE(edit->text(), QString());
        // Qt keeps no redo step in a password field.
        if (edit->echoMode() != QLineEdit::Normal) continue;
        press(edit, QKeySequence::Redo);
        QCOMPARE(edit->text(), QStringLiteral("pasted"));
    }
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included in this same
// source, after the class; without it the class's meta-object code would be missing.
VENDRILL_UI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
