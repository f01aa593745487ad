#pragma once

#include <string>

#include "engine/progress/run_with_progress.h"

namespace vendrill {

// A backup or restore whose backup file is on this computer: the same run
// as one with the file on the server, the bytes going through this program.
// A backup's file is written as the terminal program writes it (a partial
// file beside it, renamed when all has come); the display shows the bytes so
// far against the size of the backup it replaces, and its last
// line says where the backup went. Both may run on a worker thread: they
// reach the windows only through the view and the display.
// What RunLocalBackup refuses before it makes its file: the input a run
// refuses, a field that holds no one file name, and a file that would
// replace a database.
void CheckLocalBackupInput(const std::string& location, const std::string& file,
                           const std::string& userName);

void RunLocalBackup(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                    const std::string& location, const std::string& file,
                    const std::string& userName, const std::string& password, bool ignoreChecksums,
                    bool metadataOnly);
void RunLocalRestore(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& progress,
                     const std::string& location, const std::string& file,
                     const std::string& userName, const std::string& password, bool metadataOnly,
                     const std::string& pageSizeText);

}  // namespace vendrill
