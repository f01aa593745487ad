/*
 * Gives the local backup code its Windows file access. Names arrive as UTF-8 and are widened
 * before a file is opened or looked up; data moves through plain FILE streams, and raw handles
 * serve where a file has to be identified or its first bytes read. Stream writes and reads return
 * an errno value, while ReadStart returns an empty optional with the reason in errno. The check
 * that keeps a backup off a database combines InspectTarget, IdentityOf, ReadStart and
 * ThisMachineNames.
 */
#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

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

std::FILE* OpenSpecialFile(const Target& target, const TRunStop*) {
    return OpenFile(target.destination, "wb");
}

std::FILE* OpenForReading(const std::string& name) {
    return OpenFile(name, "rb");
}

int WriteAll(std::FILE* file, std::string_view bytes, const TRunStop*) {
    // Cleared so that an older error is not reported for this write. A short count with errno
    // still 0 gives EIO, so a failure does not come back as 0.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return 0;
    return errno ? errno : EIO;
}

int ReadSome(std::FILE* file, char* buffer, std::size_t size, const TRunStop*, std::size_t& got) {
    errno = 0;
    got = std::fread(buffer, 1, size, file);
    // A short count alone is the end of the file, not an error: with 10 bytes left and size 64,
    // got is 10 and the result is 0.
    if (got < size && std::ferror(file)) return errno ? errno : EIO;
    return 0;
}

// The counter is shared by all threads, so each try in this process takes a new number: for
// D:\b.fbk in process 4120 the first name is D:\b.fbk.partial-4120-0. After 100 names that exist
// already, the result is null with EEXIST.
std::FILE* CreatePartialFile(const Target& target, std::string& name, const std::string&) {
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

// _commit works on the descriptor, so bytes still in the stream's own buffer must have been
// flushed with fflush before this call.
bool SyncFile(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void RemoveFile(const std::string& name) noexcept {
    std::error_code ignored;
    std::filesystem::remove(FilePath(name), ignored);
}

// Only the last part of the path counts, in UTF-16 units: 200 accented letters may take 400 bytes
// in UTF-8 but pass as 200.
bool NameFitsFolder(const std::string& path) {
    // NTFS and FAT take 255 UTF-16 units in one name.
    return FilePath(path).filename().wstring().size() <= 255;
}

namespace {

// Sets errno from the last Windows error, for the callers' messages.
void SetErrnoFromLastError() {
    // Has to run right after the failed call, before another Windows call replaces the last error.
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        default:
            errno = EIO;
    }
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: high 1
    // and low 2 give 4294967298.
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Reads from the start of a file; the handle stays open.
std::optional<std::string> ReadHandle(HANDLE handle, std::size_t size) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(handle, &length)) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    if (length.QuadPart == 0) return std::string();
    std::string bytes(size, '\0');
    // The zeroed offset makes the read begin at byte 0 wherever the handle's own position stands.
    // An 8-byte file read with size 20 comes back as 8 bytes after the resize.
    OVERLAPPED start{};
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data(), static_cast<DWORD>(size), &got, &start) &&
        GetLastError() != ERROR_HANDLE_EOF) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& name) {
    // No access asked for: a file the server holds open is looked at all the same.
    const HANDLE handle = CreateFileW(FilePath(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> IdentityOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // Pipes and consoles get no identity. The handle belongs to the stream, so it is not closed
    // here.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    return IdentityOfHandle(handle);
}

std::optional<std::string> ReadStart(const std::string& name, std::size_t size) {
    std::error_code error;
    const auto status = std::filesystem::status(FilePath(name), error);
    if (error) {
        errno = error.value() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return std::nullopt;
    }
    // Empty bytes, not an error: they are too short for a database header, so a device is not
    // taken for a database.
    if (!std::filesystem::is_regular_file(status)) return std::string();
    const HANDLE handle = CreateFileW(FilePath(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    auto bytes = ReadHandle(handle, size);
    CloseHandle(handle);
    return bytes;
}

std::optional<std::string> ReadStart(std::FILE* stream, std::size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return std::string();
    // The stream may be open for writing only: the file is opened anew.
    const HANDLE reading = ReOpenFile(handle, GENERIC_READ, kShareAll, 0);
    if (reading == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    auto bytes = ReadHandle(reading, size);
    CloseHandle(reading);
    return bytes;
}

std::vector<std::string> ThisMachineNames() {
    std::vector<std::string> names;
    for (const COMPUTER_NAME_FORMAT format :
         {ComputerNameDnsHostname, ComputerNameDnsFullyQualified, ComputerNameNetBIOS}) {
        wchar_t name[256] = {};
        DWORD length = static_cast<DWORD>(std::size(name));
        // On success length no longer counts the closing null. The NetBIOS form holds at most 15
        // characters, so backup-server-west may also appear as BACKUP-SERVER-W.
        if (GetComputerNameExW(format, name, &length) && length > 0)
            names.push_back(WideToUtf8(std::wstring_view(name, length)));
    }
    return names;
}

}  // namespace vendrill::local_backup
