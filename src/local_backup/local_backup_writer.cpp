/*
 * Takes a backup from the checks of its target, through the writing, to its final name. Two fields
 * carry the state: file_ is null once the stream is closed, and temporary_ names the partial file
 * until its rename. Write feeds the stream and the hasher alike; Commit, called after the last
 * Write, flushes, takes the digest, closes the file and leaves the renames to PutInPlace. Refuse
 * and Fail clean up by those two fields before they throw.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "checksum/sha256.h"
#include "engine/service/run_stop.h"
#include "errors/exceptions.h"
#include "local_backup/backup_digest.h"
#include "local_backup/backup_target.h"
#include "local_backup/database_guard.h"
#include "local_backup/digest_file.h"
#include "local_backup/local_backup_file.h"
#include "platform/atomic_file.h"

#ifndef _WIN32
#include <signal.h>

#include "platform/signal_sets.h"
#endif

namespace vendrill {
namespace {

using local_backup::TargetKind;

// Whether the SHA-256 is taken: always, but in a build for the benchmarks,
// which may be told to leave it out to measure what it costs.
bool TakesDigest() {
#ifdef VENDRILL_BENCH_SWITCHES
    // Only the first character counts. With no hasher, digest_ stays empty and no checksum file is
    // written.
    const char* without = std::getenv("VENDRILL_BENCH_NO_DIGEST");
    return !(without && *without == '1');
#else
    return true;
#endif
}

// What keeps the checksum file of a backup at `destination` from being
// written; nothing when it can be (no file yet, a file, a link).
std::optional<std::string> SidecarRefusal(const std::string& destination) {
    const std::string sidecar = DigestFileName(destination);
    std::error_code error;
    // The link itself is looked at, not its target, because the rename later replaces the link. A
    // failed look is no refusal here; writing the checksum file then reports its own error.
    const auto status = std::filesystem::symlink_status(local_backup::FilePath(sidecar), error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
        std::filesystem::is_symlink(status))
        return std::nullopt;
    return "its checksum file " + sidecar + " is no regular file";
}

// Renames, with the reason of a failure.
std::optional<std::string> Rename(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(local_backup::FilePath(from), local_backup::FilePath(to), error);
    if (error) return error.message();
    return std::nullopt;
}

}  // namespace

LocalBackupWriter::LocalBackupWriter(std::string path, std::string databaseLocation,
                                     TPartialFileNotify notifyPartialFile, const TRunStop* stop)
    : path_(std::move(path)),
      databaseLocation_(std::move(databaseLocation)),
      destination_(path_),
      notifyPartialFile_(std::move(notifyPartialFile)),
      stop_(stop) {
    if (TakesDigest()) hasher_ = std::make_unique<TSha256>();
    if (path_ == "-") {
        toStandardOutput_ = true;
        // A backup is no text for a person to read.
        if (local_backup::IsTerminal(stdout)) Refuse("it is a terminal");
        if (const auto reason = local_backup::DatabaseTargetReason(path_, databaseLocation_))
            Refuse(*reason);
        file_ = stdout;
        waitsOnReader_ = true;
        return;
    }
    const local_backup::Target target = local_backup::InspectTarget(path_);
    if (target.error) Fail(target.error);
    if (const auto reason = local_backup::DatabaseTargetReason(path_, databaseLocation_))
        Refuse(*reason);
    destination_ = target.destination;
    switch (target.kind) {
        case TargetKind::Folder:
            Fail(EISDIR);
        case TargetKind::Special:
            if (!target.trustedOwner) Refuse("the device or FIFO belongs to another user");
            file_ = local_backup::OpenSpecialFile(target, stop_);
            if (!file_) {
                // OpenSpecialFile tells its failures apart by errno: ECANCELED for a stop, 0 for a
                // file that is no longer the one inspected, anything else for a system error.
                if (errno == ECANCELED) throw ERunStopped("The backup was stopped.");
                if (errno == 0) Refuse("the file changed while it was opened");
                Fail(errno);
            }
            waitsOnReader_ = true;
            return;
        case TargetKind::Missing:
        case TargetKind::Regular:
            break;
    }
    // Asked before the partial file is made and before any bytes arrive, so that a long backup
    // does not fail at its very end over this.
    if (const auto reason = SidecarRefusal(destination_)) Refuse(*reason);
    const bool notify = static_cast<bool>(notifyPartialFile_);
#ifndef _WIN32
    // A signal that ends the program waits until the new file is named.
    const sigset_t endings = EndingSignalSet();
    sigset_t before;
    // Without the block, a signal between making the file and telling its name would leave a file
    // the handler knows nothing of. With no one to tell, the mask is left alone.
    if (notify) pthread_sigmask(SIG_BLOCK, &endings, &before);
#endif
    file_ = local_backup::CreatePartialFile(target, temporary_);
    // Saved at once: the callback and the mask call below may change errno.
    const int error = errno;
    if (file_ && notify) notifyPartialFile_(temporary_);
#ifndef _WIN32
    if (notify) pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    if (!file_) {
        // Fail runs Discard, which removes whatever temporary_ names; no file was made here, so no
        // name may be left in it.
        temporary_.clear();
        Fail(error);
    }
}

LocalBackupWriter::~LocalBackupWriter() {
    Discard();
}

// May run twice, from Refuse and again from the destructor: both fields are emptied, so the second
// run does nothing. Standard output is not closed, as it belongs to the whole program. Being
// noexcept, it ends the program if the callback throws.
void LocalBackupWriter::Discard() noexcept {
    if (file_ && !toStandardOutput_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        if (notifyPartialFile_) notifyPartialFile_({});
        local_backup::RemoveFile(temporary_);
        temporary_.clear();
    }
}

void LocalBackupWriter::Fail(int error) {
    Refuse(std::strerror(error));
}

// Cleans up before it throws, which the constructor depends on, since no destructor runs for it. A
// Write or Commit after this finds file_ null and is refused.
void LocalBackupWriter::Refuse(const std::string& reason) {
    const std::string where = toStandardOutput_ ? "standard output" : path_;
    Discard();
    throw Exception("Cannot write the backup to " + where + ": " + reason);
}

void LocalBackupWriter::Write(std::string_view bytes) {
    if (!file_) Refuse("the file is closed");
    if (stopped_) return;
    if (waitsOnReader_) {
        const int error = local_backup::WriteAll(file_, bytes, stop_);
        if (error == ECANCELED) {
            stopped_ = true;
            return;
        }
        if (error) Fail(error);
    } else {
        // Cleared so that an older error is not given as the reason; a short write that sets no
        // errno is reported as EIO.
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            Fail(errno ? errno : EIO);
    }
    // Reached only when the bytes were taken in full, so the digest and the count cover the same
    // bytes.
    if (hasher_) hasher_->Update(bytes);
    written_ += bytes.size();
}

void LocalBackupWriter::Commit() {
    if (!file_) Refuse("the file is closed");
    if (stopped_) Refuse("the run was stopped");
    errno = 0;
    // Bytes still in the stream's buffer would be missed by the sync below, so the flush comes
    // first.
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno ? errno : EIO);
    if (hasher_) digest_ = hasher_->HexDigest();
    if (toStandardOutput_) return;
    if (!temporary_.empty() && !local_backup::SyncFile(file_)) Fail(errno);
    std::FILE* file = file_;
    // fclose gives up the stream even when it fails, so file_ is emptied beforehand; otherwise
    // Discard, called by Fail, would close it a second time.
    file_ = nullptr;
    if (std::fclose(file) != 0) Fail(errno ? errno : EIO);
    if (temporary_.empty()) return;  // a device or a FIFO
    // What stands at the name now, should a database have come there meanwhile.
    if (const auto reason = local_backup::DatabaseTargetReason(destination_, databaseLocation_))
        Refuse(*reason);
    PutInPlace();
}

// For a.bak the order is: write the new checksum file under a partial name, move the old
// a.bak.sha256 aside, rename the backup to a.bak, remove the old checksum file, name the new one.
// A crash in between can leave a backup without a checksum file, which a restore accepts, but not
// one beside the digest of other bytes.
void LocalBackupWriter::PutInPlace() {
#ifndef _WIN32
    // A signal that ends the program waits until both files have their names.
    const sigset_t endings = EndingSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &endings, &before);
    // Restores the mask on each way out, the throws included. By then the partial file has been
    // renamed or removed, so a waiting signal finds nothing half done.
    struct TUnblock {
        sigset_t mask;
        ~TUnblock() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } unblock{before};
#endif
    const std::string sidecar = DigestFileName(destination_);
    std::string partialSidecar;
    // A name that is too long does not stop the backup; the reason is kept for KeptLine.
    if (hasher_ && !local_backup::NameFitsFolder(sidecar))
        noDigestFile_ = "its name would be too long for the folder";
    else if (hasher_) {
        try {
            // The rights are copied from the partial backup, which stands in for the final file. A
            // failure here comes before any final name has changed.
            partialSidecar = local_backup::WritePartialSidecar(destination_, digest_, temporary_);
        } catch (const Exception& e) {
            Refuse("its checksum file " + sidecar + " cannot be written (" + e.Message() + ")");
        }
    }
    // An earlier checksum file steps aside while the backup takes its name,
    // and comes back should it not.
    std::string aside;
    std::error_code error;
    // This runs even when no new checksum file will be written, since the old digest would not fit
    // the new bytes.
    if (std::filesystem::exists(
            std::filesystem::symlink_status(local_backup::FilePath(sidecar), error))) {
        local_backup::Target besideSidecar;
        besideSidecar.destination = sidecar;
        // The empty file only reserves an unused name; the rename below replaces it. If that
        // rename fails, the name still holds the empty file, so removing it loses nothing.
        std::FILE* placeholder = local_backup::CreatePartialFile(besideSidecar, aside);
        std::optional<std::string> failure;
        if (!placeholder)
            failure = std::strerror(errno);
        else
            std::fclose(placeholder);
        if (!failure) failure = Rename(sidecar, aside);
        if (failure) {
            if (placeholder) local_backup::RemoveFile(aside);
            if (!partialSidecar.empty()) local_backup::RemoveFile(partialSidecar);
            Refuse("its earlier checksum file " + sidecar + " cannot be replaced (" + *failure +
                   ")");
        }
    }
    if (const auto failure = Rename(temporary_, destination_)) {
        // Should even that fail, the earlier one stays under the name aside.
        if (!aside.empty()) Rename(aside, sidecar);
        if (!partialSidecar.empty()) local_backup::RemoveFile(partialSidecar);
        Refuse(*failure);
    }
    // The temporary name is gone, so the handler and Discard must both forget it; the finished
    // backup is no longer theirs to remove.
    if (notifyPartialFile_) notifyPartialFile_({});
    temporary_.clear();
    if (!aside.empty()) local_backup::RemoveFile(aside);
    std::optional<std::string> sidecarFailure;
    if (!partialSidecar.empty()) {
        sidecarFailure = Rename(partialSidecar, sidecar);
        if (sidecarFailure)
            local_backup::RemoveFile(partialSidecar);
        else
            digestFile_ = sidecar;
    }
    // One sync serves both renames, as the checksum file is in the same folder.
    SyncFolderOf(local_backup::FilePath(destination_));
    // Not raised through Refuse, because the backup is complete and stays; only its checksum file
    // is missing.
    if (sidecarFailure)
        throw Exception("The backup is in " + destination_ + ", but its checksum file " + sidecar +
                        " could not be given its name: " + *sidecarFailure);
}

// digest_ is empty before Commit or without a hasher, and the line then ends after the size.
// Otherwise it goes on with the digest and either the checksum file or the reason there is none.
std::string LocalBackupWriter::KeptLine() const {
    const std::string where = toStandardOutput_ ? std::string("standard output") : destination_;
    std::string line =
        "The backup is on this computer: " + where + " (" + std::to_string(written_) + " bytes)";
    if (digest_.empty()) return line;
    line += ", SHA-256 " + digest_;
    if (!digestFile_.empty()) return line + " in " + digestFile_;
    if (!noDigestFile_.empty()) return line + " (no checksum file: " + noDigestFile_ + ")";
    return line + " (no checksum file beside " +
           std::string(toStandardOutput_ ? "standard output" : "a FIFO or a device") + ")";
}

}  // namespace vendrill
