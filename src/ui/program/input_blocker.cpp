/*
 * Blocks input with an event filter on the application object, installed for the life of each
 * blocker. A shared count tells whether one is in force, and actions handed in meanwhile wait in a
 * shared list. The destructor that brings the count to zero posts that list to the event loop.
 */
#include "ui/program/input_blocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>
#include <vector>

namespace vendrill {
namespace {

// Neither this count nor the list below is locked, so both belong to a single thread.
int gBlockers = 0;
std::vector<std::function<void()>> gWhenUnblocked;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // Qt sends this ahead of a key press to ask whether the focused widget wants the key for
        // itself, so it is dropped along with the key events.
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

TUserInputBlocker::TUserInputBlocker(Screen screen) : screen_(std::move(screen)) {
    ++gBlockers;
    QCoreApplication::instance()->installEventFilter(this);
}

TUserInputBlocker::~TUserInputBlocker() {
    QCoreApplication::instance()->removeEventFilter(this);
    // With two blockers nested, the first to go leaves the count at 1 and the actions waiting.
    if (--gBlockers > 0 || gWhenUnblocked.empty()) return;
    // Queued, so that no action runs inside the destructor, while its caller is still unwinding.
    // The exchange empties the list first, and actions that must wait again go into the fresh one.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [actions = std::exchange(gWhenUnblocked, {})] {
            // A run started meanwhile makes them wait again.
            for (const auto& action : actions) WhenUnblocked(action);
        },
        Qt::QueuedConnection);
}

void TUserInputBlocker::WhenUnblocked(std::function<void()> action) {
    if (Active())
        gWhenUnblocked.push_back(std::move(action));
    else
        action();
}

bool TUserInputBlocker::Active() {
    return gBlockers > 0;
}

bool TUserInputBlocker::eventFilter(QObject* watched, QEvent* event) {
    if (screen_) {
        switch (screen_(watched, event)) {
            case TVerdict::Pass:
                // This passes the present blocker only; another one in force still applies its own
                // filter.
                return false;
            case TVerdict::Drop:
                // Swallowing a close event is not enough: it starts out accepted, and the window
                // would close.
                if (event->type() == QEvent::Close) event->ignore();
                return true;
            case TVerdict::Default:
                break;
        }
    }
    if (event->type() == QEvent::Close) {
        event->ignore();  // refused: the window stays open
        return true;
    }
    return IsUserInput(event->type());
}

}  // namespace vendrill
