#pragma once

#include <QString>
#include <memory>

#include "engine/progress/run_with_progress.h"
#include "ui/log_window/taskbar_progress.h"

namespace vendrill {

class TVendrillLog;

// Shows a run's progress in the log window's caption and on its taskbar
// button; the caption it found comes back, exactly, when the run ends.
class TLogProgress : public ProgressDisplay {
  public:
    explicit TLogProgress(TVendrillLog& log);
    ~TLogProgress() override;
    TLogProgress(const TLogProgress&) = delete;
    TLogProgress& operator=(const TLogProgress&) = delete;

    void ShowProgress(const ProgressReport& report) override;
    void EndProgress(bool completed) override;
    void ShowBytes(std::uint64_t bytes, std::optional<std::uint64_t> estimate) override;

  private:
    TVendrillLog& log_;
    QString designed_;
    std::string designedText_;
    std::unique_ptr<TTaskbarProgress> taskbar_;
    bool ended_ = false;
};

}  // namespace vendrill
