#pragma once

#include <cstdio>
#include <string>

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

Target InspectTarget(const std::string& path);

// Opens the device or FIFO for writing; nullptr with errno set on failure,
// and with errno 0 when what was opened is no longer what was inspected.
std::FILE* OpenSpecialFile(const Target& target);

// Creates a new file next to the destination that no other run uses, with
// the owner, group and mode of the file it is to replace; nullptr with errno
// set on failure.
std::FILE* CreatePartialFile(const Target& target, std::string& name);

// Puts the file's bytes on the disk; false with errno set on failure.
bool SyncFile(std::FILE* file);

// Makes a rename into the destination's folder durable.
void SyncFolderOf(const std::string& destination);

bool IsTerminal(std::FILE* stream);

void RemoveFile(const std::string& name) noexcept;

}  // namespace vendrill::local_backup
