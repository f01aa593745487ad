#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/progress/run_with_progress.h"
#include "engine/service/run_stop.h"

namespace vendrill {

// The calls a run on its worker thread makes of its view and its progress
// display, and its end, in the order it made them.
namespace view_call {
struct ClearLog {};
struct ShowLog {};
struct AddLine {
    std::string text;
};
struct SetBusyCursor {
    bool busy;
};
struct ShowProgress {
    ProgressReport report;
};
struct EndProgress {
    bool completed;
};
struct ShowBytes {
    std::uint64_t bytes;
    std::optional<std::uint64_t> estimate;
};
// A run of several stages has gone on to this one, or its percent moved.
struct ShowStage {
    std::string stage;
    std::optional<int> percent;
};
// The run has ended; with what it raised, if anything.
struct Finished {
    std::exception_ptr error;
};
}  // namespace view_call
using TViewCall =
    std::variant<view_call::ClearLog, view_call::ShowLog, view_call::AddLine,
                 view_call::SetBusyCursor, view_call::ShowProgress, view_call::EndProgress,
                 view_call::ShowBytes, view_call::ShowStage, view_call::Finished>;

// What a worker thread and the GUI thread share of one run: the run's stop
// request, and the view calls on their way to the GUI thread. A call costs
// the worker a short lock; the GUI thread takes what has come in one batch,
// from its event loop. Once the GUI side has left the run (it was abandoned,
// or the window has gone), further calls go nowhere.
class TRunChannel : public std::enable_shared_from_this<TRunChannel> {
  public:
    using Receiver = std::function<void(TViewCall& call)>;

    // Made by Open only: the channel must be shared.
    struct Private {};
    explicit TRunChannel(Private) {}
    static std::shared_ptr<TRunChannel> Open();

    // Worker side.
    void Post(TViewCall call);

    // GUI side. Calls go to the receiver as they come, from the event loop.
    void Connect(Receiver receiver);
    // Leaves the run: the receiver hears nothing more, whatever is pending.
    void Disconnect();
    // The run's view has been cleared: the server has taken the attach.
    bool Attached();
    // Requests the stop; leaves the run at once if the server has not taken
    // the attach yet, and says whether it did.
    bool StopOrLeave();

    TRunStop Stop;

  private:
    void Deliver();

    std::mutex mutex_;
    std::vector<TViewCall> pending_;
    bool deliveryPosted_ = false;
    bool attached_ = false;
    bool left_ = false;
    Receiver receiver_;  // GUI thread only
};

// Runs the work on a detached thread of its own, its view and progress
// display carried over the channel; the end is posted as Finished.
using TRunWork = std::function<void(TRunView& view, ProgressDisplay& display)>;
void StartWorker(std::shared_ptr<TRunChannel> channel, TRunWork work);

// How many workers are still running, including the ones whose GUI side left.
int RunningWorkers();

// The partial file of a backup kept on this computer while a run on a
// worker writes it, for the life of the object: a program that ends while a
// worker still waits (an attach that was given up) removes it first, since
// the worker's own clean-up never runs then.
class TPartialFileMark {
  public:
    TPartialFileMark() = default;
    ~TPartialFileMark() { Forget(); }
    TPartialFileMark(const TPartialFileMark&) = delete;
    TPartialFileMark& operator=(const TPartialFileMark&) = delete;

    // An empty path names none.
    void Name(const std::string& path);
    // The file is whole (renamed) or removed.
    void Forget() noexcept;

  private:
    std::string path_;
};

// Removes the partial files still marked; called just before the program
// ends without its destructors.
void RemoveMarkedPartialFiles() noexcept;

}  // namespace vendrill
