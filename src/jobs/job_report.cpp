/*
 * Writes the results of a job in two forms: JSON lines for programs and a padded text table for
 * people. Both are built from the same summary and results, with no state kept between calls. The
 * JSON report has one line per database in the order of the results, then one for the job. In JSON
 * a missing value is null, while the table shows a dash for a missing size or time.
 */
#include "job_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "name_template.h"

namespace vendrill::jobs {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
json OrNull(const std::optional<T>& value) {
    // Both sides are made json because the two branches of a conditional need one common type.
    return value ? json(*value) : json(nullptr);
}

std::string Dump(const json& object) {
    // Texts from the server or the system that are not UTF-8 are replaced,
    // not refused.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Seconds(const DatabaseResult& result) {
    if (!result.start || !result.end) return "-";
    // Whole tenths, cut and not rounded: 12,349 ms gives 123 tenths, written as "12.3 s".
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(*result.end - *result.start).count() /
        100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string Bytes(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return "-";
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(*bytes);
    std::size_t unit = 0;
    // Divides until the value is below 1024 or the last unit is reached: 1536 becomes 1.5 KiB, and
    // 2048 TiB stays in TiB as there is no larger unit.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Plain bytes are whole, so they get no decimal. Even the largest 64-bit count, 16777216.0
    // TiB, fits the buffer.
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// An error's lines joined, cut at a width a table can show.
std::string OneLine(std::string text) {
    constexpr std::size_t kWidth = 160;
    for (char& c : text)
        if (c == '\n') c = ' ';
    // A longer text keeps its first 157 bytes and gets three dots, so the result is exactly 160.
    if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
    return text;
}

}  // namespace

std::string ReportTime(std::chrono::system_clock::time_point when) {
    const std::tm tm = BrokenDownTime(when, true);
    char text[64];
    // The fields of tm count years from 1900 and months from 0: 127 and 0 become 2027-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string DatabaseReportLine(const DatabaseResult& result) {
    // This json type keeps its keys in the order they are set, so the order of these lines is the
    // order in the report. Every key is written for every database, with null where there is no
    // value.
    json line;
    line["database"] = result.name;
    line["location"] = result.location;
    line["target"] = result.target.empty() ? json(nullptr) : json(result.target);
    line["kept_here"] = result.keptHere;
    line["start"] = result.start ? json(ReportTime(*result.start)) : json(nullptr);
    line["end"] = result.end ? json(ReportTime(*result.end)) : json(nullptr);
    line["bytes"] = OrNull(result.bytes);
    line["tables"] = OrNull(result.tables);
    line["records"] = OrNull(result.records);
    line["proof"] = ProofName(result.proof);
    line["status"] = StatusName(result.status);
    line["error"] = result.error.empty() ? json(nullptr) : json(result.error);
    line["removed"] = result.removed;
    line["log"] = result.logFile.empty() ? json(nullptr) : json(result.logFile);
    return Dump(line);
}

std::string JobReportLine(const JobSummary& summary, const std::vector<DatabaseResult>& results) {
    json line;
    line["job"] = summary.jobFile;
    line["start"] = ReportTime(summary.start);
    line["end"] = ReportTime(summary.end);
    line["databases"] = results.size();
    json counts = json::object();
    // Each status gets its key even when its count is 0. A status added to the enum must be added
    // to this list too, or it goes uncounted.
    for (DatabaseStatus status :
         {DatabaseStatus::Ok, DatabaseStatus::Failed, DatabaseStatus::ProofFailed,
          DatabaseStatus::Stopped, DatabaseStatus::NotRun})
        counts[StatusName(status)] =
            std::count_if(results.begin(), results.end(),
                          [status](const DatabaseResult& r) { return r.status == status; });
    line["counts"] = counts;
    line["stop_signal"] = summary.stopSignal == 0 ? json(nullptr) : json(summary.stopSignal);
    line["exit_status"] = summary.exitStatus;
    // A stop signal wins over the exit status: a job stopped by a signal with exit status 1 is
    // "stopped", not "failed". The 3 is what JobExitStatus gives when proofs failed and nothing
    // worse happened.
    line["status"] = summary.stopSignal != 0   ? "stopped"
                     : summary.exitStatus == 0 ? "ok"
                     : summary.exitStatus == 3 ? "proof failed"
                                               : "failed";
    return Dump(line);
}

std::string JsonReport(const JobSummary& summary, const std::vector<DatabaseResult>& results) {
    std::string text;
    for (const DatabaseResult& result : results) text += DatabaseReportLine(result) + "\n";
    return text + JobReportLine(summary, results) + "\n";
}

std::string SummaryTable(const JobSummary& summary, const std::vector<DatabaseResult>& results) {
    // The length of the heading "DATABASE", so the column is never narrower than its title.
    std::size_t width = 8;
    for (const DatabaseResult& result : results) width = std::max(width, result.name.size());
    // Pads but never cuts: a text longer than its column is kept whole and moves the rest of its
    // row to the right, as "failed, proven" does with its 14 characters in a column of 12.
    auto pad = [](std::string text, std::size_t size) {
        text.resize(std::max(text.size(), size), ' ');
        return text;
    };
    std::string text = pad("DATABASE", width) + "  " + pad("STATUS", 12) + "  " + pad("SIZE", 10) +
                       "  " + pad("TIME", 8) + "  BACKUP OR ERROR\n";
    for (const DatabaseResult& result : results) {
        std::string status = StatusName(result.status);
        // Not tied to the status ok, since removing older backups can still fail after a passed
        // proof.
        if (result.proof == ProofResult::Passed) status += ", proven";
        text += pad(result.name, width) + "  " + pad(status, 12) + "  " +
                pad(Bytes(result.bytes), 10) + "  " + pad(Seconds(result), 8) + "  " +
                (result.error.empty() ? result.target : OneLine(result.error)) + "\n";
    }
    // Unlike the JSON counts, only statuses that occur are listed, sorted by name: "1 failed, 3
    // ok".
    std::map<std::string, int> counts;
    for (const DatabaseResult& result : results) ++counts[StatusName(result.status)];
    std::string tally;
    for (const auto& [status, count] : counts)
        tally += (tally.empty() ? "" : ", ") + std::to_string(count) + " " + status;
    return text + "Job " + summary.jobFile + ": " + tally + "; exit status " +
           std::to_string(summary.exitStatus) + "\n";
}

}  // namespace vendrill::jobs
