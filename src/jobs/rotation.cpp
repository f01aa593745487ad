/*
 * Finds the earlier backups of one database in a folder and picks those that the rotation rules no
 * longer keep. Age comes from the moment in the file name, not from the file's own times, so a
 * copied or touched file keeps its place. Nothing is deleted here: the caller gets a list of
 * paths.
 */
#include "rotation.h"

#include <algorithm>

#include "name_template.h"

namespace vendrill::jobs {

std::vector<OldBackup> FindOldBackups(const std::filesystem::path& folder,
                                      const std::string& nameTemplate, const std::string& name,
                                      bool utc, const std::filesystem::path& newBackup) {
    std::vector<OldBackup> found;
    std::error_code error;
    const std::filesystem::path newName = newBackup.filename();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code typeError;
        // is_regular_file follows links, so links need the second test.
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
        const std::u8string entryName = entry.path().filename().u8string();
        const std::string fileName(entryName.begin(), entryName.end());
        if (entry.path().filename() == newName) continue;
        const auto match = MatchTemplate(nameTemplate, name, fileName, utc);
        if (!match || !match->when) continue;
        found.push_back({entry.path(), *match->when});
    }
    // Set when the folder cannot be opened; the loop then has no entries, which would otherwise
    // look like a folder without old backups.
    if (error)
        throw std::filesystem::filesystem_error("Cannot list the backups of the folder", folder,
                                                error);
    return found;
}

std::vector<std::filesystem::path> BackupsToRemove(std::vector<OldBackup> backups,
                                                   const RotationRules& rules,
                                                   std::chrono::system_clock::time_point now) {
    std::vector<std::filesystem::path> removed;
    // Without this, both tests below would be false for each backup and all would be listed for
    // removal.
    if (!rules.Any()) return removed;
    // Newest first; of two with the same moment, the greater name first.
    std::sort(backups.begin(), backups.end(), [](const OldBackup& a, const OldBackup& b) {
        if (a.when != b.when) return a.when > b.when;
        return a.path.filename() > b.path.filename();
    });
    const auto youngest = now - std::chrono::hours(24) * rules.keepDays;
    // With keepLast 3, places 0 and 1 pass (1 < 3, 2 < 3) and place 2 does not: two old backups
    // stay beside the new one.
    for (std::size_t i = 0; i < backups.size(); ++i) {
        // The new backup is the newest of all: the first older one is second.
        const bool keptByCount =
            rules.keepLast > 0 && i + 1 < static_cast<std::size_t>(rules.keepLast);
        const bool keptByAge = rules.keepDays > 0 && backups[i].when > youngest;
        if (!keptByCount && !keptByAge) removed.push_back(backups[i].path);
    }
    return removed;
}

}  // namespace vendrill::jobs
