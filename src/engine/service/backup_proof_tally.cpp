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
        case ProgressLineKind::kRecords:
            // A verbose interval repeats the line with the count so far.
            if (!current_.empty()) records_[current_] = parsed.count;
            return;
        case ProgressLineKind::kOther:
            return;
        default:
            current_.clear();
            return;
    }
}

std::optional<std::int64_t> TBackupRecordTally::Records(const std::string& table) const {
    const auto found = records_.find(table);
    if (found == records_.end()) return std::nullopt;
    return found->second;
}

void TallyOutputLines(TServiceObject& service, TBackupRecordTally& tally) {
    TServiceGetTextNotify next = std::move(service.OnTextNotify);
    service.OnTextNotify = [&tally, next = std::move(next)](TServiceObject& sender,
                                                            const std::string& text) {
        tally.AddLine(text);
        if (next) next(sender, text);
    };
}

}  // namespace vendrill
