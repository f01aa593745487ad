#pragma once

#include <cstdint>
#include <vector>

#include "settings/window_placement.h"

namespace vendrill {

// Where a window's frame of this size, its top left corner asked for here,
// is shown among the screens' work areas (the primary screen's first): just
// here when one work area holds the whole frame; else moved, as little as it
// takes, wholly into the work area that shows the most of it (the screen it
// was on), or into the primary one when none shows any. A frame larger than
// the area keeps its top left corner in it. Worked out in 64 bits, since a
// stored place may lie at either end of the int range.
Point FrameOnScreen(std::int64_t left, std::int64_t top, Size frame,
                    const std::vector<Rect>& workAreas);

// The same rule for a window that may be resized: a frame wider or higher
// than the work area it goes to is first made as wide or as high as that
// area, so that all of it, title bar and borders too, is on the screen.
Rect ResizableFrameOnScreen(const Rect& frame, const std::vector<Rect>& workAreas);

}  // namespace vendrill
