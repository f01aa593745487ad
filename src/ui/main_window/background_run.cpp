#include "ui/main_window/background_run.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <type_traits>

#include "errors/qt/application.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/backup_proof_run.h"
#include "ui/program/ansi_text.h"

namespace vendrill {
namespace {

// The innermost run. A run saves the previous value in outer_ and puts it back when destroyed, so
// nested runs must end in reverse order of creation.
TBackgroundRun* gCurrent = nullptr;

bool IsPointerOrKey(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
    }
}

QString ApplicationTitle() {
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) return app->Title();
    return QCoreApplication::applicationName();
}

// The error box's text in one line: its lines joined, each ended as a
// sentence where it ends in a letter or a digit.
QString OneLine(const QString& text) {
    QString line;
    for (QString part : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")))) {
        part = part.trimmed();
        if (part.isEmpty()) continue;
        if (!line.isEmpty()) {
            if (line.back().isLetterOrNumber()) line += QLatin1Char('.');
            line += QLatin1Char(' ');
        }
        line += part;
    }
    return line;
}

// What the error box will show for the run's error.
QString ErrorText(const std::exception& e) {
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
        return app->ErrorBoxText(e);
    return QString::fromStdString(e.what());
}

}  // namespace

TBackgroundRun::TBackgroundRun(TVendrillLog& log, QWidget& mainWindow, RunKind kind,
                               const std::string& serverName)
    : log_(log),
      main_(mainWindow),
      kind_(kind),
      serverText_(serverName.empty() ? "the local Services Manager" : serverName),
      view_(log),
      progress_(log),
      blocker_([this](QObject* watched, QEvent* event) { return Screen(watched, event); }),
      outer_(gCurrent) {
    gCurrent = this;
    view_.ClearLog();
    view_.AddLine("Connecting to " + serverText_ + "...");
    view_.ShowLog();
    ApplyBusyCursor();
    QPushButton* stop = log_.btnStop();
    stop->setEnabled(true);
    stop->show();
    connect(stop, &QPushButton::clicked, this, [this] { Stop(); });
    // Connected before Run starts the worker, because Deliver throws away calls that find no
    // receiver. The receiver holds a bare this, which is why the destructor has to call Leave.
    channel_->Connect([this](TViewCall& call) { Receive(call); });
}

TBackgroundRun::~TBackgroundRun() {
    Leave();
    if (question_) LeaveQuestionAsNotice();
    log_.btnStop()->hide();
    view_.SetBusyCursor(false);
    gCurrent = outer_;
}

TBackgroundRun* TBackgroundRun::Current() {
    return gCurrent;
}

void TBackgroundRun::Run(TRunWork work) {
    StartWorker(channel_, std::move(work));
    if (!finished_) loop_.exec();
    Leave();
    if (!error_) return;
    try {
        std::rethrow_exception(error_);
    } catch (const ERunStopped&) {
        // The log has told what the stop did.
        error_ = nullptr;
        return;
    } catch (const std::exception& e) {
        // The log ends with how the run ended, as the box shows it: after a
        // failed attach its only line would read as still connecting.
        view_.AddLine(QStringToAnsi(OneLine(ErrorText(e))));
    } catch (...) {
    }
    std::rethrow_exception(std::exchange(error_, nullptr));
}

TBackgroundRun::TStageReporter TBackgroundRun::StageReporter() const {
    return [channel = channel_](const std::string& stage, std::optional<int> percent) {
        channel->Post(view_call::ShowStage{stage, percent});
    };
}

// The question still open when the run has ended by itself stays, as the
// notice that there is nothing left to stop: the key meant for the question
// goes to it rather than to the window beneath, the log among them.
void TBackgroundRun::LeaveQuestionAsNotice() {
    QPointer<QWidget> question = std::exchange(question_, nullptr);
    if (!question) return;
    disconnect(question, nullptr, this, nullptr);
    QWidget* asking = question->parentWidget();
    // A new box in its place: the window manager gives it the activation,
    // and the key meant for the question with it.
    question->hide();
    question->deleteLater();
    auto* notice = new QMessageBox(
        QMessageBox::Information, ApplicationTitle(),
        kind_ == RunKind::kBackup ? tr("The backup has ended.") : tr("The restore has ended."),
        QMessageBox::Ok, asking);
    notice->setObjectName(QStringLiteral("StopQuestion"));
    notice->setTextFormat(Qt::PlainText);
    notice->setInformativeText(
        tr("There is nothing left to stop. The log tells how the run ended."));
    notice->setDefaultButton(QMessageBox::Ok);
    notice->setEscapeButton(QMessageBox::Ok);
    notice->setWindowModality(Qt::ApplicationModal);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
}

void TBackgroundRun::Leave() {
    channel_->Disconnect();
}

void TBackgroundRun::Receive(TViewCall& call) {
    std::visit(
        [this](auto& c) {
            using Call = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Call, view_call::ClearLog>) {
                view_.ClearLog();
            } else if constexpr (std::is_same_v<Call, view_call::ShowLog>) {
                view_.ShowLog();
            } else if constexpr (std::is_same_v<Call, view_call::AddLine>) {
                view_.AddLine(c.text);
            } else if constexpr (std::is_same_v<Call, view_call::SetBusyCursor>) {
                busy_ = c.busy;
                ApplyBusyCursor();
            } else if constexpr (std::is_same_v<Call, view_call::ShowProgress>) {
                progress_.ShowProgress(c.report);
            } else if constexpr (std::is_same_v<Call, view_call::EndProgress>) {
                progress_.EndProgress(c.completed);
            } else if constexpr (std::is_same_v<Call, view_call::ShowBytes>) {
                progress_.ShowBytes(c.bytes, c.estimate);
            } else if constexpr (std::is_same_v<Call, view_call::ShowStage>) {
                stage_ = c.stage;
                progress_.ShowStage(c.stage, c.percent);
            } else {
                static_assert(std::is_same_v<Call, view_call::Finished>);
                error_ = c.error;
                finished_ = true;
                loop_.quit();
            }
        },
        call);
}

// The normal cursor while the question is open, so that it can be answered.
void TBackgroundRun::ApplyBusyCursor() {
    view_.SetBusyCursor(false);
    // An open question outranks busy_, which keeps its value meanwhile; calling this again after
    // the answer brings the busy cursor back.
    if (question_)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    else if (busy_)
        view_.SetBusyCursor(true);
}

void TBackgroundRun::Stop() {
    log_.btnStop()->setEnabled(false);
    if (!channel_->StopOrLeave()) return;  // the run stops the server's work and ends
    // The attach has not come back: it is left to end on its own.
    abandoned_ = true;
    // A delivery may already be queued; without a receiver it shows nothing, so no output of the
    // abandoned worker follows the line below.
    Leave();
    view_.AddLine("Stopped while connecting to " + serverText_ + ".");
    loop_.quit();
}

QString TBackgroundRun::QuestionText(RunKind kind) {
    return kind == RunKind::kBackup ? tr("Stop the backup?") : tr("Stop the restore?");
}

QString TBackgroundRun::QuestionDetail(RunKind kind) {
    // What the stop can do depends on the connection, which the question
    // cannot see: it says which does what, and the log what was done.
    if (kind == RunKind::kBackup)
        return tr(
            "The server is asked to end its work on the backup, and the unfinished backup "
            "file is removed, where the program can tell that work apart from other "
            "clients' (over TCP, with no proxy or address translation between). Otherwise "
            "only this program's connection ends, and the server may finish the backup. "
            "The database stays as it is. The log tells what the stop did.");
    return tr(
        "A restore from a backup file on this computer ends with its input and leaves the "
        "unfinished database on the server. A restore of a backup file on the server "
        "cannot be ended: the server lets no one else into the database it makes, so only "
        "this program's connection ends, and the server finishes the restore on its own. "
        "The log tells what the stop did.");
}

QString TBackgroundRun::ProofQuestionDetail() {
    return tr(
        "The backup is made and is kept. Its proof by a test restore ends: the server is asked "
        "to end its work on the scratch database where it can be, and the scratch database is "
        "removed, once the server lets go of it. The log tells what the stop did.");
}

void TBackgroundRun::AskToStop(QWidget* asking, std::function<void()> afterStop) {
    if (channel_->Stop.Requested()) {
        // Asked and answered already.
        if (afterStop) TUserInputBlocker::WhenUnblocked(std::move(afterStop));
        return;
    }
    if (afterStop) afterStop_.push_back(std::move(afterStop));
    if (question_) {
        question_->raise();
        question_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, ApplicationTitle(), QuestionText(kind_),
                                QMessageBox::Yes | QMessageBox::No, asking);
    box->setObjectName(QStringLiteral("StopQuestion"));
    box->setTextFormat(Qt::PlainText);
    const bool proving = !stage_.empty() && stage_ != StageCaption(TProofStage::Backup);
    box->setInformativeText(proving ? ProofQuestionDetail() : QuestionDetail(kind_));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [this, box] { Answered(box->standardButton(box->clickedButton())); });
    question_ = box;
    ApplyBusyCursor();
    box->open();
}

void TBackgroundRun::Answered(int button) {
    question_ = nullptr;
    ApplyBusyCursor();
    // Taken out before the answer is looked at, so that a No, or a box closed without a button,
    // leaves none for the next question.
    auto actions = std::exchange(afterStop_, {});
    if (button != QMessageBox::Yes) return;
    for (auto& action : actions) TUserInputBlocker::WhenUnblocked(std::move(action));
    Stop();
}

// Qt hands native input to the QWindow first and then to a widget, so both kinds of object are
// matched. A dialog is a window of its own and gives false, even when one of these two is its
// parent.
bool TBackgroundRun::IsRunWindow(QObject* object) const {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        QWidget* window = widget->window();
        return window == &main_ || window == &log_;
    }
    if (auto* window = qobject_cast<QWindow*>(object))
        return window == main_.windowHandle() || window == log_.windowHandle();
    return false;
}

TUserInputBlocker::TVerdict TBackgroundRun::Screen(QObject* watched, QEvent* event) {
    using TVerdict = TUserInputBlocker::TVerdict;
    const QEvent::Type type = event->type();
    if (question_) {
        // The question's own window and everything on it.
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((widget && widget->window() == question_) || watched == question_->windowHandle())
            return TVerdict::Pass;
    }
    if (!IsRunWindow(watched)) return TVerdict::Default;
    if (type == QEvent::Close) {
        // The window's close box, the window manager's close, Alt+F4.
        QWidget* window = watched == log_.windowHandle() || watched == &log_
                              ? static_cast<QWidget*>(&log_)
                              : &main_;
        // A close sent to a child widget is no wish to close its window; for a child, watched
        // differs from window and the verdict stays Default.
        if (qobject_cast<QWidget*>(watched) && watched != window) return TVerdict::Default;
        QPointer<QWidget> target(window);
        // Asked from the event loop, once this event has been dealt with. Using this as context
        // cancels the question if the run is gone by then, and the QPointer covers a destroyed
        // window.
        QTimer::singleShot(0, this, [this, target] {
            if (target)
                AskToStop(target, [target] {
                    // The close dropped below is made again here, when the run is over and no
                    // longer turns it into a question.
                    if (target) target->close();
                });
        });
        return TVerdict::Drop;
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        QWidget* asking = qobject_cast<QWidget*>(watched) ? static_cast<QWidget*>(watched)->window()
                          : watched == log_.windowHandle() ? static_cast<QWidget*>(&log_)
                                                           : &main_;
        QPointer<QWidget> target(asking);
        QTimer::singleShot(0, this, [this, target] {
            if (target) AskToStop(target);
        });
        return TVerdict::Drop;
    }
    // The log window's pointer and keys go on to its controls, where all but
    // the Stop button drop them.
    if (watched == log_.windowHandle() && IsPointerOrKey(type)) return TVerdict::Pass;
    if (watched == log_.btnStop()) return TVerdict::Pass;
    return TVerdict::Default;
}

}  // namespace vendrill
