#include "engine/service/run.h"

#include <exception>
#include <string_view>

#include "engine/service/request_buffers.h"
#include "engine/service/server_error.h"

namespace vendrill {
namespace {

void SetCredentials(TServiceObject& service, const std::string& userName,
                    const std::string& password) {
    service.Params.clear();
    service.Params.push_back("user_name=" + userName);
    service.Params.push_back("password=" + password);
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
    SetCredentials(service, userName, password);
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
    SetCredentials(service, userName, password);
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

// The lines of a message joined into one.
std::string OneLine(std::string_view text) {
    std::string line;
    for (const std::string& part : SplitTextLines(text)) {
        if (part.empty()) continue;
        if (!line.empty()) line += "; ";
        line += part;
    }
    return line;
}

// Asks for the workers again on a new attachment marked UTF-8: a client
// library older than the server checks a start request against the items of
// its own release, and refused the workers item before the server saw it,
// but it passes the request of such an attachment on as it is. False, with
// the refusal, when the server refused it in turn.
bool StartPastTheClientLibrary(TServiceObject& service, TRunView& view, int workers,
                               std::string& refusal) {
    view.AddLine("Vendrill: the client library is older than the server and refused the " +
                 std::to_string(workers) +
                 " parallel workers, so the request goes again on a connection marked UTF-8, "
                 "which the library passes on unchecked");
    struct Restore {
        TServiceObject& service;
        TStrings params;
        ~Restore() { service.Params = std::move(params); }
    } restore{service, service.Params};
    service.Params.push_back("utf8_filename=");
    service.Attach();
    try {
        service.ServiceStart();
        return true;
    } catch (const EServerError& e) {
        if (!service.StartItemRefused()) throw;
        refusal = OneLine(e.Message());
    }
    return false;
}

// Starts the service, with parallel workers when the run asks for them and
// the server knows them.
void StartService(TServiceObject& service, TRunView& view) {
    service.ServerVersion.clear();
    const int workers = service.ParallelWorkers;
    if (workers > 1) {
        if (auto version = service.QueryServerVersion())
            service.ServerVersion = *version;
        else
            view.AddLine(
                "Vendrill: the server did not give its version, so this run asks for "
                "no parallel workers");
    }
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
        refusal = OneLine(e.Message());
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
void AttachAndRun(TServiceObject& service, TRunView& view) {
    TellingStop(service, view, [&] { service.Attach(); });
    std::exception_ptr error;
    Always(
        [&] {
            view.ClearLog();
            view.ShowLog();
            view.SetBusyCursor(true);
            TellingStop(service, view, [&] { StartService(service, view); });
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

}  // namespace

void RunBackup(TpFIBBackupService& service, TRunView& view, const std::string& location,
               const std::string& backupFileText, const std::string& userName,
               const std::string& password, bool ignoreChecksums, bool metadataOnly) {
    SetBackupSettings(service, location, backupFileText, userName, password, ignoreChecksums,
                      metadataOnly);
    AttachAndRun(service, view);
}

void RunRestore(TpFIBRestoreService& service, TRunView& view, const std::string& location,
                const std::string& backupFileText, const std::string& userName,
                const std::string& password, bool metadataOnly, const std::string& pageSizeText) {
    SetRestoreSettings(service, location, backupFileText, userName, password, metadataOnly,
                       pageSizeText);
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

}  // namespace vendrill
