/*
 * Carries a run's view calls from its detached worker to the GUI thread, and keeps two
 * process-wide records: how many workers still run and which partial files are marked. StartWorker
 * gives the work a view that posts its calls; Post queues them under the mutex, and Deliver hands
 * them to the receiver in order. Once the GUI side has left, queued calls are dropped and later
 * posts do nothing.
 */
#include "ui/main_window/run_channel.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace vendrill {
namespace {

std::atomic<int> gRunningWorkers{0};

std::mutex gPartialFilesMutex;
std::vector<std::string> gPartialFiles;

// The worker's view: every call goes over the channel.
class TChannelView : public TRunView, public ProgressDisplay {
  public:
    explicit TChannelView(TRunChannel& channel) : channel_(channel) {}

    void ClearLog() override { channel_.Post(view_call::ClearLog{}); }
    void ShowLog() override { channel_.Post(view_call::ShowLog{}); }
    void AddLine(const std::string& text) override { channel_.Post(view_call::AddLine{text}); }
    void SetBusyCursor(bool busy) override { channel_.Post(view_call::SetBusyCursor{busy}); }
    void ShowProgress(const ProgressReport& report) override {
        channel_.Post(view_call::ShowProgress{report});
    }
    void EndProgress(bool completed) override { channel_.Post(view_call::EndProgress{completed}); }
    void ShowBytes(std::uint64_t bytes, std::optional<std::uint64_t> estimate) override {
        channel_.Post(view_call::ShowBytes{bytes, estimate});
    }

  private:
    TRunChannel& channel_;
};

}  // namespace

std::shared_ptr<TRunChannel> TRunChannel::Open() {
    return std::make_shared<TRunChannel>(Private{});
}

void TRunChannel::Post(TViewCall call) {
    const std::lock_guard lock(mutex_);
    if (left_) return;
    // Set after the test of left_ and under the same lock, so a ClearLog that comes once
    // StopOrLeave has left cannot mark the run as attached.
    if (std::holds_alternative<view_call::ClearLog>(call)) attached_ = true;
    pending_.push_back(std::move(call));
    // One delivery takes whatever is queued: three lines posted before the event loop runs arrive
    // as one batch of three.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    // The application object outlives every worker that still posts: the
    // program ends without its destructors while one is left (main).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self = shared_from_this()] { self->Deliver(); },
        Qt::QueuedConnection);
}

void TRunChannel::Deliver() {
    std::vector<TViewCall> batch;
    {
        const std::lock_guard lock(mutex_);
        // Swap and flag change under one lock, so a Post that comes later schedules a new delivery
        // and no call is stranded. The receiver runs without the lock: it does not hold up the
        // worker, and may itself call methods that take the mutex.
        batch.swap(pending_);
        deliveryPosted_ = false;
    }
    for (TViewCall& call : batch) {
        if (!receiver_) return;  // left meanwhile
        receiver_(call);
    }
}

void TRunChannel::Connect(Receiver receiver) {
    receiver_ = std::move(receiver);
}

void TRunChannel::Disconnect() {
    receiver_ = nullptr;
    const std::lock_guard lock(mutex_);
    left_ = true;
    pending_.clear();
}

bool TRunChannel::Attached() {
    const std::lock_guard lock(mutex_);
    return attached_;
}

bool TRunChannel::StopOrLeave() {
    Stop.Request();
    const std::lock_guard lock(mutex_);
    // False keeps the channel open, so the remaining calls and Finished still arrive; after true
    // nothing more does.
    if (attached_) return false;
    left_ = true;
    pending_.clear();
    return true;
}

void StartWorker(std::shared_ptr<TRunChannel> channel, TRunWork work) {
    // Counted before the thread exists, so a worker not yet scheduled is not missed. If the thread
    // cannot be made, the outer catch takes the count back.
    ++gRunningWorkers;
    try {
        std::thread([channel = std::move(channel), work = std::move(work)]() mutable {
            {
                TChannelView view(*channel);
                std::exception_ptr error;
                try {
                    work(view, view);
                } catch (...) {
                    error = std::current_exception();
                }
                // Posted whether the work returned or threw, and after its other calls.
                channel->Post(view_call::Finished{error});
            }
            // What the run holds goes before the count says it has ended.
            work = nullptr;
            channel.reset();
            --gRunningWorkers;
        }).detach();
    } catch (...) {
        --gRunningWorkers;
        throw;
    }
}

int RunningWorkers() {
    return gRunningWorkers.load();
}

void TPartialFileMark::Name(const std::string& path) {
    // One object marks at most one file. Forget locks the mutex itself, so it has to run before
    // the lock below.
    Forget();
    if (path.empty()) return;
    const std::lock_guard lock(gPartialFilesMutex);
    gPartialFiles.push_back(path);
    path_ = path;
}

void TPartialFileMark::Forget() noexcept {
    if (path_.empty()) return;
    const std::lock_guard lock(gPartialFilesMutex);
    const auto found = std::find(gPartialFiles.begin(), gPartialFiles.end(), path_);
    // Erases a single entry: the same path marked by another object stays marked.
    if (found != gPartialFiles.end()) gPartialFiles.erase(found);
    path_.clear();
}

void RemoveMarkedPartialFiles() noexcept {
    const std::lock_guard lock(gPartialFilesMutex);
    for (const std::string& path : gPartialFiles) std::remove(path.c_str());
    gPartialFiles.clear();
}

}  // namespace vendrill
