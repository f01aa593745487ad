#include <io.h>
#include <process.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "local_backup/backup_target.h"
#include "text/wide_text_win.h"

namespace vendrill::local_backup {

std::filesystem::path FilePath(const std::string& name) {
    return std::filesystem::path(Utf8ToWide(name));
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return _wfopen(Utf8ToWide(name).c_str(), Utf8ToWide(mode).c_str());
}

Target InspectTarget(const std::string& path) {
    Target target;
    target.destination = path;
    std::error_code error;
    const auto status = std::filesystem::status(FilePath(path), error);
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
    return OpenFile(target.destination, "wb");
}

std::FILE* CreatePartialFile(const Target& target, std::string& name) {
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target.destination + ".partial-" + std::to_string(_getpid()) + "-" +
               std::to_string(counter++);
        if (std::filesystem::exists(FilePath(name))) continue;
        return OpenFile(name, "wb");
    }
    errno = EEXIST;
    return nullptr;
}

bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

void SyncFolderOf(const std::string&) {}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void RemoveFile(const std::string& name) noexcept {
    std::error_code ignored;
    std::filesystem::remove(FilePath(name), ignored);
}

}  // namespace vendrill::local_backup
