/*
 * Opens a target by starting xdg-open as a child process and translating its outcome into
 * ShellExecute's codes. Problems known at once come back as the return value; the exit status
 * arrives later, through a timer that polls the child from the event loop. The caller therefore
 * needs a running event loop to hear of late failures.
 */
#include "ui/openers/shell_open_desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ui/links/shell_open.h"
#include "ui/links/shell_result.h"
#include "ui/program/ansi_text.h"
#include "ui/program/event_handler.h"
#include "ui/program/input_blocker.h"

extern char** environ;

namespace vendrill {
namespace {

constexpr int kExitPollMs = 100;

class TDesktopShellOpener : public TShellOpener {
  public:
    // A success returned here means only that the opener started. A later failure goes through
    // CheckShellResult inside RunEventHandler, as no caller is left to receive it.
    std::intptr_t Open(TWindowHandle, const std::string& target) override {
        return OpenWithDesktop(DesktopUrlForTarget(AnsiToQString(target)), [](std::intptr_t code) {
            RunEventHandler(QCoreApplication::instance(), [code] { CheckShellResult(code); });
        });
    }
};

// Looks for the opener's end now and then without blocking, and without
// taking the child from Qt's own process handling. A program that ends while
// the opener still runs leaves it running.
void WatchOpener(pid_t pid, std::function<void(std::intptr_t)> lateFailure) {
    // Owned by the application object, so the watch does not depend on any window; it deletes
    // itself once the child has ended.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, lateFailure] {
        int status = 0;
        // 0 means the child still runs, its pid that it has ended and is now reaped, and -1 that
        // it cannot be waited for, which ends the watch silently.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) return;
        timer->deleteLater();
        // An opener ended by a signal was stopped on purpose.
        if (ended != pid || !WIFEXITED(status)) return;
        const std::intptr_t code = ShellCodeForOpenerExit(WEXITSTATUS(status));
        // As with ShellExecute, codes above 32 mean success: exit status 0 gives 42 and stays
        // silent, status 4 gives 27 and is reported.
        if (code > 32 || !lateFailure) return;
        TUserInputBlocker::WhenUnblocked([lateFailure, code] { lateFailure(code); });
    });
    timer->start(kExitPollMs);
}

}  // namespace

QUrl DesktopUrlForTarget(const QString& target) {
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) return {};
    return QUrl::fromUserInput(trimmed, QDir::currentPath());
}

std::intptr_t ShellCodeForOpenerExit(int exitStatus) {
    switch (exitStatus) {
        case 0:
            return kShellSuccess;
        case 2:
            return kShellFileNotFound;
        case 4:
            return kShellAssociationIncomplete;
        case 5:
            return kShellAccessDenied;
        default:
            return kShellNoAssociation;
    }
}

std::intptr_t OpenWithDesktop(const QUrl& url,
                              std::function<void(std::intptr_t code)> lateFailure) {
    if (!url.isValid()) return kShellFileNotFound;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return kShellFileNotFound;

    // argv needs writable char pointers, so both texts are kept in local strings that live until
    // the spawn call returns.
    std::string program = "xdg-open";
    std::string argument = url.toEncoded().toStdString();
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The opener starts with no signal blocked, whatever the caller blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Returns an error number instead of setting errno. Where a missing program shows only as the
    // child's exit status 127, the watcher maps it to the same kShellNoAssociation.
    const int failed = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return kShellNoAssociation;
    WatchOpener(pid, std::move(lateFailure));
    return kShellSuccess;
}

// The Windows opener defines this same function, so a build can link only one of the two.
TShellOpener& PlatformShellOpener() {
    static TDesktopShellOpener opener;
    return opener;
}

}  // namespace vendrill
