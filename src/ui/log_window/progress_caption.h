#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/progress/progress_model.h"

namespace vendrill {

// The log window's caption while a run lasts: the designed caption, then
// the percent and the time left ("Backup/Restore Log - 37% - 1:12 left"), or
// without a percent the tables done and the records so far ("Backup/Restore
// Log - 3 of 31 tables done - 1,240,000 records").
std::string ProgressCaption(const std::string& designed, const ProgressReport& report);

// The percent of a backup coming to this computer, against the estimate of
// its size; none without an estimate or past it, and 99 at most.
std::optional<int> BytesPercent(std::uint64_t bytes, std::optional<std::uint64_t> estimate);

// "712 KB", "65.1 MB".
std::string FormatBytes(std::uint64_t bytes);

// The caption while a backup comes to this computer: the bytes so far, and
// the percent and the estimate when there is one ("Backup/Restore Log - 30% -
// 12.3 MB of about 40.0 MB"); past the estimate, the bytes only.
std::string BytesCaption(const std::string& designed, std::uint64_t bytes,
                         std::optional<std::uint64_t> estimate);

}  // namespace vendrill
