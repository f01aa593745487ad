#include "engine/service/run.h"

#include <exception>
#include <functional>
#include <string_view>

#include "engine/service/request_buffers.h"
#include "engine/service/server_error.h"

namespace vendrill {
namespace {

void SetCredentials(TServiceObject& service, const std::string& userName,
                    const std::string& password, const std::string& role = {}) {
    service.Params.clear();
    service.Params.push_back("user_name=" + userName);
    service.Params.push_back("password=" + password);
    if (!role.empty()) service.Params.push_back("sql_role_name=" + role);
}

void SetLocation(TServiceObject& service, const DatabaseLocation& location) {
    service.ServerName = location.serverName;
    service.Protocol = location.protocol;
}

void SetBackupSettings(TpFIBBackupService& service, const std::string& location,
                       const std::string& backupFileText, const std::string& userName,
                       const std::string& password, bool ignoreChecksums, bool metadataOnly) {
    const DatabaseLocation parts = DecomposeDatabaseName(location);
    service.DatabaseName = parts.databasePath;
    SetLocation(service, parts);
    service.BackupFile = SplitTextLines(backupFileText);
    service.Options &= ~static_cast<TBackupOptions>(IgnoreChecksums | MetadataOnly);
    if (ignoreChecksums) service.Options |= IgnoreChecksums;
    if (metadataOnly) service.Options |= MetadataOnly;
    SetCredentials(service, userName, password, service.Switches.role);
}

void SetRestoreSettings(TpFIBRestoreService& service, const std::string& location,
                        const std::string& backupFileText, const std::string& userName,
                        const std::string& password, bool metadataOnly,
                        const std::string& pageSizeText) {
    const DatabaseLocation parts = DecomposeDatabaseName(location);
    service.DatabaseName = SplitTextLines(parts.databasePath);
    SetLocation(service, parts);
    service.BackupFile = SplitTextLines(backupFileText);
    service.PageSize = ReadInteger(pageSizeText).value_or(8192);
    service.Options &= ~static_cast<TRestoreOptions>(OnlyMetadata);
    if (metadataOnly) service.Options |= OnlyMetadata;
    SetCredentials(service, userName, password, service.Switches.role);
}

// Runs a clean-up step whatever it throws, keeping the first error met.
template <typename Step>
void Always(Step step, std::exception_ptr& firstError) noexcept {
    try {
        step();
    } catch (...) {
        if (!firstError) firstError = std::current_exception();
    }
}

// Starts the service again on a new attachment marked UTF-8: a client
// library older than the server checks a start request against the items of
// its own release, and refused `refused` before the server saw it, but it
// passes the request of such an attachment on as it is.
void StartOnMarkedAttachment(TServiceObject& service, TRunView& view, const std::string& refused) {
    view.AddLine("Vendrill: the client library is older than the server and refused " + refused +
                 ", so the request goes again on a connection marked UTF-8, which the library "
                 "passes on unchecked");
    struct Restore {
        TServiceObject& service;
        TStrings params;
        ~Restore() { service.Params = std::move(params); }
    } restore{service, service.Params};
    service.Params.push_back("utf8_filename=");
    service.Attach();
    service.ServiceStart();
}

// The workers asked for again that way; false, with the refusal, when the
// server refused them in turn.
bool StartPastTheClientLibrary(TServiceObject& service, TRunView& view, int workers,
                               std::string& refusal) {
    try {
        StartOnMarkedAttachment(service, view,
                                "the " + std::to_string(workers) + " parallel workers");
        return true;
    } catch (const EServerError& e) {
        if (!service.StartItemRefused()) throw;
        refusal = OneLineText(e.Message());
    }
    return false;
}

// "the include data and replica mode switches"
std::string SwitchItemNames(const std::vector<TSwitchNeed>& sent) {
    std::vector<std::string> names;
    for (const TSwitchNeed& need : sent)
        if (need.isItem) names.emplace_back(need.name);
    std::string text = "the ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text + (names.size() == 1 ? " switch" : " switches");
}

// What a run's switches ask of its server, and the lines it writes before
// the start.
struct TSwitchCheck {
    const char* runNoun = "";
    bool anyVersioned = false;
    std::function<std::vector<TSwitchNeed>(std::string_view serverVersion)> missing;
    // Those the start request carries to the server.
    std::function<std::vector<TSwitchNeed>(std::string_view serverVersion)> sent;
    std::vector<std::string> notes;
};

// Raises ESwitchNeedsNewerServer for a switch the server lacks that the run
// cannot go without; tells the log of each it goes without.
void CheckSwitchVersions(const TServiceObject& service, TRunView& view, const TSwitchCheck& check) {
    if (!check.anyVersioned) return;
    std::vector<TSwitchNeed> stopping, skipped;
    for (const TSwitchNeed& need : check.missing(service.ServerVersion))
        (need.stopsRun ? stopping : skipped).push_back(need);
    if (!stopping.empty())
        throw ESwitchNeedsNewerServer(
            SwitchesNeedNewerServerMessage(stopping, service.ServerVersion, check.runNoun));
    for (const TSwitchNeed& need : skipped)
        view.AddLine(SkippedSwitchLine(need, service.ServerVersion));
}

void StartWithWorkers(TServiceObject& service, TRunView& view);

// Starts the service, with parallel workers when the run asks for them and
// the server knows them, and with the switches the server has.
void StartService(TServiceObject& service, TRunView& view, const TSwitchCheck& check) {
    service.ServerVersion.clear();
    const int workers = service.ParallelWorkers;
    if (workers > 1 || check.anyVersioned) {
        if (auto version = service.QueryServerVersion())
            service.ServerVersion = *version;
        else if (workers > 1)
            view.AddLine(
                "Vendrill: the server did not give its version, so this run asks for "
                "no parallel workers");
    }
    CheckSwitchVersions(service, view, check);
    for (const std::string& note : check.notes) view.AddLine(note);
    const std::vector<TSwitchNeed> sent =
        check.anyVersioned ? check.sent(service.ServerVersion) : std::vector<TSwitchNeed>{};
    try {
        StartWithWorkers(service, view);
        return;
    } catch (const EServerError& e) {
        // A client library older than the server checks the items it sends.
        if (sent.empty() || !service.StartItemRefused()) throw;
        if (!service.StartRefusedByClientLibrary() || !service.WorkersPastAnOlderClient)
            throw ESwitchNeedsNewerServer(
                SwitchesRefusedByClientMessage(sent, OneLineText(e.Message()), check.runNoun));
    }
    // The failed start dropped the attachment. What the server says to the
    // request it now sees is its own answer, and goes to the user as it is.
    StartOnMarkedAttachment(service, view, SwitchItemNames(sent));
}

void StartWithWorkers(TServiceObject& service, TRunView& view) {
    const int workers = service.ParallelWorkers;
    if (workers <= 1 || !KnowsParallelWorkers(service.ServerVersion)) {
        service.ServiceStart();
        return;
    }
    std::string refusal;
    try {
        service.ServiceStart();
        return;
    } catch (const EServerError& e) {
        if (!service.StartItemRefused()) throw;
        refusal = OneLineText(e.Message());
    }
    // The failed start dropped the attachment: what follows goes on a new one.
    if (service.StartRefusedByClientLibrary() && service.WorkersPastAnOlderClient &&
        StartPastTheClientLibrary(service, view, workers, refusal))
        return;
    // The server, or a client library older than the server, refused it.
    const bool byClientLibrary = service.StartRefusedByClientLibrary();
    view.AddLine("Vendrill: " + std::to_string(workers) +
                 " parallel workers were refused, so this run uses one (" + refusal + ")" +
                 (byClientLibrary ? "; a Firebird 5 client library would take them" : ""));
    struct Restore {
        TServiceObject& service;
        int workers;
        ~Restore() { service.ParallelWorkers = workers; }
    } restore{service, workers};
    service.ParallelWorkers = 0;
    service.Attach();
    service.ServiceStart();
}

// Tells the log what a stop or the silence limit did on the server, then
// lets the error go on.
template <typename Step>
void TellingStop(TServiceObject& service, TRunView& view, Step step) {
    try {
        step();
    } catch (const ERunStopped&) {
        for (const std::string& line : service.StopReport()) view.AddLine(line);
        throw;
    } catch (const EServerSilent&) {
        for (const std::string& line : service.StopReport()) view.AddLine(line);
        throw;
    }
}

// Attaches, then runs the request with the log cleared and shown and the busy
// cursor on. The cursor comes back and the service is detached however the
// run ends and whatever the view throws; the first error then goes on.
void AttachAndRun(TServiceObject& service, TRunView& view, const TSwitchCheck& check = {}) {
    TellingStop(service, view, [&] { service.Attach(); });
    std::exception_ptr error;
    Always(
        [&] {
            view.ClearLog();
            view.ShowLog();
            view.SetBusyCursor(true);
            TellingStop(service, view, [&] { StartService(service, view, check); });
        },
        error);
    Always([&] { view.SetBusyCursor(false); }, error);
    Always(
        [&] {
            if (service.Active()) service.Detach();
        },
        error);
    if (error) std::rethrow_exception(error);
}

template <typename Switches>
TSwitchCheck SwitchCheck(const char* runNoun, const Switches& switches) {
    TSwitchCheck check;
    check.runNoun = runNoun;
    check.anyVersioned = !VersionedSwitches(switches).empty();
    check.missing = [&switches](std::string_view version) {
        return MissingSwitches(switches, version);
    };
    check.sent = [&switches](std::string_view version) {
        return VersionedSwitches(SwitchesFor(switches, version));
    };
    return check;
}

// The server's words for a restore it leaves offline, in a line of its
// output (Firebird 3) or in the error that ends the restore (later ones).
bool SaysDatabaseNotOnline(std::string_view text) {
    return text.find("not online due to failure to activate one or more ind") !=
           std::string_view::npos;
}

// The database a restore goes to, as a location for the online run: its
// first file, without a length.
std::string FirstDatabaseLocation(const std::string& location) {
    const TStrings lines = SplitTextLines(location);
    const std::vector<FileListEntry> files = FileListEntries(lines);
    return files.empty() ? location : std::string(files.front().name);
}

std::vector<std::string> OfflineExplanation(const std::string& location) {
    return {
        "Vendrill: the server could not activate one or more indexes (the lines above name "
        "them), so it left the restored database offline.",
        "Vendrill: the data is all there, but the database is in maintenance mode (shut "
        "down): only an administrator can attach to it until it is brought online.",
        "Vendrill: to bring it online without those indexes, run: vendrill-cli online "
        "--database " +
            location + "  (or: gfix -online " + location +
            "); then repair the data and activate the indexes again.",
    };
}

// A service on one database (online, validation): its location, the user,
// and its output to the view unless the caller takes it.
template <typename Service>
void SetDatabaseService(Service& service, TRunView& view, const std::string& location,
                        const std::string& userName, const std::string& password) {
    const DatabaseLocation parts = DecomposeDatabaseName(location);
    service.DatabaseName = parts.databasePath;
    SetLocation(service, parts);
    SetCredentials(service, userName, password);
    if (!service.OnTextNotify) ForwardOutputTo(service, view);
}

}  // namespace

void RunBackup(TpFIBBackupService& service, TRunView& view, const std::string& location,
               const std::string& backupFileText, const std::string& userName,
               const std::string& password, bool ignoreChecksums, bool metadataOnly) {
    SetBackupSettings(service, location, backupFileText, userName, password, ignoreChecksums,
                      metadataOnly);
    TSwitchCheck check = SwitchCheck("backup", service.Switches);
    if (service.LocalBackupSink &&
        (!service.Switches.statistics.empty() || service.Switches.verboseInterval > 0))
        check.notes.push_back(
            "Vendrill: a backup kept on this computer comes without output lines, so this run "
            "asks for no statistics and no verbose interval");
    AttachAndRun(service, view, check);
}

void RunRestore(TpFIBRestoreService& service, TRunView& view, const std::string& location,
                const std::string& backupFileText, const std::string& userName,
                const std::string& password, bool metadataOnly, const std::string& pageSizeText) {
    SetRestoreSettings(service, location, backupFileText, userName, password, metadataOnly,
                       pageSizeText);
    // Firebird 3 says so in a line and ends the restore as done.
    bool offline = false;
    const TServiceGetTextNotify lines = service.OnTextNotify;
    struct RestoreNotify {
        TServiceObject& service;
        TServiceGetTextNotify lines;
        ~RestoreNotify() { service.OnTextNotify = std::move(lines); }
    } restoreNotify{service, lines};
    if (lines)
        service.OnTextNotify = [&lines, &offline](TServiceObject& sender, const std::string& text) {
            if (SaysDatabaseNotOnline(text)) offline = true;
            lines(sender, text);
        };
    const std::string database = FirstDatabaseLocation(location);
    auto explain = [&] {
        if (!service.AdviseOnline) return;
        for (const std::string& line : OfflineExplanation(database)) view.AddLine(line);
    };
    const std::string advice = std::string(kLineBreak) +
                               "The data is there; the database is in maintenance mode. "
                               "Bring it online with: vendrill-cli online --database " +
                               database;
    try {
        AttachAndRun(service, view, SwitchCheck("restore", service.Switches));
    } catch (const EServerError& e) {
        if (!SaysDatabaseNotOnline(e.Message())) throw;
        explain();
        throw EDatabaseOffline(e.Message() + advice, e.ErrorCode(), database);
    }
    if (offline) {
        explain();
        throw EDatabaseOffline(
            "Database is not online due to failure to activate one or more indices." + advice, 0,
            database);
    }
}

void RunOnline(TOnlineService& service, TRunView& view, const std::string& location,
               const std::string& userName, const std::string& password) {
    // The run reads the service's output to its end, so the database is
    // online when it returns.
    SetDatabaseService(service, view, location, userName, password);
    try {
        AttachAndRun(service, view);
    } catch (const EServerError& e) {
        // The server refuses to bring online a database that is online
        // already: what was asked is so.
        constexpr IscStatus kBadShutdownMode = 335544835;  // isc_bad_shutdown_mode
        if (e.ErrorCode() != kBadShutdownMode) throw;
        view.AddLine("Vendrill: the database " + location + " is online already");
        return;
    }
    view.AddLine("Vendrill: the database " + location + " is online");
}

void RunValidation(TValidateService& service, TRunView& view, const std::string& location,
                   const std::string& userName, const std::string& password) {
    // Its output is read to the end, so the validation is over when it returns.
    SetDatabaseService(service, view, location, userName, password);
    AttachAndRun(service, view);
}

void CheckBackupInput(const std::string& location, const std::string& backupFileText,
                      const std::string& userName) {
    TpFIBBackupService service("", "");
    SetBackupSettings(service, location, backupFileText, userName, "", false, false);
    service.CheckBeforeAttach();
}

void CheckRestoreInput(const std::string& location, const std::string& backupFileText,
                       const std::string& userName) {
    TpFIBRestoreService service("", "");
    SetRestoreSettings(service, location, backupFileText, userName, "", false, "");
    service.CheckBeforeAttach();
}

namespace {

template <typename Service, typename Switches>
void CheckSwitchTexts(const Switches& switches) {
    Service service("", "");
    service.Switches = switches;
    SetCredentials(service, "", "", switches.role);
    service.CheckBeforeAttach();
}

}  // namespace

void CheckSwitchInput(const TBackupSwitches& switches) {
    CheckSwitchTexts<TpFIBBackupService>(switches);
}

void CheckSwitchInput(const TRestoreSwitches& switches) {
    CheckSwitchTexts<TpFIBRestoreService>(switches);
}

}  // namespace vendrill
