#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "engine/service/run_switches.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace vendrill {

// What the main window shows under its Options button: "2 options set",
// "1 option set", or nothing when every switch holds its default.
QString ChosenOptionsText(int chosen);

// The switches of one mode beyond the main window's own boxes, in groups,
// each with a line that says what it does. OK keeps the choices, Cancel
// and Escape drop them, Defaults puts every switch back to its default.
// The controls are named after their switch ("chkZip", "edSkipData").
class TOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit TOptionsDialog(const TBackupSwitches& switches, QWidget* parent = nullptr);
    explicit TOptionsDialog(const TRestoreSwitches& switches, QWidget* parent = nullptr);

    // The choices as the controls show them now.
    TBackupSwitches BackupSwitches() const;
    TRestoreSwitches RestoreSwitches() const;

  private:
    // One control bound to one switch: shows it and reads it back.
    struct Binding {
        std::function<void()> show;
        std::function<void()> read;
    };

    QGridLayout* Group(const QString& title);
    void Explain(QGridLayout* group, int row, const QString& text);
    void Check(QGridLayout* group, const char* name, const QString& caption, bool& flag,
               const QString& explanation);
    void Edit(QGridLayout* group, const char* name, const QString& caption, std::string& text,
              const QString& explanation);
    void Number(QGridLayout* group, const char* name, const QString& caption, int& number,
                const QString& explanation);
    void Statistics(QGridLayout* group, const char* name, std::string& letters);
    void Finish();
    void ShowAll();

    void AddBackupGroups();
    void AddRestoreGroups();
    void AddSharedGroups(std::string& keyHolder, std::string& keyName, std::string& cryptPlugin,
                         std::string& statistics, int& verboseInterval, std::string& role);

    bool backup_;
    TBackupSwitches backupSwitches_;
    TRestoreSwitches restoreSwitches_;
    std::vector<Binding> bindings_;
    QVBoxLayout* groups_ = nullptr;
};

}  // namespace vendrill
