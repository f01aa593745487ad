/*
 * Turns the settings of a job and one of its databases into a proof request, and writes the
 * outcome into the database's result. A backup kept here goes into the request as a read callback,
 * and one elsewhere as its file text. A failed proof is an outcome and is noted in the result,
 * while other exceptions pass through to the caller. The early check fills in a smaller request of
 * the same shape, with no password and no backup to read.
 */
#include "job_proof.h"

#include <optional>

#include "local_backup/local_backup_file.h"

namespace vendrill::jobs {

void ProveDatabaseBackup(const Job& job, const DatabaseJob& database, const std::string& password,
                         TRunStop& stop, const TBackupRecordTally& tally, DatabaseResult& result,
                         TRunView& log) {
    TBackupProofRequest request;
    request.databaseLocation = database.location;
    request.scratchFolder = database.verifyInto;
    request.userName = database.user;
    request.password = password;
    request.metadataOnly = database.metadataOnly;
    request.backupRecords = tally.Empty() ? nullptr : &tally;
    request.parallelWorkers = database.parallelWorkers.value_or(kDefaultParallelWorkers);
    if (job.clientLibrary) request.libraryName = *job.clientLibrary;
    request.stop = &stop;
    if (database.silenceLimit) request.silenceLimitSeconds = *database.silenceLimit;
    if (database.lineByLine) request.outputReading = TOutputReading::LineByLine;
    // The read callback holds a reference to this reader, so it is declared out here to outlive
    // the ProveBackup call.
    std::optional<LocalBackupReader> reader;
    if (database.keptHere) {
        reader.emplace(result.target, &stop);
        request.localBackup = [&reader](char* buffer, std::size_t size) {
            return reader->Read(buffer, size);
        };
        request.localBackupName = result.target;
    } else {
        request.backupFileText = result.target;
    }
    if (database.metadataOnly)
        log.AddLine(
            "Vendrill: the backup holds the metadata only, so the test restore proves the "
            "metadata only");
    try {
        const TBackupProofSummary summary = ProveBackup(request, log);
        result.proof = ProofResult::Passed;
        // Counts taken from the backup's own lines are kept, and the restore fills in only those
        // still empty. For metadata only, the records stay empty.
        if (!result.tables) result.tables = static_cast<std::int64_t>(summary.tables.size());
        if (!result.records && !summary.metadataOnly) result.records = summary.records;
    } catch (const EBackupProofFailed& e) {
        // The status is not touched here: RunDatabase turns this Failed into ProofFailed.
        result.proof = ProofResult::Failed;
        result.error = e.Message();
    }
}

void CheckDatabaseProof(const DatabaseJob& database) {
    TBackupProofRequest request;
    request.databaseLocation = database.location;
    request.scratchFolder = database.verifyInto;
    request.userName = database.user;
    if (database.keptHere)
        request.localBackup = [](char*, std::size_t) { return std::size_t{0}; };
    else
        request.backupFileText = database.nameTemplate;
    CheckProofInput(request);
}

}  // namespace vendrill::jobs
