/*
 * Supplies the placement layer that works through Qt's own frame geometry.
 */
#include "settings/qt/platform_placement.h"
#include "settings/qt/qt_placement_layer.h"

namespace vendrill {

std::unique_ptr<PlacementLayer> CreatePlacementLayer(QWidget* window) {
    return std::make_unique<QtPlacementLayer>(window);
}

}  // namespace vendrill
