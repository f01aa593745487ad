// vendrill-cli: backs up or restores a database through the server's Services
// Manager and prints the server's verbose output as it arrives.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli_options.h"
#include "console.h"
#include "engine/run.h"
#include "errors/exceptions.h"
#include "errors/shown_text.h"

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using vendrill::cli::CliOptions;

// Prints every output line at once; a slow reader slows the server's backup.
class TerminalView : public vendrill::TRunView {
  public:
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string& text) override { vendrill::cli::WriteOutput(text + '\n'); }
    void SetBusyCursor(bool) override {}
};

std::string PromptPassword() {
#ifdef _WIN32
    return vendrill::cli::ReadHiddenConsoleLine("Password: ");
#else
    if (!isatty(STDIN_FILENO)) return {};
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    std::string password;
    std::getline(std::cin, password);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return password;
#endif
}

std::string ReadPassword(const CliOptions& options) {
    if (const char* fromEnvironment = std::getenv("ISC_PASSWORD")) return fromEnvironment;
    if (options.passwordFile) {
        std::ifstream in(*options.passwordFile, std::ios::binary);
        if (!in)
            throw vendrill::Exception("Cannot read the password file " + *options.passwordFile);
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    return PromptPassword();
}

std::string UserName(const CliOptions& options) {
    if (options.user) return *options.user;
    if (const char* fromEnvironment = std::getenv("ISC_USER")) return fromEnvironment;
    return "SYSDBA";
}

// Prints what the error box would show, with the terminal's line breaks.
void PrintError(const std::string& message) {
    std::string text = vendrill::TerminalErrorText(message);
    if (text.empty() || text.back() != '\n') text += '\n';
    vendrill::cli::WriteError(text);
}

int Run(const CliOptions& options) {
    TerminalView view;
    const std::string user = UserName(options);
    const std::string password = ReadPassword(options);
    // Services of the terminal program have no owner or name.
    if (options.command == CliOptions::Command::Backup) {
        vendrill::TpFIBBackupService service("", "");
        if (options.clientLibrary) service.LibraryName = *options.clientLibrary;
        vendrill::ForwardOutputTo(service, view);
        vendrill::RunBackup(service, view, options.database, options.backupFile, user, password,
                            options.ignoreChecksums, options.metadataOnly);
    } else {
        vendrill::TpFIBRestoreService service("", "");
        if (options.clientLibrary) service.LibraryName = *options.clientLibrary;
        vendrill::ForwardOutputTo(service, view);
        vendrill::RunRestore(service, view, options.database, options.backupFile, user, password,
                             options.metadataOnly, options.pageSize);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = vendrill::cli::ProgramArguments(argc, argv);
    std::string usageError;
    auto options = vendrill::cli::ParseArguments(args, usageError);
    if (!options) {
        vendrill::cli::WriteError("vendrill-cli: " + usageError + "\n\n" + vendrill::cli::kUsage);
        return 2;
    }
    try {
        return Run(*options);
    } catch (const vendrill::Exception& e) {
        PrintError(e.Message());
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return 1;
}
