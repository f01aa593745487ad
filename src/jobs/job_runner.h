#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/service/run.h"
#include "engine/service/run_stop.h"
#include "job_file.h"

namespace vendrill::jobs {

enum class DatabaseStatus { Ok, Failed, ProofFailed, Stopped, NotRun };
enum class ProofResult { NotAsked, Passed, Failed, NotDone };

// "ok", "failed", "proof failed", "stopped", "not run".
const char* StatusName(DatabaseStatus status);
// "not asked", "passed", "failed", "not done".
const char* ProofName(ProofResult proof);

// What became of one database of a job.
struct DatabaseResult {
    std::string name;
    std::string location;
    std::string target;  // the backup file: here, or as the server reads it
    bool keptHere = true;
    std::optional<std::chrono::system_clock::time_point> start;
    std::optional<std::chrono::system_clock::time_point> end;
    // What the backup's lines or its file tell; none where neither does.
    std::optional<std::uint64_t> bytes;
    std::optional<std::int64_t> tables;
    std::optional<std::int64_t> records;
    ProofResult proof = ProofResult::NotAsked;
    DatabaseStatus status = DatabaseStatus::NotRun;
    std::string error;
    std::vector<std::string> removed;  // older backups the rotation removed
    std::string logFile;
};

struct JobRunSettings {
    TRunStop* stop = nullptr;
    // Told the name of a backup's partial file, and "" once it is gone, with
    // the number of the worker that runs it: from 0 to job.parallel - 1, so
    // each database running at the same time has a number of its own.
    std::function<void(std::size_t worker, const std::string&)> partialFile;
    // One line for the person watching: a database started or ended.
    std::function<void(const std::string&)> note;
};

// Runs the job's databases, up to job.parallel at a time, each through the
// same calls as vendrill-cli backup, its lines to its own log file. Once a
// stop has been asked for, the running ones stop their work on the server
// and no other starts: those are "not run". `passwords` holds each
// database's, in the job's order.
std::vector<DatabaseResult> RunJob(const Job& job, const std::vector<std::string>& passwords,
                                   const JobRunSettings& settings);

// 0 when every database is ok, 1 when one failed (or was stopped or not
// run), else 3 when a proof failed.
int JobExitStatus(const std::vector<DatabaseResult>& results);

}  // namespace vendrill::jobs
