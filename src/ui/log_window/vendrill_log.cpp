#include "ui/log_window/vendrill_log.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "settings/frame_on_screen.h"
#include "ui/log_window/log_file.h"
#include "ui/program/ansi_text.h"
#include "ui/program/design_fonts.h"
#include "ui/program/event_handler.h"
#include "ui/program/resources.h"
#include "ui_vendrill_log.h"

namespace vendrill {

TVendrillLog* VendrillLog = nullptr;

namespace {

// The designed place and outer size; the frame is taken off the size once
// the platform reports one.
constexpr QPoint kDesignedPlace(210, 419);
constexpr QSize kOuterSize(1100, 359);

// The screens' work areas, the primary screen's first.
std::vector<Rect> WorkAreas() {
    auto screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    std::stable_partition(screens.begin(), screens.end(),
                          [&](const QScreen* screen) { return screen == primary; });
    std::vector<Rect> areas;
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        areas.push_back(
            {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    }
    return areas;
}

// The floppy picture holds the normal and the disabled look side by side.
QIcon FloppyIcon() {
    const QPixmap strip(QStringLiteral(":/pictures/floppy.png"));
    QIcon icon;
    icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
    icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
    return icon;
}

}  // namespace

TVendrillLog::TVendrillLog(QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TVendrillLog>()) {
    InitUiResources();
    ui_->setupUi(this);
    AddFontFallbacks(this);
    move(kDesignedPlace);
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui_->btnSave->setIcon(FloppyIcon());

    // The selection is hidden while the memo has no focus.
    QPalette palette = ui_->Memo1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    ui_->Memo1->setPalette(palette);

    SaveDialog1.Filter = {{tr("Text Files (*.txt)"), {QStringLiteral("*.txt")}},
                          {tr("Log Files (*.log)"), {QStringLiteral("*.log")}},
                          {tr("AllFiles (*.*)"), {QStringLiteral("*.*")}}};
    SaveDialog1.DefaultExt = QStringLiteral("txt");
    SaveDialog1.OverwritePrompt = true;
    SaveDialog1.PathMustExist = true;

    connect(ui_->btnSave, &QPushButton::clicked, this,
            [this] { RunEventHandler(ui_->btnSave, [&] { btnSaveClick(ui_->btnSave); }); });
}

TVendrillLog::~TVendrillLog() {
    if (VendrillLog == this) VendrillLog = nullptr;
}

QPlainTextEdit* TVendrillLog::Memo1() {
    FlushLines();
    return ui_->Memo1;
}
QPushButton* TVendrillLog::btnSave() const {
    return ui_->btnSave;
}
QPushButton* TVendrillLog::btnStop() const {
    return ui_->btnStop;
}

void TVendrillLog::ClearLog() {
    pending_.clear();
    ui_->Memo1->clear();
}

void TVendrillLog::ShowLog() {
    if (windowState() & Qt::WindowMinimized)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TVendrillLog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before the window manager has framed it, the frame is taken for none.
    if (!framed_ && !event->spontaneous()) PlaceOnScreen(QMargins());
    FitFrame();
}

bool TVendrillLog::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A window manager frames the window after it is mapped; Qt learns the
    // frame by the moves and activations that follow.
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            FitFrame();
            break;
        default:
            break;
    }
    return handled;
}

void TVendrillLog::FitFrame() {
    if (framed_ || !isVisible() || !windowHandle()) return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull()) return;
    framed_ = true;
    PlaceOnScreen(frame);
}

// The designed frame, wholly on the screen, sized down to it where it is
// larger.
void TVendrillLog::PlaceOnScreen(const QMargins& frame) {
    const Rect designed{kDesignedPlace.x(), kDesignedPlace.y(),
                        kDesignedPlace.x() + kOuterSize.width(),
                        kDesignedPlace.y() + kOuterSize.height()};
    const Rect shown = ResizableFrameOnScreen(designed, WorkAreas());
    resize(QSize(shown.Width(), shown.Height()).shrunkBy(frame));
    if (pos() != QPoint(shown.left, shown.top)) move(shown.left, shown.top);
}

namespace {

// Lone CR and LF inside a server line stand in the memo as these two code
// points, which no decoded text holds, so the saved file has them back as
// they came; a CR LF pair inside a line is a line break of the memo.
constexpr char16_t kLoneCr = 0xDC0D;
constexpr char16_t kLoneLf = 0xDC0A;

QString MemoText(const std::string& line) {
    QString text = AnsiToQString(line);
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) return text;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            kept += QChar::ParagraphSeparator;
            ++i;
        } else if (c == QLatin1Char('\r')) {
            kept += QChar(kLoneCr);
        } else if (c == QLatin1Char('\n')) {
            kept += QChar(kLoneLf);
        } else {
            kept += c;
        }
    }
    return kept;
}

}  // namespace

void TVendrillLog::AddLine(const std::string& line) {
    if (pending_.isEmpty()) {
        // An empty last block means the text is empty or ends with a line break.
        pendingAtLineStart_ = ui_->Memo1->document()->lastBlock().length() <= 1;
        QMetaObject::invokeMethod(this, &TVendrillLog::FlushLines, Qt::QueuedConnection);
    }
    // After the first line the pending text keeps the first line's ending:
    // each line ends with a line break, or each one starts with one.
    if (pendingAtLineStart_) {
        pending_ += MemoText(line);
        pending_ += QChar::ParagraphSeparator;
    } else {
        pending_ += QChar::ParagraphSeparator;
        pending_ += MemoText(line);
    }
}

void TVendrillLog::FlushLines() {
    if (pending_.isEmpty()) return;
    QPlainTextEdit* memo = ui_->Memo1;
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    // The caret goes to the end once; from there the insertion carries it along.
    const QTextCursor caret = memo->textCursor();
    if (caret.position() != end.position() || caret.hasSelection()) memo->setTextCursor(end);
    // The server's lines are no edit of the user's to be undone, and an undo
    // history of a long log would hold all of it a second time.
    memo->document()->setUndoRedoEnabled(false);
    end.insertText(pending_);
    memo->document()->setUndoRedoEnabled(true);
    pending_.clear();
    memo->ensureCursorVisible();
}

std::string TVendrillLog::LogText() {
    FlushLines();
    QString text = ui_->Memo1->document()->toRawText();
    // Blocks are separated by paragraph separators, lines broken inside a
    // block (Shift+Enter) by line separators; both are CR LF in the file.
    QString crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            crlf += QLatin1String("\r\n");
        else if (c == QChar(kLoneCr))
            crlf += QLatin1Char('\r');
        else if (c == QChar(kLoneLf))
            crlf += QLatin1Char('\n');
        else
            crlf += c;
    }
    return QStringToAnsi(crlf);
}

void TVendrillLog::SuggestSaveName(const QString& folder, const QString& fileName) {
    suggestedFolder_ = folder;
    suggestedName_ = fileName;
}

void TVendrillLog::btnSaveClick(QObject*) {
    if (!suggestedName_.isEmpty()) {
        QString folder = suggestedFolder_;
        if (folder.isEmpty() && !SaveDialog1.FileName.isEmpty())
            folder = QFileInfo(SaveDialog1.FileName).absolutePath();
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        SaveDialog1.InitialDir = folder;
        SaveDialog1.FileName = QDir(folder).filePath(suggestedName_);
    }
    if (!SaveDialog1.Execute(this)) return;
    // Saved once, the log offers that file again.
    suggestedName_.clear();
    SaveDialog1.InitialDir = QFileInfo(SaveDialog1.FileName).absolutePath();
    const QString path = SaveDialog1.FileName;
    WriteFileExclusive(std::filesystem::path(path.toStdU16String()), QStringToAnsi(path),
                       SavedLogBytes(LogText()));
}

}  // namespace vendrill
