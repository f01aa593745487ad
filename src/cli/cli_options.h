#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/service/run_switches.h"

namespace vendrill::cli {

struct CliOptions {
    enum class Command { Backup, Restore, Online, Verify } command = Command::Backup;
    // --help or -h anywhere: helpText and nothing else; --version: the
    // program's name and version.
    bool help = false;
    bool version = false;
    std::string helpText;
    std::string database;
    std::string backupFile;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    bool metadataOnly = false;
    bool ignoreChecksums = false;
    // Unset: no page size is sent, and the restored database keeps the
    // backup's own.
    std::optional<std::string> pageSize;
    std::optional<std::string> clientLibrary;
    // The backup kept on this machine instead of backupFile on the server;
    // "-" is standard output (backup) or standard input (restore).
    std::optional<std::string> localBackup;
    // One output line per query, for a server without bulk reads.
    bool lineByLine = false;
    // Seconds without any answer from the server after which the run ends;
    // 0 turns the limit off; unset keeps the engine's default.
    std::optional<int> silenceLimit;
    bool progress = true;  // the status line, when standard error is a terminal
    // Workers asked of a server that knows them (Firebird 5); none: the default.
    std::optional<int> parallelWorkers;
    // backup --verify: the backup just made is proven by a test restore;
    // verify proves one made earlier. The scratch database goes into
    // verifyInto (a folder on the server) when given, else beside the
    // database.
    bool verify = false;
    std::optional<std::string> verifyInto;
    // The switches of the command; those of the other command stay at
    // their defaults.
    TBackupSwitches backupSwitches;
    TRestoreSwitches restoreSwitches;
};

// Parses the arguments after the program name; nullopt on bad usage, with
// the reason in `error`. --help or -h anywhere asks for the usage alone, of
// the command when one is named first; --version for the version.
std::optional<CliOptions> ParseArguments(const std::vector<std::string>& args, std::string& error);

// The usage of every command, shown with an error of usage and first in
// every --help.
extern const char* const kUsage;

// "vendrill-cli " and the program's version, with a line break.
std::string VersionText();

}  // namespace vendrill::cli
