#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace vendrill {

// One entry of a file dialog's list of file kinds: the text shown and the
// patterns it lists.
struct TFileKind {
    QString text;
    QStringList patterns;
};

enum class TFileDialogKind { Open, Save };

// A file-open or file-save dialog's settings, kept between uses as the
// platform's dialog components keep them.
class TFileDialog {
  public:
    explicit TFileDialog(TFileDialogKind kind) : Kind(kind) {}

    TFileDialogKind Kind;
    QList<TFileKind> Filter;
    int FilterIndex = 1;  // counts from 1
    QString InitialDir;
    QString FileName;    // preset in the name box; the chosen full path after a confirmed use
    QString DefaultExt;  // without the dot; a name typed without one gets it
    bool OverwritePrompt = false;
    bool PathMustExist = true;

    // Shows the dialog modally. On confirmation FileName and FilterIndex take
    // the user's choice and the result is true; a cancel changes nothing.
    bool Execute(QWidget* owner);

    // The folder the dialog opens in: the initial folder when it exists, the
    // preset file's folder, then the current working directory once
    // UseCurrentDirWhenNoInitialDir is on, else the platform's default.
    QString StartFolder() const;

    // The process-wide setting that makes a dialog without an initial folder
    // open in the current working directory. Off until switched on.
    static void SetUseCurrentDirWhenNoInitialDir(bool on);
    static bool UseCurrentDirWhenNoInitialDir();
};

// What the user answered in a file dialog.
struct TFileDialogAnswer {
    QString fileName;     // full path
    int filterIndex = 1;  // counts from 1
};

// Shows a file dialog and returns the user's answer, nothing on cancel. The
// default runner shows Qt's file dialog; tests answer in its place.
class TFileDialogRunner {
  public:
    virtual ~TFileDialogRunner() = default;
    virtual std::optional<TFileDialogAnswer> Run(const TFileDialog& dialog, QWidget* owner) = 0;
};

// Makes every TFileDialog use another runner; nullptr goes back to Qt's.
void SetFileDialogRunner(TFileDialogRunner* runner);

}  // namespace vendrill
