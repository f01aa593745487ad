#include "run_signals.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include "console.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vendrill::cli {
namespace {

#ifdef _WIN32
const int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
bool g_ignoredAtStart[std::size(kStopSignals)] = {};

TRunStop* g_stop = nullptr;
volatile std::sig_atomic_t g_stopSignal = 0;
// The handler reads the name only while it is whole.
char g_partialFile[4096];
volatile std::sig_atomic_t g_partialNamed = 0;

extern "C" void OnStopSignal(int signalNumber) {
    if (g_stopSignal != 0 || !g_stop) {
        if (g_partialNamed) {
#ifdef _WIN32
            std::remove(g_partialFile);
#else
            unlink(g_partialFile);
#endif
        }
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_stopSignal = signalNumber;
    g_stop->Request();
#ifdef _WIN32
    // Windows resets the handler before it calls it.
    std::signal(signalNumber, OnStopSignal);
#endif
}

#ifndef _WIN32
// Holds the stop signals back for the life of the object.
class HeldSignals {
  public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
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
    g_stop = &stop;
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
    return g_stopSignal;
}

void NamePartialFile(const std::string& path) {
#ifndef _WIN32
    const HeldSignals held;
#endif
    g_partialNamed = 0;
    if (path.empty() || path.size() >= sizeof g_partialFile) return;
    std::memcpy(g_partialFile, path.c_str(), path.size() + 1);
    g_partialNamed = 1;
}

void RemovePartialFile() noexcept {
    if (!g_partialNamed) return;
#ifdef _WIN32
    std::remove(g_partialFile);
#else
    unlink(g_partialFile);
#endif
}

}  // namespace vendrill::cli
