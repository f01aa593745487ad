#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/run_stop.h"

// The platform's side of the local backup file: what stands at a name, and
// how the partial file is made, synced and put in place.
namespace vendrill::local_backup {

enum class TargetKind { Missing, Regular, Folder, Special };

struct Target {
    // The file the bytes are for: the name given, or where its links lead.
    std::string destination;
    TargetKind kind = TargetKind::Missing;
    // A device or FIFO that belongs to the user running the program or to root.
    bool trustedOwner = false;
    int error = 0;  // why the name could not be looked at, else 0
};

// File names are the program's UTF-8 text; on Windows the narrow file calls
// would read them in the ANSI code page, so every name goes through these.
std::filesystem::path FilePath(const std::string& name);
std::FILE* OpenFile(const std::string& name, const char* mode);

Target InspectTarget(const std::string& path);

// Opens the device or FIFO for writing, a FIFO once it has a reader;
// nullptr with errno set on failure, with errno 0 when what was opened is no
// longer what was inspected, and with ECANCELED when the stop came first.
std::FILE* OpenSpecialFile(const Target& target, const TRunStop* stop);

// Opens a file for reading without waiting for a FIFO's writer: the wait is
// in ReadSome. nullptr with errno set on failure.
std::FILE* OpenForReading(const std::string& name);

// The calls below wait on a pipe, FIFO or device only until the stop comes
// (a stop of nullptr never comes), and then give ECANCELED.

// Writes all the bytes to a device, FIFO or pipe; 0 or the error.
int WriteAll(std::FILE* file, std::string_view bytes, const TRunStop* stop);
// Reads what there is, up to `size` bytes, into `buffer`; `got` is 0 at the
// end of the file. 0 or the error.
int ReadSome(std::FILE* file, char* buffer, std::size_t size, const TRunStop* stop,
             std::size_t& got);

// Creates a new file next to the destination that no other run uses, with
// the owner, group and mode of the file it is to replace, or of `rightsOf`
// when that is given; nullptr with errno set on failure.
std::FILE* CreatePartialFile(const Target& target, std::string& name,
                             const std::string& rightsOf = {});

// Puts the file's bytes on the disk; false with errno set on failure.
bool SyncFile(std::FILE* file);

bool IsTerminal(std::FILE* stream);

// Which file a name leads to once its links are followed: the device and
// inode, on Windows the volume's serial number and the file ID.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& name);
std::optional<FileIdentity> IdentityOf(std::FILE* stream);

// Up to `size` bytes from the start of a regular file or a block device.
// Empty for an empty file and for every other kind (a FIFO, a terminal),
// which is not opened; nullopt with errno set when it cannot be read.
std::optional<std::string> ReadStart(const std::string& name, std::size_t size);
// The same for the file a stream writes to (standard output sent to a file).
std::optional<std::string> ReadStart(std::FILE* stream, std::size_t size);

// The names this machine goes by: its host name, on Windows its computer
// names as well.
std::vector<std::string> ThisMachineNames();

void RemoveFile(const std::string& name) noexcept;

// Whether the last part of `path` is short enough for one folder entry.
bool NameFitsFolder(const std::string& path);

}  // namespace vendrill::local_backup
