/*
 * Returns no taskbar object, which TLogProgress checks for before each use.
 */
#include "ui/log_window/taskbar_progress.h"

namespace vendrill {

std::unique_ptr<TTaskbarProgress> CreateTaskbarProgress(void*) {
    return nullptr;
}

}  // namespace vendrill
