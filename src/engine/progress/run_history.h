#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendrill {

enum class RunKind : std::uint8_t { kBackup, kRestore };

// What the last completed run of one database showed: the time each phase
// took and the tables with their records. Kept per user, a few kilobytes at
// most; it never holds a password.
struct RunHistory {
    struct Table {
        std::string name;
        double seconds = 0;
        std::int64_t records = 0;
        bool operator==(const Table&) const = default;
    };
    // The tables kept by name, the longest first; the others are summed up.
    static constexpr std::size_t kMaxNamedTables = 32;

    RunKind kind = RunKind::kBackup;
    std::string location;  // the database backed up, or restored into
    double metadataSeconds = 0;
    std::int64_t metadataLines = 0;
    std::vector<Table> tables;
    std::int64_t otherTables = 0;
    double otherSeconds = 0;
    std::int64_t otherRecords = 0;
    double privilegeSeconds = 0;  // a restore's, between its data and its indexes
    std::int64_t privilegeLines = 0;
    double indexSeconds = 0;
    std::int64_t indexCount = 0;
    double finishingSeconds = 0;
    std::int64_t finishingLines = 0;

    // Keeps the kMaxNamedTables longest tables by name and sums up the rest.
    void LimitTables();
    bool operator==(const RunHistory&) const = default;
};

std::string FormatRunHistory(const RunHistory& history);
// Nothing when the text is not a whole, well-formed history.
std::optional<RunHistory> ParseRunHistory(std::string_view text);

// The histories of one user, one small file per database and kind of run.
class RunHistoryStore {
  public:
    explicit RunHistoryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The history of the last completed run; nothing when there is none or
    // its file is damaged or belongs to another database.
    std::optional<RunHistory> Read(RunKind kind, const std::string& location) const;
    // Replaces the file as a whole; raises when it cannot be written.
    void Write(const RunHistory& history) const;

    std::filesystem::path FileFor(RunKind kind, const std::string& location) const;
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// Where this user's run histories are kept: $XDG_STATE_HOME/Vendrill
// (~/.local/state/Vendrill) on Linux, the local application data folder's
// Vendrill on Windows. Empty when there is no such folder.
std::filesystem::path DefaultRunHistoryFolder();

}  // namespace vendrill
