/*
 * Turns the typed texts of one backup or restore into the fields of a service object, then
 * attaches, starts the request and detaches. The location is split first, because the server name
 * and protocol taken from it decide which Services Manager is attached to. The fields must be set
 * before the attach, which already checks their lengths. Output lines do not pass through here:
 * they go to the OnTextNotify callback that the service carries.
 */
#include "engine/run.h"

#include "engine/request_buffers.h"

namespace vendrill {
namespace {

void SetCredentials(TServiceObject& service, const std::string& userName,
                    const std::string& password) {
    // A service object can be used for more than one run; without the clear, the credentials of an
    // earlier run would stay in front of the new ones.
    service.Params.clear();
    service.Params.push_back("user_name=" + userName);
    service.Params.push_back("password=" + password);
}

void SetLocation(TServiceObject& service, const DatabaseLocation& location) {
    service.ServerName = location.serverName;
    service.Protocol = location.protocol;
}

// Attaches, then runs the request with the log cleared and shown and the busy
// cursor on; the cursor comes back and the service is detached however the
// run ends.
void AttachAndRun(TServiceObject& service, TRunView& view) {
    // Stays outside the try: when the attach fails there is no handle to give back, and the log
    // and cursor have not been touched.
    service.Attach();
    auto cleanUp = [&] {
        view.SetBusyCursor(false);
        // A server error during the run has already dropped the handle, and Detach throws when
        // there is none. An exception from the output callback, however, leaves the service
        // attached.
        if (service.Active()) service.Detach();
    };
    try {
        view.ClearLog();
        view.ShowLog();
        view.SetBusyCursor(true);
        service.ServiceStart();
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

}  // namespace

void RunBackup(TpFIBBackupService& service, TRunView& view, const std::string& location,
               const std::string& backupFileText, const std::string& userName,
               const std::string& password, bool ignoreChecksums, bool metadataOnly) {
    const DatabaseLocation parts = DecomposeDatabaseName(location);
    service.DatabaseName = parts.databasePath;
    SetLocation(service, parts);
    service.BackupFile = SplitTextLines(backupFileText);
    // Replaces just these two bits and keeps the others: the default 0x08 with metadataOnly set
    // becomes 0x0C.
    service.Options &= ~static_cast<TBackupOptions>(IgnoreChecksums | MetadataOnly);
    if (ignoreChecksums) service.Options |= IgnoreChecksums;
    if (metadataOnly) service.Options |= MetadataOnly;
    SetCredentials(service, userName, password);
    AttachAndRun(service, view);
}

void RunRestore(TpFIBRestoreService& service, TRunView& view, const std::string& location,
                const std::string& backupFileText, const std::string& userName,
                const std::string& password, bool metadataOnly, const std::string& pageSizeText) {
    const DatabaseLocation parts = DecomposeDatabaseName(location);
    service.DatabaseName = SplitTextLines(parts.databasePath);
    SetLocation(service, parts);
    service.BackupFile = SplitTextLines(backupFileText);
    // A text without a readable number gives 8192; a number of 0 or less is stored, and
    // BuildStartRequest then leaves the page size out.
    service.PageSize = ReadInteger(pageSizeText).value_or(8192);
    // CreateNewDB survives this, so a default service with metadataOnly sends 0x2004.
    service.Options &= ~static_cast<TRestoreOptions>(OnlyMetadata);
    if (metadataOnly) service.Options |= OnlyMetadata;
    SetCredentials(service, userName, password);
    AttachAndRun(service, view);
}

}  // namespace vendrill
