/*
 * Checks the two halves of backup rotation: FindOldBackups picks a database's earlier backups out
 * of a folder, and BackupsToRemove decides which of them go under a count rule and an age rule. A
 * rule of 0 is switched off, and with both off nothing is removed. The rule test works on made-up
 * paths, while the search test needs real files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "jobs/name_template.h"
#include "jobs/rotation.h"
#include "test_server.h"

namespace vendrill::jobs {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::hours;
namespace fs = std::filesystem;

// A fixed moment, 2026-03-04 05:06:07 UTC, keeps ages and file names the same on every run.
const Clock::time_point kNow = Clock::from_time_t(1772600767);

// Backups made 1, 2, ... days before now, the newest first: "d1" .. "dN".
std::vector<OldBackup> DailyBackups(int count) {
    std::vector<OldBackup> backups;
    // A count of 3 gives d3, d2, d1. The added hour makes each backup 24 * day - 1 hours old,
    // clear of the day limits.
    for (int day = count; day >= 1; --day)
        backups.push_back({"d" + std::to_string(day), kNow - hours(24) * day + hours(1)});
    return backups;
}

std::set<std::string> Names(const std::vector<fs::path>& paths) {
    std::set<std::string> names;
    for (const fs::path& path : paths) names.insert(path.string());
    return names;
}

struct RuleCase {
    RotationRules rules;
    int backups;
    std::set<std::string> removed;
};

TEST(Rotation, EitherRuleKeepsABackupAndTheNewOneCountsAsTheNewest) {
    // With {4, 2} the count keeps the new backup and d1 to d3, the age only d1 and d2, so d4
    // onwards go. With {2, 4} the age keeps up to d4, made 95 hours ago.
    const RuleCase cases[] = {
        {{0, 0}, 5, {}},
        // The newest 3: the new one and d1, d2.
        {{3, 0}, 5, {"d3", "d4", "d5"}},
        {{1, 0}, 3, {"d1", "d2", "d3"}},
        {{10, 0}, 5, {}},
        // Younger than 3 days: d1, d2 and d3 (made 23, 47 and 71 hours ago).
        {{0, 3}, 5, {"d4", "d5"}},
        // Both: a backup stays when either keeps it.
        {{4, 2}, 6, {"d4", "d5", "d6"}},
        {{2, 4}, 6, {"d5", "d6"}},
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(Names(BackupsToRemove(DailyBackups(c.backups), c.rules, kNow)), c.removed)
            << "keep_last " << c.rules.keepLast << " keep_days " << c.rules.keepDays;
}

TEST(Rotation, CandidatesAreOnlyTheFilesTheTemplateMakesForTheDatabase) {
    test::ScratchDir scratch;
    const std::string templateText = "{name}-{date}-{time}.fbk";
    std::vector<std::string> ours;
    for (int day = 1; day <= 3; ++day)
        ours.push_back(ExpandTemplate(templateText, "sales", kNow - hours(24) * day, true));
    const std::string newBackup = ExpandTemplate(templateText, "sales", kNow, true);
    // Each of these misses the template for sales: another database, a longer database name, an
    // added suffix, no date, or a leading dot.
    const std::vector<std::string> others = {
        ExpandTemplate(templateText, "stock", kNow - hours(48), true),
        ExpandTemplate(templateText, "sales-eu", kNow - hours(48), true),
        ours[0] + ".sha256",
        "sales-notes.txt",
        "." + ours[1] + ".partial",
    };
    for (const auto& name : ours) std::ofstream(scratch.path() / name) << "x";
    for (const auto& name : others) std::ofstream(scratch.path() / name) << "x";
    std::ofstream(scratch.path() / newBackup) << "x";
    // This name fits the template and its day is not among ours, so only its being a directory
    // keeps it out.
    fs::create_directory(scratch.path() /
                         ExpandTemplate(templateText, "sales", kNow - hours(96), true));

    std::set<std::string> found;
    for (const OldBackup& backup :
         FindOldBackups(scratch.path(), templateText, "sales", true, scratch.path() / newBackup))
        found.insert(backup.path.filename().string());
    EXPECT_EQ(found, std::set<std::string>(ours.begin(), ours.end()));
}

}  // namespace
}  // namespace vendrill::jobs
