#pragma once

#include <string>

#include "engine/progress/run_with_progress.h"

namespace vendrill {

class TVendrillLog;

// A backup or restore whose backup file is on this computer: the same run
// as one with the file on the server, the bytes going through this program.
// A backup's file is written as the terminal program writes it (a partial
// file beside it, renamed when all has come); the log window's caption shows
// the bytes so far against the size of the backup it replaces, and its last
// line says where the backup went.
void RunLocalBackup(TpFIBBackupService& service, TRunView& view, TVendrillLog& log,
                    const std::string& location, const std::string& file,
                    const std::string& userName, const std::string& password, bool ignoreChecksums,
                    bool metadataOnly);
void RunLocalRestore(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& progress,
                     const std::string& location, const std::string& file,
                     const std::string& userName, const std::string& password, bool metadataOnly,
                     const std::string& pageSizeText);

}  // namespace vendrill
