#include "ui/pickers/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace vendrill {
namespace {

bool gUseCurrentDir = false;

// Qt lists a file kind's patterns from the parentheses at the end of its text;
// the shown text is kept in front and hidden from view by the dialog.
QString QtNameFilter(const TFileKind& kind) {
    QStringList patterns;
    for (const QString& pattern : kind.patterns)
        patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    return kind.text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Refuses a typed name whose folder does not exist, as the platform dialogs do.
class TCheckedFileDialog : public QFileDialog {
  public:
    TCheckedFileDialog(QWidget* owner, bool pathMustExist)
        : QFileDialog(owner), pathMustExist_(pathMustExist) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (pathMustExist_ && !files.isEmpty() &&
            !QFileInfo(files.first()).absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("The folder of \"%1\" does not exist.").arg(files.first()));
            return;
        }
        QFileDialog::accept();
    }

  private:
    bool pathMustExist_;
};

class TQtFileDialogRunner : public TFileDialogRunner {
  public:
    std::optional<TFileDialogAnswer> Run(const TFileDialog& dialog, QWidget* owner) override {
        TCheckedFileDialog qt(owner, dialog.PathMustExist);
        const bool save = dialog.Kind == TFileDialogKind::Save;
        qt.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        qt.setFileMode(QFileDialog::AnyFile);
        qt.setOption(QFileDialog::HideNameFilterDetails, true);
        qt.setOption(QFileDialog::DontConfirmOverwrite, !dialog.OverwritePrompt);
        qt.setSizeGripEnabled(true);
        QStringList filters;
        for (const TFileKind& kind : dialog.Filter) filters << QtNameFilter(kind);
        qt.setNameFilters(filters);
        if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
            qt.selectNameFilter(filters[dialog.FilterIndex - 1]);
        // The dialog itself adds the default extension to a name typed without
        // one, so that it asks before replacing the file of the whole name.
        qt.setDefaultSuffix(dialog.DefaultExt);
        const QString folder = dialog.StartFolder();
        if (!folder.isEmpty()) qt.setDirectory(folder);
        if (!dialog.FileName.isEmpty()) qt.selectFile(QFileInfo(dialog.FileName).fileName());
        if (qt.exec() != QDialog::Accepted || qt.selectedFiles().isEmpty()) return std::nullopt;
        TFileDialogAnswer answer;
        answer.fileName = QDir::toNativeSeparators(qt.selectedFiles().first());
        answer.filterIndex = dialog.FilterIndex;
        // With the details hidden Qt reports the shown text, not the filter.
        const QString chosen = qt.selectedNameFilter();
        for (qsizetype i = 0; i < dialog.Filter.size(); ++i) {
            if (chosen == filters[i] || chosen == dialog.Filter[i].text)
                answer.filterIndex = static_cast<int>(i) + 1;
        }
        return answer;
    }
};

TFileDialogRunner* gRunner = nullptr;

TFileDialogRunner& Runner() {
    static TQtFileDialogRunner qtRunner;
    return gRunner ? *gRunner : qtRunner;
}

}  // namespace

void SetFileDialogRunner(TFileDialogRunner* runner) {
    gRunner = runner;
}

void TFileDialog::SetUseCurrentDirWhenNoInitialDir(bool on) {
    gUseCurrentDir = on;
}
bool TFileDialog::UseCurrentDirWhenNoInitialDir() {
    return gUseCurrentDir;
}

QString TFileDialog::StartFolder() const {
    if (!InitialDir.isEmpty() && QFileInfo(InitialDir).isDir()) return InitialDir;
    if (!FileName.isEmpty()) {
        const QFileInfo preset(FileName);
        if (preset.isAbsolute() && preset.absoluteDir().exists()) return preset.absolutePath();
    }
    if (gUseCurrentDir) return QDir::currentPath();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool TFileDialog::Execute(QWidget* owner) {
    std::optional<TFileDialogAnswer> answer = Runner().Run(*this, owner);
    if (!answer) return false;
    FileName = answer->fileName;
    FilterIndex = answer->filterIndex;
    return true;
}

}  // namespace vendrill
