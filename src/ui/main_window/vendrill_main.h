#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "engine/progress/run_history.h"
#include "engine/service/run_switches.h"
#include "engine/service/service.h"
#include "settings/value_store.h"
#include "ui/pickers/file_dialog.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace Ui {
class TVendrillMain;
}

namespace vendrill {

class FormStorageAdapter;
class TBackgroundRun;
class TVendrillLog;

// The main window: the run's fields, the mode buttons, the file pickers, the
// Start button and the two link labels. A run happens inside the Start click,
// on a worker thread while the event loop goes on (TBackgroundRun); the log
// window it shows is the program-wide VendrillLog.
class TVendrillMain : public QWidget {
    Q_OBJECT

  public:
    explicit TVendrillMain(QWidget* parent = nullptr);
    ~TVendrillMain() override;

    // The event handlers; each gets the control that raised the event.
    void btnBackupClick(QObject* sender);
    void btnOpenClick(QObject* sender);
    void chkLocalBackupClick(QObject* sender);
    // Opens the switches of the current mode; OK keeps what was chosen.
    void btnOptionsClick(QObject* sender);
    void btnStartClick(QObject* sender);
    void lblCopyrightClick(QObject* sender);
    void actBackupExecute(QObject* sender);
    void actRestoreExecute(QObject* sender);

    // Whether edPageSize lets a typed character in: digits and backspace only.
    static bool PageSizeAccepts(char32_t character);

    // Remembers edDatabase, edBackup, edUser, chkLocalBackup, the switches,
    // chkVerify and the window's place in the store, the current user's
    // unless another is given: restored at the first show before the window
    // appears, saved when the window has agreed
    // to close, and again at its destruction if no save completed. Errors go
    // to the application's error presentation.
    void AttachStorage(std::unique_ptr<ValueStore> store = nullptr);

    void setVisible(bool visible) override;

    // The switches the next backup and restore send, remembered with the
    // fields; the Options button's dialog sets them.
    const TBackupSwitches& BackupSwitches() const { return backupSwitches_; }
    const TRestoreSwitches& RestoreSwitches() const { return restoreSwitches_; }
    void SetSwitches(const TBackupSwitches& backup, const TRestoreSwitches& restore);

    // The services of the next run. A run left to end on its own keeps its
    // service; the window then takes a new one with the same settings.
    TpFIBBackupService& pFIBBackupService1() const { return *backupService_; }
    TpFIBRestoreService& pFIBRestoreService1() const { return *restoreService_; }
    TFileDialog dlgOpen1{TFileDialogKind::Open};
    QAction* actBackup;
    QAction* actRestore;

    // The controls, by their form names.
    QToolButton* btnBackup() const;
    QToolButton* btnRestore() const;
    QToolButton* btnOpen() const;
    QToolButton* btnOpen1() const;
    QLabel* imgArrowDown() const;
    QLabel* imgArrowUp() const;
    QLineEdit* edDatabase() const;
    QLineEdit* edBackup() const;
    QLineEdit* edUser() const;
    QLineEdit* edPassword() const;
    QLineEdit* edPageSize() const;
    QCheckBox* chkMatadata() const;
    QCheckBox* chkIgnoreCheckSums() const;
    // Whether the backup file is on this computer rather than on the server.
    QCheckBox* chkLocalBackup() const;
    // Whether a backup is proved by a test restore once it has been made;
    // enabled in Backup mode only.
    QCheckBox* chkVerify() const;
    QPushButton* btnStart() const;
    QPushButton* btnOptions() const;
    // Under btnOptions: how many switches of the mode are not at their default.
    QLabel* lblOptionsSet() const;
    QLabel* lblCopyright() const;
    QLabel* lblOstrand() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void PlaceLabels();
    void ShowOptionsSet();
    // Drops a key press or input text that brings a character edPageSize refuses.
    bool edPageSizeKeyPress(QObject* sender, QEvent* event);
    TVendrillLog& Log() const;
    void SuggestLogName(RunKind kind, const std::string& location, const std::string& backupFile);
    void RenewServiceAfter(const TBackgroundRun& run, bool backup);

    std::unique_ptr<Ui::TVendrillMain> ui_;
    std::unique_ptr<FormStorageAdapter> storage_;
    std::shared_ptr<TpFIBBackupService> backupService_;
    std::shared_ptr<TpFIBRestoreService> restoreService_;
    TBackupSwitches backupSwitches_;
    TRestoreSwitches restoreSwitches_;
};

// The program-wide main window, set by start-up.
extern TVendrillMain* VendrillMain;

}  // namespace vendrill
