/*
 * Composes the captions shown during a run by appending parts to the designed caption. A known
 * percent takes precedence over the table count and rate, and byte counts have a caption of their
 * own.
 */
#include "ui/log_window/progress_caption.h"

#include <cstdio>

namespace vendrill {

std::string ProgressCaption(const std::string& designed, const ProgressReport& report) {
    std::string caption = designed;
    if (report.percent) {
        caption += " - " + std::to_string(*report.percent) + "%";
        // At 100 percent the time left is dropped, even if the report still carries one.
        if (report.secondsLeft && *report.percent < 100)
            caption += " - " + FormatClockTime(*report.secondsLeft) + " left";
        return caption;
    }
    if (report.tablesDone > 0) {
        caption += " - " + std::to_string(report.tablesDone) +
                   (report.tablesDone == 1 ? " table done" : " tables done");
        // The rate is cut to a whole number, so anything below 1 would read as 0 records/s.
        if (report.recordsPerSecond >= 1)
            caption += " - " + std::to_string(static_cast<long long>(report.recordsPerSecond)) +
                       " records/s";
    }
    return caption;
}

namespace {

std::string FormatBytes(std::uint64_t bytes) {
    char text[32];
    // Kilobytes are rounded up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; only zero shows as
    // 0 KB. From 1048576 bytes on the text is in megabytes, starting at 1.0 MB.
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

std::string BytesCaption(const std::string& designed, std::uint64_t bytes,
                         std::optional<std::uint64_t> estimate) {
    std::string caption = designed + " - " + FormatBytes(bytes);
    if (estimate && *estimate >= bytes) caption += " of about " + FormatBytes(*estimate);
    return caption;
}

}  // namespace vendrill
