#pragma once

#include <functional>
#include <string>

#include "cli_options.h"
#include "engine/service/backup_proof.h"
#include "status_line.h"

namespace vendrill::cli {

// The exit status of a failed proof, distinct from a failed run's (1).
constexpr int kProofFailedExit = 3;

// What a proof takes from the program around it.
struct ProofSurroundings {
    TRunView& view;
    // Sends the lines so far out, as each stage starts.
    std::function<void()> flush;
    // The status line, when the run shows one; it then gives the stage.
    StatusLine* status = nullptr;
    TRunStop& stop;
    std::string user;
};

// The request of a proof of the backup the options name: on the server
// (its --backup-file text) or kept here (its source is set by the caller).
TBackupProofRequest ProofRequest(const CliOptions& options, ProofSurroundings& around,
                                 const std::string& password);

// Refuses, before the password is asked for, what a proof of these options
// would refuse: the locations, a database named by an alias without
// --verify-into, a backup kept here that cannot be read again.
void CheckProofInput(const CliOptions& options, const std::string& user);

// Proves the backup the options name; the backup kept here is read from
// its file. The summary line goes to the view. Raises EBackupProofFailed
// for a failed proof and ERunStopped for a stop.
void ProveBackupOfOptions(const CliOptions& options, ProofSurroundings& around,
                          const std::string& password,
                          const TBackupRecordTally* backupRecords = nullptr);

// verify --local-backup FILE without --database: the file against its
// FILE.sha256, with no server. The result goes to the view; a mismatch
// raises EBackupProofFailed.
void CheckDigestOnly(const CliOptions& options, TRunView& view, TRunStop& stop);

}  // namespace vendrill::cli
