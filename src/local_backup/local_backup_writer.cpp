#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/service/run_stop.h"
#include "errors/exceptions.h"
#include "local_backup/backup_target.h"
#include "local_backup/database_guard.h"
#include "local_backup/local_backup_file.h"
#include "platform/atomic_file.h"

#ifndef _WIN32
#include <signal.h>

#include "platform/signal_sets.h"
#endif

namespace vendrill {
namespace {

using local_backup::TargetKind;

}  // namespace

LocalBackupWriter::LocalBackupWriter(std::string path, std::string databaseLocation,
                                     TPartialFileNotify notifyPartialFile, const TRunStop* stop)
    : path_(std::move(path)),
      databaseLocation_(std::move(databaseLocation)),
      destination_(path_),
      notifyPartialFile_(std::move(notifyPartialFile)),
      stop_(stop) {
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
    const bool notify = static_cast<bool>(notifyPartialFile_);
#ifndef _WIN32
    // A signal that ends the program waits until the new file is named.
    const sigset_t endings = EndingSignalSet();
    sigset_t before;
    if (notify) pthread_sigmask(SIG_BLOCK, &endings, &before);
#endif
    file_ = local_backup::CreatePartialFile(target, temporary_);
    const int error = errno;
    if (file_ && notify) notifyPartialFile_(temporary_);
#ifndef _WIN32
    if (notify) pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    if (!file_) {
        temporary_.clear();
        Fail(error);
    }
}

LocalBackupWriter::~LocalBackupWriter() {
    Discard();
}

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
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            Fail(errno ? errno : EIO);
    }
    written_ += bytes.size();
}

void LocalBackupWriter::Commit() {
    if (!file_) Refuse("the file is closed");
    if (stopped_) Refuse("the run was stopped");
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno ? errno : EIO);
    if (toStandardOutput_) return;
    if (!temporary_.empty() && !local_backup::SyncFile(file_)) Fail(errno);
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) Fail(errno ? errno : EIO);
    if (temporary_.empty()) return;  // a device or a FIFO
    // What stands at the name now, should a database have come there meanwhile.
    if (const auto reason = local_backup::DatabaseTargetReason(destination_, databaseLocation_))
        Refuse(*reason);
    std::error_code error;
    std::filesystem::rename(local_backup::FilePath(temporary_),
                            local_backup::FilePath(destination_), error);
    if (error) Refuse(error.message());
    if (notifyPartialFile_) notifyPartialFile_({});
    temporary_.clear();
    SyncFolderOf(local_backup::FilePath(destination_));
}

}  // namespace vendrill
