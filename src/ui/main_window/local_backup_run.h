#pragma once

#include <cstdint>
#include <string>

#include "engine/progress/run_with_progress.h"

namespace vendrill {

// A backup's log gets a line each time this much more of it has come.
constexpr std::uint64_t kLocalBackupBytesPerLine = std::uint64_t{16} << 20;

// What RunLocalBackup refuses before it makes its file: the input a run
// refuses, a field that holds no one file name, and a file that would
// replace a database.
void CheckLocalBackupInput(const std::string& location, const std::string& file,
                           const std::string& userName);

// A backup or restore whose backup file is on this computer: the same run
// as one with the file on the server, the bytes going through this program.
// A backup's file is written as the terminal program writes it (a partial
// file beside it, renamed when all has come); the display shows the bytes so
// far against the size of the backup it replaces, with the percent of it,
// the log a line per `bytesPerLine` (the server sends none for such a
// backup), and its last line says where the backup went; so does the
// backup's result, the file's name. Both may run on a
// worker thread: they reach the windows only through the view and the
// display.
std::string RunLocalBackup(TpFIBBackupService& service, TRunView& view, ProgressDisplay& display,
                           const std::string& location, const std::string& file,
                           const std::string& userName, const std::string& password,
                           bool ignoreChecksums, bool metadataOnly,
                           std::uint64_t bytesPerLine = kLocalBackupBytesPerLine);
void RunLocalRestore(TpFIBRestoreService& service, TRunView& view, ProgressDisplay& progress,
                     const std::string& location, const std::string& file,
                     const std::string& userName, const std::string& password, bool metadataOnly,
                     const std::string& pageSizeText);

}  // namespace vendrill
