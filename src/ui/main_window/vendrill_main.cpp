/*
 * Drives the main window: it reads the fields, refuses unusable input and carries out a backup or
 * restore on a worker thread through TBackgroundRun. Clicks go through RunEventHandler to the
 * handler methods, and Start triggers the action of the mode button that is down. The action
 * copies the fields into the work before the worker starts, since widgets belong to the GUI
 * thread. The switches chosen in the options dialog are kept here and given to the service just
 * before a run. AttachStorage has to come before the window is shown for the storage to take part
 * in the showing.
 */
#include "ui/main_window/vendrill_main.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "engine/progress/run_with_progress.h"
#include "engine/service/location.h"
#include "engine/service/run.h"
#include "settings/qt/form_storage_adapter.h"
#include "settings/switch_values.h"
#include "settings/user_store.h"
#include "settings/verify_value.h"
#include "ui/links/shell_open.h"
#include "ui/log_window/log_progress.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/background_run.h"
#include "ui/main_window/backup_proof_run.h"
#include "ui/main_window/key_character.h"
#include "ui/main_window/local_backup_run.h"
#include "ui/options/options_dialog.h"
#include "ui/pickers/initial_folder.h"
#include "ui/program/ansi_text.h"
#include "ui/program/design_fonts.h"
#include "ui/program/event_handler.h"
#include "ui/program/resources.h"
#include "ui_vendrill_main.h"

namespace vendrill {

// The destructor clears this if it still points to the window going away, so it does not dangle.
TVendrillMain* VendrillMain = nullptr;

namespace {

constexpr int kLinkRightEdge = 377;

std::string Text(const QLineEdit* edit) {
    return QStringToAnsi(edit->text());
}

// The field is named after the widget's object name, so a rename in the form changes it too. The
// lambdas hold the bare pointer and must not be called once the widget is gone.
StoredField Remembered(QLineEdit* edit) {
    return {edit->objectName().toStdString(), [edit] { return Text(edit); },
            [edit](const std::string& text) { edit->setText(AnsiToQString(text)); }};
}

// Only the exact text "True" ticks the box; "true" or an empty text unticks it.
StoredField Remembered(QCheckBox* box) {
    return {box->objectName().toStdString(),
            [box] { return std::string(box->isChecked() ? "True" : "False"); },
            [box](const std::string& text) { box->setChecked(text == "True"); }, kCheckedSuffix};
}

}  // namespace

TVendrillMain::TVendrillMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TVendrillMain>()) {
    InitUiResources();
    ui_->setupUi(this);
    AddFontFallbacks(this);
    setFixedSize(495, 260);
    move(350, 229);
    // After the fonts have been dealt with, since the label widths are measured from them.
    PlaceLabels();

    // btnBackup and btnRestore: one group, one button always down.
    auto* modes = new QButtonGroup(this);
    modes->setExclusive(true);
    modes->addButton(ui_->btnBackup);
    modes->addButton(ui_->btnRestore);
    // Connected to clicked, which a setChecked from code does not emit: a mode set that way leaves
    // the arrows and the enabled fields as they were until btnBackupClick is called.
    for (QToolButton* button : {ui_->btnBackup, ui_->btnRestore})
        connect(button, &QToolButton::clicked, this,
                [this, button] { RunEventHandler(button, [&] { btnBackupClick(button); }); });
    for (QToolButton* button : {ui_->btnOpen, ui_->btnOpen1})
        connect(button, &QToolButton::clicked, this,
                [this, button] { RunEventHandler(button, [&] { btnOpenClick(button); }); });
    // Connected to toggled, which setChecked emits too when the state changes, so the caption
    // follows a tick that the storage restores.
    connect(ui_->chkLocalBackup, &QCheckBox::toggled, this, [this] {
        RunEventHandler(ui_->chkLocalBackup, [&] { chkLocalBackupClick(ui_->chkLocalBackup); });
    });
    connect(ui_->btnStart, &QPushButton::clicked, this,
            [this] { RunEventHandler(ui_->btnStart, [&] { btnStartClick(ui_->btnStart); }); });
    connect(ui_->btnOptions, &QPushButton::clicked, this, [this] {
        RunEventHandler(ui_->btnOptions, [&] { btnOptionsClick(ui_->btnOptions); });
    });
    // Takes in the line edits that exist now; one added to the window later would not get the
    // chord and page size checks of eventFilter.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);
    ui_->btnStart->installEventFilter(this);
    for (QToolButton* button : {ui_->btnOpen, ui_->btnOpen1}) button->installEventFilter(this);
    for (QLabel* link : {ui_->lblCopyright, ui_->lblOstrand}) link->installEventFilter(this);

    // Children of the window, which deletes them. btnStartClick triggers them.
    actBackup = new QAction(tr("Backup"), this);
    actBackup->setObjectName(QStringLiteral("actBackup"));
    actRestore = new QAction(tr("Restore"), this);
    actRestore->setObjectName(QStringLiteral("actRestore"));
    connect(actBackup, &QAction::triggered, this,
            [this] { RunEventHandler(actBackup, [&] { actBackupExecute(actBackup); }); });
    connect(actRestore, &QAction::triggered, this,
            [this] { RunEventHandler(actRestore, [&] { actRestoreExecute(actRestore); }); });

    // Shared, because the work on the worker thread holds its own reference: a run that was
    // abandoned can go on using its service after the window has taken another or has gone.
    backupService_ = std::make_shared<TpFIBBackupService>("pFIBBackupService1", "VendrillMain");
    restoreService_ = std::make_shared<TpFIBRestoreService>("pFIBRestoreService1", "VendrillMain");
    backupService_->ParallelWorkers = kDefaultParallelWorkers;
    restoreService_->ParallelWorkers = kDefaultParallelWorkers;

    dlgOpen1.Filter = {
        {tr("IB/FB Database (*.fdb, *.gdb, *.ib)"),
         {QStringLiteral("*.fdb"), QStringLiteral("*.fb2"), QStringLiteral("*.gdb"),
          QStringLiteral("*.ib")}},
        {tr("Backup File (*.fbk, *.gbk)"), {QStringLiteral("*.fbk"), QStringLiteral("*.gbk")}},
        {tr("All Files (*.*)"), {QStringLiteral("*.*")}}};
    dlgOpen1.OverwritePrompt = true;
    dlgOpen1.PathMustExist = true;

    // The password is not among the stored fields, so it has to be typed anew in each new window.
    ui_->edPassword->setFocus();
}

TVendrillMain::~TVendrillMain() {
    // While the fields still exist.
    if (storage_) storage_->WindowDestroying();
    if (VendrillMain == this) VendrillMain = nullptr;
}

// Without a store the user's own is opened. Besides the switches and the verify tick, the fields
// kept are the database, the backup file, the user and the local tick. The password, the page size
// and the metadata and checksum ticks are left out.
void TVendrillMain::AttachStorage(std::unique_ptr<ValueStore> store) {
    if (store == nullptr) store = OpenUserStore();
    std::vector<StoredField> fields{Remembered(ui_->edDatabase), Remembered(ui_->edBackup),
                                    Remembered(ui_->edUser), Remembered(ui_->chkLocalBackup)};
    for (StoredField& field : SwitchFields(backupSwitches_, restoreSwitches_))
        fields.push_back(std::move(field));
    QCheckBox* verify = ui_->chkVerify;
    fields.push_back(VerifyField([verify] { return verify->isChecked(); },
                                 [verify](bool ticked) { verify->setChecked(ticked); }));
    storage_ = std::make_unique<FormStorageAdapter>(
        this, std::move(fields), std::move(store),
        [this](std::exception&) { DeliverCurrentException(this); });
}

void TVendrillMain::setVisible(bool visible) {
    // Before the platform window exists: a place set now is the frame's.
    if (visible && storage_ && !isVisible()) {
        // The label is set after this call, so it counts the switches as the storage has left
        // them. A hide, or a show of a window already visible, skips both; a show after a hide
        // runs them again.
        storage_->WindowShowing();
        ShowOptionsSet();
    }
    QWidget::setVisible(visible);
}

void TVendrillMain::SetSwitches(const TBackupSwitches& backup, const TRestoreSwitches& restore) {
    backupSwitches_ = backup;
    restoreSwitches_ = restore;
    ShowOptionsSet();
}

// Counts the switches of the mode whose button is down, so it has to run again when the mode or
// either set changes; btnBackupClick and SetSwitches see to that.
void TVendrillMain::ShowOptionsSet() {
    ui_->lblOptionsSet->setText(ChosenOptionsText(ui_->btnBackup->isChecked()
                                                      ? CountChosenSwitches(backupSwitches_)
                                                      : CountChosenSwitches(restoreSwitches_)));
}

void TVendrillMain::btnOptionsClick(QObject*) {
    if (TUserInputBlocker::Active()) return;  // a run is going on
    // Read once, before exec runs an event loop of its own, so the result goes back to the set
    // that the dialog was opened with. The other set is passed through as it was, and a cancelled
    // dialog changes neither.
    const bool backup = ui_->btnBackup->isChecked();
    auto dialog = backup ? std::make_unique<TOptionsDialog>(backupSwitches_, this)
                         : std::make_unique<TOptionsDialog>(restoreSwitches_, this);
    if (dialog->exec() != QDialog::Accepted) return;
    if (backup)
        SetSwitches(dialog->BackupSwitches(), restoreSwitches_);
    else
        SetSwitches(backupSwitches_, dialog->RestoreSwitches());
}

void TVendrillMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close that was refused leaves the window in use, so the storage is not told of it.
    if (event->isAccepted() && storage_) storage_->WindowClosed();
}

// Caption labels size themselves to their text; the link labels keep their
// right edge where the design has it.
void TVendrillMain::PlaceLabels() {
    for (QLabel* label :
         {ui_->lblDatabase, ui_->lblBackup, ui_->lblUser, ui_->lblPassword, ui_->lblPageSize}) {
        label->adjustSize();
        // adjustSize sets both dimensions; the height is put back to 13 so that only the width
        // follows the text.
        label->resize(label->width(), 13);
    }
    for (QLabel* link : {ui_->lblCopyright, ui_->lblOstrand}) {
        link->adjustSize();
        // The left edge moves instead of the right one: a link 120 wide starts at 377 - 120 = 257,
        // one 100 wide at 277.
        link->setGeometry(kLinkRightEdge - link->width(), link->y(), link->width(), 13);
    }
}

// The sender alone decides the mode, and anything but btnBackup counts as restore. On a real click
// the exclusive group has already switched the buttons, so ShowOptionsSet, which reads the button
// and not the sender, sees the new mode. The checksum and verify ticks are for a backup, the page
// size for a restore; the metadata tick serves both and is left alone.
void TVendrillMain::btnBackupClick(QObject* sender) {
    const bool backup = sender == ui_->btnBackup;
    ui_->imgArrowDown->setVisible(backup);
    ui_->imgArrowUp->setVisible(!backup);
    ui_->chkIgnoreCheckSums->setEnabled(backup);
    ui_->chkVerify->setEnabled(backup);
    ui_->edPageSize->setEnabled(!backup);
    ui_->lblPageSize->setEnabled(!backup);
    ShowOptionsSet();
}

void TVendrillMain::btnOpenClick(QObject* sender) {
    TFileDialog::SetUseCurrentDirWhenNoInitialDir(true);
    const bool database = sender == ui_->btnOpen;
    QLineEdit* field = database ? ui_->edDatabase : ui_->edBackup;
    // A backup file on this computer: the file a backup writes, or one that
    // a restore reads.
    const bool saved = !database && ui_->chkLocalBackup->isChecked() && ui_->btnBackup->isChecked();
    // Made on each call but run only for a backup to this computer. The other cases use dlgOpen1,
    // a member, so its last choice lasts from call to call.
    TFileDialog saveDialog(TFileDialogKind::Save);
    TFileDialog& dialog = saved ? saveDialog : dlgOpen1;
    if (saved) {
        saveDialog.Filter = dlgOpen1.Filter;
        saveDialog.DefaultExt = QStringLiteral("fbk");
        saveDialog.OverwritePrompt = true;
        saveDialog.FileName = field->text();
    }
    // The backup of the database is offered, never the database's own name;
    // the dialog keeps its last choice should this one be cancelled.
    const QString lastChoice = dialog.FileName;
    if (!database) {
        // An empty proposal leaves the dialog's name as it is: the field's text in the save
        // dialog, the last choice in dlgOpen1.
        const std::string proposed = ProposedBackupName(Text(ui_->edDatabase), Text(field));
        if (!proposed.empty()) dialog.FileName = AnsiToQString(proposed);
    }
    // The filters count from 1: 1 is the database entry of the list, 2 the backup entry.
    dialog.FilterIndex = database ? 1 : 2;
    dialog.InitialDir = AnsiToQString(InitialFolder(Text(field)));
    if (!dialog.Execute(this)) {
        dialog.FileName = lastChoice;
        return;
    }
    // A chosen database gets the server in front: C:/data/sales.fdb goes in as
    // localhost:C:/data/sales.fdb. A backup file goes in as chosen.
    field->setText(database ? QStringLiteral("localhost:") + dialog.FileName : dialog.FileName);
}

void TVendrillMain::chkLocalBackupClick(QObject*) {
    ui_->lblBackup->setText(ui_->chkLocalBackup->isChecked()
                                ? tr("Backup File (on this computer)")
                                : tr("Backup File (must be on the Database server!)"));
    // The two captions differ in length, so the label has to be measured again.
    PlaceLabels();
}

// The event loop goes on during a run, so this could be entered a second time; the blocker check
// turns such a call away. trigger calls the action's handler directly, so a started run has ended
// or been left by the time this returns.
void TVendrillMain::btnStartClick(QObject*) {
    if (TUserInputBlocker::Active()) return;  // a run is going on
    if (ui_->btnBackup->isChecked())
        actBackup->trigger();
    else
        actRestore->trigger();
}

namespace {

// The settings a service keeps from run to run.
template <typename Service>
std::shared_ptr<Service> Renewed(const Service& old, const char* name) {
    // The switches are not copied, since each action assigns them before its run. Neither are the
    // callbacks, the stop request and the local sink or source, which belong to the run that was
    // left.
    auto renewed = std::make_shared<Service>(name, "VendrillMain");
    renewed->LibraryName = old.LibraryName;
    renewed->BufferSize = old.BufferSize;
    renewed->OutputReading = old.OutputReading;
    renewed->Verbose = old.Verbose;
    renewed->SilenceLimitSeconds = old.SilenceLimitSeconds;
    renewed->ParallelWorkers = old.ParallelWorkers;
    return renewed;
}

// Runs one backup or restore on the worker thread with the run's view and
// stop request; the service hears of neither once it is over.
template <typename Service, typename Body>
TRunWork ServiceWork(std::shared_ptr<Service> service, TRunStop& stop, Body body) {
    // The work shares the service but holds the stop request by reference. That request lives in
    // the run's channel, which StartWorker keeps until the work has been destroyed.
    return [service = std::move(service), &stop, body = std::move(body)](TRunView& view,
                                                                         ProgressDisplay& display) {
        ForwardOutputTo(*service, view);
        service->OnReplyEnd = nullptr;
        service->StopRequest = &stop;
        // A destructor, so that both pointers are dropped when the body throws as well. The view
        // lives on the worker's stack and the stop request in the run's channel; a service kept
        // for the next run must not still point to either.
        struct Release {
            Service& service;
            ~Release() {
                service.OnTextNotify = nullptr;
                service.StopRequest = nullptr;
            }
        } release{*service};
        body(*service, view, display);
    };
}

}  // namespace

// The order counts: the widgets are read first, then the checks throw while nothing is shown yet,
// and only then is the run created and the work handed over.
void TVendrillMain::actBackupExecute(QObject*) {
    const std::string location = Text(ui_->edDatabase);
    const std::string backupFile = Text(ui_->edBackup);
    const std::string user = Text(ui_->edUser);
    const bool local = ui_->chkLocalBackup->isChecked();
    const bool verify = ui_->chkVerify->isChecked();
    // Input the run would refuse before it attaches is refused before
    // anything is shown.
    if (local)
        CheckLocalBackupInput(location, backupFile, user);
    else
        CheckBackupInput(location, backupFile, user);
    // showStage stays empty for now: the reporter comes from the run, which does not exist until
    // the checks have passed.
    TDesktopProof proof{location, user, Text(ui_->edPassword), ui_->chkMatadata->isChecked(), {}};
    if (verify) {
        if (local) CheckLocalBackupCanBeProved(backupFile);
        // Filled for CheckProofInput alone and then dropped. The request that the proof uses is
        // built on the worker by TProvedBackup, after the backup.
        TBackupProofRequest request;
        request.databaseLocation = location;
        request.userName = user;
        request.password = proof.password;
        request.backupFileText = local ? std::string() : backupFile;
        if (local) {
            request.localBackupName = backupFile;
            // Gives no bytes, as the backup is yet to be made; here it only says that the request
            // has a local source.
            request.localBackup = [](char*, std::size_t) { return std::size_t{0}; };
        }
        CheckProofInput(request);
    }
    SuggestLogName(RunKind::kBackup, location, backupFile);
    // Assigned for each run, so the latest choice of the dialog counts and a renewed service gets
    // its switches too.
    backupService_->Switches = backupSwitches_;
    // Created after the checks, since its creation already shows the log window and blocks input.
    TBackgroundRun run(Log(), *this, RunKind::kBackup, DecomposeDatabaseName(location).serverName);
    // Has to come before the lambda below copies proof; a reporter set later would not reach the
    // worker.
    proof.showStage = run.StageReporter();
    // The fields are captured by value: after an abandoned run the worker can outlast this frame,
    // and the window as well.
    run.Run(ServiceWork(
        backupService_, run.StopRequest(),
        [location, backupFile, user, password = proof.password,
         ignoreChecksums = ui_->chkIgnoreCheckSums->isChecked(), metadataOnly = proof.metadataOnly,
         local, verify, proof, settings = ProgressSettings{}](
            TpFIBBackupService& service, TRunView& view, ProgressDisplay& display) {
            // Declared outside the branches so that it lives through both the backup and its
            // proof, because the tally hooked in by BackupStarting is a member of it. Without a
            // verify tick it stays empty and neither proof runs. A backup that throws does not
            // reach its proof.
            std::optional<TProvedBackup> proved;
            if (verify) proved.emplace(service, proof).BackupStarting();
            if (local) {
                // The proof takes the name that the backup returns, not the text of the field,
                // since the writer can be given another name: "-" becomes "./-".
                const std::string file =
                    RunLocalBackup(service, view, display, location, backupFile, user, password,
                                   ignoreChecksums, metadataOnly);
                if (proved) proved->ProveLocalBackup(view, file);
                return;
            }
            RunBackupWithProgress(service, view, display, settings, location, backupFile, user,
                                  password, ignoreChecksums, metadataOnly);
            if (proved) proved->ProveServerBackup(view, backupFile);
        }));
    RenewServiceAfter(run, true);
}

void TVendrillMain::actRestoreExecute(QObject*) {
    const std::string location = Text(ui_->edDatabase);
    const std::string backupFile = Text(ui_->edBackup);
    const std::string user = Text(ui_->edUser);
    // Throws before the log window or the switches are touched.
    CheckRestoreInput(location, backupFile, user);
    SuggestLogName(RunKind::kRestore, location, backupFile);
    restoreService_->Switches = restoreSwitches_;
    TBackgroundRun run(Log(), *this, RunKind::kRestore, DecomposeDatabaseName(location).serverName);
    // The password, the page size and the ticks are read while the lambda is being made, still on
    // the GUI thread, so the worker touches no widget.
    run.Run(
        ServiceWork(restoreService_, run.StopRequest(),
                    [location, backupFile, user, password = Text(ui_->edPassword),
                     metadataOnly = ui_->chkMatadata->isChecked(), pageSize = Text(ui_->edPageSize),
                     local = ui_->chkLocalBackup->isChecked(), settings = ProgressSettings{}](
                        TpFIBRestoreService& service, TRunView& view, ProgressDisplay& display) {
                        if (local)
                            return RunLocalRestore(service, view, display, location, backupFile,
                                                   user, password, metadataOnly, pageSize);
                        RunRestoreWithProgress(service, view, display, settings, location,
                                               backupFile, user, password, metadataOnly, pageSize);
                    }));
    RenewServiceAfter(run, false);
}

void TVendrillMain::RenewServiceAfter(const TBackgroundRun& run, bool backup) {
    // A run that has ended leaves its service free for the next one. After an abandoned run the
    // worker may still be using the service, so the window takes a new one with the same settings,
    // and the old one goes with its last reference.
    if (!run.Abandoned()) return;
    if (backup)
        backupService_ = Renewed(*backupService_, "pFIBBackupService1");
    else
        restoreService_ = Renewed(*restoreService_, "pFIBRestoreService1");
}

// The name the log's Save offers for this run: the database file's name
// without its extension, the run's kind and today's date; in the backup
// file's folder when that is on this computer.
void TVendrillMain::SuggestLogName(RunKind kind, const std::string& location,
                                   const std::string& backupFile) {
    QString path = AnsiToQString(DecomposeDatabaseName(location).databasePath);
    // QFileInfo takes a backslash for a separator on Windows only. With slashes, C:\data\sales.fdb
    // gives the stem "sales" on other platforms too.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Drops the last extension alone: sales.old.fdb gives "sales.old". The stem is empty for an
    // empty path or a name such as ".fdb".
    QString stem = QFileInfo(path).completeBaseName();
    if (stem.isEmpty()) stem = QStringLiteral("vendrill");
    // A backup of sales.fdb gives "sales-backup-", then the date as year, month and day, then
    // ".txt". Two backups of it on one day are offered the same name.
    const QString name =
        QStringLiteral("%1-%2-%3.txt")
            .arg(stem,
                 kind == RunKind::kBackup ? QStringLiteral("backup") : QStringLiteral("restore"),
                 QDate::currentDate().toString(Qt::ISODate));
    // Stays empty when the backup file is on the server, when the field names no file, or when the
    // folder does not exist here.
    QString folder;
    if (ui_->chkLocalBackup->isChecked()) {
        // The field can hold several lines; the first one, without the spaces around it, gives the
        // folder.
        const QString first = AnsiToQString(backupFile).section(QLatin1Char('\n'), 0, 0).trimmed();
        const QFileInfo file(first);
        if (!first.isEmpty() && file.absoluteDir().exists()) folder = file.absolutePath();
    }
    Log().SuggestSaveName(folder, name);
}

TVendrillLog& TVendrillMain::Log() const {
    // Start-up creates the log window before the message loop runs.
    Q_ASSERT(VendrillLog);
    // Q_ASSERT checks nothing in a release build, so this rests on the log window having been
    // created first.
    return *VendrillLog;
}

// The tool tip is the link's target, so a change to it in the form changes what opens. The cast is
// unchecked: the sender has to be a QLabel, and eventFilter calls this for the two link labels
// only.
void TVendrillMain::lblCopyrightClick(QObject* sender) {
    const auto* label = static_cast<QLabel*>(sender);
    ShellOpen(static_cast<TWindowHandle>(winId()), QStringToAnsi(label->toolTip()));
}

// 8 is Backspace as KeyCharacter reports it. Other control characters are refused along with
// letters and signs: '4' passes, 'k' and 13 (Enter) do not.
bool TVendrillMain::PageSizeAccepts(char32_t character) {
    return character == 8 || (character >= U'0' && character <= U'9');
}

bool TVendrillMain::edPageSizeKeyPress(QObject*, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const std::optional<char32_t> character = KeyCharacter(*static_cast<QKeyEvent*>(event));
        // True swallows the key. Keys that type nothing, such as the arrows, Delete and Tab, have
        // no character here and go on to the field.
        return character && !PageSizeAccepts(*character);
    }
    if (event->type() == QEvent::InputMethod) {
        // Text composed by an input method arrives without key presses; only
        // its accepted characters go in.
        auto* input = static_cast<QInputMethodEvent*>(event);
        QString kept;
        // Goes by whole code points, so a character outside the basic plane is not split in two. A
        // composed "4k0" goes in as "40".
        for (const char32_t c : input->commitString().toUcs4())
            if (PageSizeAccepts(c)) kept += QString::fromUcs4(&c, 1);
        // The replacement range is handed back as it was, since setCommitString would otherwise
        // reset it to zero. The event then goes on to the field with the shorter text.
        if (kept != input->commitString())
            input->setCommitString(kept, input->replacementStart(), input->replacementLength());
    }
    return false;
}

// True ends an event here, false lets it go on to the widget. The order counts: the chord check
// covers the page size field as well, because it comes before that field's own check, which
// returns in either case.
bool TVendrillMain::eventFilter(QObject* watched, QEvent* event) {
    // Alt and Ctrl chords type nothing into any field (editing keys aside).
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) &&
        IsCommandChord(*static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == ui_->edPageSize) return edPageSizeKeyPress(watched, event);
    // A held key (Enter that dismissed an error box, say) repeats: only the
    // first press may start a run.
    if (watched == ui_->btnStart &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->isAutoRepeat())
        return true;
    // A folder button with the focus takes Enter as a click, as Space.
    if ((watched == ui_->btnOpen || watched == ui_->btnOpen1) &&
        event->type() == QEvent::KeyPress) {
        // Return is the main key, Enter the one on the keypad. The repeats of a held key do not
        // click again; they go on to the base class.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            static_cast<QToolButton*>(watched)->click();
            return true;
        }
    }
    if ((watched == ui_->lblCopyright || watched == ui_->lblOstrand) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        static_cast<QWidget*>(watched)->rect().contains(
            static_cast<QMouseEvent*>(event)->position().toPoint())) {
        // Reached on a left release with the pointer still inside the label, so a press that is
        // dragged off the link opens nothing. The position is in the label's own coordinates, as
        // rect() is.
        RunEventHandler(watched, [&] { lblCopyrightClick(watched); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// This accessor and those after it hand out child widgets that the window owns: callers must not
// delete them or keep the pointers beyond the window's life.
QToolButton* TVendrillMain::btnBackup() const {
    return ui_->btnBackup;
}
QToolButton* TVendrillMain::btnRestore() const {
    return ui_->btnRestore;
}
QToolButton* TVendrillMain::btnOpen() const {
    return ui_->btnOpen;
}
QToolButton* TVendrillMain::btnOpen1() const {
    return ui_->btnOpen1;
}
QLabel* TVendrillMain::imgArrowDown() const {
    return ui_->imgArrowDown;
}
QLabel* TVendrillMain::imgArrowUp() const {
    return ui_->imgArrowUp;
}
QLineEdit* TVendrillMain::edDatabase() const {
    return ui_->edDatabase;
}
QLineEdit* TVendrillMain::edBackup() const {
    return ui_->edBackup;
}
QLineEdit* TVendrillMain::edUser() const {
    return ui_->edUser;
}
QLineEdit* TVendrillMain::edPassword() const {
    return ui_->edPassword;
}
QLineEdit* TVendrillMain::edPageSize() const {
    return ui_->edPageSize;
}
QCheckBox* TVendrillMain::chkMatadata() const {
    return ui_->chkMatadata;
}
QCheckBox* TVendrillMain::chkIgnoreCheckSums() const {
    return ui_->chkIgnoreCheckSums;
}
QCheckBox* TVendrillMain::chkLocalBackup() const {
    return ui_->chkLocalBackup;
}
QCheckBox* TVendrillMain::chkVerify() const {
    return ui_->chkVerify;
}
QPushButton* TVendrillMain::btnStart() const {
    return ui_->btnStart;
}
QPushButton* TVendrillMain::btnOptions() const {
    return ui_->btnOptions;
}
QLabel* TVendrillMain::lblOptionsSet() const {
    return ui_->lblOptionsSet;
}
QLabel* TVendrillMain::lblCopyright() const {
    return ui_->lblCopyright;
}
QLabel* TVendrillMain::lblOstrand() const {
    return ui_->lblOstrand;
}

}  // namespace vendrill
