#pragma once

#include <string>

#include "engine/service/backup_proof.h"
#include "engine/service/run_stop.h"
#include "job_file.h"
#include "job_runner.h"

namespace vendrill::jobs {

// Proves a database's complete backup by a test restore on its server,
// streaming a backup kept here from its file, with the backup's settings.
// Fills in the result's proof, and its tables and records from the restore
// where the backup's lines gave none; its lines go to the log. Raises
// ERunStopped for a stop, and any error that kept the proof from being made.
void ProveDatabaseBackup(const Job& job, const DatabaseJob& database, const std::string& password,
                         TRunStop& stop, const TBackupRecordTally& tally, DatabaseResult& result,
                         TRunView& log);

// Refuses what the proof would refuse before it sends anything (a database
// named by an alias with no verify_into, the lengths).
void CheckDatabaseProof(const DatabaseJob& database);

}  // namespace vendrill::jobs
