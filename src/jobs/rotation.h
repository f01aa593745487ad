#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vendrill::jobs {

// Which older backups of a database kept here stay: the newest keepLast
// (the new backup among them), and those younger than keepDays days. With
// both, a backup stays when either rule keeps it; 0 turns a rule off, and
// with neither rule every backup stays.
struct RotationRules {
    int keepLast = 0;
    int keepDays = 0;
    bool Any() const { return keepLast > 0 || keepDays > 0; }
};

// An earlier backup of the database: a file of the folder whose whole name
// the job's template makes for the database, and the moment its name tells.
struct OldBackup {
    std::filesystem::path path;
    std::chrono::system_clock::time_point when;
};

// The regular files of `folder` whose names `nameTemplate` (which has {date})
// makes for `name`, other than `newBackup`. No other file is ever a candidate.
std::vector<OldBackup> FindOldBackups(const std::filesystem::path& folder,
                                      const std::string& nameTemplate, const std::string& name,
                                      bool utc, const std::filesystem::path& newBackup);

// The backups that neither rule keeps, once a new backup made at `now` is
// complete; newest first.
std::vector<std::filesystem::path> BackupsToRemove(std::vector<OldBackup> backups,
                                                   const RotationRules& rules,
                                                   std::chrono::system_clock::time_point now);

}  // namespace vendrill::jobs
