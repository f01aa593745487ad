/*
 * Builds the dialog that edits either the backup switches or the restore switches, on its own copy
 * of the set it is given. One constructor per set records the mode and calls Finish, which lays
 * the groups out in two columns. Every row helper adds its control and puts a pair of functions in
 * bindings_: show carries a field to the control, read carries it back. ShowAll runs the first of
 * each pair, and the two getters run the second before they return the copy. The pairs hold
 * references to the dialog's own switches, so those are changed in place and never moved.
 */
#include "ui/options/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "ui/program/ansi_text.h"

namespace vendrill {
namespace {

// The explanations' colour: the window text's, a third of the way to the
// background.
QLabel* ExplanationLabel(const QString& text) {
    // The label has no parent yet, so the palette it blends from is the default one, and the
    // result is fixed here. Two parts ink to one part background: black on white gives (2 * 0 +
    // 255) / 3 = 85 for each channel, a dark grey.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("explanation"));
    QPalette palette = label->palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    palette.setColor(QPalette::WindowText,
                     QColor((2 * ink.red() + back.red()) / 3, (2 * ink.green() + back.green()) / 3,
                            (2 * ink.blue() + back.blue()) / 3));
    label->setPalette(palette);
    return label;
}

// A mode chosen in a list whose first entry leaves it as the backup has it.
template <typename Mode>
QComboBox* ModeList(const char* name, std::initializer_list<std::pair<QString, Mode>> entries) {
    auto* list = new QComboBox;
    list->setObjectName(QString::fromLatin1(name));
    // The mode travels as the item's data, so the order of the entries is free of the enum's
    // values. Each value the field can hold needs an entry, because a lookup that finds none
    // leaves the list with nothing selected.
    for (const auto& [caption, mode] : entries) list->addItem(caption, static_cast<int>(mode));
    return list;
}

}  // namespace

// Zero or less gives an empty text, so nothing shows while all is at its default; 1 gives "1
// option set" and 3 gives "3 options set".
QString ChosenOptionsText(int chosen) {
    if (chosen <= 0) return {};
    return chosen == 1 ? QObject::tr("1 option set") : QObject::tr("%1 options set").arg(chosen);
}

// backup_ and the switches are set before Finish runs, since it picks the groups by the one and
// fills the controls from the other.
TOptionsDialog::TOptionsDialog(const TBackupSwitches& switches, QWidget* parent)
    : QDialog(parent), backup_(true), backupSwitches_(switches) {
    setObjectName(QStringLiteral("BackupOptions"));
    setWindowTitle(tr("Backup Options"));
    Finish();
}

TOptionsDialog::TOptionsDialog(const TRestoreSwitches& switches, QWidget* parent)
    : QDialog(parent), backup_(false), restoreSwitches_(switches) {
    setObjectName(QStringLiteral("RestoreOptions"));
    setWindowTitle(tr("Restore Options"));
    Finish();
}

// The order matters: groups_ has to point at a column before a group is added, and ShowAll comes
// last because it reaches only the bindings made by then.
void TOptionsDialog::Finish() {
    // A window does not take its parent's font by itself as a child control does.
    if (parentWidget()) setFont(parentWidget()->font());
    // With CustomizeWindowHint the window gets just the title bar parts listed, which leaves out
    // the minimize, maximize and help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    // Keeps the dialog at the size its contents ask for, so it cannot be resized and follows
    // longer translated captions.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    groups_ = left;
    if (backup_) {
        AddBackupGroups();
        groups_ = right;
        TBackupSwitches& s = backupSwitches_;
        // Five of the six arguments are strings, so two of them swapped would still compile and
        // would tie a field to the wrong edit.
        AddSharedGroups(s.keyHolder, s.keyName, s.cryptPlugin, s.statistics, s.verboseInterval,
                        s.role);
    } else {
        AddRestoreGroups();
        groups_ = right;
        TRestoreSwitches& s = restoreSwitches_;
        AddSharedGroups(s.keyHolder, s.keyName, s.cryptPlugin, s.statistics, s.verboseInterval,
                        s.role);
    }
    // The columns differ in height; the stretch takes up the spare room at the bottom, so the
    // groups stay together at the top.
    left->addStretch();
    right->addStretch();

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    // A button with the reset role raises neither accepted nor rejected, so the dialog stays open
    // after the click.
    QPushButton* defaults = buttons->addButton(tr("&Defaults"), QDialogButtonBox::ResetRole);
    defaults->setObjectName(QStringLiteral("btnDefaults"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Assigned in place, so the references in the bindings stay good. Only the dialog's copy
        // changes: Cancel still leaves the caller's switches as they were.
        backupSwitches_ = {};
        restoreSwitches_ = {};
        ShowAll();
    });
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    ShowAll();
}

void TOptionsDialog::ShowAll() {
    for (const Binding& binding : bindings_) binding.show();
}

// Although const, it writes the controls' state into the switches through the bound references. It
// does so whether the dialog was accepted or not, so the caller asks only after OK. In a restore
// dialog no binding touches these switches, and they come back without any edits.
TBackupSwitches TOptionsDialog::BackupSwitches() const {
    for (const Binding& binding : bindings_) binding.read();
    return backupSwitches_;
}

TRestoreSwitches TOptionsDialog::RestoreSwitches() const {
    for (const Binding& binding : bindings_) binding.read();
    return restoreSwitches_;
}

// Adds an empty titled box to the column groups_ points at. The grid's columns are 0 for the
// caption, 1 for the control and 2 for the explanation, which gets the spare width.
QGridLayout* TOptionsDialog::Group(const QString& title) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    grid->setColumnStretch(2, 1);
    groups_->addWidget(box);
    return grid;
}

void TOptionsDialog::Explain(QGridLayout* group, int row, const QString& text) {
    group->addWidget(ExplanationLabel(text), row, 2);
}

void TOptionsDialog::Check(QGridLayout* group, const char* name, const QString& caption, bool& flag,
                           const QString& explanation) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    // Taken once, before anything is added: the first widget in the new row raises rowCount, and a
    // second call would put the explanation one row lower.
    const int row = group->rowCount();
    // The box spans the caption and control columns, so its explanation lines up with those of the
    // edits.
    group->addWidget(box, row, 0, 1, 2);
    Explain(group, row, explanation);
    // The reference to flag outlives this call, so it has to name a member of the dialog's
    // switches, never a local. The same holds for the other row helpers.
    bindings_.push_back(
        {[box, &flag] { box->setChecked(flag); }, [box, &flag] { flag = box->isChecked(); }});
}

void TOptionsDialog::Edit(QGridLayout* group, const char* name, const QString& caption,
                          std::string& text, const QString& explanation) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(120);
    auto* label = new QLabel(caption);
    // The buddy makes Alt with the caption's marked letter move to the edit; without one the label
    // would show the ampersand itself.
    label->setBuddy(edit);
    const int row = group->rowCount();
    group->addWidget(label, row, 0);
    group->addWidget(edit, row, 1);
    Explain(group, row, explanation);
    // Blanks at both ends are dropped on reading, so " EMP " is kept as "EMP" and a field of
    // blanks alone becomes empty; blanks inside stay.
    bindings_.push_back({[edit, &text] { edit->setText(AnsiToQString(text)); },
                         [edit, &text] { text = QStringToAnsi(edit->text().trimmed()); }});
}

void TOptionsDialog::Number(QGridLayout* group, const char* name, const QString& caption,
                            int& number, const QString& explanation) {
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    // The default upper limit is 99, so the range is set before any value is shown. A negative
    // number would be raised to 0 and read back as 0.
    spin->setRange(0, std::numeric_limits<int>::max());
    // Shown in place of the lowest value, so 0 reads as "none" and is still stored as 0.
    spin->setSpecialValueText(tr("none"));
    // A spin box asks for room for its widest value, here ten digits, so its width is held down.
    spin->setMaximumWidth(120);
    auto* label = new QLabel(caption);
    label->setBuddy(spin);
    const int row = group->rowCount();
    group->addWidget(label, row, 0);
    group->addWidget(spin, row, 1);
    Explain(group, row, explanation);
    bindings_.push_back(
        {[spin, &number] { spin->setValue(number); }, [spin, &number] { number = spin->value(); }});
}

// Four boxes for the columns the server adds to each line of its log.
void TOptionsDialog::Statistics(QGridLayout* group, const char* name, std::string& letters) {
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(name));
    auto* boxes = new QHBoxLayout(row);
    boxes->setContentsMargins(0, 0, 0, 0);
    const struct {
        char letter;
        QString caption;
    } columns[] = {{'T', tr("Time")}, {'D', tr("Delta")}, {'R', tr("Reads")}, {'W', tr("Writes")}};
    std::vector<std::pair<char, QCheckBox*>> checks;
    for (const auto& column : columns) {
        auto* box = new QCheckBox(column.caption);
        // The letter completes the name, so "statistics" gives statisticsT, statisticsD,
        // statisticsR and statisticsW.
        box->setObjectName(QString::fromLatin1(name) + QLatin1Char(column.letter));
        boxes->addWidget(box);
        checks.emplace_back(column.letter, box);
    }
    const int at = group->rowCount();
    group->addWidget(new QLabel(tr("Statistics")), at, 0);
    group->addWidget(row, at, 1);
    Explain(group, at, tr("Columns added to each line of the log."));
    // checks is captured by value because the vector ends with this call, while letters is a
    // reference to the field.
    bindings_.push_back({[checks, &letters] {
                             for (const auto& [letter, box] : checks)
                                 box->setChecked(letters.find(letter) != std::string::npos);
                         },
                         [checks, &letters] {
                             // Rebuilt from the boxes in the order T, D, R, W: "WT" comes back as
                             // "TW", and a letter without a box is dropped, so "TX" becomes "T".
                             letters.clear();
                             for (const auto& [letter, box] : checks)
                                 if (box->isChecked()) letters += letter;
                         }});
}

// The order of the calls is the order of the rows. The letters marked with an ampersand differ
// throughout one dialog, counting the shared groups and the Defaults button; a letter used twice
// would make its Alt key ambiguous.
void TOptionsDialog::AddBackupGroups() {
    TBackupSwitches& s = backupSwitches_;
    QGridLayout* data = Group(tr("What is backed up"));
    Edit(data, "edSkipData", tr("&Skip data of"), s.skipData,
         tr("Tables matching this expression keep no rows."));
    Edit(data, "edIncludeData", tr("&Include data of"), s.includeData,
         tr("Only tables matching it keep rows. Firebird 4+"));
    Check(data, "chkIgnoreLimbo", tr("Ignore &limbo transactions"), s.ignoreLimbo,
          tr("Leaves out what limbo transactions wrote."));
    Check(data, "chkCollectGarbage", tr("Collect &garbage"), s.collectGarbage,
          tr("Removes old record versions as it reads."));
    Check(data, "chkNoDatabaseTriggers", tr("No data&base triggers"), s.noDatabaseTriggers,
          tr("Connect and transaction triggers do not fire."));

    QGridLayout* file = Group(tr("The backup file"));
    Check(file, "chkZip", tr("&Zip"), s.zip, tr("Compresses the backup file. Firebird 4+"));
    Check(file, "chkNoCompression", tr("No record &compression"), s.noCompression,
          tr("Records written whole: a larger file."));
    Check(file, "chkNonTransportable", tr("&Non-transportable"), s.nonTransportable,
          tr("This server's own format, not the portable one."));
    Check(file, "chkOldDescriptions", tr("&Old descriptions"), s.oldDescriptions,
          tr("Metadata descriptions in the old format."));
    Check(file, "chkConvertExternalTables", tr("Con&vert external tables"), s.convertExternalTables,
          tr("External tables saved as ordinary ones."));
    Check(file, "chkDirectIo", tr("Dir&ect I/O"), s.directIo,
          tr("Past the system's file cache. Firebird 5+"));
}

// Some control names are the same as in the backup groups, which does no harm as one dialog builds
// only one of the two sets.
void TOptionsDialog::AddRestoreGroups() {
    TRestoreSwitches& s = restoreSwitches_;
    QGridLayout* data = Group(tr("What is restored"));
    Edit(data, "edSkipData", tr("&Skip data of"), s.skipData,
         tr("Tables matching this expression come back empty."));
    Edit(data, "edIncludeData", tr("&Include data of"), s.includeData,
         tr("Only tables matching it get rows. Firebird 4+"));
    Check(data, "chkDeactivateIndexes", tr("Deactivate inde&xes"), s.deactivateIndexes,
          tr("Indexes come back inactive: to repair, or load fast."));
    Check(data, "chkNoShadow", tr("No s&hadow"), s.noShadow, tr("Shadow files are not created."));
    Check(data, "chkNoValidity", tr("No &validity conditions"), s.noValidity,
          tr("Check constraints are left out."));
    Check(data, "chkOneAtATime", tr("&One table at a time"), s.oneAtATime,
          tr("Each table is committed on its own."));

    QGridLayout* made = Group(tr("The database made"));
    Check(made, "chkUseAllSpace", tr("Use &all space"), s.useAllSpace,
          tr("Pages filled up, no room kept for updates."));
    Number(made, "edPageBuffers", tr("Page &buffers"), s.pageBuffers,
           tr("The page cache; none keeps the server's."));
    QComboBox* access =
        ModeList<TAccessMode>("cbAccessMode", {{tr("as in the backup"), TAccessMode::Unset},
                                               {tr("read-only"), TAccessMode::ReadOnly},
                                               {tr("read-write"), TAccessMode::ReadWrite}});
    // "none" is a value of its own here, distinct from the first entry, which stands for Unset.
    QComboBox* replica =
        ModeList<TReplicaMode>("cbReplicaMode", {{tr("as in the backup"), TReplicaMode::Unset},
                                                 {tr("none"), TReplicaMode::None},
                                                 {tr("read-only"), TReplicaMode::ReadOnly},
                                                 {tr("read-write"), TReplicaMode::ReadWrite}});
    const struct {
        QComboBox* list;
        QString caption;
        QString explanation;
    } lists[] = {{access, tr("A&ccess"), tr("Whether the database takes writes.")},
                 {replica, tr("Re&plica"), tr("A replica of another database. Firebird 4+")}};
    for (const auto& entry : lists) {
        auto* label = new QLabel(entry.caption);
        label->setBuddy(entry.list);
        const int row = made->rowCount();
        made->addWidget(label, row, 0);
        made->addWidget(entry.list, row, 1);
        Explain(made, row, entry.explanation);
    }
    // One binding serves both lists. Capturing s by reference refers to restoreSwitches_ itself,
    // not to the local name, so the functions stay good after this method returns.
    bindings_.push_back(
        {[access, replica, &s] {
             // Selected by the stored data, not by position, so entries can be reordered without
             // changing what is read back.
             access->setCurrentIndex(access->findData(static_cast<int>(s.accessMode)));
             replica->setCurrentIndex(replica->findData(static_cast<int>(s.replicaMode)));
         },
         [access, replica, &s] {
             s.accessMode = static_cast<TAccessMode>(access->currentData().toInt());
             s.replicaMode = static_cast<TReplicaMode>(replica->currentData().toInt());
         }});
    Check(made, "chkDirectIo", tr("Dir&ect I/O"), s.directIo,
          tr("Past the system's file cache. Firebird 5+"));

    QGridLayout* fix = Group(tr("Malformed UNICODE_FSS text"));
    Edit(fix, "edFixFssData", tr("&Fix data from"), s.fixFssData,
         tr("The character set such text really is in."));
    Edit(fix, "edFixFssMetadata", tr("Fix me&tadata from"), s.fixFssMetadata,
         tr("The same for the metadata."));
}

// The two switch types are separate, so the fields they have in common come in one by one by
// reference. The bindings keep these references, which is why the caller passes members of the
// dialog's own copy.
void TOptionsDialog::AddSharedGroups(std::string& keyHolder, std::string& keyName,
                                     std::string& cryptPlugin, std::string& statistics,
                                     int& verboseInterval, std::string& role) {
    QGridLayout* crypt = Group(tr("An encrypted database (Firebird 4+)"));
    Edit(crypt, "edKeyHolder", tr("&Key holder"), keyHolder,
         tr("The plugin holding the database's key."));
    Edit(crypt, "edKeyName", tr("Key na&me"), keyName, tr("The name of that key."));
    Edit(crypt, "edCryptPlugin", tr("Cr&ypt plugin"), cryptPlugin,
         tr("The plugin encrypting the backup file."));

    QGridLayout* log = Group(tr("The log"));
    Statistics(log, "statistics", statistics);
    Number(log, "edVerboseInterval", tr("A line every"), verboseInterval,
           tr("records; none: a line for each step."));

    QGridLayout* attach = Group(tr("The connection"));
    Edit(attach, "edRole", tr("S&QL role"), role, tr("The role the service works with."));
}

}  // namespace vendrill
