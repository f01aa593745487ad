#pragma once

#include <cstdint>
#include <string_view>

namespace vendrill {

// What one verbose output line of a backup or restore says about the run's
// progress. Most lines say nothing (kOther).
enum class ProgressLineKind : std::uint8_t {
    kOther,
    kTableDefinition,   // "writing table X", "writing view X", "restoring table X"
    kTableData,         // "writing data for table X", "restoring data for table X"
    kRecords,           // "N records written", "N records restored"
    kIndexDefinition,   // "restoring index X", while a restore's data is read
    kPrivilege,         // "restoring privilege for user X"
    kIndexesStart,      // "creating indexes" of a restore
    kIndexBuildStart,   // "activating and creating deferred index X": X is built next
    kBackupFinishing,   // "writing triggers", the first line after a backup's data
    kRestoreFinishing,  // "fixing views dbkey length", after a restore's indexes
    kBackupEnd,         // "closing file, committing, and finishing. N bytes written"
    kRestoreEnd,        // "finishing, closing, and going home"
};

struct ProgressLine {
    ProgressLineKind kind = ProgressLineKind::kOther;
    std::string_view name;   // the table or index, for the kinds that name one
    std::int64_t count = 0;  // the records of kRecords
};

// Reads one line as the server sends it ("gbak:" and all, and the
// statistics columns when the run asked for them). The name points into the
// line. A few comparisons: cheap enough for every line of a run.
ProgressLine ParseProgressLine(std::string_view line);

}  // namespace vendrill
