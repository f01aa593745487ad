#include <QWidget>

#include "settings/qt/platform_placement.h"
#include "settings/window_placement_win.h"

namespace vendrill {

std::unique_ptr<PlacementLayer> CreatePlacementLayer(QWidget* window) {
    return std::make_unique<Win32PlacementLayer>(
        [window] { return reinterpret_cast<void*>(window->winId()); });
}

}  // namespace vendrill
