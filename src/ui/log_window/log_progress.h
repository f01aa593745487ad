#pragma once

#include <QString>
#include <memory>

#include "engine/progress/run_with_progress.h"
#include "ui/log_window/taskbar_progress.h"

namespace vendrill {

class TVendrillLog;

// Shows a run's progress in the log window's caption and on its taskbar
// button; the caption it found comes back, exactly, when the run ends. A run
// of several stages names the one going on after the designed caption, with
// its percent where the stage knows one ("Backup/Restore Log - Validation -
// 40%"); the progress of a stage follows its name.
class TLogProgress : public ProgressDisplay {
  public:
    explicit TLogProgress(TVendrillLog& log);
    ~TLogProgress() override;
    TLogProgress(const TLogProgress&) = delete;
    TLogProgress& operator=(const TLogProgress&) = delete;

    void ShowProgress(const ProgressReport& report) override;
    void EndProgress(bool completed) override;
    void ShowBytes(std::uint64_t bytes, std::optional<std::uint64_t> estimate) override;
    void ShowStage(const std::string& stage, std::optional<int> percent);

  private:
    TVendrillLog& log_;
    QString designed_;
    std::string designedText_;
    std::string captionBase_;  // the designed caption and the stage
    std::unique_ptr<TTaskbarProgress> taskbar_;
    bool ended_ = false;
};

}  // namespace vendrill
