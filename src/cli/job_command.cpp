/*
 * Carries out the `run` command: it parses the arguments, checks the job file without any server,
 * then either tries the job dry or backs up its databases, reports on them and calls a hook.
 * RunJobCommand is the way in; bad usage and a refused job end there with 2, before the client
 * library is loaded. RunCheckedJob resolves the passwords, runs the databases that have one and
 * puts their results back in the job's order. The exit status, the report and the hook's
 * environment are all made from those results, and a stop signal noted by the end takes precedence
 * over the status they give.
 */
#include "job_command.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>

#include "console.h"
#include "engine/service/run.h"
#include "errors/exceptions.h"
#include "errors/shown_text.h"
#include "jobs/file_safety.h"
#include "jobs/job_dry_run.h"
#include "jobs/job_file.h"
#include "jobs/job_hooks.h"
#include "jobs/job_password.h"
#include "jobs/job_paths.h"
#include "jobs/job_proof.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "local_backup/local_backup_file.h"
#include "run_signals.h"
#include "status_line.h"

namespace vendrill::cli {

namespace {

namespace fs = std::filesystem;
using namespace vendrill::jobs;

constexpr const char* kJobUsage =
    "usage:\n"
    "  vendrill-cli run JOBFILE [--report json] [--report-file FILE] [--dry-run]\n";

// The statuses listed here are those of JobExitStatus, ExitForStop and the returns of 1 and 2
// below; a change to them needs this text changed too.
constexpr const char* kJobHelp =
    "usage:\n"
    "  vendrill-cli run JOBFILE [--report json] [--report-file FILE] [--dry-run]\n"
    "\n"
    "Backs up the databases of a job file (TOML), up to its `parallel` at a time,\n"
    "each database's lines to a file of its own in its log_folder, and rotates the\n"
    "backups kept here once the new one is complete. The whole file is checked\n"
    "first: an error names its line and column, and nothing runs.\n"
    "\n"
    "  --report json       one JSON line per database and one for the job, on\n"
    "                      standard output instead of the summary table\n"
    "  --report-file FILE  the JSON lines to FILE instead\n"
    "  --dry-run           check the job, attach to each server, ask its version and\n"
    "                      the switches it offers, check the folders and the\n"
    "                      passwords; back nothing up\n"
    "\n"
    "Exit status: 0 every database ok; 1 one or more failed, were stopped or did\n"
    "not run; 3 a proof by test restore failed and nothing failed outright; 2 the\n"
    "job file or the command line is wrong; 130, 143, 129 stopped by Ctrl-C,\n"
    "SIGTERM, SIGHUP.\n";

struct JobArguments {
    std::string jobFile;
    bool json = false;
    std::optional<std::string> reportFile;
    bool dryRun = false;
    bool help = false;
};

// args[0] is "run" itself, so parsing starts at 1. --help does not end it: an unknown option after
// --help is still an error. On nullopt `error` holds the reason.
std::optional<JobArguments> ParseJobArguments(const std::vector<std::string>& args,
                                              std::string& error) {
    JobArguments parsed;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the argument after the option and moves `i` onto it, so the loop does not see it
        // again: with --report at 2, `json` is taken from 3 and the loop goes on at 4. Whatever
        // follows is the value, even when it begins with a dash.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--dry-run") {
            parsed.dryRun = true;
        } else if (arg == "--report") {
            const auto form = value("--report");
            if (!form) return std::nullopt;
            if (*form != "json") {
                error = "--report takes json";
                return std::nullopt;
            }
            parsed.json = true;
        } else if (arg == "--report-file") {
            const auto file = value("--report-file");
            if (!file) return std::nullopt;
            if (file->empty()) {
                error = "--report-file needs a file name";
                return std::nullopt;
            }
            parsed.reportFile = *file;
        } else if (arg.starts_with("-") && arg != "-") {
            error = "unknown option for run: " + arg;
            return std::nullopt;
        } else if (parsed.jobFile.empty()) {
            parsed.jobFile = arg;
        } else {
            error = "run takes one job file: " + arg + " is a second";
            return std::nullopt;
        }
    }
    // Only --help can do without a job file.
    if (!parsed.help && parsed.jobFile.empty()) {
        error = "run needs a job file";
        return std::nullopt;
    }
    return parsed;
}

// Control characters are made visible only on a terminal; a file or pipe gets them unchanged. The
// text ends with a line break, added when it has none.
void PrintError(const std::string& message) {
    std::string text = TerminalErrorText(message);
    if (IsTerminal(stderr)) text = ShowControlCharacters(text);
    if (text.empty() || text.back() != '\n') text += '\n';
    WriteError(text);
}

// A job file is text of a few kilobytes; a folder, a device or a file of
// megabytes is no job file.
constexpr std::size_t kMaxJobFileBytes = 1 << 20;

// `error` must come in empty: text found in it at the end counts as a failure. On nullopt it holds
// the message to print.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
    std::error_code ignored;
    // Looked at before opening, because opening a FIFO could wait for a writer without end. With
    // the error code given, a path that cannot be examined counts as not regular instead of
    // raising.
    if (!fs::is_regular_file(PathOf(path), ignored)) {
        error =
            "Cannot read the job file " + path +
            (fs::exists(PathOf(path), ignored) ? ": it is not a regular file" : ": no such file");
        return std::nullopt;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        error = "Cannot read the job file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[8192];
    std::size_t got = 0;
    // Stops at the first chunk that passes the limit, so at most 8192 bytes too many are held. A
    // file of exactly 1048576 bytes passes: after 128 chunks the size still equals the limit, and
    // the next read finds the end. One byte more is refused.
    while (text.size() <= kMaxJobFileBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    // Asked before fclose, after which the stream may not be touched.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = "Cannot read the job file " + path;
    if (text.size() > kMaxJobFileBytes)
        error = "The job file " + path + " is larger than " +
                std::to_string(kMaxJobFileBytes >> 20) + " MiB: no job file is";
    if (!error.empty()) return std::nullopt;
    return text;
}

// The job's checks that need no server; false, with each error printed, when it is refused.
std::optional<Job> CheckedJob(const std::string& path) {
    std::string error;
    const auto text = ReadWholeFile(path, error);
    if (!text) {
        PrintError(error);
        return std::nullopt;
    }
    if (auto tooOpen = JobFileTooOpen(path)) {
        PrintError(*tooOpen);
        return std::nullopt;
    }
    JobRead read = ReadJob(*text, path);
    // Each error found is printed, but whether there is a job decides if the check goes on.
    for (const JobError& found : read.errors) WriteError(ErrorText(path, found) + "\n");
    if (!read.job) return std::nullopt;
    bool refused = false;
    // What the runs would refuse before they attach is refused now.
    for (const DatabaseJob& database : read.job->databases) {
        // Caught inside the loop, so that one call shows the refused databases together instead of
        // the first alone. Within one database the first check that raises hides those after it.
        try {
            // A backup kept on this machine has no file name on the server, so an empty one is
            // passed for it.
            CheckBackupInput(database.location, database.keptHere ? "" : database.nameTemplate,
                             database.user);
            CheckSwitchInput(database.switches);
            if (database.verify) CheckDatabaseProof(database);
        } catch (const Exception& e) {
            WriteError(ErrorText(path, {database.place, "database " + database.name + ": " +
                                                            TerminalErrorText(e.Message())}) +
                       "\n");
            refused = true;
        }
    }
    // Gone through even when a database was refused above, so that these problems show in the same
    // call. A password file that two databases share is looked at, and told, twice.
    for (const DatabaseJob& database : read.job->databases)
        if (database.passwordFile)
            if (auto tooOpen = PasswordFileTooOpen(*database.passwordFile)) {
                PrintError(*tooOpen);
                refused = true;
            }
    if (refused) return std::nullopt;
    return read.job;
}

// 128 and the signal's number, as a shell gives it: SIGINT (2) makes 130, SIGTERM (15) makes 143.
// With no signal noted it counts as SIGINT, so the result is never a bare 128.
int ExitForStop() {
    const int signalNumber = StopSignal();
    return 128 + (signalNumber != 0 ? signalNumber : SIGINT);
}

// Each database's answer is put together first and written in one piece. One problem anywhere
// makes the status 1, unless a signal came: then the list may be cut short and the stop's status
// is given.
int DryRun(const Job& job, TRunStop& stop) {
    bool problems = false;
    for (const DryRunResult& result : DryRunJob(job, stop)) {
        std::string text = result.name + ":\n";
        for (const std::string& line : result.lines) text += "  " + line + "\n";
        for (const std::string& problem : result.problems) text += "  problem: " + problem + "\n";
        text += result.problems.empty() ? "  would run\n" : "  would fail\n";
        problems = problems || !result.problems.empty();
        WriteOutput(text);
    }
    std::fflush(stdout);
    if (StopSignal() != 0) return ExitForStop();
    return problems ? 1 : 0;
}

// Writes the report to a file; false, with the reason told, when it cannot.
bool WriteReportFile(const std::string& path, const std::string& report) {
    // Binary, so that Windows does not turn the line breaks into CR LF; an older report of that
    // name is replaced.
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out << report;
    // A short report may still sit in the stream's buffer. Without the flush, a full disk would
    // show only when the destructor closes the file, after the test below.
    out.flush();
    if (out) return true;
    PrintError("Cannot write the report to " + path);
    return false;
}

// Why the report cannot be written where it is asked for, looked at before
// anything runs, so that a night's backups do not end without their report.
// A file that was not there is not left behind.
std::optional<std::string> ReportFileRefusal(const std::string& path) {
    std::error_code error;
    // Must be asked before the open, which creates a missing file.
    const bool existed = fs::exists(PathOf(path), error);
    // Cleared so that the reason given below is not left over from an earlier call.
    errno = 0;
    // Opened for appending: this proves the file can be written and leaves an earlier report as it
    // is. Truncating would lose that report even if the job never ran.
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::app);
    if (!out) return std::string(errno != 0 ? std::strerror(errno) : "it cannot be opened");
    // Closed before the removal, as Windows does not delete a file that is still open this way.
    out.close();
    if (!existed) fs::remove(PathOf(path), error);
    return std::nullopt;
}

// Status 0 calls the success hook and any other the failure hook, 3 for a failed proof included.
// What the hook does changes no exit status: a failure of its own is only printed.
void RunHooks(const Job& job, const std::string& jobFile, const std::string& reportFile,
              int exitStatus, const std::vector<DatabaseResult>& results) {
    const std::vector<std::string>& hook = exitStatus == 0 ? job.onSuccess : job.onFailure;
    if (hook.empty()) return;
    TEnvironment environment = {
        {"VENDRILL_JOB_FILE", jobFile},
        {"VENDRILL_JOB_REPORT", reportFile},
        {"VENDRILL_JOB_EXIT_STATUS", std::to_string(exitStatus)},
        {"VENDRILL_DATABASE_COUNT", std::to_string(results.size())},
    };
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Numbered from 1, so a script can count up to VENDRILL_DATABASE_COUNT: with two
        // databases, the names are in VENDRILL_DATABASE_1_NAME and VENDRILL_DATABASE_2_NAME.
        const std::string prefix = "VENDRILL_DATABASE_" + std::to_string(i + 1) + "_";
        environment.emplace_back(prefix + "NAME", results[i].name);
        environment.emplace_back(prefix + "STATUS", StatusName(results[i].status));
    }
    try {
        const int status = RunHook(hook, environment);
        if (status != 0)
            PrintError("The hook " + hook[0] + " ended with exit status " + std::to_string(status));
    } catch (const Exception& e) {
        PrintError(e.Message());
    }
}

// Only makes up a name; WriteReportFile creates the file, and RunCheckedJob removes it after the
// hook.
std::string TemporaryReportName() {
    std::random_device random;
    return Utf8Of(fs::temp_directory_path() /
                  ("vendrill-job-report-" + std::to_string(random()) + ".json"));
}

int RunCheckedJob(const JobArguments& arguments, const Job& job) {
    // Static, so that it outlives this call: the signal handling is handed a reference to it.
    static TRunStop stop;
    const std::string library = job.clientLibrary.value_or(DefaultClientLibraryName());
    // The client library gets its turn at the signal handlers first, so that ours are the last put
    // in place.
    LetLibrarySetSignalHandlers(LoadClientLibrary(library));
    StopRunOnSignals(stop);
    // Comes before the dry run too, so --dry-run also tells of a report file that cannot be
    // written.
    if (arguments.reportFile)
        if (const auto refusal = ReportFileRefusal(*arguments.reportFile)) {
            PrintError("Cannot write the report to " + *arguments.reportFile + ": " + *refusal);
            return 2;
        }
    if (arguments.dryRun) return DryRun(job, stop);

    const auto start = std::chrono::system_clock::now();
    // A password that does not resolve fails its database alone.
    std::vector<std::string> passwords(job.databases.size());
    // Both lists run parallel to job.databases. An empty entry here means that the password was
    // resolved.
    std::vector<std::string> passwordErrors(job.databases.size());
    for (std::size_t i = 0; i < job.databases.size(); ++i) {
        try {
            passwords[i] = ResolvePassword(job.databases[i]);
        } catch (const Exception& e) {
            passwordErrors[i] = e.Message();
        }
    }
    std::mutex noteLock;
    JobRunSettings settings;
    settings.stop = &stop;
    settings.partialFile = NamePartialFileInSlot;
    // The lock keeps lines whole when databases running at the same time report together. It is
    // held by reference, so it must live as long as `settings` is used.
    settings.note = [&noteLock](const std::string& line) {
        const std::lock_guard lock(noteLock);
        WriteError("vendrill-cli: " + line + "\n");
    };
    // The databases whose password failed are left out of the run and told apart.
    std::vector<std::size_t> runIndex;
    // A copy, so that the job's other settings stay and only its list of databases is cut down.
    Job toRun = job;
    toRun.databases.clear();
    std::vector<std::string> runPasswords;
    for (std::size_t i = 0; i < job.databases.size(); ++i)
        if (passwordErrors[i].empty()) {
            runIndex.push_back(i);
            toRun.databases.push_back(job.databases[i]);
            runPasswords.push_back(passwords[i]);
        }
    std::vector<DatabaseResult> ran = RunJob(toRun, runPasswords, settings);
    // Each entry is filled from the job first; those of the databases that ran are then replaced
    // whole, and the rest keep their password error.
    std::vector<DatabaseResult> results(job.databases.size());
    for (std::size_t i = 0; i < job.databases.size(); ++i) {
        results[i].name = job.databases[i].name;
        results[i].location = job.databases[i].location;
        results[i].keptHere = job.databases[i].keptHere;
        if (!passwordErrors[i].empty()) {
            results[i].status = DatabaseStatus::Failed;
            results[i].error = passwordErrors[i];
            settings.note(results[i].name + ": failed: " + passwordErrors[i]);
        }
    }
    // Relies on RunJob giving one result per database, in the order of `toRun`. If the second of
    // three passwords failed, runIndex is {0, 2} and ran[1] goes to results[2].
    for (std::size_t i = 0; i < runIndex.size(); ++i) results[runIndex[i]] = std::move(ran[i]);

    JobSummary summary;
    summary.jobFile = arguments.jobFile;
    summary.start = start;
    summary.end = std::chrono::system_clock::now();
    summary.stopSignal = StopSignal();
    summary.exitStatus = summary.stopSignal != 0 ? ExitForStop() : JobExitStatus(results);
    const std::string report = JsonReport(summary, results);
    bool written = true;
    if (arguments.reportFile) written = WriteReportFile(*arguments.reportFile, report);
    // With both --report json and --report-file, the JSON lines go to the file alone and standard
    // output gets the table.
    if (arguments.json && !arguments.reportFile)
        WriteOutput(report);
    else
        WriteOutput(SummaryTable(summary, results));
    std::fflush(stdout);

    // The same choice as in RunHooks, made here so that no temporary report is written when there
    // is no hook to read it.
    const bool hooked = !(summary.exitStatus == 0 ? job.onSuccess : job.onFailure).empty();
    // A stopped job is a failed one to the hook too.
    if (hooked) {
        std::string reportFile = arguments.reportFile.value_or("");
        // The hook is given a report file even when none was asked for or the one asked for could
        // not be written.
        const bool temporary = reportFile.empty() || !written;
        if (temporary) {
            reportFile = TemporaryReportName();
            WriteReportFile(reportFile, report);
        }
        RunHooks(job, arguments.jobFile, reportFile, summary.exitStatus, results);
        // Removed only now, after the hook has had its chance to read it.
        if (temporary) {
            std::error_code ignored;
            fs::remove(PathOf(reportFile), ignored);
        }
    }
    // Asked again, since a signal may have come while the hook ran, after the summary was made.
    if (StopSignal() != 0) return ExitForStop();
    // A lost report turns success into 1; a status that already tells of a failure is kept.
    if (!written && summary.exitStatus == 0) return 1;
    return summary.exitStatus;
}

}  // namespace

int RunJobCommand(const std::vector<std::string>& args) {
    std::string error;
    const auto arguments = ParseJobArguments(args, error);
    if (!arguments) {
        WriteError("vendrill-cli: " + error + "\n" + kJobUsage +
                   "  vendrill-cli run --help    what it does, its report and exit statuses\n");
        return 2;
    }
    if (arguments->help) {
        WriteOutput(kJobHelp);
        // The text may still be buffered, so only the flush shows whether it could be written.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const auto job = CheckedJob(arguments->jobFile);
    if (!job) return 2;
    // An exception that gets this far ends in 1, as a failed job does; 2 stays for what is refused
    // before the run.
    try {
        return RunCheckedJob(*arguments, *job);
    } catch (const Exception& e) {
        PrintError(e.Message());
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return 1;
}

}  // namespace vendrill::cli
