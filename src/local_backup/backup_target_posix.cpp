#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "local_backup/backup_target.h"

namespace vendrill::local_backup {
namespace {

// The limit of links followed, as the kernel's own for one path.
constexpr int kMaxLinks = 40;

// Takes over fd: the stream owns it on success, and it is closed here on failure, with errno kept
// from being changed by close.
std::FILE* OpenStream(int fd) {
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// A stream on the file just named `name`; the name goes when there is none.
std::FILE* OpenNamedStream(int fd, const std::string& name) {
    std::FILE* file = OpenStream(fd);
    if (!file) {
        const int error = errno;
        unlink(name.c_str());
        errno = error;
    }
    return file;
}

// The partial file's name: the destination's with a suffix, the
// destination's own part shortened where the whole would be too long for
// one name of the folder.
std::string PartialName(const std::string& destination, const std::string& random) {
    const std::filesystem::path path(destination);
    const std::string suffix = ".partial-" + random;
    std::string base = path.filename().string();
    if (base.size() + suffix.size() > NAME_MAX) base.resize(NAME_MAX - suffix.size());
    return (path.parent_path() / (base + suffix)).string();
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, ' ');
    for (char& letter : suffix) letter = kLetters[pick(generator)];
    return suffix;
}

// Gives the new file the owner, group and mode of the one it replaces.
void TakeRightsOf(const std::string& replacedName, int fd) {
    struct stat replaced {};
    if (stat(replacedName.c_str(), &replaced) != 0) return;
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // The group stays this user's: its rights are dropped below.
    }
    struct stat made {};
    mode_t mode = replaced.st_mode & 0777;
    // The group's rights are for the old file's group only.
    if (fstat(fd, &made) != 0 || made.st_gid != replaced.st_gid) mode &= ~S_IRWXG;
    fchmod(fd, mode);
}

// Where the folder's file system makes no unnamed files (vfat, some network
// file systems): the file is made under its partial name and given its rights
// before its first byte.
std::FILE* CreateNamedPartialFile(const Target& target, std::string& name,
                                  const std::string& rightsOf) {
    name = PartialName(target.destination, "XXXXXX");
    // mkstemp's file is readable by its owner only: right for a new backup.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!rightsOf.empty())
        TakeRightsOf(rightsOf, fd);
    else if (target.kind == TargetKind::Regular)
        TakeRightsOf(target.destination, fd);
    return OpenNamedStream(fd, name);
}

}  // namespace

std::filesystem::path FilePath(const std::string& name) {
    return std::filesystem::path(name);
}

std::FILE* OpenFile(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

Target InspectTarget(const std::string& path) {
    Target target;
    target.destination = path;
    struct stat info {};
    // Forty links are followed; a forty-first gives ELOOP, which also ends a circle of links.
    for (int links = 0;; ++links) {
        if (lstat(target.destination.c_str(), &info) != 0) {
            // A missing name is no error: kind stays Missing, and destination may be where a
            // dangling link points.
            if (errno != ENOENT) target.error = errno;
            return target;
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (links == kMaxLinks) {
            target.error = ELOOP;
            return target;
        }
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(target.destination, error);
        if (error) {
            target.error = error.value();
            return target;
        }
        // A relative link counts from its own folder, so /a/b leading to ../c gives /a/../c; an
        // absolute link replaces the whole path.
        target.destination =
            (std::filesystem::path(target.destination).parent_path() / link).string();
    }
    if (S_ISREG(info.st_mode)) {
        target.kind = TargetKind::Regular;
    } else if (S_ISDIR(info.st_mode)) {
        target.kind = TargetKind::Folder;
    } else {
        target.kind = TargetKind::Special;
        target.trustedOwner = info.st_uid == geteuid() || info.st_uid == 0;
    }
    return target;
}

namespace {

// Waits until `fd` is ready for `events` or the stop comes: 0, the error, or
// ECANCELED for the stop.
int WaitFor(int fd, short events, const TRunStop* stop) {
    const int wake = stop ? stop->WakeDescriptor() : -1;
    for (;;) {
        if (stop && stop->Requested()) return ECANCELED;
        pollfd ready[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        if (poll(ready, wake >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (wake >= 0 && ready[1].revents != 0) return ECANCELED;
        // An error or hang-up shows in the read or write that follows.
        if (ready[0].revents != 0) return 0;
    }
}

// Opens a FIFO for writing once it has a reader, as a blocking open does, in
// a thread of its own; when the stop comes first, this side opens the FIFO
// for reading a moment, which lets that open return. The FIFO is reached
// through `pathFd` (O_PATH), so the same one is opened however its name
// changes meanwhile.
int OpenFifoForWriting(int pathFd, const TRunStop* stop) {
    const std::string again = "/proc/self/fd/" + std::to_string(pathFd);
    if (!stop || stop->WakeDescriptor() < 0)
        return open(again.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct Opening {
        int done[2] = {-1, -1};
        int fd = -1;
        int error = 0;
        ~Opening() {
            for (int end : done)
                if (end >= 0) close(end);
        }
    };
    const auto opening = std::make_shared<Opening>();
    if (pipe2(opening->done, O_CLOEXEC) != 0) return -1;
    std::thread opener([opening, again] {
        opening->fd = open(again.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        opening->error = errno;
        if (write(opening->done[1], "", 1) < 0) {
        }
    });
    const int waited = WaitFor(opening->done[0], POLLIN, stop);
    if (waited != 0) {
        const int reader = open(again.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        opener.join();
        if (reader >= 0) close(reader);
        if (opening->fd >= 0) close(opening->fd);
        errno = waited;
        return -1;
    }
    opener.join();
    errno = opening->error;
    return opening->fd;
}

}  // namespace

std::FILE* OpenSpecialFile(const Target& target, const TRunStop* stop) {
    struct stat before {};
    if (stat(target.destination.c_str(), &before) != 0) return nullptr;
    int fd = -1;
    if (S_ISFIFO(before.st_mode)) {
        const int pathFd = open(target.destination.c_str(), O_PATH | O_CLOEXEC);
        if (pathFd < 0) return nullptr;
        struct stat found {};
        if (fstat(pathFd, &found) == 0 && S_ISFIFO(found.st_mode))
            fd = OpenFifoForWriting(pathFd, stop);
        else
            errno = 0;
        const int error = errno;
        close(pathFd);
        errno = error;
    } else {
        fd = open(target.destination.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode) ||
        (opened.st_uid != geteuid() && opened.st_uid != 0)) {
        close(fd);
        errno = 0;
        return nullptr;
    }
    return OpenStream(fd);
}

std::FILE* OpenForReading(const std::string& name) {
    // A FIFO's open returns at once; ReadSome waits for its writer.
    const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

int WriteAll(std::FILE* file, std::string_view bytes, const TRunStop* stop) {
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    const int fd = fileno(file);
    while (!bytes.empty()) {
        if (const int error = WaitFor(fd, POLLOUT, stop)) return error;
        // Once a pipe shows room, a write of PIPE_BUF bytes goes in whole
        // without blocking, also on a descriptor that blocks (standard output).
        const ssize_t wrote =
            write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (wrote < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
}

int ReadSome(std::FILE* file, char* buffer, std::size_t size, const TRunStop* stop,
             std::size_t& got) {
    got = 0;
    const int fd = fileno(file);
    for (;;) {
        if (const int error = WaitFor(fd, POLLIN, stop)) return error;
        const ssize_t read_ = read(fd, buffer, size);
        if (read_ < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        got = static_cast<std::size_t>(read_);
        return 0;
    }
}

std::FILE* CreatePartialFile(const Target& target, std::string& name, const std::string& rightsOf) {
    // The file is made unnamed, given its rights, and only then linked under
    // its partial name, so no one ever sees it with other rights.
    const std::filesystem::path destination(target.destination);
    const std::string folder =
        destination.parent_path().empty() ? "." : destination.parent_path().string();
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return CreateNamedPartialFile(target, name, rightsOf);
    if (!rightsOf.empty())
        TakeRightsOf(rightsOf, fd);
    else if (target.kind == TargetKind::Regular)
        TakeRightsOf(target.destination, fd);
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = PartialName(target.destination, RandomSuffix());
        if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return OpenNamedStream(fd, name);
        if (errno == EEXIST) continue;
        const int error = errno;
        close(fd);
        // Without /proc the file cannot be named this way.
        if (error == ENOENT || error == EPERM || error == EXDEV)
            return CreateNamedPartialFile(target, name, rightsOf);
        errno = error;
        return nullptr;
    }
    close(fd);
    errno = EEXIST;
    return nullptr;
}

bool SyncFile(std::FILE* file) {
    // Covers only what the kernel has received, so the stream must be flushed first.
    return fsync(fileno(file)) == 0;
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

void RemoveFile(const std::string& name) noexcept {
    unlink(name.c_str());
}

bool NameFitsFolder(const std::string& path) {
    return std::filesystem::path(path).filename().string().size() <= NAME_MAX;
}

namespace {

FileIdentity IdentityFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool HasContent(const struct stat& info) {
    return (S_ISREG(info.st_mode) && info.st_size > 0) || S_ISBLK(info.st_mode);
}

// Reads from an open descriptor of what `expected` describes; closes it.
std::optional<std::string> ReadFrom(int fd, const struct stat& expected, std::size_t size) {
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return std::nullopt;
    }
    if (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino) {
        close(fd);
        errno = EAGAIN;  // another file now stands at the name
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return std::nullopt;
    return IdentityFrom(info);
}

std::optional<FileIdentity> IdentityOf(std::FILE* stream) {
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0) return std::nullopt;
    return IdentityFrom(info);
}

std::optional<std::string> ReadStart(const std::string& name, std::size_t size) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return std::nullopt;
    if (!HasContent(info)) return std::string();
    // Not blocking should a FIFO have taken the name since.
    const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return ReadFrom(fd, info, size);
}

std::optional<std::string> ReadStart(std::FILE* stream, std::size_t size) {
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0) return std::nullopt;
    if (!HasContent(info)) return std::string();
    // The stream may be open for writing only: the file is opened anew.
    const std::string again = "/proc/self/fd/" + std::to_string(fileno(stream));
    int fd = open(again.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    return ReadFrom(fd, info, size);
}

std::vector<std::string> ThisMachineNames() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
    return {name};
}

}  // namespace vendrill::local_backup
