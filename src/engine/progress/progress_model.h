#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/progress/database_weights.h"
#include "engine/progress/run_history.h"

namespace vendrill {

// The work a run is expected to do, in units of its own: seconds of the last
// completed run, or estimated costs from the database's sizes.
struct ProgressPlan {
    struct Table {
        double weight = 0;
        std::int64_t records = 0;  // 0: not known
    };
    double metadata = 0;
    std::int64_t metadataLines = 0;
    std::unordered_map<std::string, Table> tables;
    Table otherTable;  // for a table the plan does not name
    double tablesTotal = 0;
    std::int64_t tableCount = 0;
    double privileges = 0;
    std::int64_t privilegeLines = 0;
    double indexes = 0;
    std::int64_t indexCount = 0;
    double finishing = 0;
    std::int64_t finishingLines = 0;
    // False where the plan knows the tables but not how long they take: the
    // run is then shown by its tables and records, without a percent.
    bool givesPercent = true;

    double Total() const { return metadata + tablesTotal + privileges + indexes + finishing; }
};

ProgressPlan PlanFromHistory(const RunHistory& history);
// A backup's plan from the sizes read before the run (no history yet); it
// gives a percent only where the sizes bound the work closely enough.
ProgressPlan PlanFromWeights(const DatabaseWeights& weights);

enum class RunPhase : std::uint8_t { kMetadata, kData, kPrivileges, kIndexes, kFinishing, kEnded };

// How far a run has got, as the front ends show it.
struct ProgressReport {
    RunPhase phase = RunPhase::kMetadata;
    std::optional<int> percent;         // none without a plan that gives one
    std::optional<double> secondsLeft;  // none until the rate means something
    std::int64_t tableNumber = 0;       // the table being written, from 1
    std::int64_t tableCount = 0;        // 0: not known
    std::int64_t tablesDone = 0;
    std::string tableName;
    std::int64_t records = 0;  // written or restored so far, all tables
    double recordsPerSecond = 0;
};

// A time span as a clock shows it: "0:07", "1:12", "2:05:00".
std::string FormatClockTime(double seconds);

// Follows a run's output lines and works out its progress. OnLine does a few
// comparisons per line; Report does the arithmetic and is called a few times
// a second at most.
class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;
    // Time left is given once the run has gone this long and this far.
    static constexpr double kMinSecondsForRate = 2.0;
    static constexpr double kMinFractionForRate = 0.01;

    RunProgress(RunKind kind, std::optional<ProgressPlan> plan);

    void Start(Clock::time_point now);
    void OnLine(std::string_view line, Clock::time_point now);
    // The output has ended; `completed` when the server's last line was seen.
    void Finish(Clock::time_point now);

    ProgressReport Report(Clock::time_point now);
    bool Completed() const { return ended_; }
    bool HasPlan() const { return plan_.has_value(); }

    // What this run showed, for the next run's estimate.
    RunHistory History(const std::string& location) const;

  private:
    void EnterPhase(RunPhase phase, Clock::time_point now);
    void EndTable(Clock::time_point now);
    double Done(Clock::time_point now) const;
    double Seconds(Clock::time_point from, Clock::time_point to) const;

    RunKind kind_;
    std::optional<ProgressPlan> plan_;
    Clock::time_point start_{}, phaseStart_{}, tableStart_{};
    RunPhase phase_ = RunPhase::kMetadata;
    bool endSeen_ = false;  // the server's last line came
    bool ended_ = false;
    int lastPercent_ = 0;

    std::int64_t metadataLines_ = 0, privilegeLines_ = 0, finishingLines_ = 0;
    double metadataSeconds_ = 0, privilegeSeconds_ = 0, indexSeconds_ = 0, finishingSeconds_ = 0;
    std::int64_t indexCount_ = 0, indexesStarted_ = 0;

    // The table being read, and those done.
    std::string tableName_;
    ProgressPlan::Table tablePlan_;
    std::int64_t tableRecords_ = 0;
    std::int64_t tableNumber_ = 0;
    std::int64_t recordsDone_ = 0;
    double tablesDoneWeight_ = 0;
    std::vector<RunHistory::Table> tables_;
};

}  // namespace vendrill
