#pragma once

#include <filesystem>
#include <string_view>

namespace vendrill {

// Replaces file with bytes so that a reader sees either the old file or the
// whole new one, even after a crash or on a full disk: writes a temporary
// file beside it, readable and writable by its owner only, flushes it to the
// disk and renames it over the file. Only a regular file or nothing stands
// to be replaced; anything else at that place (a link too) is a failure.
// False on any failure, which leaves the old file as it was and no
// temporary file behind.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes a rename that gave `file` its name durable by a sync of its folder
// (nothing on Windows, which has no such sync); a failure here loses nothing
// already written.
void SyncFolderOf(const std::filesystem::path& file);

}  // namespace vendrill
