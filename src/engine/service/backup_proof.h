#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/library_text.h"
#include "engine/service/run.h"
#include "engine/service/service.h"
#include "engine/service/services_api.h"
#include "errors/exceptions.h"

namespace vendrill {

struct SqlApi;

// The stages of a backup that is proven by a test restore, in their order.
enum class TProofStage {
    Backup,       // the backup itself (run by the caller, told for the front ends)
    TestRestore,  // the restore into the scratch database
    Validation,   // the server's validation of the scratch database
    Removal,      // the removal of the scratch database
};

// "backup", "test restore", "validation", "removal".
const char* ProofStageName(TProofStage stage);

// Told as each stage starts, and as its percent moves where one is known
// (nullopt: not known). Called on the run's thread.
using TProofStageNotify = std::function<void(TProofStage stage, std::optional<int> percent)>;

// The records per table that a backup's verbose output says it wrote
// ("writing data for table X", then "N records written"); a restore's
// output ("N records restored") is read the same way. Fed with every output
// line. The server repeats the count line every verbose interval and ends a
// table with its total; Firebird 5 may leave the total out. A table has a
// count only where its last line is recognizably the total: one below the
// interval, or one that breaks the run of the interval's multiples.
class TBackupRecordTally {
  public:
    // What the server writes when the run asks for no interval of its own.
    static constexpr std::int64_t kDefaultVerboseInterval = 10000;

    // The interval the run asked for (its verbose interval switch); 0 or
    // less keeps the default.
    void SetVerboseInterval(std::int64_t records) {
        interval_ = records > 0 ? records : kDefaultVerboseInterval;
    }
    void AddLine(std::string_view line);
    // Each table whose data the output named, in the order of the output.
    const std::vector<std::string>& Tables() const noexcept { return tables_; }
    // The table's total, when the output gave it.
    std::optional<std::int64_t> Records(const std::string& table) const;
    // The last count the output gave for the table, total or not.
    std::optional<std::int64_t> LastCount(const std::string& table) const;
    // No line of the output named a table's data.
    bool Empty() const noexcept { return tables_.empty(); }

  private:
    struct TCountLines {
        std::int64_t first = 0;
        std::int64_t previous = 0;
        std::int64_t last = 0;
        std::int64_t lines = 0;
        // Every line but the last was a multiple of the first, in order.
        bool stepping = true;
    };
    std::vector<std::string> tables_;
    std::map<std::string, TCountLines> counts_;
    std::string current_;
    std::int64_t interval_ = kDefaultVerboseInterval;
};

// Lets the tally see each output line of the service before the lines go
// on to the handler it had.
void TallyOutputLines(TServiceObject& service, TBackupRecordTally& tally);

// What a proof needs: the backup, the server and database it belongs to, and
// the settings of the services it runs.
struct TBackupProofRequest {
    // The database the backup is of, as a location ("host/port:path"). The
    // scratch database goes on its server, in its folder unless
    // scratchFolder names another (a folder as the server sees it).
    std::string databaseLocation;
    std::string scratchFolder;
    std::string userName;
    std::string password;
    // The backup on the server: its file text, as for a restore (one name a
    // line). Empty when localBackup is set.
    std::string backupFileText;
    // A backup kept on this computer, streamed to the server as the restore
    // asks for it (as TpFIBRestoreService::LocalBackupSource); its name only
    // for the log.
    TBackupDataSource localBackup;
    std::string localBackupName;
    // The backup holds the metadata only: the proof restores and validates
    // that, and says so.
    bool metadataOnly = false;
    // What the backup's output said it wrote; none for a backup made
    // earlier or kept here. Tables without a count are counted in the
    // scratch database instead.
    const TBackupRecordTally* backupRecords = nullptr;
    // The services' settings, as the backup had them.
    int parallelWorkers = 0;
    std::string libraryName = DefaultClientLibraryName();
    TRunStop* stop = nullptr;
    int silenceLimitSeconds = TServiceObject::kDefaultSilenceLimitSeconds;
    TOutputReading outputReading = TOutputReading::Bulk;
    TProofStageNotify onStage;
    // How long the removal of the scratch database waits while the server's
    // own work on it (a restore or validation a stop could not end) keeps it.
    int removalWaitSeconds = TServiceObject::kDefaultSilenceLimitSeconds;
    // The path of each scratch database tried, in its folder on the server;
    // unset: a new random name beside the database's own (tests give names
    // that are taken).
    std::function<std::string(const std::string& folder)> scratchPathInFolder;
    // Entry points instead of those of libraryName (tests).
    const ServicesApi* servicesApi = nullptr;
    const SqlApi* sqlApi = nullptr;
};

// One table of the proof: what the backup said it wrote, what the restore
// said it put back, and what the scratch database holds when it was counted.
struct TTableProof {
    std::string table;
    std::optional<std::int64_t> backupRecords;
    std::optional<std::int64_t> restoredRecords;
    std::optional<std::int64_t> countedRecords;
};

struct TBackupProofSummary {
    std::vector<TTableProof> tables;
    // The records restored, over all tables.
    std::int64_t records = 0;
    // Tables whose records the backup's output did not give; their counts
    // come from the scratch database.
    std::vector<std::string> tablesWithoutBackupCount;
    bool metadataOnly = false;
    // What the restore or the validation found wrong, and each difference
    // of counts, one a line; empty for a proof that passed.
    std::vector<std::string> problems;
    bool restored = false;
    bool validated = false;
    bool validationClean = false;
    std::string scratchDatabase;
    bool scratchRemoved = false;
    double seconds = 0;

    bool Passed() const noexcept {
        return restored && validated && validationClean && problems.empty();
    }
    // "Proved by a test restore: 12 tables, 12,345 records, validation clean
    // (41 s)", or what failed.
    std::string SummaryLine() const;
};

// A proof that failed: the backup could not be restored, the restore left
// the database offline, the validation found errors, or the counts
// differed. The message says what; the backup file is kept.
class EBackupProofFailed : public EMyException {
  public:
    EBackupProofFailed(std::string message, TBackupProofSummary summary)
        : EMyException(std::move(message)), summary_(std::move(summary)) {}
    const TBackupProofSummary& Summary() const noexcept { return summary_; }

  private:
    TBackupProofSummary summary_;
};

// Proves a backup: restores it into a new scratch database that nobody else
// knows, with the same workers, validates that (repair service, validate and
// full), compares the counts, and drops it. The lines go to the view's log
// (which it neither clears nor shows), the summary line last. Returns the
// summary of a proof that passed; raises EBackupProofFailed for one that
// failed, ERunStopped or EServerSilent for a stop, and other errors (bad
// input, no server) as they are. The scratch database is removed however it
// ends; when that fails, the log names it and says how to drop it.
TBackupProofSummary ProveBackup(const TBackupProofRequest& request, TRunView& view);

// Refuses what the proof would refuse before it sends anything: the
// location, a database named by an alias with no scratchFolder, the lengths.
void CheckProofInput(const TBackupProofRequest& request);

}  // namespace vendrill
