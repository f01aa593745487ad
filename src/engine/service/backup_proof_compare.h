#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/service/backup_proof.h"

namespace vendrill {

// Whether the counts of the outputs leave a table unproven, so the scratch
// database has to be counted: a table without a count in either output, one
// output without a table of the other, no backup output at all, or a
// metadata-only backup (whose tables are counted).
bool NeedsCounting(const TBackupRecordTally* backup, const TBackupRecordTally& restored,
                   bool metadataOnly);

// Fills the summary's tables and records, and a problem line for each count
// that differs: the backup's output against the restore's, and either
// against the records counted in the scratch database.
void CompareCounts(const TBackupRecordTally* backup, const TBackupRecordTally& restored,
                   const std::optional<std::map<std::string, std::int64_t>>& counted,
                   TBackupProofSummary& summary);

// 12345678 as "12,345,678".
std::string GroupedNumber(std::int64_t number);

}  // namespace vendrill
