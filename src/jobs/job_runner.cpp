/*
 * Runs a job's databases on a few threads and records what became of each in its DatabaseResult.
 * The threads draw indexes from one shared counter and write only to the result at the index
 * drawn, so the results need no lock. For one database the order is fixed: open the log, back up,
 * commit a local file, prove it if asked, then remove older backups. Older backups therefore go
 * only once the new one is complete and its proof, if asked for, has passed. Exceptions from these
 * steps become a status and an error text, and the thread goes on to the next database.
 */
#include "job_runner.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/progress/line_parser.h"
#include "errors/exceptions.h"
#include "job_paths.h"
#include "job_proof.h"
#include "local_backup/backup_digest.h"
#include "local_backup/local_backup_file.h"
#include "name_template.h"
#include "rotation.h"

namespace vendrill::jobs {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A database's log: the lines the log window would show, and the job's own
// lines about it, to a file of its own; the counts its lines tell.
class DatabaseLog : public TRunView {
  public:
    explicit DatabaseLog(const std::string& path) {
        // Without a path nothing is written, but AddLine still counts what the lines tell.
        if (path.empty()) return;
        // Binary mode keeps each line break a single '\n' on Windows too. A file already there is
        // emptied.
        file_ = OpenFile(path, "wb");
        if (!file_)
            throw Exception("Cannot write the log file " + path + ": " + std::strerror(errno));
    }
    ~DatabaseLog() override {
        if (file_) std::fclose(file_);
    }
    // The destructor closes the file, so a copy would close it a second time.
    DatabaseLog(const DatabaseLog&) = delete;
    DatabaseLog& operator=(const DatabaseLog&) = delete;

    void ClearLog() override {}
    void ShowLog() override {}
    void SetBusyCursor(bool) override {}
    void AddLine(const std::string& text) override {
        const ProgressLine line = ParseProgressLine(text);
        // The counts stay empty until a line gives one, which keeps "not told" apart from 0.
        // Tables count lines, while records add up the lines' numbers: 10 and then 5 make 15.
        if (line.kind == ProgressLineKind::kTableData) tables_ = tables_.value_or(0) + 1;
        if (line.kind == ProgressLineKind::kRecords) records_ = records_.value_or(0) + line.count;
        if (line.kind == ProgressLineKind::kBackupEnd) bytes_ = BytesOfEndLine(text);
        if (!file_) return;
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fputc('\n', file_);
    }
    // The lines so far go to the disk; a full disk fails the database.
    void Flush(const std::string& path) {
        // Asking ferror as well catches a write that failed earlier, even if this flush succeeds.
        // In that case errno may be 0, and EIO then gives the message a reason.
        if (file_ && (std::fflush(file_) != 0 || std::ferror(file_)))
            throw Exception("Cannot write the log file " + path + ": " +
                            std::strerror(errno ? errno : EIO));
    }
    const std::optional<std::int64_t>& Tables() const { return tables_; }
    const std::optional<std::int64_t>& Records() const { return records_; }
    const std::optional<std::uint64_t>& Bytes() const { return bytes_; }

  private:
    // "closing file, committing, and finishing. 1234 bytes written"
    static std::optional<std::uint64_t> BytesOfEndLine(std::string_view text) {
        // Finds the words after the number, then walks back over its digits: in "finishing. 1234
        // bytes written" that leaves "1234".
        const std::size_t end = text.rfind(" bytes written");
        if (end == std::string_view::npos) return std::nullopt;
        std::size_t begin = end;
        while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
        // Any number of 19 digits fits in 64 bits, so stoull below cannot overflow.
        if (begin == end || end - begin > 19) return std::nullopt;
        return std::stoull(std::string(text.substr(begin, end - begin)));
    }

    std::FILE* file_ = nullptr;
    std::optional<std::int64_t> tables_;
    std::optional<std::int64_t> records_;
    std::optional<std::uint64_t> bytes_;
};

// An error's text for the report and the log: line breaks of one kind, none at the end.
std::string TidyError(std::string text) {
    // Removes only the '\r' of each pair, so "a\r\nb\r\n" becomes "a\nb\n", and the next line then
    // drops the last break.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string LogPath(const Job& job, const DatabaseJob& database, Clock::time_point start) {
    // An empty path tells DatabaseLog to write no file.
    if (!job.logFolder) return {};
    return Utf8Of(PathOf(*job.logFolder) /
                  PathOf(ExpandTemplate(job.logName, database.name, start, job.utc)));
}

// Removes the older backups that neither rule keeps, once the new one is complete.
void Rotate(const Job& job, const DatabaseJob& database, DatabaseResult& result, DatabaseLog& log) {
    // Without a rotation rule nothing is looked for or removed.
    if (!database.rotation.Any()) return;
    const auto old = FindOldBackups(PathOf(database.localFolder), database.nameTemplate,
                                    database.name, job.utc, PathOf(result.target));
    for (const fs::path& path : BackupsToRemove(old, database.rotation, *result.start)) {
        std::error_code error;
        // A false result without an error means the file was already gone, which is no failure. A
        // real error ends the rotation and makes the database Failed, though its new backup stays.
        if (!fs::remove(path, error) && error)
            throw Exception("The backup is complete, but the older backup " + Utf8Of(path) +
                            " could not be removed: " + error.message());
        result.removed.push_back(Utf8Of(path));
        log.AddLine("Vendrill: removed the older backup " + Utf8Of(path));
        // Its checksum file goes with it.
        const std::string digest = DigestFileName(Utf8Of(path));
        // A checksum file that is missing or cannot be removed is passed over, so only one really
        // removed is listed.
        if (fs::remove(PathOf(digest), error)) {
            result.removed.push_back(digest);
            log.AddLine("Vendrill: removed its checksum file " + digest);
        }
    }
}

void RunDatabase(const Job& job, const DatabaseJob& database, const std::string& password,
                 const JobRunSettings& settings, std::size_t worker, DatabaseResult& result) {
    TRunStop& stop = *settings.stop;
    // Taken once and used for the backup's name, the log's name and the rotation, so all three go
    // by the same moment.
    result.start = Clock::now();
    result.target =
        database.keptHere
            ? Utf8Of(PathOf(database.localFolder) /
                     PathOf(ExpandTemplate(database.nameTemplate, database.name, *result.start,
                                           job.utc)))
            : ExpandTemplate(database.nameTemplate, database.name, *result.start, job.utc);
    result.logFile = LogPath(job, database, *result.start);
    if (settings.note) settings.note(database.name + ": started, to " + result.target);
    // Declared outside the try so that the closing status line can still be written after an
    // error. It stays empty if the log could not be opened.
    std::optional<DatabaseLog> log;
    try {
        log.emplace(result.logFile);
        TpFIBBackupService service("", "");
        if (job.clientLibrary) service.LibraryName = *job.clientLibrary;
        service.StopRequest = &stop;
        if (database.silenceLimit) service.SilenceLimitSeconds = *database.silenceLimit;
        if (database.lineByLine) service.OutputReading = TOutputReading::LineByLine;
        service.ParallelWorkers = database.parallelWorkers.value_or(kDefaultParallelWorkers);
        service.Switches = database.switches;
        ForwardOutputTo(service, *log);
        TBackupRecordTally tally;
        if (database.verify) TallyOutputLines(service, tally);
        std::optional<LocalBackupWriter> local;
        if (database.keptHere) {
            // Comes before the writer is made, so a refused target ends the run before any backup
            // is started.
            CheckLocalBackupTarget(result.target, database.location);
            TPartialFileNotify notify;
            if (settings.partialFile)
                notify = [&settings, worker](const std::string& path) {
                    settings.partialFile(worker, path);
                };
            local.emplace(result.target, database.location, notify, &stop);
            // The sink refers to local, so no bytes may be sent once local is reset below.
            service.LocalBackupSink = [&local](std::string_view bytes) { local->Write(bytes); };
        }
        // For a backup kept here the file name is empty, as its bytes arrive through the sink.
        RunBackup(service, *log, database.location, database.keptHere ? "" : result.target,
                  database.user, password, database.ignoreChecksums, database.metadataOnly);
        // A backup that a stop came for is not kept.
        if (stop.Requested()) throw ERunStopped("The backup was stopped.");
        if (local) {
            local->Commit();
            result.bytes = local->BytesWritten();
            // The writer is gone before the proof opens the same file with its own reader.
            local.reset();
        } else {
            result.bytes = log->Bytes();
        }
        // Read before the proof, whose lines go to the same log and could add to these counts. The
        // proof then fills in only what is still empty.
        result.tables = log->Tables();
        result.records = log->Records();
        if (database.verify) {
            ProveDatabaseBackup(job, database, password, stop, tally, result, *log);
            if (stop.Requested()) throw ERunStopped("The proof was stopped.");
        }
        // A failed proof skips the rotation, so the older backups stay when the new one did not
        // prove good.
        if (result.proof == ProofResult::Failed) {
            result.status = DatabaseStatus::ProofFailed;
            result.error = TidyError(result.error);
        } else {
            if (database.keptHere) Rotate(job, database, result, *log);
            result.status = DatabaseStatus::Ok;
        }
        // Still inside the try, so a log that cannot be written changes the status to Failed, even
        // after Ok was set.
        log->Flush(result.logFile);
    } catch (const ERunStopped& e) {
        result.status = DatabaseStatus::Stopped;
        result.error = TidyError(e.Message());
    } catch (const Exception& e) {
        result.status = DatabaseStatus::Failed;
        result.error = TidyError(e.Message());
    } catch (const std::exception& e) {
        result.status = DatabaseStatus::Failed;
        result.error = TidyError(e.what());
    }
    // Reached after success and failure alike, so the worker's partial file name is cleared in
    // either case.
    if (database.keptHere && settings.partialFile) settings.partialFile(worker, "");
    // A proof that was asked for but never reached, for example because the backup failed, must
    // not read as "not asked".
    if (result.proof == ProofResult::NotAsked && database.verify &&
        result.status != DatabaseStatus::ProofFailed)
        result.proof = ProofResult::NotDone;
    result.end = Clock::now();
    if (log) {
        log->AddLine(std::string("Vendrill: ") + StatusName(result.status) +
                     (result.error.empty() ? "" : ": " + result.error));
        // The result is settled by now, so an error from this last flush is dropped.
        try {
            log->Flush(result.logFile);
        } catch (const Exception&) {
        }
    }
    if (settings.note)
        settings.note(database.name + ": " + StatusName(result.status) +
                      (result.error.empty() ? "" : ": " + result.error));
}

}  // namespace

const char* StatusName(DatabaseStatus status) {
    // With no default case a compiler can warn about a status left out. The "?" below is for a
    // value outside the enum.
    switch (status) {
        case DatabaseStatus::Ok:
            return "ok";
        case DatabaseStatus::Failed:
            return "failed";
        case DatabaseStatus::ProofFailed:
            return "proof failed";
        case DatabaseStatus::Stopped:
            return "stopped";
        case DatabaseStatus::NotRun:
            return "not run";
    }
    return "?";
}

const char* ProofName(ProofResult proof) {
    switch (proof) {
        case ProofResult::NotAsked:
            return "not asked";
        case ProofResult::Passed:
            return "passed";
        case ProofResult::Failed:
            return "failed";
        case ProofResult::NotDone:
            return "not done";
    }
    return "?";
}

std::vector<DatabaseResult> RunJob(const Job& job, const std::vector<std::string>& passwords,
                                   const JobRunSettings& settings) {
    // Sized once, before any thread starts, so the references handed to the workers stay valid.
    // Each entry begins as NotRun and keeps that status if a stop comes first.
    std::vector<DatabaseResult> results(job.databases.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].name = job.databases[i].name;
        results[i].location = job.databases[i].location;
        results[i].keptHere = job.databases[i].keptHere;
    }
    if (job.logFolder) {
        // An error here is not reported: if the folder is unusable, opening each log in it fails
        // with its own reason.
        std::error_code ignored;
        fs::create_directories(PathOf(*job.logFolder), ignored);
    }
    // No more workers than databases: parallel 4 with 2 databases gives 2.
    const std::size_t workers =
        std::min<std::size_t>(static_cast<std::size_t>(job.parallel), results.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        for (;;) {
            // Asked before an index is drawn, so a stop leaves the remaining databases as NotRun.
            if (settings.stop->Requested()) return;
            // The atomic step gives each worker a different index. It may run past the end, which
            // the next line catches. The same index picks the password, so there must be one for
            // each database.
            const std::size_t at = next.fetch_add(1);
            if (at >= results.size()) return;
            RunDatabase(job, job.databases[at], passwords[at], settings, worker, results[at]);
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is worker 0. With one worker no thread is made.
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work, i);
    work(0);
    // All workers must be done before the results are read below.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].status == DatabaseStatus::NotRun && job.databases[i].verify)
            results[i].proof = ProofResult::NotDone;
    return results;
}

int JobExitStatus(const std::vector<DatabaseResult>& results) {
    bool proofFailed = false;
    for (const DatabaseResult& result : results) {
        // Any of these decides the job at once, even after a failed proof was seen: ProofFailed
        // then Failed gives 1, ProofFailed then Ok gives 3.
        if (result.status == DatabaseStatus::Failed || result.status == DatabaseStatus::Stopped ||
            result.status == DatabaseStatus::NotRun)
            return 1;
        if (result.status == DatabaseStatus::ProofFailed) proofFailed = true;
    }
    return proofFailed ? 3 : 0;
}

}  // namespace vendrill::jobs
