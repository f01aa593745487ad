#include "ui/program/termination_signal.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <exception>

#include "engine/service/services_api.h"
#include "ui/main_window/background_run.h"
#include "ui/program/input_blocker.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/signal_sets.h"
#endif

namespace vendrill {
namespace {

// Once the program is ending, every modal dialog is dismissed as it appears.
class TDialogDismisser : public QObject {
  public:
    using QObject::QObject;

    static void DismissOpenDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets()) Dismiss(widget);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            Dismiss(static_cast<QWidget*>(watched));
        return false;
    }

  private:
    static void Dismiss(QWidget* widget) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isWindow() || !dialog->isModal()) return;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            qWarning("%s", qUtf8Printable(box->text()));
        // Queued, so that a dialog being shown has entered its event loop.
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
};

void DismissDialogsFromNowOn() {
    static QPointer<TDialogDismisser> dismisser;
    if (dismisser) return;
    dismisser = new TDialogDismisser(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(dismisser);
}

}  // namespace

void EndProgram(QWidget* window) {
    QPointer<QWidget> target(window);
    // A run under way is stopped, the server's work with it, and the close
    // follows once it has ended.
    if (TBackgroundRun* run = TBackgroundRun::Current()) run->Stop();
    if (TUserInputBlocker::Active()) {
        TUserInputBlocker::WhenUnblocked([target] { EndProgram(target); });
        return;
    }
    DismissDialogsFromNowOn();
    TDialogDismisser::DismissOpenDialogs();
    // A close under way (with its error box now dismissed) goes on by itself.
    if (target && target->isVisible()) target->close();
}

#ifdef _WIN32

// Windows ends a session by asking each window to close, which Qt delivers
// as a close event already.
void CloseOnTerminationSignal(QWidget*) {}

#else

namespace {

int signalSockets[2] = {-1, -1};

// Only an async-signal-safe write here; the event loop does the rest. The
// socket does not block: when it is full, a signal is already waiting.
void NoteSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

bool OpenSignalSockets() {
    if (signalSockets[0] >= 0) return true;
    // Neither end goes to the programs the desktop opener starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        return false;
    return true;
}

}  // namespace

void CloseOnTerminationSignal(QWidget* window) {
    if (!OpenSignalSockets()) return;
    // The client library's own handlers, which it would set at the first
    // attach and which drop every connection at once, come first so that
    // ours replace them; a library that does not load is reported at the
    // attach as ever.
    try {
        LetLibrarySetSignalHandlers(LoadClientLibrary(DefaultClientLibraryName()));
    } catch (const std::exception&) {
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char bytes[64];
        while (::read(signalSockets[1], bytes, sizeof bytes) > 0) {
        }
        EndProgram(target);
    });
    struct sigaction action {};
    action.sa_handler = &NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
    const sigset_t handled = EndingSignalSet();
    // A signal that came while the program was starting is delivered now.
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

#endif

}  // namespace vendrill
