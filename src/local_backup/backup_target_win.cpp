/*
 * Does the file system side of writing a backup on Windows. A path is first sorted by what stands
 * there; that decides between opening a device in place and making a new file beside the
 * destination, which is later flushed and then renamed or removed. A failed open comes back as a
 * null stream, with the reason in errno.
 */
#include <io.h>
#include <process.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "local_backup/backup_target.h"

namespace vendrill::local_backup {

Target InspectTarget(const std::string& path) {
    Target target;
    target.destination = path;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return target;
    if (std::filesystem::is_regular_file(status))
        target.kind = TargetKind::Regular;
    else if (std::filesystem::is_directory(status))
        target.kind = TargetKind::Folder;
    else {
        // A device name such as NUL: Windows keeps no owner for it.
        target.kind = TargetKind::Special;
        target.trustedOwner = true;
    }
    return target;
}

std::FILE* OpenSpecialFile(const Target& target) {
    return std::fopen(target.destination.c_str(), "wb");
}

std::FILE* CreatePartialFile(const Target& target, std::string& name) {
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates programs running at once and the counter separates calls within
        // this one, as in a.bak.partial-812-0; a name already taken uses up a number.
        name = target.destination + ".partial-" + std::to_string(_getpid()) + "-" +
               std::to_string(counter++);
        if (std::filesystem::exists(name)) continue;
        return std::fopen(name.c_str(), "wb");
    }
    errno = EEXIST;
    return nullptr;
}

bool SyncFile(std::FILE* file) {
    // _commit covers what the stream has already handed to the system, so the caller must fflush
    // first.
    return _commit(_fileno(file)) == 0;
}

void SyncFolderOf(const std::string&) {}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void RemoveFile(const std::string& name) noexcept {
    std::remove(name.c_str());
}

}  // namespace vendrill::local_backup
