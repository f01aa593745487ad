#pragma once

#include <optional>
#include <string>

#include "engine/progress/run_with_progress.h"
#include "engine/service/backup_proof.h"

namespace vendrill {

// How the caption names a stage: "Backup", "Test restore", "Validation",
// "Removal".
std::string StageCaption(TProofStage stage);

// Tells a stage going on, with its percent where known.
using TStageShown = std::function<void(const std::string& stage, std::optional<int> percent)>;

// What a backup of the main window needs to be proved once it is made: its
// fields, and the backup service's settings. The scratch database goes in
// the database's own folder on the server.
struct TDesktopProof {
    std::string location;
    std::string userName;
    std::string password;
    bool metadataOnly = false;
    TStageShown showStage;
};

// A backup whose output the tally follows, then its proof: the stages go to
// the caption, the proof's lines and its summary to the log. A failed proof
// raises EBackupProofFailed, whose message says what differed.
class TProvedBackup {
  public:
    TProvedBackup(TpFIBBackupService& service, TDesktopProof proof);

    // Before the backup: the caption names its stage, and the tally sees
    // every line it writes.
    void BackupStarting();
    // The backup on the server has been made from this file text.
    TBackupProofSummary ProveServerBackup(TRunView& view, const std::string& backupFileText);
    // The backup kept on this computer has been written to this file: it is
    // streamed back to the server for the test restore.
    TBackupProofSummary ProveLocalBackup(TRunView& view, const std::string& file);

  private:
    // The request of both kinds; a backup of the metadata only says so in
    // the log first.
    TBackupProofRequest Request(TRunView& view) const;

    TpFIBBackupService& service_;
    TDesktopProof proof_;
    TBackupRecordTally tally_;
};

// Refuses a proof of a backup kept on this computer whose file cannot be
// read back: a pipe or a device, which the backup would only pass through.
void CheckLocalBackupCanBeProved(const std::string& file);

}  // namespace vendrill
