/*
 * Rehearses a job: for each database it works out the target name, tries the folders on this
 * machine, then attaches to the service and compares the switches asked for with the server's
 * version. DryRunJob drives the loop and hands its current DryRunResult down to CheckServer, which
 * adds to the same lines and problems. An error raised on the way becomes a problem of that
 * database, and the loop goes on with the next one.
 */
#include "job_dry_run.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/service/location.h"
#include "engine/service/run.h"
#include "engine/service/switch_versions.h"
#include "errors/exceptions.h"
#include "job_password.h"
#include "job_paths.h"
#include "job_proof.h"
#include "name_template.h"

namespace vendrill::jobs {
namespace {

namespace fs = std::filesystem;

// A rule of 0 is left out: 7 and 30 give "keep the newest 7 and those younger than 30 days", 0 and
// 30 give "keep those younger than 30 days".
std::string Rules(const RotationRules& rules) {
    std::string text;
    if (rules.keepLast > 0) text += "keep the newest " + std::to_string(rules.keepLast);
    if (rules.keepDays > 0)
        text += (text.empty() ? "keep" : " and") + std::string(" those younger than ") +
                std::to_string(rules.keepDays) + " days";
    return text.empty() ? "no rotation" : text;
}

void CheckServer(const Job& job, const DatabaseJob& database, const std::string& password,
                 TRunStop& stop, DryRunResult& result) {
    const DatabaseLocation parts = DecomposeDatabaseName(database.location);
    TpFIBBackupService service("", "");
    if (job.clientLibrary) service.LibraryName = *job.clientLibrary;
    service.StopRequest = &stop;
    if (database.silenceLimit) service.SilenceLimitSeconds = *database.silenceLimit;
    service.ServerName = parts.serverName;
    service.Protocol = parts.protocol;
    service.Params = {"user_name=" + database.user, "password=" + password};
    if (!database.switches.role.empty())
        service.Params.push_back("sql_role_name=" + database.switches.role);
    service.Attach();
    std::optional<std::string> version;
    try {
        version = service.QueryServerVersion();
    } catch (...) {
        // The query can fail after Attach has succeeded, so this path detaches too before the same
        // exception goes on to DryRunJob.
        service.Detach();
        throw;
    }
    service.Detach();
    if (!version) {
        result.problems.push_back("the server at " + database.location +
                                  " does not tell its version");
        return;
    }
    const auto release = ReadFirebirdVersion(*version);
    result.lines.push_back("server: " + *version +
                           (release ? " (" + FirebirdVersionName(*release) + ")" : ""));
    // A need that stops the run counts as a problem; the others are just noted among the lines.
    for (const TSwitchNeed& need : MissingSwitches(database.switches, *version)) {
        if (need.stopsRun)
            result.problems.push_back(SwitchesNeedNewerServerMessage({need}, *version, "backup"));
        else
            result.lines.push_back(SkippedSwitchLine(need, *version));
    }
}

}  // namespace

std::optional<std::string> FolderNotWritable(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(PathOf(folder), error)) return folder + " is not a folder";
    // A random suffix keeps two probes in one folder from using the same file.
    std::random_device random;
    const fs::path probe = PathOf(folder) / (".vendrill-probe-" + std::to_string(random()));
    {
        // The inner block closes the file before it is removed: Windows does not delete a file
        // that is open in the ordinary way.
        std::ofstream out(probe, std::ios::binary);
        if (!out) return "cannot create a file in " + folder;
    }
    fs::remove(probe, error);
    return std::nullopt;
}

std::vector<DryRunResult> DryRunJob(const Job& job, TRunStop& stop) {
    std::vector<DryRunResult> results;
    const auto now = std::chrono::system_clock::now();
    for (const DatabaseJob& database : job.databases) {
        // This reference holds until the next emplace_back, so it must not be kept beyond one turn
        // of the loop.
        DryRunResult& result = results.emplace_back();
        result.name = database.name;
        const std::string target =
            database.keptHere
                ? Utf8Of(PathOf(database.localFolder) /
                         PathOf(ExpandTemplate(database.nameTemplate, database.name, now, job.utc)))
                : ExpandTemplate(database.nameTemplate, database.name, now, job.utc);
        result.lines.push_back(std::string("backup of ") + database.location +
                               (database.keptHere ? " kept here as " : " on the server as ") +
                               target + "; " + Rules(database.rotation) +
                               (database.verify ? "; proven by a test restore" : ""));
        if (database.keptHere)
            if (auto problem = FolderNotWritable(database.localFolder))
                result.problems.push_back(*problem);
        if (job.logFolder && fs::exists(PathOf(*job.logFolder)))
            if (auto problem = FolderNotWritable(*job.logFolder))
                result.problems.push_back("log folder: " + *problem);
        // After a stop the remaining databases still get their result and folder checks, but no
        // password is resolved and no server is contacted.
        if (stop.Requested()) {
            result.problems.push_back("stopped");
            continue;
        }
        try {
            const std::string password = ResolvePassword(database);
            // The target is passed on for a backup on the server; one kept here passes an empty
            // text instead.
            CheckBackupInput(database.location, database.keptHere ? "" : target, database.user);
            CheckSwitchInput(database.switches);
            if (database.verify) CheckDatabaseProof(database);
            CheckServer(job, database, password, stop, result);
        } catch (const Exception& e) {
            result.problems.push_back(e.Message());
        } catch (const std::exception& e) {
            result.problems.push_back(e.what());
        }
    }
    return results;
}

}  // namespace vendrill::jobs
