#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/service/run_stop.h"

namespace vendrill {

class TSha256;

// Told the name of the partial file once it exists, and an empty name once
// it is gone (renamed or removed): for a signal handler that removes it when
// the program ends early. On POSIX, SIGINT, SIGTERM and SIGHUP wait while the
// file is made and named.
using TPartialFileNotify = std::function<void(const std::string& path)>;

// The file a backup kept on this machine is written to: "-" is standard
// output; any other name gets the bytes under a temporary name next to the
// file it stands for (the target of a symbolic link), which takes that name
// only when Commit succeeds, so a failed or interrupted run never leaves a
// partial backup under it. A new file is readable by its owner only; a
// replaced one keeps its owner, group and mode where this user may set them.
// A device or FIFO takes the bytes directly, when it belongs to this user or
// to root. A backup never replaces a database (CheckLocalBackupTarget).
// Everything that can be refused is refused by the constructor, before
// anything is sent to the server; Commit looks once more before the rename.
// A FIFO is opened once it has a reader. Waiting on a FIFO, a pipe or a
// device ends when `stop` is asked for: the constructor then raises
// ERunStopped, and Write returns with the rest of its bytes dropped, leaving
// the run to see the stop.
// The SHA-256 of the bytes is taken as they are written; Commit puts it
// beside a file as FILE.sha256 (DigestFileName), made as carefully as the
// backup and with its owner, group and mode, and only once the backup has
// its name: an earlier pair stays as it was until then, and is replaced
// whole. Standard output, a FIFO and a device get the digest only.
class LocalBackupWriter {
  public:
    // `databaseLocation` is the location of the database the backup is of.
    LocalBackupWriter(std::string path, std::string databaseLocation,
                      TPartialFileNotify notifyPartialFile = {}, const TRunStop* stop = nullptr);
    ~LocalBackupWriter();
    LocalBackupWriter(const LocalBackupWriter&) = delete;
    LocalBackupWriter& operator=(const LocalBackupWriter&) = delete;

    // Raises "Cannot write the backup to FILE: reason" (a full disk, a closed pipe).
    void Write(std::string_view bytes);
    // Flushes the bytes to the disk, gives the file its final name and makes
    // the rename durable.
    void Commit();
    std::size_t BytesWritten() const { return written_; }
    // Where the bytes end up: the file a link points to, or the name given.
    const std::string& Destination() const { return destination_; }
    // After Commit: the SHA-256 of the bytes, in lowercase hex, and the
    // checksum file written beside the backup (empty for standard output, a
    // FIFO or a device).
    const std::string& Digest() const { return digest_; }
    const std::string& DigestFile() const { return digestFile_; }
    // The last line of the log of a committed backup: where it is, its
    // size and its digest.
    std::string KeptLine() const;

  private:
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Refuse(const std::string& reason);
    void OpenSpecialFile();
    void CreatePartialFile();
    void Discard() noexcept;
    void PutInPlace();

    std::string path_;
    std::string databaseLocation_;
    std::string destination_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool toStandardOutput_ = false;
    TPartialFileNotify notifyPartialFile_;
    const TRunStop* stop_ = nullptr;
    // A FIFO, pipe or device: its writes wait on the reader, and the stop.
    bool waitsOnReader_ = false;
    bool stopped_ = false;
    std::size_t written_ = 0;
    std::unique_ptr<TSha256> hasher_;
    std::string digest_;
    std::string digestFile_;
    std::string noDigestFile_;  // why a file has none
};

// Refuses, with "Cannot write the backup to FILE: reason", a file for the
// backup of the database at `databaseLocation` that holds a database: the
// database's own file when its server is this machine, whatever name leads
// to it (a link, a hard link, another spelling of the path), and any file
// whose first page is a database's header page. A file that cannot be read
// to tell is refused as well; a new file, a previous backup, a FIFO or a
// device without a database on it pass. FILE "-" is standard output.
void CheckLocalBackupTarget(const std::string& path, const std::string& databaseLocation);

// The file a restore takes a backup kept on this machine from; "-" is
// standard input. A folder is refused when it is opened. A FIFO is opened at
// once; reads wait for its writer, and on a pipe, only until `stop` is asked
// for.
// A regular file with a checksum file beside it (DigestFileName, beside the
// file a link leads to) is checked against it as it is read: the last bytes
// read are held back until the end of the file has been seen and the digest
// matched, so that on a mismatch the reader of the bytes never gets all of
// them. A checksum file that cannot be read or is malformed is refused by
// the constructor. No checksum file is no error.
class LocalBackupReader {
  public:
    enum class TDigest { Check, Ignore };

    explicit LocalBackupReader(std::string path, const TRunStop* stop = nullptr,
                               TDigest digest = TDigest::Check);
    ~LocalBackupReader();
    LocalBackupReader(const LocalBackupReader&) = delete;
    LocalBackupReader& operator=(const LocalBackupReader&) = delete;

    // Up to `size` bytes; 0 at the end of the file, and once the stop has
    // come (the server then reads the end of its input). Raises on a read
    // error, and with "The backup FILE does not match its checksum file ..."
    // at the end of a file whose digest is not its checksum file's.
    std::size_t Read(char* buffer, std::size_t size);
    // The checksum file the bytes are checked against; empty when none.
    const std::string& DigestFile() const { return digestFile_; }
    // A mismatch ends the bytes short instead of raising, for a caller that
    // then asks Mismatch (RunCheckedRestore): the server's restore then ends
    // at the end of its input as it does for a truncated file.
    void EndShortOnMismatch() { endShort_ = true; }
    // Whether the end of the file has been read, and what differed there
    // (empty while nothing did).
    bool Ended() const { return ended_; }
    const std::string& Mismatch() const { return mismatch_; }
    // Reads the rest of the file for its digest alone, without giving it:
    // for a restore that failed before its end. True when the end was
    // reached (the stop ends it early), with Mismatch set by then.
    bool ReadToEnd();

  private:
    std::size_t ReadFile(char* buffer, std::size_t size);
    std::size_t ReadChecked(char* buffer, std::size_t size);
    // Compares the digest once the end has come; false on a mismatch.
    bool EndMatches();

    std::string path_;
    const TRunStop* stop_ = nullptr;
    std::FILE* file_ = nullptr;
    bool fromStandardInput_ = false;
    bool stopped_ = false;
    // The check: the digest looked for, the bytes read but not given yet
    // (from heldAt_ on), and whether the file has ended and matched.
    std::string digestFile_;
    std::string expected_;
    std::unique_ptr<TSha256> hasher_;
    std::string held_;
    std::size_t heldAt_ = 0;
    bool ended_ = false;
    bool endShort_ = false;
    std::string mismatch_;
};

// Makes standard output and standard input carry bytes unchanged, and a write
// to a closed pipe an error instead of the end of the program.
void PrepareStandardStreamsForBackups();

}  // namespace vendrill
