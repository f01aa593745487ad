#pragma once

#include <memory>

#include "settings/window_placement.h"

class QWidget;

namespace vendrill {

// The platform's placement of a Qt top-level window: the Windows placement
// calls on Windows, the window's frame geometry elsewhere. Measures the
// screen's pixels per inch now.
std::unique_ptr<PlacementLayer> CreatePlacementLayer(QWidget* window);

}  // namespace vendrill
