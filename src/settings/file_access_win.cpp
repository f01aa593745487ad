/*
 * Reads a whole regular file into memory on Windows: its kind and size are tested by path before
 * it is opened, and the size once more on the bytes read.
 */
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "settings/file_access.h"

namespace vendrill {
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uintmax_t maxSize, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    if (size > maxSize) {
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file may have grown since its size was taken, so the limit is applied again.
    if (tooLarge) *tooLarge = bytes.size() > maxSize;
    if (in.bad() || bytes.size() > maxSize) return std::nullopt;
    return bytes;
}

}  // namespace vendrill
