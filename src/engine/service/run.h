#pragma once

#include <string>

#include "engine/service/online_service.h"
#include "engine/service/server_error.h"
#include "engine/service/service.h"
#include "engine/service/switch_versions.h"
#include "engine/service/validate_service.h"

namespace vendrill {

// What a backup or restore run needs of its surroundings.
class TRunView {
  public:
    virtual ~TRunView() = default;
    virtual void ClearLog() = 0;
    virtual void ShowLog() = 0;
    virtual void AddLine(const std::string& text) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
};

// Sends a service's output lines to a view's AddLine.
inline void ForwardOutputTo(TServiceObject& service, TRunView& view) {
    service.OnTextNotify = [&view](TServiceObject&, const std::string& text) {
        view.AddLine(text);
    };
}

// The workers a run of the front ends asks a Firebird 5 server for. Four
// halve a backup or restore of a database of some size there, and leave the
// rest of a server's cores to its other work (README, parallel workers).
constexpr int kDefaultParallelWorkers = 4;

// A restore whose database the server left offline (shut down, in
// maintenance mode) because it could not activate one or more indexes. The
// data is all there; RunOnline brings the database online without those
// indexes. The message carries the server's and says what to do.
class EDatabaseOffline : public EServerError {
  public:
    EDatabaseOffline(std::string message, IscStatus errorCode, std::string location)
        : EServerError(std::move(message), errorCode), location_(std::move(location)) {}
    // The database's location, as the restore was given it.
    const std::string& Location() const noexcept { return location_; }

  private:
    std::string location_;
};

// One complete backup: returns when the server has ended its output, or
// raises the first error met. The service is detached afterwards. With
// ParallelWorkers above 1, or a switch that not every server has
// (VersionedSwitches), the server is asked for its version first. Only one
// that knows the workers item gets it; one that refuses the request with it
// gets the plain request, and the log a line that says so. A switch the
// server lacks is never sent: the log says so in a line and the run goes on,
// or, for one the run cannot do without, ESwitchNeedsNewerServer is raised
// before the start. The switches' role goes into the attach. A stop
// asked for through service.StopRequest, and the service's silence limit,
// end the server's work too; their lines go to the view's log, then
// ERunStopped or EServerSilent is raised.
void RunBackup(TpFIBBackupService& service, TRunView& view, const std::string& location,
               const std::string& backupFileText, const std::string& userName,
               const std::string& password, bool ignoreChecksums, bool metadataOnly);

// One complete restore into a new database. One the server leaves offline
// raises EDatabaseOffline, after lines in the log that explain it.
void RunRestore(TpFIBRestoreService& service, TRunView& view, const std::string& location,
                const std::string& backupFileText, const std::string& userName,
                const std::string& password, bool metadataOnly, const std::string& pageSizeText);

// Brings a database that is shut down online through the properties
// service (gfix -online), and says so in the log.
void RunOnline(TOnlineService& service, TRunView& view, const std::string& location,
               const std::string& userName, const std::string& password);

// Validates a database with the repair service (validate, full); the errors
// it finds raise EServerError with the server's summary of them.
void RunValidation(TValidateService& service, TRunView& view, const std::string& location,
                   const std::string& userName, const std::string& password);

// The checks a backup or restore run makes before it attaches (the location,
// the server name, the lengths of the texts), for a caller that wants to
// refuse bad input before it asks for the password.
void CheckBackupInput(const std::string& location, const std::string& backupFileText,
                      const std::string& userName);
void CheckRestoreInput(const std::string& location, const std::string& backupFileText,
                       const std::string& userName);
// The same for the texts of the switches and the role.
void CheckSwitchInput(const TBackupSwitches& switches);
void CheckSwitchInput(const TRestoreSwitches& switches);

}  // namespace vendrill
