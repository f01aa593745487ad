#include "settings/qt/qt_placement_layer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vendrill {
namespace {

constexpr int kDefaultPixelsPerInch = 96;

QPoint WorkspaceOrigin() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
}

QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// Where a frame of this size with its top left corner here comes to stand:
// here when some screen shows any of it, else on the primary screen. Worked
// out in 64 bits, since a stored place may lie at either end of the int
// range, where QRect's own arithmetic overflows.
QPoint KeptOnScreen(std::int64_t left, std::int64_t top, QSize size) {
    const auto shows = [&](const QRect& area) {
        return left <= area.right() && left + size.width() > area.left() && top <= area.bottom() &&
               top + size.height() > area.top();
    };
    const QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    if (primary == nullptr ||
        std::any_of(screens.begin(), screens.end(),
                    [&](const QScreen* screen) { return shows(screen->availableGeometry()); }))
        return {static_cast<int>(std::clamp<std::int64_t>(left, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<std::int64_t>(top, INT_MIN, INT_MAX))};
    const QRect area = primary->availableGeometry();
    return {static_cast<int>(std::clamp<std::int64_t>(
                left, area.left(), std::max(area.left(), area.right() + 1 - size.width()))),
            static_cast<int>(std::clamp<std::int64_t>(
                top, area.top(), std::max(area.top(), area.bottom() + 1 - size.height())))};
}

bool IsMinimiseCommand(std::uint32_t command) {
    return command == kShowMinimized || command == kMinimize || command == kShowMinNoActive;
}

}  // namespace

QtPlacementLayer::QtPlacementLayer(QWidget* window) : window_(window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    pixelsPerInch_ =
        screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : kDefaultPixelsPerInch;
}

WindowPlacement QtPlacementLayer::GetPlacement() const {
    WindowPlacement placement;
    placement.flags = flags_;
    placement.minPosition = minPosition_;
    placement.maxPosition = maxFollowsFrame_ ? NegatedFrame() : maxPosition_;
    const Qt::WindowStates state = window_->windowState();
    placement.showCmd = state.testFlag(Qt::WindowMinimized)   ? kShowMinimized
                        : state.testFlag(Qt::WindowMaximized) ? kShowMaximized
                                                              : kShowNormal;
    const bool normal =
        !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // While a move waits for the frame to be known, pos() has the frame's
    // place and frameGeometry() not yet.
    QRect frame = normal ? QRect(window_->pos(), window_->frameGeometry().size())
                         : window_->normalGeometry().marginsAdded(FrameMargins(*window_));
    frame.translate(-WorkspaceOrigin());
    placement.normalPosition = {frame.left(), frame.top(), frame.left() + frame.width(),
                                frame.top() + frame.height()};
    return placement;
}

void QtPlacementLayer::SetPlacement(const WindowPlacement& placement) {
    flags_ = placement.flags;
    minPosition_ = placement.minPosition;
    maxPosition_ = placement.maxPosition;
    // A window manager frames the window only once it is mapped: a maximised
    // place given by the frame (as the restore gives it) follows the frame.
    maxFollowsFrame_ = placement.maxPosition == NegatedFrame();

    const Rect& rect = placement.normalPosition;
    const Qt::WindowStates state = window_->windowState();
    const bool normal =
        !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal && rect.Width() > 0 && rect.Height() > 0) {
        const QPoint origin = WorkspaceOrigin();
        const QRect target(
            KeptOnScreen(std::int64_t{rect.left} + origin.x(), std::int64_t{rect.top} + origin.y(),
                         QSize(rect.Width(), rect.Height())),
            QSize(rect.Width(), rect.Height()));
        const QSize frameSize = window_->frameGeometry().size();
        if (target.size() != frameSize)
            window_->resize(window_->size() + (target.size() - frameSize));
        window_->move(target.topLeft());
    }

    const bool visible = IsVisible();
    if (placement.showCmd == kShowHide) {
        if (visible) window_->hide();
    } else if (IsMinimiseCommand(placement.showCmd)) {
        if (!visible || !state.testFlag(Qt::WindowMinimized)) window_->showMinimized();
    } else if (placement.showCmd == kShowMaximized) {
        if (!visible || !state.testFlag(Qt::WindowMaximized)) window_->showMaximized();
    } else if (!normal || !visible) {
        window_->showNormal();
    }
}

bool QtPlacementLayer::IsVisible() const {
    // During the show event the widget already counts as visible, its
    // platform window not yet.
    const QWindow* handle = window_->windowHandle();
    return handle != nullptr && handle->isVisible();
}

Size QtPlacementLayer::ScreenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return {screen->size().width(), screen->size().height()};
}

Size QtPlacementLayer::DialogFrameSize() const {
    const QMargins margins = FrameMargins(*window_);
    return {margins.left(), margins.bottom()};
}

Point QtPlacementLayer::NegatedFrame() const {
    const Size frame = DialogFrameSize();
    return {-frame.width, -frame.height};
}

}  // namespace vendrill
