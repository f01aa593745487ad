#pragma once

#include <string>
#include <vector>

#include "engine/service/run_stop.h"
#include "job_file.h"

namespace vendrill::jobs {

// What --dry-run found for one database: what would run, and each problem.
struct DryRunResult {
    std::string name;
    std::vector<std::string> lines;  // what would run, what the server is
    std::vector<std::string> problems;
};

// Checks each database without backing anything up: the password reference
// resolves, the server attaches and tells its version, it offers the
// switches asked for, and a folder for backups kept here, and the log
// folder, can be written to.
std::vector<DryRunResult> DryRunJob(const Job& job, TRunStop& stop);

// "text", or a short reason why a folder cannot take new files; none when it can.
std::optional<std::string> FolderNotWritable(const std::string& folder);

}  // namespace vendrill::jobs
