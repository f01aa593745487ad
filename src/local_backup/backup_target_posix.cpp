/*
 * Finds out where a backup's bytes should go and opens a stream for them. InspectTarget follows
 * links and classifies the name; its result then serves OpenSpecialFile for a device or FIFO, or
 * CreatePartialFile, whose file lies in the destination's folder so that a rename can put it in
 * place. SyncFile belongs before that rename, SyncFolderOf after it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "local_backup/backup_target.h"

namespace vendrill::local_backup {
namespace {

// The limit of links followed, as the kernel's own for one path.
constexpr int kMaxLinks = 40;

// Takes over fd: the stream owns it on success, and it is closed here on failure, with errno kept
// from being changed by close.
std::FILE* OpenStream(int fd) {
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

}  // namespace

Target InspectTarget(const std::string& path) {
    Target target;
    target.destination = path;
    struct stat info {};
    // Forty links are followed; a forty-first gives ELOOP, which also ends a circle of links.
    for (int links = 0;; ++links) {
        if (lstat(target.destination.c_str(), &info) != 0) {
            // A missing name is no error: kind stays Missing, and destination may be where a
            // dangling link points.
            if (errno != ENOENT) target.error = errno;
            return target;
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (links == kMaxLinks) {
            target.error = ELOOP;
            return target;
        }
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(target.destination, error);
        if (error) {
            target.error = error.value();
            return target;
        }
        // A relative link counts from its own folder, so /a/b leading to ../c gives /a/../c; an
        // absolute link replaces the whole path.
        target.destination =
            (std::filesystem::path(target.destination).parent_path() / link).string();
    }
    if (S_ISREG(info.st_mode)) {
        target.kind = TargetKind::Regular;
    } else if (S_ISDIR(info.st_mode)) {
        target.kind = TargetKind::Folder;
    } else {
        target.kind = TargetKind::Special;
        target.trustedOwner = info.st_uid == geteuid() || info.st_uid == 0;
    }
    return target;
}

std::FILE* OpenSpecialFile(const Target& target) {
    struct stat before {};
    if (stat(target.destination.c_str(), &before) != 0) return nullptr;
    // Opening a FIFO waits here until it has a reader; O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd = open(target.destination.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    // The name can change hands between stat and open, so the checks look at the open descriptor
    // itself.
    if (fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode) ||
        (opened.st_uid != geteuid() && opened.st_uid != 0)) {
        close(fd);
        errno = 0;
        return nullptr;
    }
    return OpenStream(fd);
}

std::FILE* CreatePartialFile(const Target& target, std::string& name) {
    name = target.destination + ".partial-XXXXXX";
    // mkstemp's file is readable by its owner only: right for a new backup.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat replaced {};
    if (target.kind == TargetKind::Regular && stat(target.destination.c_str(), &replaced) == 0) {
        // Changing the owner usually needs privileges, so the second try asks for the group alone;
        // -1 leaves the owner as it is.
        if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            // The group stays this user's: its rights are dropped below.
        }
        struct stat made {};
        mode_t mode = replaced.st_mode & 0777;
        // The group's rights are for the old file's group only.
        if (fstat(fd, &made) != 0 || made.st_gid != replaced.st_gid) mode &= ~S_IRWXG;
        // Comes after the group is settled: an old mode of 0664 stays 0664, or becomes 0604 if the
        // group differs.
        fchmod(fd, mode);
    }
    std::FILE* file = OpenStream(fd);
    if (!file) {
        const int error = errno;
        unlink(name.c_str());
        errno = error;
    }
    return file;
}

bool SyncFile(std::FILE* file) {
    // Covers only what the kernel has received, so the stream must be flushed first.
    return fsync(fileno(file)) == 0;
}

void SyncFolderOf(const std::string& destination) {
    const std::filesystem::path folder = std::filesystem::path(destination).parent_path();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

void RemoveFile(const std::string& name) noexcept {
    unlink(name.c_str());
}

}  // namespace vendrill::local_backup
