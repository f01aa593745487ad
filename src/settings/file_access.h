#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace vendrill {

// The whole of a regular file of at most maxSize bytes. Nothing when the
// file (or what the link at its place points to) is missing, is anything
// but a regular file, is larger, or cannot be read; anything else, a FIFO
// or a device, is not opened at all. tooLarge, when given, tells whether
// the file was left unread for its size.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uintmax_t maxSize, bool* tooLarge = nullptr);

}  // namespace vendrill
