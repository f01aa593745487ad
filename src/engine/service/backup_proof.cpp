#include "engine/service/backup_proof.h"

namespace vendrill {

TBackupProofSummary ProveBackup(const TBackupProofRequest&, TRunView&) {
    throw Exception("The proof by a test restore is not built yet.");
}

void CheckProofInput(const TBackupProofRequest&) {}

std::string TBackupProofSummary::SummaryLine() const {
    return {};
}

}  // namespace vendrill
