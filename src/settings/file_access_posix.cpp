#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_descriptor.h"
#include "settings/file_access.h"

namespace vendrill {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file,
                                           std::uintmax_t maxSize, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    // Opening a device can have effects of its own and opening a FIFO waits
    // for a writer: only what is a regular file now is opened, and only if it
    // still is the same one once open.
    struct stat before {};
    if (::stat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(before.st_size) > maxSize) {
        if (tooLarge) *tooLarge = true;
        return std::nullopt;
    }
    // O_NONBLOCK keeps open from waiting if a FIFO has taken the file's place since stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(before, opened))
        return std::nullopt;

    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // The file can grow after the size check, so the limit is applied to the bytes read too;
        // exactly maxSize bytes still pass.
        if (bytes.size() > maxSize) {
            if (tooLarge) *tooLarge = true;
            return std::nullopt;
        }
    }
}

}  // namespace vendrill
