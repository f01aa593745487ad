/*
 * Loads a small file whole through the standard library, checking the size before the read and
 * again on the bytes that arrived, as the file can grow in between.
 */
#include <fstream>
#include <iterator>

#include "engine/progress/regular_file.h"

namespace vendrill {

std::optional<std::string> ReadRegularFileUpTo(const std::filesystem::path& file,
                                               std::uintmax_t maxSize) {
    std::error_code error;
    // With an error_code, a missing path gives false, not an exception.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > maxSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || bytes.size() > maxSize) return std::nullopt;
    return bytes;
}

}  // namespace vendrill
