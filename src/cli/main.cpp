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
#include "engine/progress_run.h"
#include "engine/run.h"
#include "errors/exceptions.h"
#include "errors/shown_text.h"
#include "status_line.h"

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using vendrill::cli::CliOptions;
using vendrill::cli::StatusLine;

// Prints every output line at once; a slow reader slows the server's backup.
// A status line on the same terminal stays below the lines.
class TerminalView : public vendrill::TRunView {
  public:
    explicit TerminalView(const StatusLine* status) : status_(status) {}
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string& text) override {
        if (status_ && status_->SharesOutput()) {
            buffer_.clear();
            status_->AppendLine(buffer_, text);
            std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }
    void SetBusyCursor(bool) override {}

  private:
    const StatusLine* status_;
    std::string buffer_;
};

std::string PromptPassword() {
#ifdef _WIN32
    return {};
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
    std::fputs(text.c_str(), stderr);
}

int Run(const CliOptions& options) {
    // Scripts and logs get the server's lines only: no status line, no
    // query before the run, no history.
    const bool progress = options.progress && vendrill::cli::IsRedrawTerminal(stderr);
    StatusLine status(stderr, vendrill::cli::IsRedrawTerminal(stdout));
    TerminalView view(progress ? &status : nullptr);
    const std::string user = UserName(options);
    const std::string password = ReadPassword(options);
    const vendrill::ProgressSettings settings;
    // Services of the terminal program have no owner or name.
    if (options.command == CliOptions::Command::Backup) {
        vendrill::TpFIBBackupService service("", "");
        if (options.clientLibrary) service.LibraryName = *options.clientLibrary;
        vendrill::ForwardOutputTo(service, view);
        if (progress)
            vendrill::RunBackupWithProgress(service, view, status, settings, options.database,
                                            options.backupFile, user, password,
                                            options.ignoreChecksums, options.metadataOnly);
        else
            vendrill::RunBackup(service, view, options.database, options.backupFile, user, password,
                                options.ignoreChecksums, options.metadataOnly);
    } else {
        vendrill::TpFIBRestoreService service("", "");
        if (options.clientLibrary) service.LibraryName = *options.clientLibrary;
        vendrill::ForwardOutputTo(service, view);
        if (progress)
            vendrill::RunRestoreWithProgress(service, view, status, settings, options.database,
                                             options.backupFile, user, password,
                                             options.metadataOnly, options.pageSize);
        else
            vendrill::RunRestore(service, view, options.database, options.backupFile, user,
                                 password, options.metadataOnly, options.pageSize);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string usageError;
    auto options = vendrill::cli::ParseArguments(args, usageError);
    if (!options) {
        std::fprintf(stderr, "vendrill-cli: %s\n\n%s", usageError.c_str(), vendrill::cli::kUsage);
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
