/*
 * Writes and reads the checksum file that stands beside a local backup, and checks a backup
 * against it. For a check, SidecarOf finds the name, ReadExpectedDigest takes the digest from the
 * file, and the backup is then hashed in one pass and compared. For writing, WritePartialSidecar
 * leaves a synced file under a partial name and returns that name; moving it to its final place is
 * left to the caller.
 */
#include "local_backup/backup_digest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "checksum/sha256.h"
#include "errors/exceptions.h"
#include "local_backup/backup_target.h"
#include "local_backup/digest_file.h"
#include "local_backup/local_backup_file.h"

namespace vendrill::local_backup {
namespace {

constexpr std::size_t kDigestDigits = 64;
// A checksum file of one backup is one short line; a long one is no such file.
constexpr std::size_t kMaxSidecarSize = 64 * 1024;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Digests are compared as plain strings, so uppercase digits from another tool must be lowered
// first.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct TClosing {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHolder = std::unique_ptr<std::FILE, TClosing>;

}  // namespace

std::string DigestLine(const std::string& hexDigest, const std::string& fileName) {
    std::string name;
    bool escaped = false;
    for (char c : fileName) {
        switch (c) {
            case '\\':
                name += "\\\\";
                escaped = true;
                break;
            case '\n':
                name += "\\n";
                escaped = true;
                break;
            case '\r':
                name += "\\r";
                escaped = true;
                break;
            default:
                name.push_back(c);
        }
    }
    return (escaped ? "\\" : "") + hexDigest + "  " + name + "\n";
}

// Takes one line with either kind of line ending; a further line break means more than one entry
// and is refused. The file name in the line is not compared with the backup's, so a renamed pair
// still checks.
std::optional<std::string> DigestOfLine(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.find('\n') != std::string_view::npos) return std::nullopt;
    if (text.starts_with('\\')) text.remove_prefix(1);
    // The digest, then a blank and a blank (text) or a star (binary), then
    // the name.
    if (text.size() < kDigestDigits + 3) return std::nullopt;
    // The size test above asks for 67 characters: 64 digits, two separators and at least one of
    // the name. That keeps the indexing below in range.
    std::string digest;
    for (char c : text.substr(0, kDigestDigits)) {
        if (!IsHexDigit(c)) return std::nullopt;
        digest.push_back(Lower(c));
    }
    if (text[kDigestDigits] != ' ' ||
        (text[kDigestDigits + 1] != ' ' && text[kDigestDigits + 1] != '*'))
        return std::nullopt;
    return digest;
}

// Works on the name the links lead to, so a link to /b/real.bak looks for /b/real.bak.sha256. Only
// a regular file has a sidecar.
std::optional<std::string> SidecarOf(const std::string& path) {
    if (path == "-") return std::nullopt;
    const Target target = InspectTarget(path);
    if (target.error || target.kind != TargetKind::Regular) return std::nullopt;
    // A name too long for the folder has no checksum file beside it.
    const std::string sidecar = DigestFileName(target.destination);
    if (!NameFitsFolder(sidecar)) return std::nullopt;
    return sidecar;
}

// Gives nothing only when the file does not exist; any other trouble raises, so that a damaged
// checksum file is not mistaken for a missing one.
std::optional<std::string> ReadExpectedDigest(const std::string& sidecar) {
    const auto fail = [&sidecar](int error) {
        throw Exception("Cannot read the checksum file " + sidecar + ": " + std::strerror(error));
    };
    errno = 0;
    const TFileHolder file(OpenForReading(sidecar));
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno ? errno : EIO);
    }
    // Tested before the first read: ReadSome gets no stop here and would wait on a FIFO without
    // end.
    const auto kind = std::filesystem::status(FilePath(sidecar));
    if (!std::filesystem::is_regular_file(kind))
        fail(std::filesystem::is_directory(kind) ? EISDIR : EINVAL);
    // One byte more than the limit, so that a file of exactly 65536 bytes can be told from a
    // longer one.
    std::string text(kMaxSidecarSize + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        std::size_t got = 0;
        if (const int error =
                ReadSome(file.get(), text.data() + size, text.size() - size, nullptr, got))
            fail(error);
        if (got == 0) break;
        size += got;
    }
    text.resize(size);
    const auto digest = size > kMaxSidecarSize ? std::nullopt : DigestOfLine(text);
    if (!digest)
        throw Exception("The checksum file " + sidecar +
                        " is not one line of a SHA-256 and a file name, as sha256sum writes it");
    return digest;
}

std::string WritePartialSidecar(const std::string& destination, const std::string& hexDigest,
                                const std::string& rightsOf) {
    Target sidecar;
    sidecar.destination = DigestFileName(destination);
    // As Missing, the target lends no rights of its own: they come from `rightsOf`, not from an
    // older checksum file at that name.
    sidecar.kind = TargetKind::Missing;
    std::string name;
    std::FILE* file = CreatePartialFile(sidecar, name, rightsOf);
    if (!file) throw Exception(std::strerror(errno));
    const std::string line = DigestLine(hexDigest, FilePath(destination).filename().string());
    errno = 0;
    // The order matters: fflush hands the stream's bytes to the system, and only then can SyncFile
    // put them on the disk.
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                   std::fflush(file) == 0 && SyncFile(file);
    // Kept before fclose and RemoveFile can change errno. A failing fclose counts only when all
    // went well before it, so the first error is the one told.
    int error = errno ? errno : EIO;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno ? errno : EIO;
    }
    if (!written) {
        RemoveFile(name);
        throw Exception(std::strerror(error));
    }
    return name;
}

}  // namespace vendrill::local_backup

namespace vendrill {

std::string DigestFileName(const std::string& backupPath) {
    return backupPath + ".sha256";
}

TDigestCheck CheckLocalBackupDigest(const std::string& backupPath, const TRunStop* stop) {
    TDigestCheck check;
    // A malformed checksum file is told before the backup is read.
    std::optional<std::string> expected;
    if (const auto sidecar = local_backup::SidecarOf(backupPath)) {
        expected = local_backup::ReadExpectedDigest(*sidecar);
        if (expected) check.sidecarPath = *sidecar;
    }
    LocalBackupReader reader(backupPath, stop, LocalBackupReader::TDigest::Ignore);
    TSha256 hasher;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const std::size_t got = reader.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        hasher.Update(std::string_view(buffer.data(), got));
    }
    // Raised before the digest is taken, so the hash of a backup read only in part is never
    // reported as a mismatch.
    if (stop && stop->Requested()) throw ERunStopped("The check of the backup was stopped.");
    check.actual = hasher.HexDigest();
    // Without a sidecar the result stays NoSidecar, and the caller still gets the actual digest.
    if (expected) {
        check.expected = *expected;
        check.result = *expected == check.actual ? TDigestResult::Match : TDigestResult::Mismatch;
    }
    return check;
}

}  // namespace vendrill
