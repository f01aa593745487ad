/*
 * Wraps a backup or restore so that its output drives a progress display, and keeps its figures
 * for the plan of the next run. RunWithProgress puts a TProgressRunView around the caller's view
 * and hooks the service's handlers for the time of the run. The first busy cursor asks the planner
 * and starts the progress, output lines feed it, and the ends of replies trigger reports. A
 * history is written only when the progress counts the run as completed.
 */
#include "engine/progress/run_with_progress.h"

#include "engine/progress/database_weights.h"

namespace vendrill {

TProgressRunView::TProgressRunView(TRunView& inner, RunKind kind, Planner planner,
                                   ProgressDisplay& display,
                                   std::chrono::milliseconds updateInterval)
    : inner_(inner),
      kind_(kind),
      planner_(std::move(planner)),
      display_(display),
      updateInterval_(updateInterval) {}

void TProgressRunView::SetBusyCursor(bool busy) {
    inner_.SetBusyCursor(busy);
    // Only the first busy call starts the progress; later ones are just passed on and leave plan
    // and clock alone.
    if (!busy || progress_) return;
    progress_.emplace(kind_, planner_ ? planner_() : std::nullopt);
    // Read after the planner has returned, so the time a query for the plan takes is not counted
    // as part of the run.
    const auto now = RunProgress::Clock::now();
    progress_->Start(now);
    display_.ShowProgress(progress_->Report(now));
    nextReport_ = now + updateInterval_;
}

void TProgressRunView::Observe(const std::string& text) {
    // Lines that come before the busy cursor are not counted, since there is no progress to take
    // them yet.
    if (progress_) progress_->OnLine(text, RunProgress::Clock::now());
}

void TProgressRunView::Tick() {
    if (progress_) Report(RunProgress::Clock::now());
}

void TProgressRunView::Report(RunProgress::Clock::time_point now) {
    // A report that comes too early is dropped, not queued. With 250 ms and a report at 0, replies
    // at 100 and 200 ms show nothing; one at 260 ms does, and the next can follow from 510 ms.
    if (now < nextReport_) return;
    nextReport_ = now + updateInterval_;
    display_.ShowProgress(progress_->Report(now));
}

std::string HistoryKey(const std::string& location, bool metadataOnly) {
    // Keeps the short times of a metadata-only run from becoming the plan of a full one, and the
    // other way round. Escape turns the line break into %0A in the history file.
    return metadataOnly ? location + "\n(metadata only)" : location;
}

namespace {

// Lets the progress see each output line after the service's own handler
// has passed it to the view, and each end of a reply before the service's
// own handler hears of it, for as long as the object lives.
class OutputObserver {
  public:
    OutputObserver(TServiceObject& service, TProgressRunView& progressView)
        : service_(service), savedText_(service.OnTextNotify), savedReplyEnd_(service.OnReplyEnd) {
        // The handlers hold this object's address, which is why it can be neither copied nor
        // assigned.
        service.OnTextNotify = [this, &progressView](TServiceObject& sender,
                                                     const std::string& text) {
            if (savedText_) savedText_(sender, text);
            progressView.Observe(text);
        };
        service.OnReplyEnd = [this, &progressView](TServiceObject& sender) {
            progressView.Tick();
            if (savedReplyEnd_) savedReplyEnd_(sender);
        };
    }
    // Runs when the run throws as well; otherwise the service would keep handlers that point to an
    // observer and a view already gone.
    ~OutputObserver() {
        service_.OnTextNotify = std::move(savedText_);
        service_.OnReplyEnd = std::move(savedReplyEnd_);
    }
    OutputObserver(const OutputObserver&) = delete;
    OutputObserver& operator=(const OutputObserver&) = delete;

  private:
    TServiceObject& service_;
    TServiceGetTextNotify savedText_;
    TServiceReplyNotify savedReplyEnd_;
};

template <typename Run>
void RunWithProgress(TServiceObject& service, RunKind kind, TRunView& view,
                     ProgressDisplay& display, const ProgressSettings& settings,
                     const std::string& key, TProgressRunView::Planner weightsPlanner, Run run) {
    const RunHistoryStore store(settings.historyFolder);
    // Called from inside run(), while the locals it refers to still live. The weights are asked
    // for only when no usable history is found.
    auto planner = [&]() -> std::optional<ProgressPlan> {
        if (auto history = store.Read(kind, key)) return PlanFromHistory(*history);
        if (weightsPlanner) return weightsPlanner();
        return std::nullopt;
    };
    TProgressRunView progressView(view, kind, planner, display, settings.updateInterval);
    try {
        // The block ends the observer before the results are looked at, so the service has its own
        // handlers back by then.
        const OutputObserver observer(service, progressView);
        run(progressView);
    } catch (...) {
        display.EndProgress(false);
        throw;
    }
    // The run returned without ever setting the busy cursor; Progress() would then read an empty
    // optional.
    if (!progressView.Started()) {
        display.EndProgress(false);
        return;
    }
    RunProgress& progress = progressView.Progress();
    const auto now = RunProgress::Clock::now();
    // Has to come before Completed, Report and History, which tell of the finished run; the same
    // time serves Finish and the last report.
    progress.Finish(now);
    if (progress.Completed()) {
        display.ShowProgress(progress.Report(now));
        try {
            store.Write(progress.History(key));
        } catch (const std::exception&) {
            // A history that cannot be kept costs the next run its estimate only.
        }
    }
    display.EndProgress(progress.Completed());
}

}  // namespace

void RunBackupWithProgress(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                           const ProgressSettings& settings, const std::string& location,
                           const std::string& backupFileText, const std::string& userName,
                           const std::string& password, bool ignoreChecksums, bool metadataOnly) {
    // Reads the sizes with the credentials of the run itself. When they cannot be read there is no
    // plan, and the backup still runs.
    auto weights = [&]() -> std::optional<ProgressPlan> {
        auto read = ReadDatabaseWeights(service.LibraryName, location, userName, password);
        if (!read) return std::nullopt;
        ProgressPlan plan = PlanFromWeights(*read);
        if (metadataOnly) {
            // No data is read, so what the sizes leave open does not count.
            for (auto& [name, table] : plan.tables) table = {};
            plan.otherTable = {};
            plan.tablesTotal = 0;
            plan.givesPercent = true;
        }
        return plan;
    };
    RunWithProgress(service, RunKind::kBackup, view, display, settings,
                    HistoryKey(location, metadataOnly), weights, [&](TRunView& progressView) {
                        RunBackup(service, progressView, location, backupFileText, userName,
                                  password, ignoreChecksums, metadataOnly);
                    });
}

void RunRestoreWithProgress(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& display,
                            const ProgressSettings& settings, const std::string& location,
                            const std::string& backupFileText, const std::string& userName,
                            const std::string& password, bool metadataOnly,
                            const std::string& pageSizeText) {
    // A restore passes no weights planner, so without a history it runs without a plan.
    RunWithProgress(service, RunKind::kRestore, view, display, settings,
                    HistoryKey(location, metadataOnly), nullptr, [&](TRunView& progressView) {
                        RunRestore(service, progressView, location, backupFileText, userName,
                                   password, metadataOnly, pageSizeText);
                    });
}

}  // namespace vendrill
