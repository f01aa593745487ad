/*
 * Places window frames within the screens' work areas. Both entry points first accept a frame that
 * one area holds whole; otherwise HomeArea picks an area by the surface shown and the place is
 * clamped into it on each axis. The resizing variant shrinks the size to the picked area before it
 * hands the place on. Nothing is kept between calls.
 */
#include "settings/frame_on_screen.h"

#include <algorithm>
#include <climits>

namespace vendrill {
namespace {

std::int64_t Overlap(std::int64_t from, std::int64_t to, std::int64_t areaFrom,
                     std::int64_t areaTo) {
    // Spans that do not meet give a negative length. Without the floor at 0, two of them would
    // multiply in HomeArea to a positive surface.
    return std::max<std::int64_t>(0, std::min(to, areaTo) - std::max(from, areaFrom));
}

int ToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

bool Holds(const Rect& area, std::int64_t left, std::int64_t top, std::int64_t right,
           std::int64_t bottom) {
    return left >= area.left && top >= area.top && right <= area.right && bottom <= area.bottom;
}

// The work area the frame belongs in: the one that shows the most of it, the
// primary one when none shows any; nothing without work areas.
const Rect* HomeArea(std::int64_t left, std::int64_t top, Size frame,
                     const std::vector<Rect>& workAreas) {
    const std::int64_t right = left + frame.width;
    const std::int64_t bottom = top + frame.height;
    const Rect* home = nullptr;
    std::int64_t shown = 0;
    for (const Rect& area : workAreas) {
        const std::int64_t part = Overlap(left, right, area.left, area.right) *
                                  Overlap(top, bottom, area.top, area.bottom);
        // Strictly greater, so the earlier area wins a tie and one that shows nothing is not
        // picked here.
        if (part > shown) {
            shown = part;
            home = &area;
        }
    }
    if (home == nullptr && !workAreas.empty()) home = &workAreas.front();
    return home;
}

}  // namespace

Point FrameOnScreen(std::int64_t left, std::int64_t top, Size frame,
                    const std::vector<Rect>& workAreas) {
    const std::int64_t right = left + frame.width;
    const std::int64_t bottom = top + frame.height;
    for (const Rect& area : workAreas)
        if (Holds(area, left, top, right, bottom)) return {ToInt(left), ToInt(top)};
    const Rect* home = HomeArea(left, top, frame, workAreas);
    if (home == nullptr) return {ToInt(left), ToInt(top)};
    const auto fit = [](std::int64_t from, std::int64_t length, int areaFrom, int areaTo) {
        // With an area from 0 to 1920, a length of 800 asked for at 1500 moves to 1120. A length
        // of 2500 would make the upper bound -580; the inner max raises it to 0, since clamp needs
        // bounds in order.
        return std::clamp<std::int64_t>(from, areaFrom,
                                        std::max<std::int64_t>(areaFrom, areaTo - length));
    };
    return {ToInt(fit(left, frame.width, home->left, home->right)),
            ToInt(fit(top, frame.height, home->top, home->bottom))};
}

Rect ResizableFrameOnScreen(const Rect& frame, const std::vector<Rect>& workAreas) {
    Size size{frame.Width(), frame.Height()};
    // Tested before any shrinking, so a frame that already fits comes back unchanged.
    for (const Rect& area : workAreas)
        if (Holds(area, frame.left, frame.top, frame.right, frame.bottom)) return frame;
    if (const Rect* home = HomeArea(frame.left, frame.top, size, workAreas)) {
        size.width = std::min(size.width, home->Width());
        size.height = std::min(size.height, home->Height());
    }
    const Point place = FrameOnScreen(frame.left, frame.top, size, workAreas);
    return {place.x, place.y, place.x + size.width, place.y + size.height};
}

}  // namespace vendrill
