#include <windows.h>

#include <QWidget>
#include <QWindow>

#include "settings/qt/platform_placement.h"
#include "settings/window_placement_win.h"

namespace vendrill {
namespace {

// The Windows placement calls on a Qt window. The place is applied while Qt
// shows the window, and Qt then moves the native window back to the
// geometry it holds for the widget; so after SetWindowPlacement the widget
// is told where its window now is.
class QtWin32PlacementLayer final : public PlacementLayer {
  public:
    explicit QtWin32PlacementLayer(QWidget* window)
        : window_(window), native_([window] { return reinterpret_cast<void*>(window->winId()); }) {}

    WindowPlacement GetPlacement() const override { return native_.GetPlacement(); }
    void SetPlacement(const WindowPlacement& placement) override {
        native_.SetPlacement(placement);
        SyncWidgetGeometry();
    }
    bool IsVisible() const override { return native_.IsVisible(); }
    Size ScreenSize() const override { return native_.ScreenSize(); }
    int PixelsPerInch() const override { return native_.PixelsPerInch(); }
    Size DialogFrameSize() const override { return native_.DialogFrameSize(); }

  private:
    void SyncWidgetGeometry() {
        const HWND handle = reinterpret_cast<HWND>(window_->winId());
        if (IsZoomed(handle) || IsIconic(handle)) return;  // Qt keeps the normal place then
        RECT client{};
        POINT origin{0, 0};
        if (!GetClientRect(handle, &client) || !ClientToScreen(handle, &origin)) return;
        const qreal ratio = window_->devicePixelRatioF();
        window_->setGeometry(qRound(origin.x / ratio), qRound(origin.y / ratio),
                             qRound(client.right / ratio), qRound(client.bottom / ratio));
    }

    QWidget* window_;
    Win32PlacementLayer native_;
};

}  // namespace

std::unique_ptr<PlacementLayer> CreatePlacementLayer(QWidget* window) {
    return std::make_unique<QtWin32PlacementLayer>(window);
}

}  // namespace vendrill
