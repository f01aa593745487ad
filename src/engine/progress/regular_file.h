#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vendrill {

// The whole of a regular file of at most maxSize bytes, as the settings
// reader reads its file. Nothing when the file (or what a link at its place
// points to) is missing, is anything but a regular file, is larger, or
// cannot be read; a FIFO or a device is not opened at all, since opening one
// can wait for a writer or have effects of its own.
std::optional<std::string> ReadRegularFileUpTo(const std::filesystem::path& file,
                                               std::uintmax_t maxSize);

}  // namespace vendrill
