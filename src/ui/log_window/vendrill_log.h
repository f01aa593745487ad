#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "ui/pickers/file_dialog.h"

class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TVendrillLog;
}

namespace vendrill {

// The log window: shows the server's output of the last run and saves it as
// a text file. Created hidden; closing it only hides it.
class TVendrillLog : public QWidget {
    Q_OBJECT

  public:
    explicit TVendrillLog(QWidget* parent = nullptr);
    ~TVendrillLog() override;

    // The log side of a run's view.
    void ClearLog();
    // Shows the window, restored if it was minimised, in front of the others.
    void ShowLog();
    // Appends the line at the end of the text, whatever the caret, leaves the
    // caret after it and scrolls to it. Lines appended in a row reach the memo
    // together, when events are next processed or the memo is next looked at,
    // so that a line costs the same however long the log has grown.
    void AddLine(const std::string& line);

    // The memo's text as a saved file holds it: 8-bit, lines ending in CR LF.
    std::string LogText();

    // Saves the log through SaveDialog1.
    void btnSaveClick(QObject* sender);

    // What the next Save offers until a save is confirmed: this file name, in
    // this folder, or, when none is given, in the folder of the last save or
    // else the user's documents.
    void SuggestSaveName(const QString& folder, const QString& fileName);

    // The memo, holding every line appended so far.
    QPlainTextEdit* Memo1();
    QPushButton* btnSave() const;
    // Shown only while a run lasts; the run handles its click.
    QPushButton* btnStop() const;
    TFileDialog SaveDialog1{TFileDialogKind::Save};

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void FlushLines();
    // Once the frame is known: the designed place and outer size, the whole
    // frame on the screen.
    void FitFrame();
    void PlaceOnScreen(const QMargins& frame);

    std::unique_ptr<Ui::TVendrillLog> ui_;
    bool framed_ = false;
    QString pending_;  // appended lines not yet in the memo
    bool pendingAtLineStart_ = true;
    QString suggestedFolder_;
    QString suggestedName_;
};

// The program-wide log window, set by start-up.
extern TVendrillLog* VendrillLog;

}  // namespace vendrill
