/*
 * Judges whether the counts read from the backup's and the restore's output are enough, merges
 * them with counts taken in the restored database into one row per table, and words the outcome.
 * NeedsCounting works on the two tallies alone; CompareCounts adds the optional counted map and
 * appends to the summary's problems, on which Passed and so SummaryLine depend. A missing optional
 * means that no total is known, which is never treated as zero when counts are compared.
 */
#include "engine/service/backup_proof_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace vendrill {
namespace {

bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Records(std::int64_t count) {
    return GroupedNumber(count) + (count == 1 ? " record" : " records");
}

// 3.25 keeps one decimal; from 10 up whole seconds are shown. std::round takes halves away from
// zero, so 12.5 gives "13 s", where "%.0f" alone could round to the even 12.
std::string SecondsText(double seconds) {
    char text[32];
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%.0f s", std::round(seconds));
    return text;
}

std::string NameList(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    // Seven names give the first five and then " and 2 more".
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
}

}  // namespace

bool NeedsCounting(const TBackupRecordTally* backup, const TBackupRecordTally& restored,
                   bool metadataOnly) {
    if (metadataOnly || !backup || backup->Empty()) return true;
    for (const std::string& table : backup->Tables())
        if (!backup->Records(table) || !restored.Records(table)) return true;
    // The loop above has already checked the tables that the backup named, so this one matters for
    // tables that only the restore named. Totals that differ do not ask for counting: both are
    // known, and CompareCounts reports them from the outputs alone.
    for (const std::string& table : restored.Tables())
        if (!restored.Records(table) || !Holds(backup->Tables(), table)) return true;
    return false;
}

void CompareCounts(const TBackupRecordTally* backup, const TBackupRecordTally& restored,
                   const std::optional<std::map<std::string, std::int64_t>>& counted,
                   TBackupProofSummary& summary) {
    // Tables keep the order in which they are first met: the backup's, then those only the restore
    // named, then those only the count found. Each gets a single row.
    std::vector<std::string> tables;
    auto add = [&tables](const std::string& table) {
        if (!Holds(tables, table)) tables.push_back(table);
    };
    if (backup)
        for (const std::string& table : backup->Tables()) add(table);
    for (const std::string& table : restored.Tables()) add(table);
    if (counted)
        for (const auto& [table, count] : *counted) add(table);

    // The problems are not cleared here, so lines added earlier by the restore or validation
    // survive; a second call would append its differences again.
    summary.tables.clear();
    summary.tablesWithoutBackupCount.clear();
    summary.records = 0;
    for (const std::string& table : tables) {
        TTableProof proof;
        proof.table = table;
        if (backup) proof.backupRecords = backup->Records(table);
        proof.restoredRecords = restored.Records(table);
        if (counted) {
            const auto found = counted->find(table);
            if (found != counted->end()) proof.countedRecords = found->second;
        }
        const auto& b = proof.backupRecords;
        const auto& r = proof.restoredRecords;
        const auto& c = proof.countedRecords;
        const std::string name = "table " + table + ": ";
        // This applies only when a count was made; an unset map says nothing about which tables
        // exist.
        if (counted && !c)
            summary.problems.push_back(name + "its data was written, but the restored database " +
                                       "has no such table");
        if (b && r && *b != *r)
            summary.problems.push_back(name + "the backup wrote " + Records(*b) +
                                       ", the restore put back " + Records(*r));
        if (r && c && *r != *c)
            summary.problems.push_back(name + "the restore put back " + Records(*r) +
                                       ", the restored database holds " + Records(*c));
        // With a restore total the two checks above already link all three counts. For 100
        // written, 100 restored and 90 held, only the second one reports; without the !r condition
        // the same loss would be listed twice.
        if (b && !r && c && *b != *c)
            summary.problems.push_back(name + "the backup wrote " + Records(*b) +
                                       ", the restored database holds " + Records(*c));
        // The counted number wins over the restore's; a table with neither adds 0, even when the
        // backup gave a total.
        summary.records += c ? *c : r.value_or(0);
        // The flag is read from the summary, so it must be set before this call.
        if (!summary.metadataOnly && !b) summary.tablesWithoutBackupCount.push_back(table);
        summary.tables.push_back(std::move(proof));
    }
}

std::string TBackupProofSummary::SummaryLine() const {
    const std::string time = " (" + SecondsText(seconds) + ")";
    if (!Passed()) {
        std::string line = "Proof by a test restore FAILED: ";
        // A proof can fail without a problem line when a stage did not complete, so front() is
        // guarded.
        line += problems.empty() ? std::string("the proof did not end") : problems.front();
        if (problems.size() > 1)
            line += " (and " + std::to_string(problems.size() - 1) + " more lines above)";
        return line + time;
    }
    const std::size_t count = tables.size();
    std::string line =
        metadataOnly ? "Proved by a test restore (metadata only): " : "Proved by a test restore: ";
    line += GroupedNumber(static_cast<std::int64_t>(count)) + (count == 1 ? " table" : " tables");
    if (!metadataOnly) line += ", " + Records(records);
    line += ", validation clean" + time;
    if (!metadataOnly && !tablesWithoutBackupCount.empty()) {
        // Equal sizes mean every table lacks a backup count, because CompareCounts adds at most
        // one entry per row.
        if (tablesWithoutBackupCount.size() == count)
            line +=
                "; no counts from the backup to compare: the restore's were checked by "
                "counting the restored database";
        else
            line += "; no count from the backup for " + NameList(tablesWithoutBackupCount) +
                    ", counted in the restored database";
    }
    return line;
}

std::string GroupedNumber(std::int64_t number) {
    const std::string digits = std::to_string(number);
    const std::size_t first = number < 0 ? 1 : 0;
    std::string text = digits.substr(0, first);
    for (std::size_t i = first; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 12345 gets it before the 3,
        // giving "12,345". Starting after the sign keeps -123456 from becoming "-,123,456".
        if (i > first && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace vendrill
