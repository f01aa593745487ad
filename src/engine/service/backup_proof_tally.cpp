/*
 * Turns the service's output lines into counts per table and decides whether a table's last count
 * is its total. TallyOutputLines puts AddLine in front of the service's text handler; AddLine
 * credits counts to the table named last, so lines must arrive in output order. Records and
 * LastCount only read what was gathered.
 */
#include <algorithm>

#include "engine/progress/line_parser.h"
#include "engine/service/backup_proof.h"

namespace vendrill {

const char* ProofStageName(TProofStage stage) {
    switch (stage) {
        case TProofStage::Backup:
            return "backup";
        case TProofStage::TestRestore:
            return "test restore";
        case TProofStage::Validation:
            return "validation";
        case TProofStage::Removal:
            return "removal";
    }
    return "";
}

void TBackupRecordTally::AddLine(std::string_view line) {
    const ProgressLine parsed = ParseProgressLine(line);
    switch (parsed.kind) {
        case ProgressLineKind::kTableData:
            current_ = std::string(parsed.name);
            if (std::find(tables_.begin(), tables_.end(), current_) == tables_.end())
                tables_.push_back(current_);
            return;
        case ProgressLineKind::kRecords: {
            // A count with no table open is dropped rather than credited to the wrong one.
            if (current_.empty()) return;
            TCountLines& counts = counts_[current_];
            if (counts.lines == 0) {
                counts.first = parsed.count;
            } else if (counts.last != counts.first * counts.lines) {
                counts.stepping = false;
            }
            counts.previous = counts.last;
            counts.last = parsed.count;
            ++counts.lines;
            return;
        }
        case ProgressLineKind::kOther:
            return;
        default:
            // Any other recognized line closes the table, so later counts are not added to it.
            current_.clear();
            return;
    }
}

std::optional<std::int64_t> TBackupRecordTally::Records(const std::string& table) const {
    const auto found = counts_.find(table);
    if (found == counts_.end()) return std::nullopt;
    const TCountLines& counts = found->second;
    // A single line below the interval: a table smaller than it.
    if (counts.lines == 1)
        return counts.last < interval_ ? std::optional(counts.last) : std::nullopt;
    // The multiples of the interval, then the total: after the last multiple
    // and before the next one, or the last multiple once more.
    const std::int64_t step = counts.first;
    // A step of 0 would let the counts 0, 0 pass as a repeated total.
    if (!counts.stepping || step <= 0) return std::nullopt;
    // After 10000, 20000 a last line of 23456 or a second 20000 is the total; 30000 may be just
    // another interval line, so it gives none.
    const bool repeated = counts.last == counts.previous;
    const bool between = counts.last > counts.previous && counts.last < counts.previous + step;
    if (repeated || between) return counts.last;
    return std::nullopt;
}

std::optional<std::int64_t> TBackupRecordTally::LastCount(const std::string& table) const {
    const auto found = counts_.find(table);
    if (found == counts_.end()) return std::nullopt;
    return found->second.last;
}

// The handler holds the tally by reference, so the tally must outlive the handler's use. The
// former handler moves into the new one and may be empty.
void TallyOutputLines(TServiceObject& service, TBackupRecordTally& tally) {
    TServiceGetTextNotify next = std::move(service.OnTextNotify);
    service.OnTextNotify = [&tally, next = std::move(next)](TServiceObject& sender,
                                                            const std::string& text) {
        tally.AddLine(text);
        if (next) next(sender, text);
    };
}

}  // namespace vendrill
