#include "engine/progress/progress_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/progress/line_parser.h"

namespace vendrill {
namespace {

// The costs of a backup without history, in units of one metadata output
// line. On the private server one data page took about a third of the time
// of one metadata line (8544 pages in 1.2 s against 54,000 lines in 22 s).
constexpr double kPageCost = 0.35;
constexpr double kDataLinesPerTable = 4;  // "writing data for table", records, indexes
// The last pointer page of a table is seldom full; most tables of a database
// are small, so it counts for a few pages only.
constexpr double kLastPointerPagePages = 16;
constexpr std::int64_t kPointerPageHeader = 32;
constexpr std::int64_t kPointerPageSlot = 5;  // the page number and its bits
constexpr std::int64_t kDataPageHeader = 24;
constexpr std::int64_t kRecordOverhead = 17;  // record header and slot
constexpr std::int64_t kFixedMetadataLines = 20;
// After the data come the owner's privileges, five per relation and one per
// column, and about one constraint per table.
constexpr std::int64_t kFinishingLinesPerRelation = 6;
// The sizes leave two things open: how many records a table's pages hold
// (the declared length of a record says little of what it takes on its page,
// where short text and empty columns are packed), and how many data pages a
// table's last pointer page lists, 1 of them or all. A percent is given only
// where no one table, and not the open pages together, can make up more than
// this share of the work.
constexpr double kMaxOpenShare = 0.15;

double DataWeight(double pages) {
    return pages * kPageCost + kDataLinesPerTable;
}

// The share of a phase or table that is done. It stops at 0.99 because more lines or records than
// expected may come: 30 of 40 gives 0.75, 50 of 40 gives 0.99. With nothing expected it stays 0
// until the phase or table ends.
double Fraction(std::int64_t done, std::int64_t expected) {
    if (expected <= 0) return 0;
    return std::min(0.99, static_cast<double>(done) / static_cast<double>(expected));
}

}  // namespace

std::string FormatClockTime(double seconds) {
    // Rounds before splitting, so 59.6 seconds shows as 1:00 and not as 0:60; 3725 seconds shows
    // as 1:02:05. Negative times count as 0.
    const auto total = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

// Here a weight is the seconds the same step took last time.
ProgressPlan PlanFromHistory(const RunHistory& history) {
    ProgressPlan plan;
    plan.metadata = history.metadataSeconds;
    plan.metadataLines = history.metadataLines;
    for (const auto& table : history.tables) {
        plan.tables[table.name] = {table.seconds, table.records};
        plan.tablesTotal += table.seconds;
    }
    // Tables the history holds only as a sum share one average, used for names the plan does not
    // list: 12 seconds and 600 records over 6 tables give 2 seconds and 100 records each.
    if (history.otherTables > 0)
        plan.otherTable = {history.otherSeconds / static_cast<double>(history.otherTables),
                           history.otherRecords / history.otherTables};
    plan.tablesTotal += history.otherSeconds;
    plan.tableCount = static_cast<std::int64_t>(history.tables.size()) + history.otherTables;
    plan.privileges = history.privilegeSeconds;
    plan.privilegeLines = history.privilegeLines;
    plan.indexes = history.indexSeconds;
    plan.indexCount = history.indexCount;
    plan.finishing = history.finishingSeconds;
    plan.finishingLines = history.finishingLines;
    return plan;
}

ProgressPlan PlanFromWeights(const DatabaseWeights& weights) {
    ProgressPlan plan;
    const std::int64_t pageSize = weights.pageSize > 0 ? weights.pageSize : 8192;
    const std::int64_t pagesPerPointerPage = (pageSize - kPointerPageHeader) / kPointerPageSlot;
    std::int64_t metadataLines = kFixedMetadataLines, finishingLines = kFixedMetadataLines;
    // The fewest and the most data pages each table can have.
    std::vector<std::pair<std::int64_t, std::int64_t>> pageRanges;
    std::int64_t fewestPages = 0, openPages = 0;
    for (const auto& table : weights.tables) {
        finishingLines += kFinishingLinesPerRelation + table.columns;
        if (table.view) {
            metadataLines += 1 + table.columns;
            continue;
        }
        // A column of its own type has a domain of its own: two lines each.
        metadataLines += 1 + 2 * table.columns;
        const std::int64_t full = std::max<std::int64_t>(table.pointerPages - 1, 0);
        const std::int64_t fewest = table.pointerPages > 0 ? full * pagesPerPointerPage + 1 : 0;
        std::int64_t most = std::max<std::int64_t>(table.pointerPages, 0) * pagesPerPointerPage;
        if (weights.allocatedPages > 0)
            most = std::max(fewest, std::min(most, weights.allocatedPages));
        pageRanges.emplace_back(fewest, most);
        fewestPages += fewest;
        openPages += most - fewest;
        const double pages =
            table.pointerPages <= 0
                ? 0
                : std::clamp(
                      static_cast<double>(full * pagesPerPointerPage) + kLastPointerPagePages,
                      static_cast<double>(fewest), static_cast<double>(most));
        const std::int64_t perPage = std::max<std::int64_t>(
            1, (pageSize - kDataPageHeader) /
                   (std::max<std::int64_t>(table.recordLength, 1) + kRecordOverhead));
        ProgressPlan::Table planned{DataWeight(pages), static_cast<std::int64_t>(pages) * perPage};
        plan.tables[table.name] = planned;
        plan.tablesTotal += planned.weight;
        ++plan.tableCount;
    }
    plan.otherTable = {kDataLinesPerTable, 0};
    plan.metadataLines = metadataLines;
    plan.metadata = static_cast<double>(metadataLines);
    plan.finishingLines = finishingLines;
    plan.finishing = static_cast<double>(plan.finishingLines);

    // The pages of the files bound the open pages of all tables together.
    if (weights.allocatedPages > 0)
        openPages =
            std::min(openPages, std::max<std::int64_t>(weights.allocatedPages - fewestPages, 0));
    double known = plan.metadata + plan.finishing;
    for (const auto& [fewest, most] : pageRanges) known += DataWeight(static_cast<double>(fewest));
    plan.givesPercent = static_cast<double>(openPages) * kPageCost <= kMaxOpenShare * known;
    for (const auto& [fewest, most] : pageRanges) {
        // At its largest, against all others at their smallest.
        const double largest = DataWeight(static_cast<double>(most));
        const double whole = known - DataWeight(static_cast<double>(fewest)) + largest;
        if (largest > kMaxOpenShare * whole) plan.givesPercent = false;
    }
    return plan;
}

RunProgress::RunProgress(RunKind kind, std::optional<ProgressPlan> plan)
    : kind_(kind), plan_(std::move(plan)) {}

void RunProgress::Start(Clock::time_point now) {
    start_ = phaseStart_ = now;
}

double RunProgress::Seconds(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration<double>(to - from).count();
}

// Closes the open table and moves its records and weight into the totals. Both the next table's
// line and the end of the data phase call it; clearing the name makes a second call do nothing.
void RunProgress::EndTable(Clock::time_point now) {
    if (tableNumber_ == 0 || tableName_.empty()) return;
    tables_.push_back({tableName_, Seconds(tableStart_, now), tableRecords_});
    recordsDone_ += tableRecords_;
    tablesDoneWeight_ += tablePlan_.weight;
    tableName_.clear();
    tableRecords_ = 0;
}

void RunProgress::EnterPhase(RunPhase phase, Clock::time_point now) {
    // Phases only move forward, in the order of the enum's values. A line for the current or an
    // earlier phase changes nothing, so the second table's data line does not restart the data
    // phase.
    if (phase <= phase_) return;
    // Stores the time of the phase being left. The data phase has no sum of its own, because its
    // time is kept per table; a phase that was skipped keeps the time it had.
    switch (phase_) {
        case RunPhase::kMetadata:
            metadataSeconds_ = Seconds(phaseStart_, now);
            break;
        case RunPhase::kData:
            EndTable(now);
            break;
        case RunPhase::kPrivileges:
            privilegeSeconds_ = Seconds(phaseStart_, now);
            break;
        case RunPhase::kIndexes:
            indexSeconds_ = Seconds(phaseStart_, now);
            break;
        case RunPhase::kFinishing:
            finishingSeconds_ = Seconds(phaseStart_, now);
            break;
        case RunPhase::kEnded:
            break;
    }
    phase_ = phase;
    phaseStart_ = now;
}

// In the switch, break lets the line be counted for the current phase below and return leaves it
// out. The count comes after a phase change, so the line that opens the finishing phase is also
// its first line.
void RunProgress::OnLine(std::string_view text, Clock::time_point now) {
    const ProgressLine line = ParseProgressLine(text);
    switch (line.kind) {
        case ProgressLineKind::kOther:
        case ProgressLineKind::kTableDefinition:
            break;
        case ProgressLineKind::kTableData:
            EnterPhase(RunPhase::kData, now);
            // EnterPhase refuses to go back, so a data line that comes after the data phase opens
            // no table.
            if (phase_ != RunPhase::kData) break;
            EndTable(now);
            tableName_.assign(line.name);
            tableStart_ = now;
            ++tableNumber_;
            if (plan_) {
                const auto planned = plan_->tables.find(tableName_);
                tablePlan_ = planned != plan_->tables.end() ? planned->second : plan_->otherTable;
            }
            return;
        case ProgressLineKind::kRecords:
            // Replaces the earlier number instead of adding to it: each such line is taken as the
            // total of the current table so far.
            if (phase_ == RunPhase::kData) tableRecords_ = line.count;
            return;
        case ProgressLineKind::kIndexDefinition:
            // These definitions tell how many indexes will be built later, and Done prefers this
            // count to the plan's.
            if (kind_ == RunKind::kRestore && phase_ == RunPhase::kData) ++indexCount_;
            return;
        case ProgressLineKind::kPrivilege:
            // A backup writes them among its finishing lines.
            if (kind_ == RunKind::kRestore && phase_ == RunPhase::kData)
                EnterPhase(RunPhase::kPrivileges, now);
            break;
        case ProgressLineKind::kIndexesStart:
            if (kind_ == RunKind::kRestore) EnterPhase(RunPhase::kIndexes, now);
            return;
        case ProgressLineKind::kIndexBuildStart:
            if (phase_ == RunPhase::kIndexes) ++indexesStarted_;
            return;
        case ProgressLineKind::kBackupFinishing:
            if (kind_ == RunKind::kBackup) EnterPhase(RunPhase::kFinishing, now);
            break;
        case ProgressLineKind::kRestoreFinishing:
            if (kind_ == RunKind::kRestore) EnterPhase(RunPhase::kFinishing, now);
            break;
        case ProgressLineKind::kBackupEnd:
        case ProgressLineKind::kRestoreEnd:
            // Only the end line that belongs to this kind of run counts. It enters the finishing
            // phase itself, in case no earlier line did.
            if ((line.kind == ProgressLineKind::kBackupEnd) == (kind_ == RunKind::kBackup)) {
                EnterPhase(RunPhase::kFinishing, now);
                endSeen_ = true;
            }
            break;
    }
    if (phase_ == RunPhase::kMetadata)
        ++metadataLines_;
    else if (phase_ == RunPhase::kPrivileges)
        ++privilegeLines_;
    else if (phase_ == RunPhase::kFinishing)
        ++finishingLines_;
}

void RunProgress::Finish(Clock::time_point now) {
    // Without the end line the run does not count as ended, so a run that broke off stays below
    // 100 percent.
    if (!endSeen_ || ended_) return;
    EnterPhase(RunPhase::kEnded, now);
    ended_ = true;
}

// Adds the full planned cost of the phases passed to a share of the current one, so entering a
// phase tops up whatever the one before it fell short of. Needs a plan; Report checks for one
// first.
double RunProgress::Done(Clock::time_point now) const {
    const ProgressPlan& p = *plan_;
    switch (phase_) {
        case RunPhase::kMetadata:
            return p.metadata * Fraction(metadataLines_, p.metadataLines);
        case RunPhase::kData: {
            const double table = tablePlan_.weight * Fraction(tableRecords_, tablePlan_.records);
            // Tables the plan does not know can push the sum past what was planned, so it is held
            // just under the total until the data phase is over.
            return p.metadata + std::min(tablesDoneWeight_ + table, p.tablesTotal * 0.999);
        }
        case RunPhase::kPrivileges:
            return p.metadata + p.tablesTotal +
                   p.privileges * Fraction(privilegeLines_, p.privilegeLines);
        case RunPhase::kIndexes: {
            // The server names an index before it builds it, so the index
            // named last is still being built: between the two counts, the
            // phase's time so far against the last run's tells how far.
            const std::int64_t count = indexCount_ > 0 ? indexCount_ : p.indexCount;
            // With 4 indexes and 3 started, between 2/4 and 3/4 of the phase is done. If the plan
            // gives it 100 seconds, 60 seconds so far give 0.6, while 20 are raised to 0.5 and 90
            // held at 0.75.
            const double built = Fraction(std::max<std::int64_t>(indexesStarted_ - 1, 0), count);
            const double building = Fraction(indexesStarted_, count);
            const double byTime = p.indexes > 0 ? Seconds(phaseStart_, now) / p.indexes : 0;
            return p.metadata + p.tablesTotal + p.privileges +
                   p.indexes * std::clamp(byTime, built, building);
        }
        case RunPhase::kFinishing:
            return p.metadata + p.tablesTotal + p.privileges + p.indexes +
                   p.finishing * Fraction(finishingLines_, p.finishingLines);
        case RunPhase::kEnded:
            return p.Total();
    }
    return 0;
}

ProgressReport RunProgress::Report(Clock::time_point now) {
    ProgressReport report;
    report.phase = phase_;
    report.tableNumber = tableNumber_;
    report.tableCount = plan_ ? plan_->tableCount : 0;
    report.tablesDone = static_cast<std::int64_t>(tables_.size());
    report.tableName = tableName_;
    report.records = recordsDone_ + tableRecords_;
    const double elapsed = Seconds(start_, now);
    if (elapsed > 0) report.recordsPerSecond = static_cast<double>(report.records) / elapsed;
    if (ended_) {
        // Known without an estimate.
        report.percent = 100;
        report.secondsLeft = 0;
        return report;
    }
    if (!plan_ || !plan_->givesPercent) return report;

    const double total = plan_->Total();
    const double done = total > 0 ? Done(now) : 0;
    int percent = total > 0 ? static_cast<int>(std::floor(100.0 * done / total)) : 0;
    percent = std::clamp(percent, lastPercent_, 99);
    lastPercent_ = percent;
    report.percent = percent;
    if (total > 0 && elapsed >= kMinSecondsForRate && done / total >= kMinFractionForRate) {
        report.secondsLeft = (total - done) / (done / elapsed);
    }
    return report;
}

// Meant to be read after Finish: a phase's time is stored when the phase is left, so before that
// the finishing time is not yet measured.
RunHistory RunProgress::History(const std::string& location) const {
    RunHistory history;
    history.kind = kind_;
    history.location = location;
    history.metadataSeconds = metadataSeconds_;
    history.metadataLines = metadataLines_;
    history.tables = tables_;
    // Has to follow the copy above, and works on that copy, so the run's own list stays whole.
    history.LimitTables();
    history.privilegeSeconds = privilegeSeconds_;
    history.privilegeLines = privilegeLines_;
    history.indexSeconds = indexSeconds_;
    // Takes the larger count, since a restore may start more index builds than it announced while
    // reading the data.
    history.indexCount = std::max(indexCount_, indexesStarted_);
    history.finishingSeconds = finishingSeconds_;
    history.finishingLines = finishingLines_;
    return history;
}

}  // namespace vendrill
