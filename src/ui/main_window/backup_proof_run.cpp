/*
 * Ties a finished backup to the test restore that proves it. BackupStarting has to come before the
 * backup runs, since the tally it hooks to the service's output is what the proof of a server
 * backup is later given. The two Prove methods then start from the same Request and hand it to
 * ProveBackup on the calling thread. The local one streams the file from this computer instead of
 * naming a file on the server.
 */
#include "ui/main_window/backup_proof_run.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "errors/exceptions.h"
#include "local_backup/local_backup_file.h"

namespace vendrill {

std::string StageCaption(TProofStage stage) {
    std::string name = ProofStageName(stage);
    // An empty name has no first character to raise. The cast to unsigned char keeps toupper
    // defined for bytes above 127.
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

TProvedBackup::TProvedBackup(TpFIBBackupService& service, TDesktopProof proof)
    : service_(service), proof_(std::move(proof)) {}

void TProvedBackup::BackupStarting() {
    if (proof_.showStage) proof_.showStage(StageCaption(TProofStage::Backup), std::nullopt);
    TallyOutputLines(service_, tally_);
}

TBackupProofRequest TProvedBackup::Request(TRunView& view) const {
    if (proof_.metadataOnly)
        view.AddLine(
            "Vendrill: the backup holds the metadata only, so the test restore proves the "
            "metadata only");
    TBackupProofRequest request;
    request.databaseLocation = proof_.location;
    request.userName = proof_.userName;
    request.password = proof_.password;
    request.metadataOnly = proof_.metadataOnly;
    request.parallelWorkers = service_.ParallelWorkers;
    request.libraryName = service_.LibraryName;
    request.stop = service_.StopRequest;
    request.silenceLimitSeconds = service_.SilenceLimitSeconds;
    request.outputReading = service_.OutputReading;
    // The callback holds its own copy of showStage, so it does not depend on this object.
    if (proof_.showStage)
        request.onStage = [show = proof_.showStage](TProofStage stage, std::optional<int> percent) {
            show(StageCaption(stage), percent);
        };
    return request;
}

TBackupProofSummary TProvedBackup::ProveServerBackup(TRunView& view,
                                                     const std::string& backupFileText) {
    TBackupProofRequest request = Request(view);
    request.backupFileText = backupFileText;
    // A pointer into this object, which therefore has to outlive the proof.
    request.backupRecords = &tally_;
    return ProveBackup(request, view);
}

TBackupProofSummary TProvedBackup::ProveLocalBackup(TRunView& view, const std::string& file) {
    TBackupProofRequest request = Request(view);
    // Checked against the checksum file the backup has just written.
    LocalBackupReader reader(file, service_.StopRequest);
    // The reader is held by reference: it lives on this frame, so the request must not be used
    // after the return.
    request.localBackup = [&reader](char* buffer, std::size_t size) {
        return reader.Read(buffer, size);
    };
    request.localBackupName = file;
    return ProveBackup(request, view);
}

void CheckLocalBackupCanBeProved(const std::string& file) {
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(file), error);
    // A file yet to be made passes, as does a path whose status cannot be read. Links are
    // followed, so a link to a regular file passes too.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
        return;
    throw Exception(
        "A backup that goes to a pipe or a device cannot be read back for a test restore: "
        "untick \"Verify by test restore\" or choose a file");
}

}  // namespace vendrill
