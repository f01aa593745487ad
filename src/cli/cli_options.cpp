#include "cli_options.h"

#include "engine/service/request_buffers.h"

namespace vendrill::cli {

const char* const kUsage =
    "usage:\n"
    "  vendrill-cli backup  --database LOCATION (--backup-file TEXT | --local-backup FILE)\n"
    "                       [--user NAME] [--password-file FILE] [--metadata-only]\n"
    "                       [--ignore-checksums] [--line-by-line] [--client-library FILE]\n"
    "                       [--no-progress] [--silence-limit SECONDS] [--parallel-workers N]\n"
    "  vendrill-cli restore --database LOCATION (--backup-file TEXT | --local-backup FILE)\n"
    "                       [--user NAME] [--password-file FILE] [--metadata-only]\n"
    "                       [--page-size TEXT] [--line-by-line] [--client-library FILE]\n"
    "                       [--no-progress] [--silence-limit SECONDS] [--parallel-workers N]\n"
    "  vendrill-cli --help\n"
    "\n"
    "--backup-file names the backup on the database server; --local-backup keeps it\n"
    "on this machine (FILE \"-\": standard output for a backup, standard input for\n"
    "a restore). --line-by-line fetches one output line per query, for servers\n"
    "without bulk reads. --parallel-workers N (1 to 64, default 4) is what a\n"
    "Firebird 5 or later server runs the backup or restore on; older servers run it\n"
    "on one.\n"
    "\n"
    "The password comes from ISC_PASSWORD, else from the first line of\n"
    "--password-file FILE, else from a prompt when standard input is a terminal.\n"
    "The user defaults to ISC_USER, else SYSDBA.\n"
    "When standard error is a terminal, a status line shows the progress\n"
    "(percent, table, time left); --no-progress turns it off.\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP stops the run and the server's work on it (exit\n"
    "status 130, 143, 129); a second one ends the program at once. A run whose\n"
    "server sends nothing for --silence-limit seconds (default 600; 0: no limit)\n"
    "ends with an error.\n";

std::optional<CliOptions> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    if (args.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    CliOptions options;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
    }
    if (args[0] == "backup") {
        options.command = CliOptions::Command::Backup;
    } else if (args[0] == "restore") {
        options.command = CliOptions::Command::Restore;
    } else {
        error = "unknown command: " + args[0];
        return std::nullopt;
    }
    const bool backup = options.command == CliOptions::Command::Backup;
    bool haveDatabase = false, haveBackupFile = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--database") {
            if (!value(options.database)) return std::nullopt;
            haveDatabase = true;
        } else if (arg == "--backup-file") {
            if (!value(options.backupFile)) return std::nullopt;
            haveBackupFile = true;
        } else if (arg == "--user") {
            if (!value(text)) return std::nullopt;
            options.user = text;
        } else if (arg == "--password-file") {
            if (!value(text)) return std::nullopt;
            options.passwordFile = text;
        } else if (arg == "--client-library") {
            if (!value(text)) return std::nullopt;
            options.clientLibrary = text;
        } else if (arg == "--local-backup") {
            if (!value(text)) return std::nullopt;
            if (text.empty()) {
                error = "--local-backup needs a file name or -";
                return std::nullopt;
            }
            options.localBackup = text;
        } else if (arg == "--silence-limit") {
            if (!value(text)) return std::nullopt;
            const auto seconds = ReadInteger(text);
            if (!seconds || *seconds < 0 ||
                text.find_first_not_of("0123456789 ") != std::string::npos) {
                error = "--silence-limit needs a number of seconds";
                return std::nullopt;
            }
            options.silenceLimit = *seconds;
        } else if (arg == "--line-by-line") {
            options.lineByLine = true;
        } else if (arg == "--no-progress") {
            options.progress = false;
        } else if (arg == "--metadata-only") {
            options.metadataOnly = true;
        } else if (arg == "--ignore-checksums" && backup) {
            options.ignoreChecksums = true;
        } else if (arg == "--page-size" && !backup) {
            if (!value(options.pageSize)) return std::nullopt;
        } else if (arg == "--parallel-workers") {
            if (!value(text)) return std::nullopt;
            const bool digits = !text.empty() && text.size() <= 2 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            const int workers = digits ? std::stoi(text) : 0;
            if (workers < 1 || workers > 64) {
                error = "--parallel-workers needs a number from 1 to 64";
                return std::nullopt;
            }
            options.parallelWorkers = workers;
        } else if (arg == "--password") {
            error =
                "the password is never given on the command line; use ISC_PASSWORD, "
                "--password-file or the prompt";
            return std::nullopt;
        } else {
            error = "unknown option for " + args[0] + ": " + arg;
            return std::nullopt;
        }
    }
    if (haveBackupFile && options.localBackup) {
        error = "--backup-file and --local-backup exclude each other";
        return std::nullopt;
    }
    if (!haveDatabase || (!haveBackupFile && !options.localBackup)) {
        error = "--database and --backup-file (or --local-backup) are required";
        return std::nullopt;
    }
    return options;
}

}  // namespace vendrill::cli
