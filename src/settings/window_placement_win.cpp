#include "settings/window_placement_win.h"

#include <windows.h>

namespace vendrill {
namespace {

int MeasurePixelsPerInch() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 96;
    const int value = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return value;
}

}  // namespace

Win32PlacementLayer::Win32PlacementLayer(std::function<void*()> windowHandle)
    : windowHandle_(std::move(windowHandle)), pixelsPerInch_(MeasurePixelsPerInch()) {}

WindowPlacement Win32PlacementLayer::GetPlacement() const {
    WINDOWPLACEMENT native{};
    native.length = sizeof native;
    WindowPlacement placement;
    if (!GetWindowPlacement(static_cast<HWND>(windowHandle_()), &native)) return placement;
    placement.flags = native.flags;
    placement.showCmd = native.showCmd;
    placement.minPosition = {native.ptMinPosition.x, native.ptMinPosition.y};
    placement.maxPosition = {native.ptMaxPosition.x, native.ptMaxPosition.y};
    placement.normalPosition = {native.rcNormalPosition.left, native.rcNormalPosition.top,
                                native.rcNormalPosition.right, native.rcNormalPosition.bottom};
    return placement;
}

void Win32PlacementLayer::SetPlacement(const WindowPlacement& placement) {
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
