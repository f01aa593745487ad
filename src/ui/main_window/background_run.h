#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/progress/progress_model.h"
#include "ui/log_window/log_progress.h"
#include "ui/main_window/run_channel.h"
#include "ui/main_window/run_view.h"
#include "ui/program/input_blocker.h"

class QMessageBox;
class QWidget;

namespace vendrill {

class TVendrillLog;

// One run as the GUI thread sees it. From its creation, when Start has been
// pressed, the log window shows that the server is being reached, the busy
// cursor is on and no user input gets through, save what stops the run: the
// log window's Stop button, and Escape or the close box of either window,
// which ask first. The run's own work goes on a worker thread; its view
// calls come back here in order while the event loop goes on.
class TBackgroundRun : public QObject {
  public:
    // The server as the first line names it; empty for the local Services
    // Manager.
    TBackgroundRun(TVendrillLog& log, QWidget& mainWindow, RunKind kind,
                   const std::string& serverName);
    ~TBackgroundRun() override;
    TBackgroundRun(const TBackgroundRun&) = delete;
    TBackgroundRun& operator=(const TBackgroundRun&) = delete;

    // Runs the work and returns once it has ended or has been left to end on
    // its own; rethrows what it raised, a stop excepted.
    void Run(TRunWork work);
    // Whether Run returned without waiting for the work's end.
    bool Abandoned() const { return abandoned_; }
    TRunStop& StopRequest() { return channel_->Stop; }
    // Names the stage going on, with its percent where known, in the log
    // window's caption; callable from the worker thread, and harmless once
    // the run has been left.
    using TStageReporter =
        std::function<void(const std::string& stage, std::optional<int> percent)>;
    TStageReporter StageReporter() const;

    // Stops the run: the server's work once it has taken the attach; before
    // that, the attach is abandoned.
    void Stop();
    // Asks whether to stop; on yes, stops and then carries out the action
    // once the run has ended.
    void AskToStop(QWidget* asking, std::function<void()> afterStop = {});

    // The run going on, if any.
    static TBackgroundRun* Current();

    // What the question says.
    static QString QuestionText(RunKind kind);
    static QString QuestionDetail(RunKind kind);
    // What it says once the backup is made and its proof goes on.
    static QString ProofQuestionDetail();

  private:
    void Receive(TViewCall& call);
    void ApplyBusyCursor();
    TUserInputBlocker::TVerdict Screen(QObject* watched, QEvent* event);
    bool IsRunWindow(QObject* object) const;
    void Answered(int button);
    void LeaveQuestionAsNotice();
    void Leave();

    TVendrillLog& log_;
    QWidget& main_;
    RunKind kind_;
    std::string serverText_;
    std::shared_ptr<TRunChannel> channel_ = TRunChannel::Open();
    TVendrillRunView view_;
    TLogProgress progress_;
    TUserInputBlocker blocker_;
    QEventLoop loop_;
    std::exception_ptr error_;
    bool abandoned_ = false;
    bool finished_ = false;
    bool busy_ = true;
    // The stage a run of several has reached; empty before the first.
    std::string stage_;
    // The open question; a widget pointer, valid while the box is torn down.
    QPointer<QWidget> question_;
    std::vector<std::function<void()>> afterStop_;
    TBackgroundRun* outer_ = nullptr;
};

}  // namespace vendrill
