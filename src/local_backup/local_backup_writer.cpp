#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "errors/exceptions.h"
#include "local_backup/backup_target.h"
#include "local_backup/local_backup_file.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace vendrill {
namespace {

using local_backup::TargetKind;

// The temporary file of the backup being written, removed by the signal
// handler when the program is interrupted; the handler looks at the name only
// once it is whole.
char g_interruptedTemporary[4096];
volatile std::sig_atomic_t g_temporaryNamed = 0;

extern "C" void RemoveTemporaryAndStop(int signal) {
    if (g_temporaryNamed) {
#ifdef _WIN32
        std::remove(g_interruptedTemporary);
#else
        unlink(g_interruptedTemporary);
#endif
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void WatchInterrupts() {
    g_temporaryNamed = 0;
    std::signal(SIGINT, RemoveTemporaryAndStop);
    std::signal(SIGTERM, RemoveTemporaryAndStop);
}

void NameTemporary(const std::string& temporary) {
    if (temporary.size() >= sizeof g_interruptedTemporary) return;
    std::memcpy(g_interruptedTemporary, temporary.c_str(), temporary.size() + 1);
    g_temporaryNamed = 1;
}

void StopWatchingInterrupts() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_temporaryNamed = 0;
}

}  // namespace

LocalBackupWriter::LocalBackupWriter(std::string path, TInterruptCleanup cleanup)
    : path_(std::move(path)), destination_(path_), cleanup_(cleanup) {
    if (path_ == "-") {
        toStandardOutput_ = true;
        // A backup is no text for a person to read.
        if (local_backup::IsTerminal(stdout)) Refuse("it is a terminal");
        file_ = stdout;
        return;
    }
    const local_backup::Target target = local_backup::InspectTarget(path_);
    if (target.error) Fail(target.error);
    destination_ = target.destination;
    switch (target.kind) {
        case TargetKind::Folder:
            Fail(EISDIR);
        case TargetKind::Special:
            if (!target.trustedOwner) Refuse("the device or FIFO belongs to another user");
            file_ = local_backup::OpenSpecialFile(target);
            if (!file_) {
                if (errno == 0) Refuse("the file changed while it was opened");
                Fail(errno);
            }
            return;
        case TargetKind::Missing:
        case TargetKind::Regular:
            break;
    }
    const bool watch = cleanup_ == TInterruptCleanup::RemovePartialFile;
    if (watch) WatchInterrupts();
#ifndef _WIN32
    // An interrupt waits until the new file has its name in the handler.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    if (watch) sigprocmask(SIG_BLOCK, &interrupts, &before);
#endif
    file_ = local_backup::CreatePartialFile(target, temporary_);
    const int error = errno;
    if (file_ && watch) NameTemporary(temporary_);
#ifndef _WIN32
    if (watch) sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
    watchingInterrupts_ = watch;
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
        local_backup::RemoveFile(temporary_);
        temporary_.clear();
    }
    if (watchingInterrupts_) {
        StopWatchingInterrupts();
        watchingInterrupts_ = false;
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
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        Fail(errno ? errno : EIO);
    written_ += bytes.size();
}

void LocalBackupWriter::Commit() {
    if (!file_) Refuse("the file is closed");
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno ? errno : EIO);
    if (toStandardOutput_) return;
    if (!temporary_.empty() && !local_backup::SyncFile(file_)) Fail(errno);
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) Fail(errno ? errno : EIO);
    if (temporary_.empty()) return;  // a device or a FIFO
    std::error_code error;
    std::filesystem::rename(temporary_, destination_, error);
    if (error) Refuse(error.message());
    temporary_.clear();
    local_backup::SyncFolderOf(destination_);
    Discard();
}

}  // namespace vendrill
