#pragma once

#include <string>

#include "engine/progress/progress_model.h"

namespace vendrill {

// The log window's caption while a run lasts: the designed caption, then
// the percent and the time left ("Backup/Restore Log - 37% - 1:12 left"), or
// without a percent the tables done and the rate.
std::string ProgressCaption(const std::string& designed, const ProgressReport& report);

}  // namespace vendrill
