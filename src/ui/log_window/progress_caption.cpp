#include "ui/log_window/progress_caption.h"

namespace vendrill {

std::string ProgressCaption(const std::string& designed, const ProgressReport& report) {
    std::string caption = designed;
    if (report.percent) {
        caption += " - " + std::to_string(*report.percent) + "%";
        if (report.secondsLeft && *report.percent < 100)
            caption += " - " + FormatClockTime(*report.secondsLeft) + " left";
        return caption;
    }
    if (report.tablesDone > 0) {
        caption += " - " + std::to_string(report.tablesDone) +
                   (report.tablesDone == 1 ? " table done" : " tables done");
        if (report.recordsPerSecond >= 1)
            caption += " - " + std::to_string(static_cast<long long>(report.recordsPerSecond)) +
                       " records/s";
    }
    return caption;
}

}  // namespace vendrill
