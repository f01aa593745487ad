#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/run_switches.h"
#include "rotation.h"

namespace vendrill::jobs {

// Where in the job file a value or an error is: 1-based, as toml++ counts.
struct SourcePlace {
    int line = 0;
    int column = 0;
};

struct JobError {
    SourcePlace place;
    std::string message;
};

// "FILE:LINE:COLUMN: message", as compilers write theirs.
std::string ErrorText(const std::string& path, const JobError& error);

// One database of a job, with what it inherits from [defaults] filled in.
struct DatabaseJob {
    std::string name;  // the job's name for it: {name}
    std::string location;
    SourcePlace place;  // its [[database]] table
    std::string user = "SYSDBA";
    // The password only by reference: an environment variable or the first
    // line of a file.
    std::optional<std::string> passwordEnv;
    std::optional<std::string> passwordFile;
    // Kept here: localFolder and the file name template; on the server: the
    // template of the whole backup file text, as the server reads it.
    bool keptHere = true;
    std::string localFolder;
    std::string nameTemplate;
    RotationRules rotation;
    bool verify = false;
    // The folder on the server for the proof's scratch database; empty:
    // beside the database.
    std::string verifyInto;
    // The backup's options, as vendrill-cli backup takes them.
    bool metadataOnly = false;
    bool ignoreChecksums = false;
    bool lineByLine = false;
    std::optional<int> silenceLimit;
    std::optional<int> parallelWorkers;
    TBackupSwitches switches;
};

struct Job {
    int parallel = 1;
    // The databases' logs, each in a file of its own named by logName.
    std::optional<std::string> logFolder;
    std::string logName = "{name}-{date}-{time}.log";
    std::vector<std::string> onFailure;
    std::vector<std::string> onSuccess;
    bool utc = false;
    std::optional<std::string> clientLibrary;
    std::vector<DatabaseJob> databases;
};

// The file name template of a database kept here when the job names none.
inline constexpr std::string_view kDefaultNameTemplate = "{name}-{date}-{time}.fbk";

// Reads a whole job file: the job, or every error found, each with its place
// (a syntax error ends the reading: it is the only one then).
struct JobRead {
    std::optional<Job> job;
    std::vector<JobError> errors;
};
JobRead ReadJob(std::string_view text, const std::string& path);

}  // namespace vendrill::jobs
