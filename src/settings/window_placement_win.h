#pragma once

#include <functional>

#include "settings/window_placement.h"

namespace vendrill {

// The placement of a Windows top-level window, from GetWindowPlacement and
// SetWindowPlacement. The window handle (an HWND) is asked for at each call,
// so the window may be created after this object.
class Win32PlacementLayer final : public PlacementLayer {
  public:
    explicit Win32PlacementLayer(std::function<void*()> windowHandle);

    WindowPlacement GetPlacement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    bool IsVisible() const override;
    Size ScreenSize() const override;
    int PixelsPerInch() const override { return pixelsPerInch_; }
    Size DialogFrameSize() const override;

  private:
    std::function<void*()> windowHandle_;
    int pixelsPerInch_;
};

}  // namespace vendrill
