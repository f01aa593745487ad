/*
 * Records which standard streams were closed at the start, so that a backup through "-" can be
 * refused early. PrepareProcess must run before CheckBackupStreams, which reads that record.
 */
#include "process_start.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "engine/service/standard_streams.h"
#include "errors/exceptions.h"

namespace vendrill::cli {
namespace {

ClosedStandardStreams g_closedAtStart;

}  // namespace

void PrepareProcess() {
    // Comes before other files are opened, as one could take a closed stream's descriptor number.
    g_closedAtStart = OpenClosedStandardStreams();
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void CheckBackupStreams(const CliOptions& options) {
    if (options.localBackup != "-") return;
    const std::string reason = std::strerror(EBADF);
    if (options.command == CliOptions::Command::Backup && g_closedAtStart.output)
        throw Exception("Cannot write the backup to standard output: " + reason);
    if (options.command == CliOptions::Command::Restore && g_closedAtStart.input)
        throw Exception("Cannot read the backup standard input: " + reason);
}

}  // namespace vendrill::cli
