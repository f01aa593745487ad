/*
 * Builds the title texts for a run's progress from plain values, keeping no state. A known percent
 * decides the form: with it the title shows a share, without it only the counts or bytes so far.
 */
#include "ui/log_window/progress_caption.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace vendrill {
namespace {

// "1,240,000".
std::string GroupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? 0 : value);
    // The index is signed, so short numbers end the loop below zero instead of wrapping. 1240000
    // has 7 digits: commas go in at 4, then at 1, and -2 stops it.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

}  // namespace

std::string ProgressCaption(const std::string& designed, const ProgressReport& report) {
    std::string caption = designed;
    if (report.percent) {
        caption += " - " + std::to_string(*report.percent) + "%";
        if (report.secondsLeft && *report.percent < 100)
            caption += " - " + FormatClockTime(*report.secondsLeft) + " left";
        return caption;
    }
    caption += " - " + std::to_string(report.tablesDone);
    // The total is named only while it is plausible: 3 of 31 shows both, but 5 done of a stated 4
    // shows "5 tables done".
    if (report.tableCount > 0 && report.tableCount >= report.tablesDone)
        caption += " of " + std::to_string(report.tableCount) + " tables done";
    else
        caption += report.tablesDone == 1 ? " table done" : " tables done";
    caption +=
        " - " + GroupedNumber(report.records) + (report.records == 1 ? " record" : " records");
    // A restore's indexes may take long after its last record.
    if (report.phase == RunPhase::kIndexes) caption += " - creating indexes";
    return caption;
}

std::optional<int> BytesPercent(std::uint64_t bytes, std::optional<std::uint64_t> estimate) {
    if (!estimate || *estimate == 0 || *estimate < bytes) return std::nullopt;
    const double share = static_cast<double>(bytes) / static_cast<double>(*estimate);
    // Rounded down: 50 of 160 bytes is 31.25, shown as 31. Reaching the estimate exactly would
    // give 100 and is held at 99.
    return std::min(99, static_cast<int>(std::floor(100.0 * share)));
}

std::string FormatBytes(std::uint64_t bytes) {
    char text[32];
    // Kilobytes round up, so 1 byte shows as "1 KB" and only 0 as "0 KB". From 1048576 bytes on it
    // reads "1.0 MB".
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string BytesCaption(const std::string& designed, std::uint64_t bytes,
                         std::optional<std::uint64_t> estimate) {
    const std::optional<int> percent = BytesPercent(bytes, estimate);
    // A percent exists only with an estimate, so the estimate can be read below.
    if (!percent) return designed + " - " + FormatBytes(bytes);
    return designed + " - " + std::to_string(*percent) + "% - " + FormatBytes(bytes) +
           " of about " + FormatBytes(*estimate);
}

}  // namespace vendrill
