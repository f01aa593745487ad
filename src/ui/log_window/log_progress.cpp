/*
 * Puts a run's progress into the log window's title and, where there is one, its taskbar button.
 * Titles are built on captionBase_, which starts as the title found at construction and which
 * ShowStage extends, so later progress follows the stage's name.
 */
#include "ui/log_window/log_progress.h"

#include "ui/log_window/progress_caption.h"
#include "ui/log_window/vendrill_log.h"

namespace vendrill {

TLogProgress::TLogProgress(TVendrillLog& log)
    : log_(log),
      designed_(log.windowTitle()),
      designedText_(designed_.toStdString()),
      captionBase_(designedText_) {
#ifdef _WIN32
    taskbar_ = CreateTaskbarProgress(reinterpret_cast<void*>(log.winId()));
#else
    taskbar_ = CreateTaskbarProgress(nullptr);
#endif
}

TLogProgress::~TLogProgress() {
    // However the run went, the caption is the designed one afterwards.
    if (!ended_) log_.setWindowTitle(designed_);
}

void TLogProgress::ShowProgress(const ProgressReport& report) {
    log_.setWindowTitle(QString::fromStdString(ProgressCaption(captionBase_, report)));
    // Without a percent the button keeps its last value.
    if (taskbar_ && report.percent) taskbar_->SetValue(*report.percent);
}

void TLogProgress::ShowBytes(std::uint64_t bytes, std::optional<std::uint64_t> estimate) {
    log_.setWindowTitle(QString::fromStdString(BytesCaption(captionBase_, bytes, estimate)));
    const std::optional<int> percent = BytesPercent(bytes, estimate);
    if (taskbar_ && percent) taskbar_->SetValue(*percent);
}

void TLogProgress::ShowStage(const std::string& stage, std::optional<int> percent) {
    // Built from designedText_, not the old base, so a new stage replaces the previous name
    // instead of piling up behind it.
    captionBase_ = designedText_ + " - " + stage;
    std::string caption = captionBase_;
    if (percent) caption += " - " + std::to_string(*percent) + "%";
    log_.setWindowTitle(QString::fromStdString(caption));
    if (taskbar_ && percent) taskbar_->SetValue(*percent);
}

// With a stage named, ended_ stays false and the destructor puts the designed title back. Without
// one, this call counts as the run's end and restores it here. The taskbar is cleared or set to
// the error state in both cases.
void TLogProgress::EndProgress(bool completed) {
    // A stage's progress has ended, not the run: its name stays until the
    // next stage or the run's end.
    if (captionBase_ != designedText_) {
        log_.setWindowTitle(QString::fromStdString(captionBase_));
    } else {
        ended_ = true;
        log_.setWindowTitle(designed_);
    }
    if (!taskbar_) return;
    if (completed)
        taskbar_->Clear();
    else
        taskbar_->SetError();
}

}  // namespace vendrill
