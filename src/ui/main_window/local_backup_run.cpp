#include "ui/main_window/local_backup_run.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "errors/exceptions.h"
#include "local_backup/checked_restore.h"
#include "local_backup/local_backup_file.h"
#include "ui/log_window/progress_caption.h"
#include "ui/main_window/run_channel.h"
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

// The bytes so far: on the display at most every kCaptionInterval, and in the
// log a line each time another `bytesPerLine` have come, since the server
// sends no lines of its own for such a backup. The lines go by the bytes, so
// a run gets the same lines however fast it goes; each costs the run no more
// than handing a short text over.
class TBytesShown {
  public:
    TBytesShown(TRunView& view, ProgressDisplay& display, std::optional<std::uint64_t> estimate,
                std::uint64_t bytesPerLine)
        : view_(view),
          display_(display),
          estimate_(estimate),
          bytesPerLine_(bytesPerLine),
          nextLine_(bytesPerLine) {}

    void Show(std::uint64_t bytes) {
        if (bytesPerLine_ > 0 && bytes >= nextLine_) {
            view_.AddLine(ReceivedLine(bytes));
            nextLine_ = (bytes / bytesPerLine_ + 1) * bytesPerLine_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - *shown_ < kCaptionInterval) return;
        shown_ = now;
        display_.ShowBytes(bytes, estimate_);
    }

  private:
    // "Received 16.0 MB (6% of about 271.7 MB)".
    std::string ReceivedLine(std::uint64_t bytes) const {
        std::string line = "Received " + FormatBytes(bytes);
        if (const auto percent = BytesPercent(bytes, estimate_))
            line += " (" + std::to_string(*percent) + "% of about " + FormatBytes(*estimate_) + ")";
        return line;
    }

    TRunView& view_;
    ProgressDisplay& display_;
    std::optional<std::uint64_t> estimate_;
    std::uint64_t bytesPerLine_;
    std::uint64_t nextLine_;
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

std::string RunLocalBackup(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                           const std::string& location, const std::string& file,
                           const std::string& userName, const std::string& password,
                           bool ignoreChecksums, bool metadataOnly, std::uint64_t bytesPerLine) {
    // What would be refused is refused before the file is made.
    CheckBackupInput(location, file, userName);
    // Made before the writer, so that it still marks the file while the
    // writer removes it.
    TPartialFileMark partial;
    // A FIFO waits for its reader, and a pipe for room, until a stop.
    LocalBackupWriter writer(
        LocalFileName(file), location, [&partial](const std::string& path) { partial.Name(path); },
        service.StopRequest);
    TBytesShown shown(view, display, ReplacedSize(writer.Destination()), bytesPerLine);
    const TLocalEnd sink(service, &TpFIBBackupService::LocalBackupSink,
                         TBackupDataSink([&writer, &shown](std::string_view bytes) {
                             writer.Write(bytes);
                             shown.Show(writer.BytesWritten());
                         }));
    RunBackup(service, view, location, file, userName, password, ignoreChecksums, metadataOnly);
    writer.Commit();
    partial.Forget();
    view.AddLine(writer.KeptLine());
    return writer.Destination();
}

void RunLocalRestore(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& progress,
                     const std::string& location, const std::string& file,
                     const std::string& userName, const std::string& password, bool metadataOnly,
                     const std::string& pageSizeText) {
    CheckRestoreInput(location, file, userName);
    LocalBackupReader reader(LocalFileName(file), service.StopRequest);
    const TLocalEnd source(service, &TpFIBRestoreService::LocalBackupSource,
                           TBackupDataSource([&reader](char* buffer, std::size_t size) {
                               return reader.Read(buffer, size);
                           }));
    // A backup that differs from its checksum file leaves no database.
    RunCheckedRestore(reader, {service.LibraryName, location, userName, password}, [&] {
        RunRestoreWithProgress(service, view, progress, ProgressSettings{}, location, file,
                               userName, password, metadataOnly, pageSizeText);
    });
}

}  // namespace vendrill
