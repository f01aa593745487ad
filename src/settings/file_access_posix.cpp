/*
 * Reads a regular file within a size limit and replaces one through a temporary file. Reading
 * checks the path, opens it and then checks the open descriptor, so that a swap in between is
 * noticed. Replacing writes and flushes a file in the same folder, looks at what stands at the
 * destination and renames. Both report failure by their return value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "settings/file_access.h"

namespace vendrill {
namespace {

// Owns one descriptor and closes it on each way out of ReadRegularFile. A negative value means
// that open failed, and nothing is closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// write may take part of the bytes: of 10 offered, 4 taken leave 6 for the next round. An
// interrupted call is repeated, and empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing already written.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Nothing, or a regular file, stands at this place.
bool MayBeReplaced(const std::filesystem::path& file) {
    struct stat info {};
    // lstat looks at a link itself, so a link is refused. An error other than a missing file is a
    // refusal too, not an empty place.
    if (::lstat(file.c_str(), &info) == 0) return S_ISREG(info.st_mode);
    return errno == ENOENT;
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

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    std::string name = file.filename().string();
    name.insert(0, 1, '.');
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Checked just before the rename, which would otherwise replace a link as readily as a file.
    ok = ok && MayBeReplaced(file) && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace vendrill
