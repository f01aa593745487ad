/*
 * Proves a backup by restoring it into a scratch database, validating that database, comparing
 * record counts and removing it again. ProveBackup checks the input and hands over to TProofRun,
 * whose Run takes Restore, Validate, Count and CompareCounts in this order, with the findings
 * gathered in summary_. Remove follows whether these steps returned or threw, and only then is a
 * held exception passed on or the verdict given. Findings against the backup are collected as
 * problems and end in EBackupProofFailed.
 */
#include "engine/service/backup_proof.h"

#include <chrono>
#include <exception>
#include <set>

#include "engine/progress/line_parser.h"
#include "engine/service/backup_proof_compare.h"
#include "engine/service/scratch_database.h"
#include "engine/service/server_error.h"
#include "engine/service/sql_api.h"
#include "engine/service/validate_service.h"

namespace vendrill {
namespace {

// Names tried before the proof gives up on finding one that is free.
constexpr int kScratchNameTries = 5;

// Passes the lines of the proof's stages on to the run's log, which they
// neither clear nor show again, and keeps the busy cursor as it is.
class TProofView : public TRunView {
  public:
    explicit TProofView(TRunView& inner) : inner_(inner) {}
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string& text) override { inner_.AddLine(text); }
    void SetBusyCursor(bool) override {}

  private:
    TRunView& inner_;
};

// A line of a restore that met damage in the backup and went on ("adjusting
// an invalid decompression length", "do not recognize table attribute 0 --
// continuing"): such a restore ends as done with data missing.
// Lines that name a table, index or the like are not read: a name may hold
// any word.
bool SaysItWentPastDamage(std::string_view line) {
    // Only lines the parser cannot assign to a known kind are searched.
    if (ParseProgressLine(line).kind != ProgressLineKind::kOther) return false;
    // The search minds upper and lower case, so "Expected" does not cover "unexpected" and both
    // are listed.
    for (const char* mark : {"ERROR:", "WARNING:", "adjusting an invalid", "do not recognize",
                             "-- continuing", "Expected", "unexpected"})
        if (line.find(mark) != std::string_view::npos) return true;
    return false;
}

// The records a restore has put back so far, for its percent.
class TRestorePercent {
  public:
    explicit TRestorePercent(std::int64_t expected) : expected_(expected) {}
    // The percent after a line, when it moved.
    std::optional<int> AfterLine(const TBackupRecordTally& restored) {
        // Without an expected sum there is nothing to divide by, and before the first table
        // nothing to count.
        if (expected_ <= 0 || restored.Tables().empty()) return std::nullopt;
        const std::string& table = restored.Tables().back();
        // A new table at the end closes the one before it, whose last count moves into done_.
        if (table != current_) {
            done_ += currentRecords_;
            currentRecords_ = 0;
            current_ = table;
        }
        // The count of a table is a running total, so it replaces the earlier one and is not added
        // to it.
        currentRecords_ = restored.LastCount(table).value_or(0);
        // With 200 records expected, a table finished at 50 and the current one at 70, this gives
        // (50 + 70) * 100 / 200 = 60. It stops at 99, also when more records come than the
        // backup's tally led to expect.
        const auto percent = static_cast<int>(
            std::min<std::int64_t>(99, (done_ + currentRecords_) * 100 / expected_));
        // shown_ starts at -1, so 0 percent is reported too, and each value is reported once in a
        // row however many lines repeat it.
        if (percent == shown_) return std::nullopt;
        shown_ = percent;
        return percent;
    }

  private:
    std::int64_t expected_;
    std::int64_t done_ = 0;
    std::int64_t currentRecords_ = 0;
    std::string current_;
    int shown_ = -1;
};

// Holds the state of a single proof. The request is kept by reference and must outlive the object,
// and nothing gathered here is reset, so Run is meant for one call per object.
class TProofRun {
  public:
    TProofRun(const TBackupProofRequest& request, TRunView& view)
        : request_(request),
          log_(view),
          services_(request.servicesApi ? *request.servicesApi
                                        : LoadClientLibrary(request.libraryName)),
          database_(DecomposeDatabaseName(request.databaseLocation)),
          started_(std::chrono::steady_clock::now()) {
        sql_ = request.sqlApi ? request.sqlApi : LoadSqlApi(request.libraryName);
        // The count and the removal both need this interface, so its absence ends the proof before
        // any scratch database can be made.
        if (!sql_) throw Exception("The client library cannot attach to databases.");
        summary_.metadataOnly = request.metadataOnly;
    }

    TBackupProofSummary Run();

  private:
    void Tell(TProofStage stage, std::optional<int> percent = std::nullopt) {
        if (request_.onStage) request_.onStage(stage, percent);
    }
    // Gives the restore and the validation the same library, stop request and silence limit, so
    // that what the caller set holds for both stages.
    template <typename Service>
    void Configure(Service& service) const {
        service.LibraryName = request_.libraryName;
        if (request_.servicesApi) service.SetApi(request_.servicesApi);
        service.StopRequest = request_.stop;
        service.SilenceLimitSeconds = request_.silenceLimitSeconds;
        service.OutputReading = request_.outputReading;
    }
    void Restore();
    void RestoreOnce();
    void Validate();
    void Count();
    void Remove() noexcept;
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    const TBackupProofRequest& request_;
    TProofView log_;
    const ServicesApi& services_;
    const SqlApi* sql_ = nullptr;
    DatabaseLocation database_;
    std::chrono::steady_clock::time_point started_;
    std::string scratchLocation_;
    // The restore may have made the scratch database: it is ours to remove.
    bool scratchOurs_ = false;
    TBackupRecordTally restored_;
    // The error lines of the restore's output, for what a failed one says.
    std::vector<std::string> restoreErrors_;
    // The lines of a restore that read past damage in the backup and went on.
    std::vector<std::string> damage_;
    // Stays empty when Count finds that the tallies need no counting; CompareCounts gets it either
    // way.
    std::optional<std::map<std::string, std::int64_t>> counted_;
    TBackupProofSummary summary_;
    // Set when the server fell silent; Remove then passes a wait of 0 seconds.
    bool linkLost_ = false;
};

void TProofRun::RestoreOnce() {
    TpFIBRestoreService service("", "");
    Configure(service);
    service.ParallelWorkers = request_.parallelWorkers;
    service.AdviseOnline = false;
    if (request_.localBackup) service.LocalBackupSource = request_.localBackup;
    // Adds up the last count of each table in the backup's own tally. It stays 0 without a tally,
    // and TRestorePercent then gives no percent.
    std::int64_t expected = 0;
    if (request_.backupRecords)
        for (const std::string& table : request_.backupRecords->Tables())
            expected += request_.backupRecords->LastCount(table).value_or(0);
    TRestorePercent percent(expected);
    service.OnTextNotify = [this, &percent](TServiceObject&, const std::string& text) {
        // The tally must take the line before AfterLine reads it, or the percent would lag one
        // line behind.
        restored_.AddLine(text);
        if (text.find("ERROR:") != std::string::npos) restoreErrors_.push_back(text);
        if (SaysItWentPastDamage(text)) damage_.push_back(text);
        log_.AddLine(text);
        if (const std::optional<int> now = percent.AfterLine(restored_))
            Tell(TProofStage::TestRestore, now);
    };
    // "0" sends no page size: the scratch database takes the backup's.
    RunRestore(service, log_, scratchLocation_, request_.localBackup ? "" : request_.backupFileText,
               request_.userName, request_.password, false, "0");
}

void TProofRun::Restore() {
    const std::string databasePath = database_.databasePath;
    // Can be read without a test because CheckProofInput has refused the request when no folder is
    // known.
    const std::string folder = *ScratchFolder(databasePath, request_.scratchFolder);
    // Leaves only by a return or a throw: the fifth name that turns out to be taken passes the
    // server's error on.
    for (int attempt = 1;; ++attempt) {
        const std::string path = request_.scratchPathInFolder
                                     ? request_.scratchPathInFolder(folder)
                                     : ScratchDatabasePath(folder, databasePath);
        scratchLocation_ = LocationOnServer(database_, path);
        summary_.scratchDatabase = scratchLocation_;
        log_.AddLine("Vendrill: test restore of the backup into the scratch database " + path);
        Tell(TProofStage::TestRestore);
        // Set before the restore starts, since one that fails halfway can leave a database behind
        // that Remove has to drop.
        scratchOurs_ = true;
        try {
            RestoreOnce();
            return;
        } catch (const EDatabaseOffline&) {
            // Passed on without a look at its text. The scratch database stays marked as ours, so
            // it is removed, and Run words this case on its own.
            throw;
        } catch (const EServerError& e) {
            // A name that is taken belongs to someone else: it stays as it is.
            // A backup kept here is read once, so it gets no second try.
            if (!SaysDatabaseExists(e.Message())) throw;
            // Must come before the throw below: with the mark still set, Remove would drop a
            // database that belongs to someone else.
            scratchOurs_ = false;
            summary_.scratchDatabase.clear();
            if (attempt == kScratchNameTries || request_.localBackup) throw;
            log_.AddLine("Vendrill: " + path +
                         " exists already; it is left alone, and the test "
                         "restore takes another name");
        }
    }
}

void TProofRun::Validate() {
    log_.AddLine("Vendrill: validation of the scratch database (validate, full)");
    Tell(TProofStage::Validation);
    TValidateService service("", "");
    Configure(service);
    std::vector<std::string> lines;
    service.OnTextNotify = [this, &lines](TServiceObject&, const std::string& text) {
        // Empty lines go to the log but do not count as findings, since a single entry here makes
        // the validation fail.
        if (!text.empty()) lines.push_back(text);
        log_.AddLine(text);
    };
    try {
        RunValidation(service, log_, scratchLocation_, request_.userName, request_.password);
    } catch (const EServerError& e) {
        summary_.validated = true;
        summary_.validationClean = false;
        summary_.problems.push_back("the validation found errors:");
        // Lines made up of blanks, tabs and hyphens alone say nothing and are left out of the
        // problems.
        for (const std::string& line : SplitTextLines(e.Message()))
            if (line.find_first_not_of(" \t-") != std::string::npos)
                summary_.problems.push_back("  " + line);
        return;
    }
    summary_.validated = true;
    // A clean database gives no output; what comes is what it found.
    summary_.validationClean = lines.empty();
    if (!lines.empty()) {
        summary_.problems.push_back("the validation reported:");
        for (const std::string& line : lines) summary_.problems.push_back("  " + line);
    }
}

void TProofRun::Count() {
    // Returning here leaves counted_ empty, and no connection to the scratch database is made.
    if (!NeedsCounting(request_.backupRecords, restored_, request_.metadataOnly)) return;
    // Lives in this call only, so it is gone before Remove asks the server to drop the database.
    TScratchAttachment attachment(*sql_, services_);
    if (!attachment.Attach(scratchLocation_, request_.userName, request_.password))
        throw Exception("The scratch database " + scratchLocation_ + " is not there to count.");
    counted_ = attachment.CountTableRecords();
}

// Called while an exception may be waiting to be passed on. Nothing may leave this method, as an
// exception out of it would end the program; failures go into the summary and the log instead.
void TProofRun::Remove() noexcept {
    // Nothing to do when no restore was started, or when the last name tried was already taken.
    if (!scratchOurs_) return;
    // What tells of the removal (a log whose pipe has closed, a front end's
    // stage display) never keeps it from being done.
    auto say = [this](const std::string& line) noexcept {
        try {
            log_.AddLine(line);
        } catch (...) {
        }
    };
    auto tell = [this]() noexcept {
        try {
            Tell(TProofStage::Removal);
        } catch (...) {
        }
    };
    tell();
    TScratchRemoval removal;
    try {
        // The callback runs while the removal waits for the server, so log and stage display show
        // why the proof has not ended yet.
        removal = RemoveScratchDatabase(
            *sql_, services_, scratchLocation_, request_.userName, request_.password,
            linkLost_ ? 0 : request_.removalWaitSeconds, [&](const std::string& detail) {
                say("Vendrill: the scratch database is removed once the server lets go of it (" +
                    detail + ")");
                tell();
            });
    } catch (const std::exception& e) {
        // Kept for the log line below, which gives the reason the database is still there.
        removal.detail = e.what();
    } catch (...) {
    }
    summary_.scratchRemoved = removal.removed;
    if (removal.removed) {
        say("Vendrill: the scratch database " + scratchLocation_ +
            (removal.existed ? " is removed" : " was not made"));
        return;
    }
    say("Vendrill: the scratch database " + scratchLocation_ + " could not be removed (" +
        removal.detail + ")");
    // Gives the user the command for doing it by hand, with the user name and location but without
    // the password.
    say("Vendrill: drop it with: isql -user " + request_.userName + " \"" + scratchLocation_ +
        "\"  and there: drop database;");
}

TBackupProofSummary TProofRun::Run() {
    // Holds what ended the stages until the removal is done.
    std::exception_ptr error;
    try {
        // The inner block covers the restore alone: what it catches and does not throw again
        // becomes a problem of the backup. Exceptions from the later stages go straight to the
        // outer handlers.
        try {
            Restore();
            summary_.restored = true;
        } catch (const EDatabaseOffline& e) {
            // Only the first line of the server's message is used here; the error lines seen
            // during the restore follow it as details.
            const std::string message = e.Message();
            summary_.problems.push_back(
                "the test restore left the database offline, since an index could not be "
                "activated: " +
                message.substr(0, message.find(kLineBreak)));
            for (const std::string& line : restoreErrors_) summary_.problems.push_back("  " + line);
        } catch (const ERunStopped&) {
            // A stopped run or a silent server says nothing about the backup, so both go past the
            // handler for server errors, which would record a failed restore.
            throw;
        } catch (const EServerSilent&) {
            throw;
        } catch (const EServerError& e) {
            summary_.problems.push_back("the test restore failed: " + OneLineText(e.Message()));
        }
        // Asked only of a restore that ended as done; a failed one has its problem already.
        if (summary_.restored && !damage_.empty()) {
            constexpr std::size_t kShown = 10;
            summary_.problems.push_back("the test restore went on past damage in the backup:");
            // Of 13 such lines, ten are listed and the last entry says "and 3 more such lines".
            for (std::size_t i = 0; i < damage_.size() && i < kShown; ++i)
                summary_.problems.push_back("  " + damage_[i]);
            if (damage_.size() > kShown)
                summary_.problems.push_back("  and " + std::to_string(damage_.size() - kShown) +
                                            " more such lines");
        }
        // Without a restored database there is nothing to validate or count, and the problems
        // recorded above stand alone.
        if (summary_.restored) {
            Validate();
            Count();
            CompareCounts(request_.backupRecords, restored_, counted_, summary_);
        }
    } catch (const EServerSilent&) {
        // A link taken as lost gets one try at the removal, not a wait.
        linkLost_ = true;
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    // Comes before the rethrow and the verdict, so neither of them can leave the scratch database
    // behind unattended, and the summary thrown or returned already tells whether it was removed.
    Remove();
    // Taken after the removal, so a wait for the server is part of the time.
    summary_.seconds = Seconds();
    if (error) std::rethrow_exception(error);
    const std::string line = summary_.SummaryLine();
    // The log gets the problems before the summary line. The exception carries the same problems
    // in its text and the whole summary besides.
    if (!summary_.Passed()) {
        for (const std::string& problem : summary_.problems) log_.AddLine("Vendrill: " + problem);
        log_.AddLine(line);
        std::string message = "The backup failed its proof by a test restore:";
        for (const std::string& problem : summary_.problems) message += kLineBreak + problem;
        throw EBackupProofFailed(message, summary_);
    }
    log_.AddLine(line);
    return summary_;
}

}  // namespace

TBackupProofSummary ProveBackup(const TBackupProofRequest& request, TRunView& view) {
    // Comes before the TProofRun is made, whose constructor may load the client library, so a
    // faulty request is refused first.
    CheckProofInput(request);
    TProofRun run(request, view);
    return run.Run();
}

void CheckProofInput(const TBackupProofRequest& request) {
    const DatabaseLocation parts = DecomposeDatabaseName(request.databaseLocation);
    // A path gives its own folder, but an alias does not show where the file lies; the caller then
    // has to name a folder.
    if (!ScratchFolder(parts.databasePath, request.scratchFolder))
        throw EMyException("The database " + request.databaseLocation +
                           " is named by an alias, so the folder for its test restore is not "
                           "known: name a folder on the server for it.");
    // A backup kept on this machine needs no file name, as its data comes from localBackup.
    if (!request.localBackup && SplitTextLines(request.backupFileText).empty())
        throw EMyException("The backup to prove is not named.");
    // The real scratch name is chosen later, so a short name in the same folder is checked. It is
    // joined without a separator, which the folder text has to bring along. "stdin" takes the
    // place of the file name for a local backup, which may have none.
    CheckRestoreInput(
        LocationOnServer(parts,
                         *ScratchFolder(parts.databasePath, request.scratchFolder) + "x.fdb"),
        request.localBackup ? "stdin" : request.backupFileText, request.userName);
}

}  // namespace vendrill
