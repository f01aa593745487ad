#include "ui/main_window/local_backup_run.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "errors/exceptions.h"
#include "local_backup/local_backup_file.h"
#include "ui/program/ansi_text.h"

namespace vendrill {
namespace {

constexpr std::chrono::milliseconds kCaptionInterval{250};

// The name as a file on this computer: "-" is a file of that name here, not
// standard output.
std::string LocalFileName(const std::string& text) {
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
        throw Exception("The backup file on this computer needs one file name");
    return text == "-" ? "./-" : text;
}

// The service takes its bytes from here only for this run.
template <typename Service, typename Member>
class TLocalEnd {
  public:
    TLocalEnd(Service& service, Member Service::*member, Member end)
        : service_(service), member_(member) {
        service_.*member_ = std::move(end);
    }
    ~TLocalEnd() { service_.*member_ = nullptr; }
    TLocalEnd(const TLocalEnd&) = delete;
    TLocalEnd& operator=(const TLocalEnd&) = delete;

  private:
    Service& service_;
    Member Service::*member_;
};

// The bytes so far on the display, at most every kCaptionInterval.
class TBytesShown {
  public:
    TBytesShown(ProgressDisplay& display, std::optional<std::uint64_t> estimate)
        : display_(display), estimate_(estimate) {}

    void Show(std::uint64_t bytes) {
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - *shown_ < kCaptionInterval) return;
        shown_ = now;
        display_.ShowBytes(bytes, estimate_);
    }

  private:
    ProgressDisplay& display_;
    std::optional<std::uint64_t> estimate_;
    std::optional<std::chrono::steady_clock::time_point> shown_;
};

// The size of the backup that this one replaces, as the estimate of its own.
std::optional<std::uint64_t> ReplacedSize(const std::string& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(file), error);
    if (error || size == 0) return std::nullopt;
    return size;
}

}  // namespace

void CheckLocalBackupInput(const std::string& location, const std::string& file,
                           const std::string& userName) {
    CheckBackupInput(location, file, userName);
    CheckLocalBackupTarget(LocalFileName(file), location);
}

void RunLocalBackup(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                    const std::string& location, const std::string& file,
                    const std::string& userName, const std::string& password, bool ignoreChecksums,
                    bool metadataOnly) {
    // What would be refused is refused before the file is made.
    CheckBackupInput(location, file, userName);
    LocalBackupWriter writer(LocalFileName(file), location);
    TBytesShown shown(display, ReplacedSize(writer.Destination()));
    const TLocalEnd sink(service, &TpFIBBackupService::LocalBackupSink,
                         TBackupDataSink([&](std::string_view bytes) {
                             writer.Write(bytes);
                             shown.Show(writer.BytesWritten());
                         }));
    RunBackup(service, view, location, file, userName, password, ignoreChecksums, metadataOnly);
    writer.Commit();
    view.AddLine("The backup is on this computer: " + writer.Destination() + " (" +
                 std::to_string(writer.BytesWritten()) + " bytes)");
}

void RunLocalRestore(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& progress,
                     const std::string& location, const std::string& file,
                     const std::string& userName, const std::string& password, bool metadataOnly,
                     const std::string& pageSizeText) {
    CheckRestoreInput(location, file, userName);
    LocalBackupReader reader(LocalFileName(file));
    const TLocalEnd source(service, &TpFIBRestoreService::LocalBackupSource,
                           TBackupDataSource([&](char* buffer, std::size_t size) {
                               return reader.Read(buffer, size);
                           }));
    RunRestoreWithProgress(service, view, progress, ProgressSettings{}, location, file, userName,
                           password, metadataOnly, pageSizeText);
}

}  // namespace vendrill
