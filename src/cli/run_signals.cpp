#include "run_signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include "console.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/signal_sets.h"
#endif

namespace vendrill::cli {
namespace {

#ifdef _WIN32
const int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr auto& kStopSignals = kEndingSignals;
#endif
bool g_ignoredAtStart[std::size(kStopSignals)] = {};

// The handler may run on any thread (on Windows always on one of its own),
// so what it shares with the program is atomic, and lock-free so that it is
// safe in a signal handler.
std::atomic<TRunStop*> g_stop{nullptr};
std::atomic<int> g_stopSignal{0};
// The partial files of the runs going on, one slot each. A slot's name is
// read only while it is whole: the handler takes a named slot for itself
// before it reads it, and a new name waits until the handler is done.
enum SlotState : int { kUnnamed, kNamed, kBeingRemoved };
struct PartialFileSlot {
    char name[4096];
    std::atomic<int> state{kUnnamed};
};
PartialFileSlot g_partialFiles[kPartialFileSlots];
static_assert(std::atomic<TRunStop*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void RemoveFileOfSlot(PartialFileSlot& slot) noexcept {
    int named = kNamed;
    if (!slot.state.compare_exchange_strong(named, kBeingRemoved)) return;
#ifdef _WIN32
    std::remove(slot.name);
#else
    unlink(slot.name);
#endif
    slot.state.store(kUnnamed);
}

void RemoveEveryPartialFile() noexcept {
    for (PartialFileSlot& slot : g_partialFiles) RemoveFileOfSlot(slot);
}

extern "C" void OnStopSignal(int signalNumber) {
    TRunStop* const stop = g_stop.load();
    int none = 0;
    // The first signal of a run asks for the stop; any later one, or one
    // before a run, ends the program.
    if (!stop || !g_stopSignal.compare_exchange_strong(none, signalNumber)) {
        RemoveEveryPartialFile();
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    stop->Request();
#ifdef _WIN32
    // Windows resets the handler before it calls it.
    std::signal(signalNumber, OnStopSignal);
#endif
}

#ifndef _WIN32
// Holds the stop signals back from this thread for the life of the object.
class HeldSignals {
  public:
    HeldSignals() {
        const sigset_t held = EndingSignalSet();
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t before_;
};
#endif

}  // namespace

void NoteSignalsIgnoredAtStart() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
#ifdef _WIN32
        const auto previous = std::signal(kStopSignals[i], SIG_IGN);
        std::signal(kStopSignals[i], previous);
        g_ignoredAtStart[i] = previous == SIG_IGN;
#else
        struct sigaction current {};
        sigaction(kStopSignals[i], nullptr, &current);
        g_ignoredAtStart[i] = current.sa_handler == SIG_IGN;
#endif
    }
}

void StopRunOnSignals(TRunStop& stop) {
    g_stop.store(&stop);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
#ifdef _WIN32
        std::signal(kStopSignals[i], g_ignoredAtStart[i] ? SIG_IGN : OnStopSignal);
#else
        struct sigaction action {};
        action.sa_handler = g_ignoredAtStart[i] ? SIG_IGN : OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
        // Reads and writes go on after the handler has noted the stop.
        action.sa_flags = SA_RESTART;
        sigaction(kStopSignals[i], &action, nullptr);
#endif
    }
#ifdef _WIN32
    // Ctrl-C, Ctrl-Break and the console's close come as console events.
    ForwardConsoleEvents(OnStopSignal);
#endif
}

int StopSignal() {
    return g_stopSignal.load();
}

void NamePartialFileInSlot(std::size_t slot, const std::string& path) {
    if (slot >= kPartialFileSlots) return;
    PartialFileSlot& named = g_partialFiles[slot];
#ifndef _WIN32
    const HeldSignals held;
#endif
    // A handler removing the old name on another thread is let finish.
    for (;;) {
        int state = kNamed;
        if (named.state.compare_exchange_strong(state, kUnnamed) || state == kUnnamed) break;
        std::this_thread::yield();
    }
    if (path.empty() || path.size() >= sizeof named.name) return;
    std::memcpy(named.name, path.c_str(), path.size() + 1);
    named.state.store(kNamed);
}

void NamePartialFile(const std::string& path) {
    NamePartialFileInSlot(0, path);
}

void RemovePartialFiles() noexcept {
    RemoveEveryPartialFile();
}

}  // namespace vendrill::cli
