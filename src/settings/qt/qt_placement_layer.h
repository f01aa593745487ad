#pragma once

#include <QPointer>
#include <cstdint>

#include "settings/window_placement.h"

class QObject;
class QWidget;

namespace vendrill {

// Reports and applies a Qt top-level window's placement from its frame
// geometry. The normal rectangle is the frame's, relative to the primary
// screen's work area; Qt keeps no minimised or maximised positions, so the
// last ones applied are reported back (-1, -1 at first), and the flags too;
// a maximised place that is the negated frame size follows the frame, which
// a window manager gives the window only once it is on the screen.
// Applying a place whose frame is not wholly on a screen moves the window
// wholly onto the screen that shows most of it, or onto the primary screen
// when none shows any; a place wholly on a screen is kept exactly.
class QtPlacementLayer final : public PlacementLayer {
  public:
    // Measures the screen's pixels per inch now, once.
    explicit QtPlacementLayer(QWidget* window);

    WindowPlacement GetPlacement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    bool IsVisible() const override;
    Size ScreenSize() const override;
    int PixelsPerInch() const override { return pixelsPerInch_; }
    Size DialogFrameSize() const override;

  private:
    Point NegatedFrame() const;

    QWidget* window_;
    int pixelsPerInch_;
    std::uint32_t flags_ = 0;
    Point minPosition_{-1, -1};
    Point maxPosition_{-1, -1};
    bool maxFollowsFrame_ = false;
    // Fits the place again once a window manager has framed the window.
    QPointer<QObject> fitter_;
};

}  // namespace vendrill
