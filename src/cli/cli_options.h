#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vendrill::cli {

struct CliOptions {
    enum class Command { Backup, Restore } command = Command::Backup;
    std::string database;
    std::string backupFile;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    bool metadataOnly = false;
    bool ignoreChecksums = false;
    std::string pageSize = "8192";
    std::optional<std::string> clientLibrary;
    bool progress = true;  // the status line, when standard error is a terminal
};

// Parses the arguments after the program name; nullopt on bad usage, with
// the reason in `error`.
std::optional<CliOptions> ParseArguments(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace vendrill::cli
