#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/progress/progress_model.h"
#include "engine/service/run.h"

namespace vendrill {

// Where a front end shows a run's progress.
class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    virtual void ShowProgress(const ProgressReport& report) = 0;
    // The run is over: `completed` when it ended normally with the server's
    // last line; then the last report shown was 100 percent.
    virtual void EndProgress(bool completed) = 0;
    // The bytes of a backup kept on this machine so far, against an estimate
    // of its whole size where there is one.
    virtual void ShowBytes(std::uint64_t /*bytes*/, std::optional<std::uint64_t> /*estimate*/) {}
};

// A view that passes everything on to another one; Observe follows the
// output lines on their way to it. The display hears of the progress at the
// end of a reply, once all its lines are in (a bulk reply brings many at
// once), at most every kUpdateInterval.
class TProgressRunView : public TRunView {
  public:
    static constexpr std::chrono::milliseconds kUpdateInterval{250};
    using Planner = std::function<std::optional<ProgressPlan>()>;

    // The planner is asked once the server has taken the attach, before the
    // run starts.
    TProgressRunView(TRunView& inner, RunKind kind, Planner planner, ProgressDisplay& display,
                     std::chrono::milliseconds updateInterval = kUpdateInterval);

    void ClearLog() override { inner_.ClearLog(); }
    void ShowLog() override { inner_.ShowLog(); }
    void AddLine(const std::string& text) override { inner_.AddLine(text); }
    void SetBusyCursor(bool busy) override;
    void Observe(const std::string& line);
    // A reply has ended, with or without lines; without, the time left still
    // moves on while the server writes nothing.
    void Tick();

    RunProgress& Progress() { return *progress_; }
    bool Started() const { return progress_.has_value(); }

  private:
    void Report(RunProgress::Clock::time_point now);

    TRunView& inner_;
    RunKind kind_;
    Planner planner_;
    ProgressDisplay& display_;
    std::optional<RunProgress> progress_;
    std::chrono::milliseconds updateInterval_;
    RunProgress::Clock::time_point nextReport_{};
};

// Where the runs with progress keep their histories; an empty folder keeps
// none.
struct ProgressSettings {
    std::filesystem::path historyFolder = DefaultRunHistoryFolder();
    std::chrono::milliseconds updateInterval = TProgressRunView::kUpdateInterval;
};

// RunBackup and RunRestore with progress: the plan comes from the history of
// the last completed run of the same database, else (a backup) from a short
// query of its sizes; a completed run writes its history.
void RunBackupWithProgress(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                           const ProgressSettings& settings, const std::string& location,
                           const std::string& backupFileText, const std::string& userName,
                           const std::string& password, bool ignoreChecksums, bool metadataOnly);
void RunRestoreWithProgress(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& display,
                            const ProgressSettings& settings, const std::string& location,
                            const std::string& backupFileText, const std::string& userName,
                            const std::string& password, bool metadataOnly,
                            const std::string& pageSizeText);

// The key of a run's history: the location, and whether only metadata goes.
std::string HistoryKey(const std::string& location, bool metadataOnly);

}  // namespace vendrill
