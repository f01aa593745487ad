#include "ui/program/termination_signal.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif

namespace vendrill {

#ifdef _WIN32

// Windows ends a session by asking each window to close, which Qt delivers
// as a close event already.
void CloseOnTerminationSignal(QWidget*) {}

#else

namespace {

int signalSockets[2] = {-1, -1};

// Only an async-signal-safe write here; the event loop does the rest.
void NoteSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, 1);
}

}  // namespace

void CloseOnTerminationSignal(QWidget* window) {
    if (signalSockets[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) return;
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalSockets[1], &byte, 1);
        if (target) target->close();
    });
    struct sigaction action {};
    action.sa_handler = &NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&handled, signal);
    }
    // A signal that came while the program was starting is delivered now.
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

#endif

}  // namespace vendrill
