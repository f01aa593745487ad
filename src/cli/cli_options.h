#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vendrill::cli {

struct CliOptions {
    enum class Command { Backup, Restore } command = Command::Backup;
    bool help = false;  // --help or -h: the usage, nothing else
    std::string database;
    std::string backupFile;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    bool metadataOnly = false;
    bool ignoreChecksums = false;
    std::string pageSize = "8192";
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
};

// Parses the arguments after the program name; nullopt on bad usage, with
// the reason in `error`. --help or -h anywhere asks for the usage alone.
std::optional<CliOptions> ParseArguments(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace vendrill::cli
