/*
 * Loads a small file whole on POSIX systems. The path is checked with stat, opened, then checked
 * again through the descriptor, so the bytes come from the same file that passed the first check.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/progress/regular_file.h"

namespace vendrill {

std::optional<std::string> ReadRegularFileUpTo(const std::filesystem::path& file,
                                               std::uintmax_t maxSize) {
    // Only what is a regular file now is opened, without waiting, and only
    // read if it still is the same one once open.
    struct stat before {};
    if (::stat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<std::uintmax_t>(before.st_size) > maxSize)
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the file's place since the stat.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
        opened.st_ino == before.st_ino) {
        bytes.emplace();
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // The file can grow after the stat, so the limit is checked before each append;
            // exactly maxSize bytes still pass.
            if (got < 0 || bytes->size() + static_cast<std::size_t>(got) > maxSize) {
                bytes.reset();
                break;
            }
            if (got == 0) break;
            bytes->append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace vendrill
