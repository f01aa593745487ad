// vendrill-cli: backs up or restores a database through the server's Services
// Manager and prints the server's verbose output as it arrives.
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "console.h"
#include "engine/progress/run_with_progress.h"
#include "engine/service/password_file.h"
#include "engine/service/run.h"
#include "engine/service/socket_watch.h"
#include "errors/exceptions.h"
#include "errors/shown_text.h"
#include "job_command.h"
#include "local_backup/checked_restore.h"
#include "local_backup/local_backup_file.h"
#include "process_start.h"
#include "run_signals.h"
#include "status_line.h"
#include "verify_command.h"

#ifndef _WIN32
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using vendrill::cli::CliOptions;
using vendrill::cli::StatusLine;

// Prints the output lines of each reply together, as soon as the reply has
// come: a slow reader slows the server's backup, and a flush per line costs
// more than the server's own work when lines come in thousands per reply. A
// status line on the same terminal stays below the lines; it is redrawn on
// its own stream, so those lines go out one by one.
class TerminalView : public vendrill::TRunView {
  public:
    TerminalView(std::FILE* out, const StatusLine* status)
        : out_(out), status_(status), terminal_(vendrill::cli::IsTerminal(out)) {
        // Whole replies go out in one write, a terminal's too: the view
        // flushes after each reply, not the stream after each line.
        if (out_ == stdout) std::setvbuf(out_, nullptr, _IOFBF, 1 << 16);
    }
    void ClearLog() override {}
    void ShowLog() override {}
    void AddLine(const std::string& sent) override {
        // A terminal shows the server's control characters; files and pipes
        // get the lines as sent.
        if (terminal_) shown_ = vendrill::cli::ShowControlCharacters(sent);
        const std::string& text = terminal_ ? shown_ : sent;
        buffer_.clear();
        const bool belowStatus = status_ && status_->SharesOutput();
        if (belowStatus) {
            status_->AppendLine(buffer_, text);
        } else {
            buffer_ += text;
            buffer_ += '\n';
        }
        if (out_ == stdout)
            vendrill::cli::WriteOutput(buffer_);
        else
            vendrill::cli::WriteError(buffer_);
        if (belowStatus) Flush();
    }
    void SetBusyCursor(bool) override {}
    // The lines so far go out now; a closed pipe or a full disk ends the run.
    void Flush() {
        errno = 0;
        if (std::fflush(out_) != 0 || std::ferror(out_))
            throw vendrill::Exception(std::string("Cannot write the output lines: ") +
                                      std::strerror(errno ? errno : EIO));
    }

  private:
    std::FILE* out_;
    const StatusLine* status_;
    const bool terminal_;
    std::string buffer_;
    std::string shown_;
};

// Sends a service's lines to the view, flushed once per reply.
void ConnectView(vendrill::TServiceObject& service, TerminalView& view, const CliOptions& options,
                 vendrill::TRunStop& stop) {
    if (options.clientLibrary) service.LibraryName = *options.clientLibrary;
    service.StopRequest = &stop;
    if (options.silenceLimit) service.SilenceLimitSeconds = *options.silenceLimit;
    if (options.lineByLine) service.OutputReading = vendrill::TOutputReading::LineByLine;
    service.ParallelWorkers = options.parallelWorkers.value_or(vendrill::kDefaultParallelWorkers);
    vendrill::ForwardOutputTo(service, view);
    service.OnReplyEnd = [&view](vendrill::TServiceObject&) { view.Flush(); };
}

#ifndef _WIN32
// The terminal's settings before the password is typed, and while it is
// typed without echo. A signal that ends the program at the prompt puts the
// first back; one that stops it (Ctrl-Z) puts them back while it is stopped,
// since the shell's own resume would otherwise echo the password after `fg`.
termios savedTerminal{};
termios silentTerminal{};
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kStopSignal = SIGTSTP;
constexpr char kPrompt[] = "Password: ";

extern "C" void RestoreTerminalAndRaise(int signalNumber) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    const char newline = '\n';
    [[maybe_unused]] auto written = write(STDERR_FILENO, &newline, 1);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Stops with the echo back on; once continued, silences the terminal again,
// drops what was typed before the stop and asks anew.
extern "C" void StopWithEchoAndResume(int signalNumber) {
    const int savedErrno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    struct sigaction standard {};
    struct sigaction ours {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(signalNumber);  // returns once continued
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    sigaction(signalNumber, &ours, nullptr);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silentTerminal);
    const char again[] = "\n";
    [[maybe_unused]] auto written = write(STDERR_FILENO, again, sizeof again - 1);
    written = write(STDERR_FILENO, kPrompt, sizeof kPrompt - 1);
    errno = savedErrno;
}

// Echo off for the life of the object, back on however it ends.
class SilentTerminal {
  public:
    SilentTerminal() {
        struct sigaction ending {};
        ending.sa_handler = RestoreTerminalAndRaise;
        sigemptyset(&ending.sa_mask);
        // A signal the program was started to ignore stays ignored.
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], nullptr, &previousEnding_[i]);
            if (previousEnding_[i].sa_handler != SIG_IGN)
                sigaction(kEndingSignals[i], &ending, nullptr);
        }
        struct sigaction stopping {};
        stopping.sa_handler = StopWithEchoAndResume;
        sigemptyset(&stopping.sa_mask);
        // The read of the password goes on after the stop.
        stopping.sa_flags = SA_RESTART;
        sigaction(kStopSignal, nullptr, &previousStop_);
        if (previousStop_.sa_handler != SIG_IGN) sigaction(kStopSignal, &stopping, nullptr);

        silentTerminal = savedTerminal;
        silentTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silentTerminal);
    }
    ~SilentTerminal() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        sigaction(kStopSignal, &previousStop_, nullptr);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previousEnding_[i], nullptr);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

  private:
    struct sigaction previousEnding_[std::size(kEndingSignals)]{};
    struct sigaction previousStop_ {};
};
#endif

std::string PromptPassword() {
#ifdef _WIN32
    return vendrill::cli::ReadHiddenConsoleLine("Password: ");
#else
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return {};
    std::string password;
    {
        // Echo goes off before the prompt shows, so nothing typed early is echoed.
        SilentTerminal silent;
        std::fputs(kPrompt, stderr);
        std::fflush(stderr);
        std::getline(std::cin, password);
    }
    std::fputc('\n', stderr);
    return password;
#endif
}

std::string ReadPassword(const CliOptions& options) {
    if (const char* fromEnvironment = std::getenv("ISC_PASSWORD")) return fromEnvironment;
    if (options.passwordFile) return vendrill::ReadPasswordFile(*options.passwordFile);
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
    if (vendrill::cli::IsTerminal(stderr)) text = vendrill::cli::ShowControlCharacters(text);
    if (text.empty() || text.back() != '\n') text += '\n';
    vendrill::cli::WriteError(text);
}

#ifdef _WIN32
// Windows: a call blocked on a connection that no socket handle of ours holds
// cannot be cut short. Once the silence limit has passed, the run is left to
// it and the program ends as the cut call would have ended it. A call that a
// stop wanted cut is waited for: a live server answers within its time-out,
// and a second signal ends the program at once.
std::atomic<int> g_silenceSeconds{0};

void EndWithTheBlockedCall() noexcept {
    if (vendrill::cli::StopSignal() != 0) return;
    vendrill::cli::RemovePartialFiles();
    try {
        const int seconds = g_silenceSeconds;
        PrintError("The server has sent nothing for " + std::to_string(seconds) +
                   (seconds == 1 ? " second" : " seconds") +
                   ": the connection to it is taken as lost.");
    } catch (...) {
    }
    std::_Exit(1);
}
#endif

// Runs a backup or restore; false when a signal stopped it (its lines have
// told what the stop did on the server).
template <typename RunStep>
bool Stopped(RunStep run) {
    try {
        run();
    } catch (const vendrill::ERunStopped&) {
        return false;
    }
    return true;
}

// The exit status of a run a signal stopped: 128 and the signal's number, as
// the shell gives for a program the signal ended.
int StoppedExit(TerminalView& view) {
    try {
        view.Flush();
    } catch (const vendrill::Exception&) {
    }
    const int signalNumber = vendrill::cli::StopSignal();
    return 128 + (signalNumber != 0 ? signalNumber : SIGINT);
}

// Brings a database online; the service's lines go to standard output.
int RunOnlineCommand(const CliOptions& options) {
    TerminalView view(stdout, nullptr);
    const std::string user = UserName(options);
    vendrill::TOnlineService service("", "");
    {
        // What can be refused without the password is refused before it is asked for.
        const vendrill::DatabaseLocation parts = vendrill::DecomposeDatabaseName(options.database);
        vendrill::TOnlineService check("", "");
        check.ServerName = parts.serverName;
        check.Protocol = parts.protocol;
        check.DatabaseName = parts.databasePath;
        check.Params = {"user_name=" + user};
        check.CheckBeforeAttach();
    }
    const std::string library =
        options.clientLibrary.value_or(vendrill::DefaultClientLibraryName());
    vendrill::LetLibrarySetSignalHandlers(vendrill::LoadClientLibrary(library));
    static vendrill::TRunStop stop;
    vendrill::cli::StopRunOnSignals(stop);
    const std::string password = ReadPassword(options);
    ConnectView(service, view, options, stop);
    // The properties service has no workers: no question of the version first.
    service.ParallelWorkers = 1;
    if (!Stopped([&] { vendrill::RunOnline(service, view, options.database, user, password); }))
        return StoppedExit(view);
    if (vendrill::cli::StopSignal() != 0) return StoppedExit(view);
    view.Flush();
    return 0;
}

int Run(const CliOptions& options) {
    if (options.command == CliOptions::Command::Online) return RunOnlineCommand(options);
    const bool backup = options.command == CliOptions::Command::Backup;
    const bool verify = options.command == CliOptions::Command::Verify;
    static vendrill::TRunStop stop;
    if (verify && options.database.empty()) {
        TerminalView view(stdout, nullptr);
        vendrill::cli::StopRunOnSignals(stop);
        if (!Stopped([&] { vendrill::cli::CheckDigestOnly(options, view, stop); }))
            return StoppedExit(view);
        view.Flush();
        return 0;
    }
    vendrill::cli::CheckBackupStreams(options);
    if (options.localBackup) vendrill::PrepareStandardStreamsForBackups();
    // A backup on standard output leaves standard error for the lines.
    const bool outputIsBackup = backup && options.localBackup == "-";
    // Scripts and logs get the server's lines only: no status line, no
    // query before the run, no history. A backup kept here has no lines to
    // follow, so no status line either.
    const bool progress = options.progress && !(backup && options.localBackup) &&
                          vendrill::cli::IsRedrawTerminal(stderr);
    StatusLine status(stderr, vendrill::cli::IsRedrawTerminal(stdout));
    TerminalView view(outputIsBackup ? stderr : stdout, progress ? &status : nullptr);
    const std::string user = UserName(options);
    // What can be refused without the password is refused before it is asked for.
    std::optional<vendrill::LocalBackupReader> reader;
    if (options.verify) vendrill::cli::CheckProofInput(options, user);
    if (backup) {
        vendrill::CheckBackupInput(options.database, options.backupFile, user);
        if (options.localBackup)
            vendrill::CheckLocalBackupTarget(*options.localBackup, options.database);
    } else if (!verify) {
        vendrill::CheckRestoreInput(options.database, options.backupFile, user);
        if (options.localBackup) reader.emplace(*options.localBackup, &stop);
    }
    const std::string library =
        options.clientLibrary.value_or(vendrill::DefaultClientLibraryName());
    vendrill::LetLibrarySetSignalHandlers(vendrill::LoadClientLibrary(library));
    vendrill::cli::StopRunOnSignals(stop);
#ifdef _WIN32
    g_silenceSeconds =
        options.silenceLimit.value_or(vendrill::TServiceObject::kDefaultSilenceLimitSeconds);
    vendrill::WhenSocketCannotBeShutDown(EndWithTheBlockedCall);
#endif
    const std::string password = ReadPassword(options);
    vendrill::cli::ProofSurroundings proof{view, [&view] { view.Flush(); },
                                           progress ? &status : nullptr, stop, user};
    if (verify) {
        if (!Stopped([&] { vendrill::cli::ProveBackupOfOptions(options, proof, password); }))
            return StoppedExit(view);
        if (vendrill::cli::StopSignal() != 0) return StoppedExit(view);
        view.Flush();
        return 0;
    }
    const vendrill::ProgressSettings settings;
    // Services of the terminal program have no owner or name.
    if (backup) {
        vendrill::TpFIBBackupService service("", "");
        ConnectView(service, view, options, stop);
        service.Switches = options.backupSwitches;
        // What the backup's lines say it wrote, for the proof to compare.
        vendrill::TBackupRecordTally written;
        written.SetVerboseInterval(options.backupSwitches.verboseInterval);
        if (options.verify) vendrill::TallyOutputLines(service, written);
        std::optional<vendrill::LocalBackupWriter> local;
        if (options.localBackup) {
            // A FIFO is opened once its reader comes, before the backup starts.
            if (!Stopped([&] {
                    local.emplace(*options.localBackup, options.database,
                                  vendrill::cli::NamePartialFile, &stop);
                })) {
                view.AddLine("Stopped before the backup started.");
                return StoppedExit(view);
            }
            service.LocalBackupSink = [&local](std::string_view bytes) { local->Write(bytes); };
        }
        if (!Stopped([&] {
                if (progress)
                    vendrill::RunBackupWithProgress(
                        service, view, status, settings, options.database, options.backupFile, user,
                        password, options.ignoreChecksums, options.metadataOnly);
                else
                    vendrill::RunBackup(service, view, options.database, options.backupFile, user,
                                        password, options.ignoreChecksums, options.metadataOnly);
            }))
            return StoppedExit(view);
        // A backup kept here that a signal came for is not kept.
        if (vendrill::cli::StopSignal() != 0) return StoppedExit(view);
        if (local) {
            local->Commit();
            view.AddLine(local->KeptLine());
        }
        if (options.verify && !Stopped([&] {
                vendrill::cli::ProveBackupOfOptions(options, proof, password,
                                                    local ? nullptr : &written);
            }))
            return StoppedExit(view);
    } else {
        vendrill::TpFIBRestoreService service("", "");
        ConnectView(service, view, options, stop);
        service.Switches = options.restoreSwitches;
        // "0" sends no page size: the new database takes the backup's.
        const std::string pageSize = options.pageSize.value_or("0");
        if (reader) {
            service.LocalBackupSource = [&reader](char* buffer, std::size_t size) {
                return reader->Read(buffer, size);
            };
        }
        const auto restore = [&] {
            if (progress)
                vendrill::RunRestoreWithProgress(service, view, status, settings, options.database,
                                                 options.backupFile, user, password,
                                                 options.metadataOnly, pageSize);
            else
                vendrill::RunRestore(service, view, options.database, options.backupFile, user,
                                     password, options.metadataOnly, pageSize);
        };
        if (!Stopped([&] {
                if (!reader) return restore();
                // A backup that differs from its checksum file leaves no database.
                vendrill::RunCheckedRestore(
                    *reader, {service.LibraryName, options.database, user, password}, restore);
            }))
            return StoppedExit(view);
    }
    if (vendrill::cli::StopSignal() != 0) return StoppedExit(view);
    view.Flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vendrill::cli::PrepareProcess();
    vendrill::cli::NoteSignalsIgnoredAtStart();
    // The client library converts file names from the locale's character set.
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args = vendrill::cli::ProgramArguments(argc, argv);
    if (!args.empty() && args[0] == "run") return vendrill::cli::RunJobCommand(args);
    std::string usageError;
    auto options = vendrill::cli::ParseArguments(args, usageError);
    if (!options) {
        vendrill::cli::WriteError("vendrill-cli: " + usageError + "\n\n" + vendrill::cli::kUsage);
        return 2;
    }
    if (options->help || options->version) {
        vendrill::cli::WriteOutput(options->help ? options->helpText
                                                 : vendrill::cli::VersionText());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    try {
        return Run(*options);
    } catch (const vendrill::EBackupProofFailed& e) {
        PrintError(e.Message());
        return vendrill::cli::kProofFailedExit;
    } catch (const vendrill::Exception& e) {
        PrintError(e.Message());
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return 1;
}
