/*
 * Reads a backup from a file or standard input and, when a checksum file lies beside it, holds
 * bytes back until their digest is known. The constructor sets hasher_ only when there is a digest
 * to compare, and that pointer then decides between plain and checked reading. Both ways, and
 * ReadToEnd, take their bytes from ReadFile, which returns 0 for the end of the file and for a
 * stop alike; stopped_ tells the two apart.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "checksum/sha256.h"
#include "errors/exceptions.h"
#include "local_backup/backup_digest.h"
#include "local_backup/backup_target.h"
#include "local_backup/digest_file.h"
#include "local_backup/local_backup_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace vendrill {

LocalBackupReader::LocalBackupReader(std::string path, const TRunStop* stop, TDigest digest)
    : path_(std::move(path)), stop_(stop) {
    if (path_ == "-") {
        fromStandardInput_ = true;
        // A backup is nothing a person types.
        if (local_backup::IsTerminal(stdin))
            throw Exception("Cannot read the backup standard input: it is a terminal");
        file_ = stdin;
        return;
    }
    // The destructor does not run for a constructor that throws, so the file is closed here first.
    // The error code comes in by value, so fclose cannot change it.
    auto fail = [this](int error) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        throw Exception("Cannot read the backup " + path_ + ": " + std::strerror(error));
    };
    file_ = local_backup::OpenForReading(path_);
    if (!file_) fail(errno);
#ifndef _WIN32
    // POSIX can open a folder for reading, and the error would then come only with the first read.
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR);
#endif
    if (digest == TDigest::Ignore) return;
    const auto sidecar = local_backup::SidecarOf(path_);
    if (!sidecar) return;
    try {
        const auto expected = local_backup::ReadExpectedDigest(*sidecar);
        if (!expected) return;
        expected_ = *expected;
        hasher_ = std::make_unique<TSha256>();
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
    digestFile_ = *sidecar;
}

LocalBackupReader::~LocalBackupReader() {
    if (file_ && !fromStandardInput_) std::fclose(file_);
}

std::size_t LocalBackupReader::Read(char* buffer, std::size_t size) {
    return hasher_ ? ReadChecked(buffer, size) : ReadFile(buffer, size);
}

std::size_t LocalBackupReader::ReadChecked(char* buffer, std::size_t size) {
    // A mismatch ends the input for good: the rest is never given.
    if (!mismatch_.empty()) {
        if (endShort_) return 0;
        throw Exception(mismatch_);
    }
    if (size == 0 || stopped_) return 0;
    // More than is given is read, so that at least one byte stays back until
    // the end of the file is seen.
    while (!ended_ && held_.size() - heldAt_ <= size) {
        if (heldAt_ > 0) {
            held_.erase(0, heldAt_);
            heldAt_ = 0;
        }
        const std::size_t before = held_.size();
        held_.resize(before + size);
        const std::size_t got = ReadFile(held_.data() + before, size);
        held_.resize(before + got);
        if (got == 0) {
            // A stop ends the input short: the server sees no whole file.
            if (stopped_) return 0;
            if (!EndMatches()) {
                if (endShort_) return 0;
                throw Exception(mismatch_);
            }
            break;
        }
        hasher_->Update(std::string_view(held_.data() + before, got));
    }
    const std::size_t available = held_.size() - heldAt_;
    // Before the end the loop leaves more than `size` bytes held, so keeping one back never
    // shortens a read. With size 4 and a file of 6 bytes, the first call reads 4, then 2, and
    // gives 4; the second moves the last 2 to the front, meets the end, compares the digest and
    // only then gives them.
    const std::size_t given = std::min(size, ended_ ? available : available - 1);
    std::memcpy(buffer, held_.data() + heldAt_, given);
    heldAt_ += given;
    return given;
}

bool LocalBackupReader::EndMatches() {
    ended_ = true;
    const std::string actual = hasher_->HexDigest();
    if (actual == expected_) return true;
    mismatch_ = "The backup " + path_ + " does not match its checksum file " + digestFile_ +
                " (SHA-256 " + actual + ", expected " + expected_ +
                "): it has changed since it was written";
    return false;
}

bool LocalBackupReader::ReadToEnd() {
    // Without a check ended_ stays false and nothing is read. With one, the hasher already has the
    // bytes given or held so far and goes on from there.
    if (!hasher_ || ended_) return ended_;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const std::size_t got = ReadFile(buffer.data(), buffer.size());
        if (got == 0) break;
        hasher_->Update(std::string_view(buffer.data(), got));
    }
    // After a stop only part of the file has been hashed, and comparing that would report a
    // mismatch the file may not have.
    if (stopped_) return false;
    EndMatches();
    return true;
}

std::size_t LocalBackupReader::ReadFile(char* buffer, std::size_t size) {
    std::size_t got = 0;
    const int error = local_backup::ReadSome(file_, buffer, size, stop_, got);
    if (error == ECANCELED) {
        stopped_ = true;
        return 0;
    }
    if (error) {
        const std::string where = fromStandardInput_ ? "standard input" : path_;
        throw Exception("Cannot read the backup " + where + ": " + std::strerror(error));
    }
    return got;
}

void PrepareStandardStreamsForBackups() {
#ifdef _WIN32
    // Text mode would turn a line feed into CR LF on output and take a Ctrl-Z byte on input for
    // the end.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace vendrill
