/*
 * Writes a backup to a local file, a device or standard output, and reads one back. For a regular
 * file the writer fills a temporary file, and Commit flushes, syncs where the platform code does
 * so, closes and renames it. An empty temporary_ means there is nothing to rename or remove, and a
 * null file_ that nothing is open. The name is also given to NamePartialFile for as long as the
 * temporary file exists, so each path that ends it must withdraw the name too.
 */
#include "local_backup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "errors/exceptions.h"
#include "run_signals.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vendrill::cli {
namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Creates a new file next to `path` that no other run uses.
std::FILE* CreateTemporaryNextTo(const std::string& path, std::string& name) {
#ifdef _WIN32
    // The process number separates runs and the counter separates writers within one: process 4120
    // tries "a.fbk.partial-4120-0" first for "a.fbk".
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".partial-" + std::to_string(_getpid()) + "-" + std::to_string(counter++);
        if (std::filesystem::exists(name)) continue;
        return std::fopen(name.c_str(), "wb");
    }
    return nullptr;
#else
    name = path + ".partial-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    // The permissions a file the user creates gets, not mkstemp's owner-only ones.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. With mask 022 the file
    // gets 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // close and remove may change errno, and the caller reports the fdopen failure.
        const int error = errno;
        close(fd);
        std::remove(name.c_str());
        errno = error;
    }
    return file;
#endif
}

// A device or a pipe that exists under the name takes the bytes directly:
// there is nothing to rename onto it.
bool IsExistingSpecialFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

}  // namespace

LocalBackupWriter::LocalBackupWriter(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        toStandardOutput_ = true;
        file_ = stdout;
        return;
    }
    if (IsExistingSpecialFile(path_)) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) Fail(errno);
        return;
    }
#ifndef _WIN32
    // A signal that ends the program waits until the new file has its name
    // in the handler, which removes it.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
#endif
    file_ = CreateTemporaryNextTo(path_, temporary_);
    // Kept before the calls below can overwrite errno.
    const int error = errno;
    if (file_) NamePartialFile(temporary_);
#ifndef _WIN32
    sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
    if (!file_) {
        // No file of this writer exists under the name, so Discard must not remove one.
        temporary_.clear();
        Fail(error);
    }
}

// After a successful Commit to a regular file both members are already cleared, and this does
// nothing.
LocalBackupWriter::~LocalBackupWriter() {
    Discard();
}

void LocalBackupWriter::Discard() noexcept {
    if (toStandardOutput_) return;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        NamePartialFile({});
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

// Takes the error as a value because closing and removing in Discard may change errno.
void LocalBackupWriter::Fail(int error) {
    const std::string where = toStandardOutput_ ? "standard output" : path_;
    Discard();
    throw Exception("Cannot write the backup to " + where + ": " + Reason(error));
}

void LocalBackupWriter::Write(std::string_view bytes) {
    if (!file_) throw Exception("Cannot write the backup to " + path_ + ": the file is closed");
    // Cleared so that an older error is not reported; EIO stands in when the failure sets none.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        Fail(errno ? errno : EIO);
    written_ += bytes.size();
}

void LocalBackupWriter::Commit() {
    if (!file_) throw Exception("Cannot write the backup to " + path_ + ": the file is closed");
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno ? errno : EIO);
    if (toStandardOutput_) return;
#ifndef _WIN32
    // The bytes reach the disk before the rename, so the final name does not point to contents
    // that are still unwritten.
    if (!temporary_.empty() && fsync(fileno(file_)) != 0) Fail(errno);
#endif
    std::FILE* file = file_;
    // fclose ends the stream even when it fails, so file_ is cleared first to keep Discard from
    // closing it twice.
    file_ = nullptr;
    if (std::fclose(file) != 0) Fail(errno ? errno : EIO);
    if (temporary_.empty()) return;  // a device or a pipe
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) {
        NamePartialFile({});
        std::remove(temporary_.c_str());
        temporary_.clear();
        throw Exception("Cannot write the backup to " + path_ + ": " + error.message());
    }
    NamePartialFile({});
    temporary_.clear();
}

LocalBackupReader::LocalBackupReader(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        fromStandardInput_ = true;
        file_ = stdin;
        return;
    }
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) throw Exception("Cannot read the backup " + path_ + ": " + Reason(errno));
}

LocalBackupReader::~LocalBackupReader() {
    // Standard input belongs to the process and stays open.
    if (file_ && !fromStandardInput_) std::fclose(file_);
}

std::size_t LocalBackupReader::Read(char* buffer, std::size_t size) {
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file_);
    // A short read means the end or an error, and only ferror tells which.
    if (got < size && std::ferror(file_)) {
        const std::string where = fromStandardInput_ ? "standard input" : path_;
        throw Exception("Cannot read the backup " + where + ": " + Reason(errno ? errno : EIO));
    }
    return got;
}

void PrepareStandardStreamsForBackups() {
#ifdef _WIN32
    // Text mode would write each "\n" as "\r\n" and change the backup's bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace vendrill::cli
