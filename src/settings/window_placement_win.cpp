/*
 * Reads and writes the placement of a Win32 window, copying field by field between WINDOWPLACEMENT
 * and the portable WindowPlacement. On the way in, a normal rectangle that differs from the
 * current one goes through WhollyOnScreen, which collects the monitors' work areas and lets
 * FrameOnScreen choose the place. Screen and frame sizes are asked of the system at each call,
 * while the pixels per inch are measured once in the constructor.
 */
#include "settings/window_placement_win.h"

#include <windows.h>

#include <vector>

#include "settings/frame_on_screen.h"

namespace vendrill {
namespace {

// A null window gives the device context of the whole screen, which has to be handed back with
// ReleaseDC. Without one the result is 96, the value Windows uses at 100% scaling.
int MeasurePixelsPerInch() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 96;
    const int value = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return value;
}

// EnumDisplayMonitors calls this once per monitor, and data carries the address of the vector in
// WorkAreas. A monitor whose details can't be read is left out.
BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        auto& areas = *reinterpret_cast<std::vector<Rect>*>(data);
        const Rect area{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
        // The order of enumeration does not promise the primary monitor first, and WhollyOnScreen
        // takes its origin from the front element.
        if (info.dwFlags & MONITORINFOF_PRIMARY)
            areas.insert(areas.begin(), area);
        else
            areas.push_back(area);
    }
    // FALSE would end the enumeration before the remaining monitors are seen.
    return TRUE;
}

// The monitors' work areas in screen coordinates, the primary one's first.
std::vector<Rect> WorkAreas() {
    std::vector<Rect> areas;
    EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

// The normal place in workspace coordinates (the primary work area's),
// moved wholly onto a monitor unless it is wholly on one already.
Rect WhollyOnScreen(const Rect& normal) {
    const std::vector<Rect> areas = WorkAreas();
    // Without a work area there is no origin to take from front(), and a rectangle with no extent
    // can't be placed, so both come back unchanged.
    if (areas.empty() || normal.Width() <= 0 || normal.Height() <= 0) return normal;
    // With a 40 pixel taskbar along the top of the primary screen originY is 40: a workspace top
    // of 100 becomes 140 on the screen, and 40 is taken off again below. The sums are made in 64
    // bits so that extreme stored coordinates don't overflow.
    const int originX = areas.front().left, originY = areas.front().top;
    const Point place =
        FrameOnScreen(std::int64_t{normal.left} + originX, std::int64_t{normal.top} + originY,
                      {normal.Width(), normal.Height()}, areas);
    const int left = place.x - originX, top = place.y - originY;
    return {left, top, left + normal.Width(), top + normal.Height()};
}

}  // namespace

// The handle function is only stored here, not called, so no window has to exist yet.
Win32PlacementLayer::Win32PlacementLayer(std::function<void*()> windowHandle)
    : windowHandle_(std::move(windowHandle)), pixelsPerInch_(MeasurePixelsPerInch()) {}

WindowPlacement Win32PlacementLayer::GetPlacement() const {
    WINDOWPLACEMENT native{};
    // The system checks length, so it must be set before the call.
    native.length = sizeof native;
    WindowPlacement placement;
    // On failure the caller gets the defaults: shown normally, with an empty normal rectangle.
    if (!GetWindowPlacement(static_cast<HWND>(windowHandle_()), &native)) return placement;
    placement.flags = native.flags;
    placement.showCmd = native.showCmd;
    placement.minPosition = {native.ptMinPosition.x, native.ptMinPosition.y};
    placement.maxPosition = {native.ptMaxPosition.x, native.ptMaxPosition.y};
    placement.normalPosition = {native.rcNormalPosition.left, native.rcNormalPosition.top,
                                native.rcNormalPosition.right, native.rcNormalPosition.bottom};
    return placement;
}

void Win32PlacementLayer::SetPlacement(const WindowPlacement& given) {
    // A place where the window already stands is left as it is.
    WindowPlacement placement = given;
    if (!(placement.normalPosition == GetPlacement().normalPosition))
        placement.normalPosition = WhollyOnScreen(placement.normalPosition);
    WINDOWPLACEMENT native{};
    native.length = sizeof native;
    native.flags = placement.flags;
    native.showCmd = placement.showCmd;
    native.ptMinPosition = {placement.minPosition.x, placement.minPosition.y};
    native.ptMaxPosition = {placement.maxPosition.x, placement.maxPosition.y};
    native.rcNormalPosition = {placement.normalPosition.left, placement.normalPosition.top,
                               placement.normalPosition.right, placement.normalPosition.bottom};
    SetWindowPlacement(static_cast<HWND>(windowHandle_()), &native);
}

bool Win32PlacementLayer::IsVisible() const {
    return IsWindowVisible(static_cast<HWND>(windowHandle_())) != FALSE;
}

Size Win32PlacementLayer::ScreenSize() const {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

Size Win32PlacementLayer::DialogFrameSize() const {
    return {GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)};
}

}  // namespace vendrill
