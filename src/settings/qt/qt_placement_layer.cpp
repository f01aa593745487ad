#include "settings/qt/qt_placement_layer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "settings/frame_on_screen.h"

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

std::vector<Rect> WorkAreas() {
    std::vector<Rect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    auto screens = QGuiApplication::screens();
    std::stable_partition(screens.begin(), screens.end(),
                          [&](const QScreen* screen) { return screen == primary; });
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        areas.push_back(
            {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    }
    return areas;
}

QPoint OnScreen(std::int64_t left, std::int64_t top, QSize frame) {
    const Point place = FrameOnScreen(left, top, {frame.width(), frame.height()}, WorkAreas());
    return {place.x, place.y};
}

// A window manager frames a window only once it is on the screen, so the
// frame a place was first fitted with may have lacked the title bar and the
// borders. Once the frame is known the place is fitted again, once; a frame
// that is wholly on a screen is left where it is.
class FrameFitter final : public QObject {
  public:
    explicit FrameFitter(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched != window_ || (type != QEvent::Move && type != QEvent::Resize &&
                                   type != QEvent::Show && type != QEvent::Expose))
            return false;
        const QWindow* handle = window_->windowHandle();
        if (handle == nullptr || !handle->isVisible() || FrameMargins(*window_).isNull())
            return false;
        if (!(window_->windowState() &
              (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
            const QRect frame = window_->frameGeometry();
            const QPoint place = OnScreen(frame.left(), frame.top(), frame.size());
            if (place != frame.topLeft()) window_->move(place);
        }
        deleteLater();
        window_->removeEventFilter(this);
        return false;
    }

  private:
    QWidget* window_;
};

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
    // A place where the window already stands is left as it is.
    if (normal && rect.Width() > 0 && rect.Height() > 0 &&
        !(rect == GetPlacement().normalPosition)) {
        const QPoint origin = WorkspaceOrigin();
        const QRect target(
            OnScreen(std::int64_t{rect.left} + origin.x(), std::int64_t{rect.top} + origin.y(),
                     QSize(rect.Width(), rect.Height())),
            QSize(rect.Width(), rect.Height()));
        const QSize frameSize = window_->frameGeometry().size();
        if (target.size() != frameSize)
            window_->resize(window_->size() + (target.size() - frameSize));
        window_->move(target.topLeft());
        if (FrameMargins(*window_).isNull()) {
            delete fitter_;
            fitter_ = new FrameFitter(window_);
        }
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
