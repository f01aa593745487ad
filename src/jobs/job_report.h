#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "job_runner.h"

namespace vendrill::jobs {

struct JobSummary {
    std::string jobFile;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    int exitStatus = 0;
    // The signal that stopped the job; 0 for none.
    int stopSignal = 0;
};

// One JSON object on one line, without its line break: a database's result.
std::string DatabaseReportLine(const DatabaseResult& result);
// The last line: the whole job, with its counts of each status.
std::string JobReportLine(const JobSummary& summary, const std::vector<DatabaseResult>& results);
// Every line of the report, each with its line break.
std::string JsonReport(const JobSummary& summary, const std::vector<DatabaseResult>& results);

// A short table for a person: a line per database, and one for the job.
std::string SummaryTable(const JobSummary& summary, const std::vector<DatabaseResult>& results);

// A moment as the report writes it: "2027-01-01T08:15:07Z".
std::string ReportTime(std::chrono::system_clock::time_point when);

}  // namespace vendrill::jobs
