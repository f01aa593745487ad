#pragma once

#include <cstdint>

namespace vendrill {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Show commands, numbered as the window manager numbers them.
enum ShowCommand : std::uint32_t {
    kShowHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShowNoActivate = 4,
    kShow = 5,
    kMinimize = 6,
    kShowMinNoActive = 7,
    kShowNa = 8,
    kRestore = 9,
};

// The fields of a top-level window's placement; the normal rectangle is the
// frame's rectangle in the restored state, in workspace coordinates.
struct WindowPlacement {
    std::uint32_t flags = 0;
    std::uint32_t showCmd = kShowNormal;
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalPosition;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// What the remembered window position needs of one top-level window and of
// the screen it is shown on.
class PlacementLayer {
  public:
    virtual ~PlacementLayer() = default;

    virtual WindowPlacement GetPlacement() const = 0;
    // Applies every field; a hide command moves a hidden window without
    // showing it.
    virtual void SetPlacement(const WindowPlacement& placement) = 0;
    virtual bool IsVisible() const = 0;

    // The primary screen's size in pixels.
    virtual Size ScreenSize() const = 0;
    // The screen's logical pixels per inch, measured once at program start.
    virtual int PixelsPerInch() const = 0;
    // The width and height of a dialog window's frame.
    virtual Size DialogFrameSize() const = 0;
};

}  // namespace vendrill
