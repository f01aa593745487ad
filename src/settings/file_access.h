#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vendrill {

// The whole of a regular file of at most maxSize bytes. Nothing when the
// file (or what the link at its place points to) is missing, is anything
// but a regular file, is larger, or cannot be read; anything else, a FIFO
// or a device, is not opened at all. tooLarge, when given, tells whether
// the file was left unread for its size.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uintmax_t maxSize, bool* tooLarge = nullptr);

// Replaces file with bytes so that a reader sees either the old file or the
// whole new one, even after a crash or on a full disk: writes a temporary
// file beside it, readable and writable by its owner only, flushes it to the
// disk and renames it over the file. Only a regular file or nothing stands
// to be replaced; anything else at that place (a link too) is a failure.
// False on any failure, which leaves the old file as it was and no
// temporary file behind.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vendrill
