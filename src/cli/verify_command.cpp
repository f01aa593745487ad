/*
 * Proves a backup by a test restore, after comparing an earlier local one with its checksum file.
 * CheckProofInput tests the options without opening the backup. ProveBackupOfOptions does the
 * work: it builds the request with ProofRequest, runs CheckDigestOnly where that applies, opens
 * the local file and hands everything to ProveBackup. Lines for the user go to the view, progress
 * goes to the status line, and the stop object reaches both the reading and the proof.
 */
#include "verify_command.h"

#include <optional>

#include "local_backup/backup_digest.h"
#include "local_backup/local_backup_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vendrill::cli {
namespace {

// "test restore 45%", for the status line.
std::string StageText(TProofStage stage, std::optional<int> percent) {
    std::string text = ProofStageName(stage);
    // The percentage goes in front, so 45 gives "45%  " and then the stage's name; a cut to the
    // terminal's width takes the end of the name first.
    if (percent) text = std::to_string(*percent) + "%  " + text;
    return text;
}

// A backup kept here is read again from its file: standard output, a FIFO
// or a device cannot be.
void RequireReadableAgain(const std::string& path, bool standardInputAllowed) {
    if (path == "-") {
        // Only the verify command may read standard input, since there the backup comes from
        // outside. After a backup, "-" means the bytes went to standard output and are gone.
        if (standardInputAllowed) return;
        throw Exception("--verify reads the backup again: it cannot be on standard output.");
    }
#ifndef _WIN32
    struct stat status {};
    // A path that stat can't read passes here, so a missing file is not reported by this check.
    // Links are followed, so a link to a regular file is accepted.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw Exception("--verify reads the backup " + path +
                        " again, so it must be a regular file, not a FIFO or a device.");
#endif
}

}  // namespace

// The request keeps a pointer to around.stop, and its callback one to the status line, so both
// must outlive it. For a local backup only the name is set here; the caller adds the reader.
TBackupProofRequest ProofRequest(const CliOptions& options, ProofSurroundings& around,
                                 const std::string& password) {
    TBackupProofRequest request;
    request.databaseLocation = options.database;
    request.scratchFolder = options.verifyInto.value_or("");
    request.userName = around.user;
    request.password = password;
    if (!options.localBackup) request.backupFileText = options.backupFile;
    if (options.localBackup) request.localBackupName = *options.localBackup;
    // The option counts only for a backup made by this same command; for a verify the field stays
    // false.
    request.metadataOnly = options.command == CliOptions::Command::Backup && options.metadataOnly;
    request.parallelWorkers = options.parallelWorkers.value_or(kDefaultParallelWorkers);
    if (options.clientLibrary) request.libraryName = *options.clientLibrary;
    request.stop = &around.stop;
    if (options.silenceLimit) request.silenceLimitSeconds = *options.silenceLimit;
    if (options.lineByLine) request.outputReading = TOutputReading::LineByLine;
    // Copied into locals so that the callback holds its own values and no reference to `around`.
    StatusLine* status = around.status;
    std::function<void()> flush = around.flush;
    request.onStage = [status, flush](TProofStage stage, std::optional<int> percent) {
        // The stage's first line goes out as it starts, not with its output.
        if (flush && !percent) flush();
        if (status) status->ShowText(StageText(stage, percent));
    };
    return request;
}

// Builds a smaller request than ProofRequest, with just the fields set below, so it needs no
// password and no open file.
void CheckProofInput(const CliOptions& options, const std::string& user) {
    if (options.localBackup)
        RequireReadableAgain(*options.localBackup, options.command == CliOptions::Command::Verify);
    TBackupProofRequest request;
    request.databaseLocation = options.database;
    request.scratchFolder = options.verifyInto.value_or("");
    request.userName = user;
    request.backupFileText = options.localBackup ? "" : options.backupFile;
    // This reader yields no bytes; it is there so that the request counts as one with a local
    // backup. The real one is opened in ProveBackupOfOptions.
    if (options.localBackup) request.localBackup = [](char*, std::size_t) { return 0; };
    vendrill::CheckProofInput(request);
}

void ProveBackupOfOptions(const CliOptions& options, ProofSurroundings& around,
                          const std::string& password, const TBackupRecordTally* backupRecords) {
    TBackupProofRequest request = ProofRequest(options, around, password);
    request.backupRecords = backupRecords;
    if (request.metadataOnly)
        around.view.AddLine(
            "Vendrill: the backup holds the metadata only, so the test restore proves the "
            "metadata only");
    // A backup made earlier is checked against its checksum file first.
    if (options.command == CliOptions::Command::Verify && options.localBackup &&
        *options.localBackup != "-")
        CheckDigestOnly(options, around.view, around.stop);
    // Declared out here because the callback holds a reference to it: the reader has to live until
    // ProveBackup returns.
    std::optional<LocalBackupReader> reader;
    if (options.localBackup) {
        reader.emplace(*options.localBackup, &around.stop);
        request.localBackup = [&reader](char* buffer, std::size_t size) {
            return reader->Read(buffer, size);
        };
    }
    // Ends the status line on return and on an exception alike, so an error message does not land
    // behind leftover progress text.
    struct EndStatus {
        StatusLine* status;
        ~EndStatus() {
            if (status) status->EndProgress(true);
        }
    } endStatus{around.status};
    ProveBackup(request, around.view);
}

// Needs options.localBackup to be set, as it is dereferenced unchecked. A match or an absent
// checksum file returns normally after a line in the view; only a mismatch throws.
void CheckDigestOnly(const CliOptions& options, TRunView& view, TRunStop& stop) {
    const std::string& path = *options.localBackup;
    const TDigestCheck check = CheckLocalBackupDigest(path, &stop);
    switch (check.result) {
        case TDigestResult::Match:
            view.AddLine("The backup " + path + " matches its checksum file " + check.sidecarPath +
                         " (SHA-256 " + check.actual + ")");
            return;
        case TDigestResult::NoSidecar:
            view.AddLine("The backup " + path + " has no checksum file beside it (" +
                         DigestFileName(path) + "), so nothing can be compared; its SHA-256 is " +
                         check.actual);
            return;
        // Leaves the switch for the failure below, which any result not handled above would reach
        // too.
        case TDigestResult::Mismatch:
            break;
    }
    // The same finding goes out twice: as a line in the view, and inside the exception as a
    // summary with one problem for whoever catches it.
    TBackupProofSummary summary;
    summary.problems.push_back("the backup " + path + " does not match its checksum file " +
                               check.sidecarPath + ": SHA-256 " + check.actual + ", expected " +
                               check.expected);
    view.AddLine("Checksum FAILED: " + summary.problems.front());
    throw EBackupProofFailed("The backup " + path + " does not match its checksum file " +
                                 check.sidecarPath + "." + kLineBreak + "Its SHA-256 is " +
                                 check.actual + "; the checksum file expects " + check.expected +
                                 ".",
                             summary);
}

}  // namespace vendrill::cli
