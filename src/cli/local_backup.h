#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vendrill::cli {

// The file a backup kept on this machine is written to: "-" is standard
// output; any other name gets the bytes under a temporary name next to it,
// which takes the final name only when Commit succeeds, so a failed or
// interrupted run never leaves a partial backup under that name.
class LocalBackupWriter {
  public:
    explicit LocalBackupWriter(std::string path);
    ~LocalBackupWriter();
    LocalBackupWriter(const LocalBackupWriter&) = delete;
    LocalBackupWriter& operator=(const LocalBackupWriter&) = delete;

    // Raises "Cannot write the backup to FILE: reason" (a full disk, a closed pipe).
    void Write(std::string_view bytes);
    // Flushes the bytes to the disk and gives the file its final name.
    void Commit();
    std::size_t BytesWritten() const { return written_; }

  private:
    [[noreturn]] void Fail(int error);
    void Discard() noexcept;

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool toStandardOutput_ = false;
    std::size_t written_ = 0;
};

// The file a restore takes a backup kept on this machine from; "-" is
// standard input.
class LocalBackupReader {
  public:
    explicit LocalBackupReader(std::string path);
    ~LocalBackupReader();
    LocalBackupReader(const LocalBackupReader&) = delete;
    LocalBackupReader& operator=(const LocalBackupReader&) = delete;

    // Up to `size` bytes; 0 at the end of the file. Raises on a read error.
    std::size_t Read(char* buffer, std::size_t size);

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool fromStandardInput_ = false;
};

// Makes standard output and standard input carry bytes unchanged, and a write
// to a closed pipe an error instead of the end of the program.
void PrepareStandardStreamsForBackups();

}  // namespace vendrill::cli
