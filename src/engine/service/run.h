#pragma once

#include <string>

#include "engine/service/service.h"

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

// One complete backup: returns when the server has ended its output, or
// raises the first error met. The service is detached afterwards. With
// ParallelWorkers above 1 the server is asked for its version first, and
// only one that knows the item gets it; one that refuses the request with it
// gets the plain request, and the log a line that says so. A stop
// asked for through service.StopRequest, and the service's silence limit,
// end the server's work too; their lines go to the view's log, then
// ERunStopped or EServerSilent is raised.
void RunBackup(TpFIBBackupService& service, TRunView& view, const std::string& location,
               const std::string& backupFileText, const std::string& userName,
               const std::string& password, bool ignoreChecksums, bool metadataOnly);

// One complete restore into a new database.
void RunRestore(TpFIBRestoreService& service, TRunView& view, const std::string& location,
                const std::string& backupFileText, const std::string& userName,
                const std::string& password, bool metadataOnly, const std::string& pageSizeText);

// The checks a backup or restore run makes before it attaches (the location,
// the server name, the lengths of the texts), for a caller that wants to
// refuse bad input before it asks for the password.
void CheckBackupInput(const std::string& location, const std::string& backupFileText,
                      const std::string& userName);
void CheckRestoreInput(const std::string& location, const std::string& backupFileText,
                       const std::string& userName);

}  // namespace vendrill
