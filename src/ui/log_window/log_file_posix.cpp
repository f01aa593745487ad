/*
 * Writes a log to disk on POSIX systems in a fixed order: open, lock, empty, write, close.
 * Emptying waits for the lock, and failures before the first write raise EFCreateError, later ones
 * EWriteError.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_descriptor.h"
#include "ui/log_window/log_file.h"

namespace vendrill {
namespace {

std::string SystemText(int error) {
    return std::system_category().message(error);
}

}  // namespace

std::string SavedLogBytes(std::string_view programText) {
    return std::string(programText);
}

void WriteFileExclusive(const std::filesystem::path& path, const std::string& displayName,
                        std::string_view bytes) {
    // Not O_TRUNC: a file that another writer holds must keep its contents.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (file.get() < 0)
        throw EFCreateError(CannotCreateFileMessage(displayName, SystemText(errno)));
    // The lock is advisory and does not wait. Only a lock held elsewhere stops the write; other
    // flock errors let it go on.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw EFCreateError(CannotCreateFileMessage(displayName, SystemText(EWOULDBLOCK)));
    struct stat info {};
    // Only regular files are emptied, since ftruncate can fail on a device or pipe.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(file.get(), 0) != 0)
        throw EFCreateError(CannotCreateFileMessage(displayName, SystemText(errno)));

    // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw EWriteError("Stream write error");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // A late failure (a full disk on a network share, say) shows up here.
    if (!file.Close()) throw EWriteError("Stream write error");
}

}  // namespace vendrill
