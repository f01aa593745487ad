#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/progress/progress_model.h"

namespace vendrill {

// The log window's caption while a run lasts: the designed caption, then
// the percent and the time left ("Backup/Restore Log - 37% - 1:12 left"), or
// without a percent the tables done and the rate.
std::string ProgressCaption(const std::string& designed, const ProgressReport& report);

// The caption while a backup comes to this computer: the bytes so far, and
// the estimate when there is one ("Backup/Restore Log - 12.3 MB of about
// 40.0 MB"); past the estimate, the bytes only.
std::string BytesCaption(const std::string& designed, std::uint64_t bytes,
                         std::optional<std::uint64_t> estimate);

}  // namespace vendrill
