#pragma once

#include <filesystem>
#include <string_view>

namespace vendrill {

// Replaces file with bytes so that a reader sees either the old file or the
// whole new one, even after a crash or on a full disk: writes a temporary
// file beside it, readable and writable by its owner only, flushes it to the
// disk and renames it over the file. False on any failure, which leaves the
// old file as it was and no temporary file behind.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vendrill
