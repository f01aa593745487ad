/*
 * Finds a position for a frame that brings it into one work area. A frame already inside an area
 * stays put; otherwise the area showing the largest part of it is chosen, or the first one if none
 * shows a part, and the frame is shifted into it. With no areas the position is kept, limited to
 * the int range. Edges are summed in 64 bits, so they may pass that range.
 */
#include "settings/frame_on_screen.h"

#include <algorithm>
#include <climits>

namespace vendrill {
namespace {

std::int64_t Overlap(std::int64_t from, std::int64_t to, std::int64_t areaFrom,
                     std::int64_t areaTo) {
    return std::max<std::int64_t>(0, std::min(to, areaTo) - std::max(from, areaFrom));
}

int ToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

Point FrameOnScreen(std::int64_t left, std::int64_t top, Size frame,
                    const std::vector<Rect>& workAreas) {
    const std::int64_t right = left + frame.width;
    const std::int64_t bottom = top + frame.height;
    const Rect* home = nullptr;
    std::int64_t shown = 0;
    for (const Rect& area : workAreas) {
        if (left >= area.left && top >= area.top && right <= area.right && bottom <= area.bottom)
            return {ToInt(left), ToInt(top)};
        const std::int64_t part = Overlap(left, right, area.left, area.right) *
                                  Overlap(top, bottom, area.top, area.bottom);
        // Strictly greater, so the earlier area wins a tie.
        if (part > shown) {
            shown = part;
            home = &area;
        }
    }
    if (home == nullptr) {
        if (workAreas.empty()) return {ToInt(left), ToInt(top)};
        home = &workAreas.front();
    }
    const auto fit = [](std::int64_t from, std::int64_t length, int areaFrom, int areaTo) {
        // In an area from 0 to 1920, a frame 800 wide at 1500 moves to 1120. For one wider than
        // the area the upper limit becomes areaFrom, which lines it up with that edge.
        return std::clamp<std::int64_t>(from, areaFrom,
                                        std::max<std::int64_t>(areaFrom, areaTo - length));
    };
    return {ToInt(fit(left, frame.width, home->left, home->right)),
            ToInt(fit(top, frame.height, home->top, home->bottom))};
}

}  // namespace vendrill
